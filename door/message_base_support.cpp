/*
 * Supplies the message base with date arithmetic, address and text conversion, and shared file
 * access. Dates pass through Julian day numbers on their way to and from seconds since 1970, and
 * no time zone enters anywhere. The file routines read IoResult after each run-time call and keep
 * it in MessageFileStatus, which the next call overwrites; the lock routines return their error
 * and leave that variable alone. Opens depend on the global FileMode, which the caller of
 * ResetRetry must set beforehand.
 */
#include "message_base_support.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/case_map.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "dos/dos_files.h"
#include "dos/unique_files.h"
#include "runtime/runtime.h"

namespace quiver {

// Keep this at 1 or more: with 0 the retry loops never run, and their result would come from no
// file call at all.
int MessageFileRetries = 150;
int MessageLockRetryDelayMs = 100;
int MessageFileStatus = 0;

namespace {

namespace dos = platform::dos;

constexpr std::int32_t kJulian1970 = 2440588;
constexpr std::uint32_t kSecondsPerDay = 86400;

// DOS answers a sharing conflict on an open or a write with "access
// denied"; our DOS layer reports the extended error behind it (sharing or
// lock violation), which is the same condition.
bool HeldByAnother(int error) {
  // Access denied can have other causes, such as a read-only file; that too is then tried until
  // the attempts run out.
  return error == dos::kAccessDenied || error == dos::kSharingViolation || error == dos::kLockViolation;
}

// The digits of Text as a number; false when it is empty or not all digits.
bool ReadNumber(std::string_view text, std::uint16_t& value) {
  const std::string t = TrimBoth(text, ' ');
  // Five digits at most keep v at 99999 or below, so it cannot overflow before the 65535 test.
  // Value is left untouched on failure.
  if (t.empty() || t.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > 65535) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

// The modulo keeps the last two digits, since PadLeft would keep the first two. 7 becomes "07" or
// " 7", depending on the fill.
std::string TwoDigits(int n, char fill) { return PadLeft(kit::LongToText(n % 100), fill, 2); }

// Waits the lock retry delay on the program's clock, which a test may run
// faster than real time.
void WaitLockRetryDelay() {
  const long long until = platform::ClockMilliseconds() + MessageLockRetryDelayMs;
  while (platform::ClockMilliseconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// ---- clock, addresses and dates ---------------------------------------------------

std::uint32_t PackedNow() {
  const platform::DateTime now = platform::Now();
  // With the date in the high word, a later moment gives a larger unsigned number.
  return static_cast<std::uint32_t>(dos::PackDate(now.year, now.month, now.day)) << 16 |
         dos::PackTime(now.hour, now.minute, now.second);
}

std::string AddressToText(const NetAddress& a) {
  std::string s = kit::LongToText(a.Zone) + ":" + kit::LongToText(a.Net) + "/" + kit::LongToText(a.Node);
  // Point 0 stands for no point: 2:280/5 is written without one, 2:280/5.1 with it.
  if (a.Point != 0) s += "." + kit::LongToText(a.Point);
  return s;
}

bool ParseAddress(std::string_view text, const NetAddress& defaults, NetAddress& a) {
  std::string s = TrimBoth(UpperText(text), ' ');
  if (std::size_t at = s.find('@'); at != std::string::npos) s.resize(at);
  // The parts are peeled off from the left. ReadNumber stands before "&& ok" so that it still runs
  // after an earlier part has failed and the later parts are filled. With zone 2 as default,
  // "280/5" gives 2:280/5.
  bool ok = true;
  if (std::size_t colon = s.find(':'); colon != std::string::npos) {
    ok = ReadNumber(s.substr(0, colon), a.Zone) && ok;
    s = s.substr(colon + 1);
  } else {
    a.Zone = defaults.Zone;
  }
  if (std::size_t slash = s.find('/'); slash != std::string::npos) {
    ok = ReadNumber(s.substr(0, slash), a.Net) && ok;
    s = s.substr(slash + 1);
  } else {
    a.Net = defaults.Net;
  }
  if (std::size_t dot = s.find('.'); dot != std::string::npos) {
    // A bad point does not make the address fail; it just becomes 0.
    if (!ReadNumber(s.substr(dot + 1), a.Point)) a.Point = 0;
    s.resize(dot);
  } else {
    a.Point = 0;
  }
  // What is left is the node; ".7" leaves nothing, so zone, net and node all come from the
  // defaults.
  if (!s.empty())
    ok = ReadNumber(s, a.Node) && ok;
  else
    a.Node = defaults.Node;
  return ok;
}

std::int32_t JulianDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Counts the year from March, so that the leap day falls at its end; a is 1 for January and
  // February, which belong to the year before. 1 January 1970 gives a = 1, y = 6769, m = 10 and
  // the result 2440588, the value of kJulian1970.
  const std::int32_t a = (14 - month) / 12;
  const std::int32_t y = year + 4800 - a;
  const std::int32_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void JulianToDate(std::int32_t julian, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
  // Undoes JulianDay: b is the century, d the year in it, e the day and m the month of a year
  // starting in March. For 2440588, b = 67, d = 69, e = 306 and m = 10, which gives 1 January
  // 1970. The products must be formed before the division by 4, or the quarter days are lost.
  const std::int32_t a = julian + 32044;
  const std::int32_t b = (4 * a + 3) / 146097;
  const std::int32_t c = a - 146097 * b / 4;
  const std::int32_t d = (4 * c + 3) / 1461;
  const std::int32_t e = c - 1461 * d / 4;
  const std::int32_t m = (5 * e + 2) / 153;
  day = e - (153 * m + 2) / 5 + 1;
  month = m + 3 - 12 * (m / 10);
  year = 100 * b + d - 4800 + m / 10;
}

void UnixToDateTime(std::uint32_t seconds, DateTimeRecord& r) {
  std::int32_t y, m, d;
  // The day count is at most 49710 for 32-bit seconds, so the cast to a signed number loses
  // nothing. 86399 is still day 0, at 23:59:59.
  JulianToDate(static_cast<std::int32_t>(seconds / kSecondsPerDay) + kJulian1970, y, m, d);
  const std::uint32_t rest = seconds % kSecondsPerDay;
  r.Year = static_cast<std::uint16_t>(y);
  r.Month = static_cast<std::uint16_t>(m);
  r.Day = static_cast<std::uint16_t>(d);
  r.Hour = static_cast<std::uint16_t>(rest / 3600);
  r.Minute = static_cast<std::uint16_t>(rest / 60 % 60);
  r.Second = static_cast<std::uint16_t>(rest % 60);
}

std::uint32_t DateTimeToUnix(const DateTimeRecord& r) {
  // No field is range-checked. A date before 1970 gives a negative day count that wraps: 31
  // December 1969, 0:00, becomes 4294880896.
  const std::int32_t days = JulianDay(r.Year, r.Month, r.Day) - kJulian1970;
  return static_cast<std::uint32_t>(days) * kSecondsPerDay + std::uint32_t{r.Hour} * 3600 +
         std::uint32_t{r.Minute} * 60 + r.Second;
}

std::uint32_t DosPackedToUnix(std::uint32_t packed) {
  int y, mo, d, h, mi, s;
  dos::UnpackDate(static_cast<std::uint16_t>(packed >> 16), y, mo, d);
  dos::UnpackTime(static_cast<std::uint16_t>(packed & 0xFFFF), h, mi, s);
  DateTimeRecord r{static_cast<std::uint16_t>(y),  static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d),
                   static_cast<std::uint16_t>(h),  static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s)};
  // The fields are taken as they stand, as in UnixNow, so that results of both can be compared.
  return DateTimeToUnix(r);
}

std::uint32_t UnixNow() {
  const platform::DateTime now = platform::Now();
  return DateTimeToUnix({now.year, now.month, now.day, now.hour, now.minute, now.second});
}

// ---- CRC and text -------------------------------------------------------------------

std::uint32_t Crc32Update(std::uint8_t byte, std::uint32_t crc) {
  // One table step for one byte. The starting value and any final inversion are the caller's
  // business.
  return kit::Crc32TableData[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Only A to Z change; characters above 7Fh stay as they are.
char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

std::string DosDateText(std::uint32_t packed) {
  int y, m, d;
  dos::UnpackDate(static_cast<std::uint16_t>(packed >> 16), y, m, d);
  return TwoDigits(m, '0') + "-" + TwoDigits(d, '0') + "-" + TwoDigits(y % 100, '0');
}

std::string DosTimeText(std::uint32_t packed) {
  int h, m, s;
  dos::UnpackTime(static_cast<std::uint16_t>(packed & 0xFFFF), h, m, s);
  return TwoDigits(h, '0') + ":" + TwoDigits(m, '0') + ":" + TwoDigits(s, '0');
}

std::string PadLeft(std::string_view text, char fill, std::size_t width) {
  // Text that is too long loses its end: "12345" in width 4 becomes "1234".
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string UpperText(std::string_view text) { return kit::UpperCaseFar(text); }

std::string TrimLeft(std::string_view text, char ch) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ch) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text, char ch) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ch) --n;
  return std::string(text.substr(0, n));
}

std::string TrimBoth(std::string_view text, char ch) { return TrimLeft(TrimRight(text, ch), ch); }

std::int32_t TextToLongTrimmed(std::string_view text) { return kit::TextToLong(TrimBoth(text, ' ')); }

std::string MonthAbbrev(int month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

std::string FormatDateTime(const DateTimeRecord& r, std::string_view templ) {
  std::string out(templ);
  // Codes are looked up in this copy, which is never written to, so letters of an inserted month
  // name cannot be taken for a code. Only the first place of each code is filled. "DD NNN YY"
  // gives "05 Mar 95" for 5 March 1995.
  const std::string upper = UpperText(templ);
  std::string year = PadLeft(kit::LongToText(r.Year), '0', 4);
  // The search for "YY" also finds the start of "YYYY", so this choice of two or four digits
  // decides how much is written there.
  if (upper.find("YYYY") == std::string::npos) year = year.substr(2);
  const std::pair<const char*, std::string> pieces[] = {
      {"DD", TwoDigits(r.Day, '0')},    {"YY", year},
      {"MM", TwoDigits(r.Month, '0')},  {"HH", TwoDigits(r.Hour, ' ')},
      {"SS", TwoDigits(r.Second, '0')}, {"II", TwoDigits(r.Minute, '0')},
      {"NNN", MonthAbbrev(r.Month)},
  };
  for (const auto& [code, piece] : pieces) {
    const std::size_t at = upper.find(code);
    if (at == std::string::npos) continue;
    // Overwrites in place, so the result keeps the template's length.
    for (std::size_t k = 0; k < piece.size() && at + k < out.size(); ++k) out[at + k] = piece[k];
  }
  return out;
}

std::size_t LastPos(char ch, std::string_view text) {
  const std::size_t at = text.rfind(ch);
  return at == std::string_view::npos ? 0 : at + 1;
}

// ---- files --------------------------------------------------------------------------

bool AssignChecked(platform::FileVar& f, std::string_view name) {
  platform::Assign(f, name);
  MessageFileStatus = platform::IoResult();
  return MessageFileStatus == 0;
}

bool BlockWriteRetry(platform::FileVar& f, const void* data, std::uint32_t count) {
  for (int attempt = 0; attempt < MessageFileRetries; ++attempt) {
    platform::BlockWrite(f, data, count);
    MessageFileStatus = platform::IoResult();
    // Success and errors other than a conflict end the loop at once; a conflict is tried again
    // without a delay.
    if (!HeldByAnother(MessageFileStatus)) break;
  }
  return MessageFileStatus == 0;
}

bool BlockReadRetry(platform::FileVar& f, void* data, std::uint32_t count, std::uint32_t& done) {
  // The starting position is remembered because each new try has to read the same records again.
  // If it cannot be obtained, nothing is read and done is not set.
  const std::int32_t position = platform::FilePos(f);
  MessageFileStatus = platform::IoResult();
  if (MessageFileStatus != 0) return false;
  for (int attempt = 0; attempt < MessageFileRetries; ++attempt) {
    if (attempt > 0) {
      WaitLockRetryDelay();
      platform::Seek(f, position);
      if ((MessageFileStatus = platform::IoResult()) != 0) break;
    }
    platform::BlockRead(f, data, count, &done);
    MessageFileStatus = platform::IoResult();
    // Only a lock violation is worth waiting for here; other errors go straight back to the
    // caller.
    if (MessageFileStatus != dos::kLockViolation) break;
  }
  return MessageFileStatus == 0;
}

bool ResetRetry(platform::FileVar& f, std::uint16_t recordSize) {
  for (int attempt = 0; attempt < MessageFileRetries; ++attempt) {
    platform::Reset(f, recordSize);
    MessageFileStatus = platform::IoResult();
    if (!HeldByAnother(MessageFileStatus)) break;
  }
  return MessageFileStatus == 0;
}

int LockRegion(platform::FileVar& f, std::uint32_t offset, std::uint32_t length) {
  const int e = dos::Lock(f.handle, offset, length);
  return e == dos::kInvalidFunction ? 0 : e;
}

int UnlockRegion(platform::FileVar& f, std::uint32_t offset, std::uint32_t length) {
  const int e = dos::Unlock(f.handle, offset, length);
  return e == dos::kInvalidFunction ? 0 : e;
}

int LockRegionRetry(platform::FileVar& f, std::uint32_t offset, std::uint32_t length) {
  int result = 0;
  for (int attempt = 0; attempt < MessageFileRetries; ++attempt) {
    result = LockRegion(f, offset, length);
    if (result != dos::kLockViolation) break;
    // No wait follows the last try: 150 tries at 100 ms wait 149 times, about 14.9 seconds.
    if (attempt + 1 < MessageFileRetries) WaitLockRetryDelay();
  }
  return result;
}

bool FileFound(std::string_view name) {
  if (name.empty()) return false;
  dos::SearchRec rec;
  // The mask leaves out directories and system files, so by the DOS search rules these do not
  // count as found.
  return dos::FindFirst(name, dos::kReadOnly | dos::kHidden | dos::kArchive, rec) == dos::kOk;
}

int WriteFileAt(std::string_view name, const void* data, std::uint32_t count, std::uint32_t position) {
  platform::FileVar f;
  if (!AssignChecked(f, name)) return MessageFileStatus;
  // FileMode is shared by the whole program; it is put back before the first return that follows,
  // so a failed open does not change later opens.
  const std::uint8_t oldMode = platform::FileMode;
  platform::FileMode = kSharedReadWriteMode;
  if (!FileFound(name)) {
    // Rewrite would empty an existing file, so it is used only when there is none.
    platform::Rewrite(f, 1);
    MessageFileStatus = platform::IoResult();
  } else {
    ResetRetry(f, 1);
  }
  platform::FileMode = oldMode;
  int result = MessageFileStatus;
  if (result != 0) return result;
  platform::Seek(f, static_cast<std::int32_t>(position));
  result = platform::IoResult();
  // A count of 0 writes nothing but still creates a file that was absent.
  if (result == 0 && count > 0 && !BlockWriteRetry(f, data, count)) result = MessageFileStatus;
  platform::Close(f);
  const int closeResult = platform::IoResult();
  // The file is closed even after a failed seek or write, and the close's error counts only when
  // nothing failed before it.
  if (result == 0) result = closeResult;
  MessageFileStatus = result;
  return result;
}

int WriteWholeFile(std::string_view name, const void* data, std::uint32_t count) {
  return WriteFileAt(name, data, count, 0);
}

std::string UniqueTempName(std::string_view dir) {
  std::string path(dir);
  if (path.empty() || path.back() != '\\') path += '\\';
  dos::Handle h = 0;
  // DOS chooses the name by creating the file and puts it into path. The file is then closed and
  // deleted, as only the name is wanted; a failure of any step gives "".
  if (dos::CreateUnique(path, 0, h) != dos::kOk) return "";
  if (dos::Close(h) != dos::kOk) return "";
  if (dos::Delete(path) != dos::kOk) return "";
  return path;
}

bool MakePath(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '\\') p += '\\';
  if (!dos::DirectoryExists(p)) {
    for (std::size_t i = 1; i < p.size(); ++i) {
      // Each backslash ends one level, the added last one included; the one after a drive colon is
      // the root and is skipped. "C:\A\B" makes C:\A, then C:\A\B.
      if (p[i] != '\\' || p[i - 1] == ':') continue;
      // A level that is there already answers an error; the test below tells.
      static_cast<void>(dos::MakeDir(p.substr(0, i)));
    }
  }
  return dos::DirectoryExists(p);
}

}  // namespace quiver
