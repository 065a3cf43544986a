/*
 * Holds the kit's shared helpers for numbers, words, dates, files, wildcards, ANSI colours, the
 * cursor and a boxed message. The number and word helpers answer unusable input with 0 or an empty
 * text. Shared text files start at AssignShared, which stores the share mode and puts driver
 * functions into the file variable; the run time calls these to open, transfer, flush and close,
 * and they keep the mode and buffer positions in step. The share mode, the remembered cursor shape
 * and the box writer are state of the whole process, so a change affects every later user.
 */
#include "common/utility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "screen/ansi_emulator.h"
#include "dos/dos_files.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace kit {

namespace {

constexpr std::size_t kMaxText = 255;

// The run time's strings hold at most 255 characters.
std::string_view Cut(std::string_view s) { return s.substr(0, std::min(s.size(), kMaxText)); }

// The number scan of the run time's Val: leading blanks, a sign, then
// decimal digits or '$' and hexadecimal digits, up to the end of the text.
// Decimal values must lie in [minValue, maxValue]; hexadecimal ones are bit
// patterns of the given width.
bool ScanNumber(std::string_view s, int bits, std::int64_t minValue, std::int64_t maxValue,
                std::int64_t& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  // A sign or '$' with nothing behind it is no number, and neither is empty or blank text.
  if (i >= s.size()) return false;
  const std::uint64_t limit = std::uint64_t{1} << 40;  // far beyond 32 bits
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Stopping here keeps the 64-bit magnitude from overflowing, however many digits follow.
    if (magnitude > limit) return false;
  }
  std::int64_t v;
  if (hex) {
    if (magnitude >= (std::uint64_t{1} << bits)) return false;
    std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    // The upper half of the patterns stands for negative values: with 16 bits, $FFFF is 65535 -
    // 65536 = -1 and $7FFF stays 32767.
    v = magnitude >= sign ? static_cast<std::int64_t>(magnitude) - static_cast<std::int64_t>(sign << 1)
                          : static_cast<std::int64_t>(magnitude);
    if (negative) v = -v;
  } else {
    v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  }
  if (v < minValue || v > maxValue) return false;
  // The caller's variable is written only on success.
  value = v;
  return true;
}

std::string RightAlign(std::string s, int width) {
  // Clamping comes first, so a negative width means no padding and the cast to an unsigned size
  // below is sound.
  width = std::clamp(width, 0, static_cast<int>(kMaxText));
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// Only the space separates words; a tab counts as part of a word.
bool IsBlank(char c) { return c == ' '; }

constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// The ANSI digit of each PC colour 0 to 7 (PC blue is ANSI 4, PC red 1).
constexpr char kColourDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

// ---- text and numbers ------------------------------------------------------

std::int16_t TextToInt(std::string_view s) {
  std::int64_t v = 0;
  // Bad text and the number 0 both give 0, so a caller cannot tell them apart from the result.
  if (!ScanNumber(s, 16, INT16_MIN, INT16_MAX, v)) return 0;
  return static_cast<std::int16_t>(v);
}

std::int32_t TextToLong(std::string_view s) {
  std::int64_t v = 0;
  if (!ScanNumber(s, 32, INT32_MIN, INT32_MAX, v)) return 0;
  return static_cast<std::int32_t>(v);
}

std::string IntToText(std::int32_t value, std::uint8_t width) { return RightAlign(std::to_string(value), width); }

std::string RealToText(double value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, 64);
  if (value == 0.0) value = 0.0;  // no "-0"
  // The largest double has 309 digits before the point; 64 decimals after.
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A failed or cut conversion gives blanks of the asked width, so columns still line up.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return RightAlign("", width);
  return RightAlign(std::string(text, static_cast<std::size_t>(n)), width);
}

std::string PadText(std::string_view s, std::uint8_t width, char fill) {
  std::string out(s.substr(0, std::min<std::size_t>(s.size(), width)));
  // The text was cut to the width just above, so this difference cannot fall below zero.
  out.append(width - out.size(), fill);
  return out;
}

std::string CenterText(std::string_view s, std::uint8_t width, char fill) {
  s = Cut(s);
  // Too long a text loses equally on both sides, the odd character at the end: "ABCD" in 1 skips 3
  // / 2 = 1 and gives "B".
  if (s.size() > width) return std::string(s.substr((s.size() - width) / 2, width));
  std::string out(width, fill);
  // The division rounds down, so an odd spare character lands on the right.
  out.replace((width - s.size()) / 2, s.size(), s);
  return out;
}

std::string TruncateText(std::uint8_t n, std::string_view s) {
  return std::string(s.substr(0, std::min<std::size_t>(s.size(), n)));
}

std::string RepeatChar(char ch, int count) {
  return std::string(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kMaxText))), ch);
}

std::string UpperCaseText(std::string_view s) {
  std::string out(Cut(s));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Returns the next run of non-blanks as a view into s and leaves i just behind it, so repeated
// calls walk through the text. An empty result means that no word is left.
std::string_view NextWord(std::string_view s, std::size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  const std::size_t start = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  return s.substr(start, i - start);
}

std::uint8_t WordCount(std::string_view s) {
  s = Cut(s);
  int count = 0;
  for (std::size_t i = 0; !NextWord(s, i).empty();) ++count;
  // 255 characters hold at most 128 words, so the count fits a byte.
  return static_cast<std::uint8_t>(count);
}

// Gives the 1-based column of the nth word at or after start, or 0 when there is none;
// ExtractWords relies on both.
std::uint8_t WordPosition(std::uint8_t start, std::uint8_t n, std::string_view s) {
  s = Cut(s);
  if (s.empty() || n == 0 || start > s.size()) return 0;
  // A word that Start falls into counts from Start on.
  std::size_t i = start == 0 ? 0 : start - 1u;
  int count = 0;
  for (std::string_view word; !(word = NextWord(s, i)).empty();)
    if (++count == n) return static_cast<std::uint8_t>(word.data() - s.data() + 1);
  return 0;
}

// Takes the text from the first word up to the start of the word behind the last one wanted, then
// drops the blanks between. For words 2 and 3 of "one  two   three four" it cuts from column 6 to
// 17 and trims that to "two   three".
std::string ExtractWords(std::uint8_t first, std::uint8_t count, std::string_view s) {
  s = Cut(s);
  std::size_t from = WordPosition(1, first, s);
  if (from == 0) return "";
  int after = first + count;
  // The sum can pass 255, where a cast to a byte would wrap to a low word number; such a word
  // cannot exist, so the rest of the text is taken.
  std::size_t to = after <= 255 ? WordPosition(1, static_cast<std::uint8_t>(after), s) : 0;
  std::size_t end = to == 0 ? s.size() : to - 1;  // 0-based, exclusive
  std::string out(s.substr(from - 1, end - (from - 1)));
  while (!out.empty() && IsBlank(out.back())) out.pop_back();
  return out;
}

std::string ZeroPadTwo(std::int32_t n) {
  if (n >= 0 && n <= 9) return std::string{'0', static_cast<char>('0' + n)};
  return std::to_string(n);
}

// ---- dates and times -----------------------------------------------------------

std::string TimeText(char form) {
  platform::DateTime now = platform::Now();
  std::string rest = ":";
  rest += ZeroPadTwo(now.minute);
  rest += ':';
  rest += ZeroPadTwo(now.second);
  if (form == 'U' || form == 'u') {
    // Hours 13 to 21 become one digit and get a blank in front, so 13 shows as " 1".
    if (now.hour > 12) return RightAlign(std::to_string(now.hour - 12), 2) + rest + " p.m.";
    if (now.hour == 12) return "12" + rest + " p.m.";
    return std::to_string(now.hour) + rest + " a.m.";
  }
  return std::to_string(now.hour) + rest;
}

std::string DateText(char form) {
  platform::DateTime now = platform::Now();
  const std::string day = kDayNames[now.dayOfWeek % 7];
  // Adding 11 is the same as subtracting 1 without going negative: March is (3 + 11) % 12 = 2, the
  // third name.
  const std::string month = kMonthNames[(now.month + 11) % 12];
  const std::string yy = ZeroPadTwo(now.year % 100);
  switch (form) {
    case 'L':
      return day + " " + month + " " + std::to_string(now.day) + ", " + std::to_string(now.year);
    case 'M':
      return day.substr(0, 3) + " " + std::to_string(now.year) + "-" + ZeroPadTwo(now.month) + "-" +
             ZeroPadTwo(now.day);
    case 'U':
      return ZeroPadTwo(now.month) + "/" + ZeroPadTwo(now.day) + "/" + yy;
    default:
      return yy + "-" + ZeroPadTwo(now.month) + "-" + ZeroPadTwo(now.day);
  }
}

std::string DownloadTimeText(std::uint16_t baud, std::int32_t size) {
  // A byte is counted as 8 bits, and a baud rate of 0 is caught before the division.
  double seconds = baud == 0 ? 0.0 : static_cast<double>(size) * 8.0 / baud;
  // Written as a negated test so that a negative size ends up at 0 too.
  if (!(seconds > 0.0)) seconds = 0.0;
  // Rounded as a whole, so that 59.6 seconds show as a full minute rather
  // than as second 60 of the minute before.
  auto total = static_cast<std::int64_t>(std::floor(seconds + 0.5));
  // Hours are not taken modulo anything and may grow beyond two digits: 53333333 seconds give
  // 14814:48:53.
  return ZeroPadTwo(static_cast<std::int32_t>(total / 3600)) + ":" +
         ZeroPadTwo(static_cast<std::int32_t>(total / 60 % 60)) + ":" +
         ZeroPadTwo(static_cast<std::int32_t>(total % 60));
}

// ---- files ---------------------------------------------------------------------

bool FileExists(std::string_view name) {
  namespace dos = platform::dos;
  dos::SearchRec rec;
  std::string_view cut = name.substr(0, std::min<std::size_t>(name.size(), 79));
  if (cut.empty()) return false;
  // Directories and volume labels are not in the attribute mask, so a directory of this name does
  // not count as a file.
  return dos::FindFirst(cut, dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive, rec) == dos::kOk;
}

std::int32_t FileSizeOf(std::string_view name) {
  namespace dos = platform::dos;
  // Kept from call to call, so that the search's texts keep their storage.
  thread_local dos::SearchRec rec;
  if (name.empty()) return -1;
  if (dos::FindFirst(name, dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kVolumeLabel | dos::kArchive,
                     rec) != dos::kOk)
    return -1;
  return static_cast<std::int32_t>(rec.size);
}

void DeleteIfExists(std::string_view name) {
  // Straight to DOS, so that a failed erase leaves no I/O error pending.
  if (FileExists(name)) static_cast<void>(platform::dos::Delete(name));  // a file that stays is no error here
}

// Chooses the DOS open mode that SharedOpen later masks for its sharing bits. The value is
// process-wide and read at open time, so the open should follow before another share mode is set.
void SetShareMode(bool othersRead, bool othersWrite) {
  if (othersRead && othersWrite)
    ShareMode = 0x42;
  else if (othersRead)
    ShareMode = 0x22;
  else if (othersWrite)
    ShareMode = 0x32;
  else
    ShareMode = 0x12;
}

namespace {

// The shared text driver: the file is opened with the sharing bits of the
// file mode and the access the open asks for, so that other nodes may use
// it at the same time as the share mode allows.

int SharedFail(platform::TextVar& t, int error) {
  // The handle is given up and the mode set to closed together, so that SharedClose does not close
  // the same handle again.
  static_cast<void>(platform::dos::Close(t.handle));  // the failure reported is the earlier one
  t.mode = platform::fmClosed;
  t.bufPos = t.bufEnd = 0;
  return error;
}

// Opens by the mode the run time has set in t: input reads, output empties or creates the file,
// fmInOut appends. Returns 0 or an error code, and on an error leaves the variable closed.
int SharedOpen(platform::TextVar& t) {
  namespace dos = platform::dos;
  // Only the sharing bits are kept: 0x42 & 0x70 = 0x40. The access bits are added per open, since
  // a reader must not ask for write access.
  const std::uint8_t sharing = platform::FileMode & 0x70;
  dos::Handle h = 0;
  int err = dos::kOk;
  t.bufPos = t.bufEnd = 0;
  // No name: standard input or output, which are not shared.
  if (t.name.empty()) return platform::StandardTextOpen(t, dos::kReadWriteAccess);
  if (t.mode == platform::fmInput) {
    err = dos::Open(t.name, dos::kReadAccess | sharing, h);
  } else if (t.mode == platform::fmOutput) {
    // Create takes no sharing mode, so it serves only to make or empty the file, which is then
    // opened again with the sharing bits.
    err = dos::Create(t.name, 0, h);
    if (err == dos::kOk) {
      // Made only to exist: the open that follows is the one that counts.
      static_cast<void>(dos::Close(h));
      err = dos::Open(t.name, dos::kWriteAccess | sharing, h);
    }
  } else if (t.mode == platform::fmInOut) {
    err = dos::Open(t.name, dos::kWriteAccess | sharing, h);
    // Only a missing file is created. A sharing violation has to be reported as it is, or the
    // create would go at a file in use by others.
    if (err == dos::kFileNotFound) {
      err = dos::Create(t.name, 0, h);
      if (err == dos::kOk) {
        static_cast<void>(dos::Close(h));  // as above
        err = dos::Open(t.name, dos::kWriteAccess | sharing, h);
      }
    }
    if (err == dos::kOk) {
      std::uint32_t position = 0;
      // Method 2 counts from the end of the file, so writing continues behind the present
      // contents.
      err = dos::Seek(h, 0, 2, position);
      if (err != dos::kOk) static_cast<void>(dos::Close(h));  // the seek's error is reported
    }
    // SharedInOut and SharedFlush write only in fmOutput, so the mode has to change before the
    // first write.
    if (err == dos::kOk) t.mode = platform::fmOutput;  // an appended file is written
  } else {
    err = platform::kIoNotAssigned;
  }
  if (err != dos::kOk) {
    t.mode = platform::fmClosed;
    return err;
  }
  t.handle = h;
  return 0;
}

// Writes the bytes waiting in the buffer. A DOS error closes the file through SharedFail; a short
// write, as on a full disk, is reported too but leaves it open.
int SharedWriteOut(platform::TextVar& t) {
  if (t.bufPos == 0) return 0;
  std::uint32_t done = 0;
  std::uint32_t count = std::min<std::uint32_t>(t.bufPos, static_cast<std::uint32_t>(t.buffer.size()));
  int err = platform::dos::Write(t.handle, t.buffer.data(), count, done);
  if (err != platform::dos::kOk) return SharedFail(t, err);
  t.bufPos = 0;
  if (done < count) return platform::kIoDiskWrite;
  return 0;
}

// Refills the buffer for a reader or empties it for a writer. At the end of the file the read gets
// 0 bytes, which leaves bufEnd at 0 with no error.
int SharedInOut(platform::TextVar& t) {
  if (t.mode == platform::fmInput) {
    std::uint32_t done = 0;
    t.bufPos = t.bufEnd = 0;
    int err = platform::dos::Read(t.handle, t.buffer.data(), static_cast<std::uint32_t>(t.buffer.size()), done);
    if (err != platform::dos::kOk) return SharedFail(t, err);
    t.bufEnd = done;
    return 0;
  }
  if (t.mode == platform::fmOutput) return SharedWriteOut(t);
  return platform::kIoNotOpen;
}

// Sends waiting output to the file at once, so that another program reading the file can see it
// before it is closed.
int SharedFlush(platform::TextVar& t) {
  if (t.mode == platform::fmOutput) return SharedWriteOut(t);
  return 0;
}

int SharedClose(platform::TextVar& t) {
  if (t.mode != platform::fmInput && t.mode != platform::fmOutput && t.mode != platform::fmInOut) return 0;
  // Waiting output has to go out while the handle is still open.
  int result = t.mode == platform::fmOutput ? SharedWriteOut(t) : 0;
  if (t.mode == platform::fmClosed) return result;  // the write out failed and closed it
  int err = platform::dos::Close(t.handle);
  t.mode = platform::fmClosed;
  t.bufPos = t.bufEnd = 0;
  // The write error came first and matters more than what the close returned.
  return result != 0 ? result : err;
}

}  // namespace

void AssignShared(platform::TextVar& f, std::string_view name, bool othersRead, bool othersWrite) {
  SetShareMode(othersRead, othersWrite);
  platform::Assign(f, name);
  // A fresh 128-byte buffer also sets how much one read or write can move.
  f.buffer.assign(128, '\0');
  f.bufPos = f.bufEnd = 0;
  // The driver functions go in after Assign, so that these are the ones in place when the file is
  // opened.
  f.driver.open = SharedOpen;
  f.driver.inOut = SharedInOut;
  f.driver.flush = SharedFlush;
  f.driver.close = SharedClose;
}

// Translates the run time's mode values into small numbers: closed 1, input 2, output 3, append 4,
// anything else 0.
std::uint8_t TextFileMode(const platform::TextVar& f) {
  switch (f.mode) {
    case platform::fmClosed: return 1;
    case platform::fmInput: return 2;
    case platform::fmOutput: return 3;
    case platform::fmInOut: return 4;
    default: return 0;
  }
}

// Copies in blocks of 2048 bytes and calls progress after each read with the fraction done.
// Returns 0 when copied, 1 when both names are one file, 2 when the source does not open, 3 when
// the target cannot be created and 4 when a write came up short.
std::uint8_t CopyFileProgress(std::string_view source, std::string_view target, const CopyProgress& progress) {
  constexpr int kAttempts = 21;
  constexpr std::uint32_t kChunk = 2048;
  if (source == target) return 1;
  // DOS names ignore case and may name one file in several ways (with or
  // without drive and directory): creating the target would then empty
  // the source before a byte of it was read.
  {
    std::string fullSource, fullTarget;
    if (platform::dos::FullName(source, fullSource) == platform::dos::kOk &&
        platform::dos::FullName(target, fullTarget) == platform::dos::kOk && fullSource == fullTarget)
      return 1;
  }

  // Measured before the copy starts; it serves only the progress fraction, while the loop itself
  // runs until a read gets nothing.
  const std::int32_t size = FileSizeOf(source);
  platform::FileVar in, out;
  platform::Assign(in, source);
  bool opened = false;
  for (int attempt = 0; attempt < kAttempts && !opened; ++attempt) {
    platform::Reset(in, 1);
    // IoResult also clears the error, so the next attempt starts without one pending.
    opened = platform::IoResult() == 0;
  }
  if (!opened) return 2;

  platform::Assign(out, target);
  bool created = false;
  for (int attempt = 0; attempt < kAttempts && !created; ++attempt) {
    platform::Rewrite(out, 1);
    created = platform::IoResult() == 0;
  }
  if (!created) {
    platform::Close(in);
    // An error of this close is dropped, so that result 3 leaves nothing pending for the caller.
    platform::IoResult();
    return 3;
  }

  std::vector<char> buffer(kChunk);
  std::uint32_t got = 0, put = 0;
  do {
    platform::BlockRead(in, buffer.data(), kChunk, &got);
    platform::InOutCheck();
    // Cleared each time round, so that the final empty read ends with put equal to got and counts
    // as success.
    put = 0;
    if (got > 0) {
      platform::BlockWrite(out, buffer.data(), got, &put);
      platform::InOutCheck();
    }
    const std::int32_t position = platform::FilePos(in);
    platform::InOutCheck();
    // An empty source is copied as soon as it is opened.
    double fraction = size > 0 ? static_cast<double>(position) / size : 1.0;
    // The source may have grown since it was measured, so the fraction is held to 1.
    if (progress) progress(std::clamp(fraction, 0.0, 1.0));
  } while (got != 0 && put == got);

  platform::Close(in);
  platform::InOutCheck();
  platform::Close(out);
  platform::InOutCheck();
  // They differ only when the last write took fewer bytes than were read.
  return put == got ? 0 : 4;
}

void PauseMs(std::uint16_t ms) {
  platform::screen::PresentHeld();  // the screen is shown while the program pauses
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Compares from the left and calls itself with the rest. Each call uses up at least one pattern
// character, so it ends. Letters must agree in case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (name.empty() || pattern.empty()) return false;
  switch (pattern[0]) {
    case '*': {
      // A '*' takes the rest of a name part: only "*" alone or "*." and
      // the pattern of the next part can follow it.
      if (name[0] == '.') return false;
      if (pattern.size() == 1) return true;
      if (pattern[1] != '.') return false;
      std::size_t dot = name.find('.');
      // "*.ZIP" against "10.ZIP" goes on with "ZIP" against "ZIP". A name without a dot is used
      // again whole, which is how "*.*" matches "FILE".
      return WildcardMatch(pattern.substr(2), dot == std::string_view::npos ? name : name.substr(dot + 1));
    }
    case '?':
      // A '?' at the end of the pattern accepts whatever is left of the name, so "?" matches
      // "ABC".
      if (pattern.size() == 1) return true;
      return WildcardMatch(pattern.substr(1), name.substr(1));
    default:
      if (name[0] != pattern[0]) return false;
      // A plain last character must also be the name's last, so "ABC" does not match "ABCD".
      if (pattern.size() == 1) return name.size() == 1;
      return WildcardMatch(pattern.substr(1), name.substr(1));
  }
}

// ---- screen and keyboard ---------------------------------------------------------

std::string AnsiForeground(std::uint8_t colour) {
  std::string s = "\x1b[";
  if (colour >= 128) {
    s += "5;";
    colour = static_cast<std::uint8_t>(colour - 128);
  } else {
    s += "0;";
  }
  // Only the foreground nibble names a colour here; background bits are
  // for AnsiBackground.
  colour &= 0x0F;
  if (colour > 7) {
    s += "1;";
    colour = static_cast<std::uint8_t>(colour - 8);
  }
  s += '3';
  s += kColourDigit[colour];
  return s;
}

std::string AnsiBackground(std::uint8_t colour, bool append) {
  std::string s = append ? ";4" : "\x1b[4";
  // The mask keeps the index within the eight digits: 9 & 7 = 1.
  s += kColourDigit[colour & 7];
  return s;
}

namespace {
char g_cursorShape = 'U';
}  // namespace

void SetCursorShape(char shape) {
  switch (shape) {
    case 'B': case 'b': platform::bios::SetCursorShape(0, 7); g_cursorShape = 'B'; break;
    case 'U': case 'u': platform::bios::SetCursorShape(6, 7); g_cursorShape = 'U'; break;
    case 'H': case 'h': platform::bios::SetCursorShape(4, 7); g_cursorShape = 'H'; break;
    // The remembered letter is left alone here, so ShowCursor can return to the shape in use
    // before hiding.
    case 'N': case 'n': platform::bios::SetCursorShape(0x20, 0); break;
    default: break;
  }
}

void HideCursor() { SetCursorShape('N'); }

void ShowCursor() { SetCursorShape(g_cursorShape); }

char RememberedCursorShape() { return g_cursorShape; }

void BiosGotoXY(std::uint8_t x, std::uint8_t y) {
  // Turns 1-based columns and rows into the BIOS's 0-based ones; 0 is held at 0, as 0 - 1 would
  // wrap to 255.
  platform::bios::SetCursorPosition(static_cast<std::uint8_t>(y > 0 ? y - 1 : 0),
                                    static_cast<std::uint8_t>(x > 0 ? x - 1 : 0));
}

bool EgaPresent() { return platform::bios::EgaInfoAnswers(); }

bool VgaPresent() { return platform::bios::VgaDisplayCodeAnswers(); }

bool Set43Or50Lines() {
  if (!EgaPresent() && !VgaPresent()) return false;
  // Characters 8 lines high give 350 / 8 = 43 rows on an EGA and 400 / 8 = 50 on a VGA.
  platform::bios::Load8x8Font();
  return true;
}

bool AnsiSysPresent() { return platform::bios::AnsiDriverInstalled(); }

// The BIOS keeps the right Shift key in bit 0 and the left one in bit 1; either is enough.
bool ShiftPressed() { return (platform::bios::KeyboardShiftFlags() & 0x03) != 0; }

namespace {

// Sends box text through the ANSI emulator but reads and moves the cursor on the screen directly,
// so both must concern the same screen.
struct EmulatorScreenWriter final : LocalAnsiWriter {
  void Write(std::string_view text) override { AnsiEmulatorWriteStr(text); }
  int CursorRow() override { return platform::screen::WhereY(); }
  int CursorColumn() override { return platform::screen::WhereX(); }
  void GotoXY(int column, int row) override { platform::screen::GotoXY(column, row); }
};

EmulatorScreenWriter g_emulatorWriter;
LocalAnsiWriter* g_boxWriter = &g_emulatorWriter;

}  // namespace

LocalAnsiWriter& EmulatorWriter() { return g_emulatorWriter; }

// The pointer is kept, not the object: the writer has to live until another is set. Null turns the
// boxed message off.
void SetBoxedMessageWriter(LocalAnsiWriter* writer) { g_boxWriter = writer; }

// Draws the whole frame first, noting where the cursor stands at the two text places on the third
// line, then goes back to write the texts there.
void ShowBoxedMessage(const std::string& line1, const std::string& line2) {
  LocalAnsiWriter* w = g_boxWriter;
  if (w == nullptr) return;
  const std::string grey = "\x1b[1;8m", white = "\x1b[0;1m", crlf = "\r\n";
  const char kHorizontal = '\xC4', kVertical = '\xB3';

  w->Write(std::string(37, ' ') + white + std::string(6, '_') + grey + crlf);
  w->Write("\xDA" + std::string(36, kHorizontal) + white + "\\    /" + grey + std::string(35, kHorizontal) +
           "\xBF" + crlf);
  w->Write(std::string(1, kVertical) + " ");
  // Asked of the writer rather than computed, since the box may start in any row; from column 1
  // the two places are columns 3 and 46.
  int aColumn = w->CursorColumn(), aRow = w->CursorRow();
  w->Write(std::string(36, ' ') + white + "\\  /" + grey + "   ");
  int bColumn = w->CursorColumn(), bRow = w->CursorRow();
  w->Write(std::string(33, ' ') + std::string(1, kVertical) + crlf);
  w->Write("\xC0" + std::string(38, kHorizontal) + white + "\\/" + grey + std::string(37, kHorizontal) + "\xD9" +
           crlf);

  // The box's lines may have scrolled the screen since the rows were noted.
  auto settle = [](int row) { return row == 25 || row == 22 ? 23 : row; };
  w->GotoXY(aColumn, settle(aRow));
  // 33 characters from column 3 end at 35, short of the strokes at 39; 32 from column 46 end at
  // 77, inside the frame at 79.
  w->Write(white + line1.substr(0, 33));
  w->GotoXY(bColumn, settle(bRow));
  w->Write(white + line2.substr(0, 32) + crlf);
  w->Write(crlf);
}

// Resets the emulator that the default box writer uses.
void KitUtilInit() { ResetAnsiEmulator(); }

}  // namespace kit
