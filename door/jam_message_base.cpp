/*
 * Composes, stores, finds, reads and deletes messages in a JAM base. A new message gathers in the
 * header area and text buffer, spills into a temporary file when long, and JamWriteMessage then
 * appends it to text, index and header files under the lock. Reading goes the other way: a message
 * number leads through a buffered index window to a header offset, the header's subfields fill the
 * state, and the text comes through a second window. Composing and reading share the header area,
 * the text buffer and the position fields, so one has to be finished before the other starts. The
 * path must be set before the base is opened or created.
 */
#include "jam_message_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/core_utilities.h"
#include "dos/dos_files.h"
#include "dos/unique_files.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace quiver {

namespace {

namespace dos = platform::dos;

// The fixed header and its subfields lie in one block, so a message header is read and written
// with a single transfer; Subfields() depends on this layout.
constexpr std::uint32_t kHeaderArea = sizeof(JamMessageHeader) + kJamSubfieldArea;
constexpr std::uint32_t kIndexArea = kJamIndexWindow * sizeof(JamIndexRecord);
constexpr std::uint16_t kLastReadBlock = 100;
constexpr std::size_t kKludgeTextMax = 2001;
constexpr std::size_t kKludgeDataMax = 240;

// The order must match the file arrays in JamOpen, CloseFiles and JamClose, since the same number
// indexes FilesOpen. The header comes first because it has to be checked before the others are
// opened.
enum FileSlot { kHeaderSlot, kTextSlot, kIndexSlot };

// Sets the run time's file mode for the base's shared opens and puts the
// old one back after.
class SharedOpens {
 public:
  // As a scope object it also restores the mode on the early error returns of its users.
  SharedOpens() : old_(platform::FileMode) { platform::FileMode = kSharedReadWriteMode; }
  ~SharedOpens() { platform::FileMode = old_; }
  SharedOpens(const SharedOpens&) = delete;
  SharedOpens& operator=(const SharedOpens&) = delete;

 private:
  std::uint8_t old_;
};

// Positions count in the file's record size: bytes in .JHR and .JDT, whole records in .JDX. The
// range is tested in 64 bits before the value is narrowed, so an oversized offset gives an error
// instead of wrapping.
int SeekFile(platform::FileVar& f, std::int64_t position) {
  if (position < 0 || position > INT32_MAX) return dos::kInvalidFunction;
  platform::Seek(f, static_cast<std::int32_t>(position));
  return platform::IoResult();
}

std::int32_t SizeOf(platform::FileVar& f) {
  const std::int32_t size = platform::FileSize(f);
  // Fetching the result clears it, so a failed size query is not taken for an error of the next
  // file operation.
  platform::IoResult();
  return size;
}

// Text after a kludge's keyword: from character From (1-based), one
// leading ':' removed, blanks cut at both ends, at most Max characters.
std::string KludgeRest(const std::string& line, std::size_t from, std::size_t max) {
  // From must be at least 1. With "PID: ABC" and From 4 the rest is ": ABC", then " ABC" without
  // the colon, then "ABC". A line shorter than From gives an empty text, where substr alone could
  // throw.
  std::string rest = from - 1 < line.size() ? line.substr(from - 1) : std::string();
  if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
  rest = TrimBoth(rest, ' ');
  if (rest.size() > max) rest.resize(max);
  return rest;
}

// Characters 1-2, 4-5 and 7-8 of a "MM-DD-YY" or "HH:MM" text.
std::uint16_t Field(const std::string& text, std::size_t first) {
  // First counts from 0: position 3 of "12-31-99" gives 31. A text that is too short or a negative
  // number gives 0.
  if (first + 2 > text.size()) return 0;
  const std::int32_t v = TextToLongTrimmed(text.substr(first, 2));
  return static_cast<std::uint16_t>(v < 0 ? 0 : v);
}

}  // namespace

std::uint32_t JamNameCrc(std::string_view name) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The cast to an unsigned byte keeps characters above 7Fh from being sign-extended. An empty
  // name leaves the starting value as the result.
  for (char c : name) crc = Crc32Update(static_cast<std::uint8_t>(LowerAscii(c)), crc);
  return crc;
}

void MessageBase::JamReadVisibleLine(std::string& line, std::uint8_t max) {
  // When the text ends on a kludge line, that line is what the caller gets.
  JamReadLine(line, max);
  while (!line.empty() && line[0] == '\x01' && !JamEndOfText()) JamReadLine(line, max);
}

// ---- construction -------------------------------------------------------------------

JamMessageBase* JamMessageBase::JamInit() {
  auto* base = new (std::nothrow) JamMessageBase();
  if (!base) return nullptr;
  // The state holds the host's strings and lives on the host's heap; the
  // three buffers are the door's heap blocks.
  auto* state = new (std::nothrow) JamBaseState();
  // These start as null because the failure path passes header and index on whichever step failed.
  // The text block is requested last, so it needs no release there.
  void* header = nullptr;
  void* index = nullptr;
  void* text = nullptr;
  if (!state || !kit::AllocChecked(header, kHeaderArea) || !kit::AllocChecked(index, kIndexArea) ||
      !kit::AllocChecked(text, kJamTextBuffer)) {
    kit::FreeChecked(index, kIndexArea);
    kit::FreeChecked(header, kHeaderArea);
    // The object's state_ is still null here, so its destructor returns at once and these blocks
    // are released just here.
    delete state;
    delete base;
    return nullptr;
  }
  // From here on the object owns the state and the three blocks. Index and text buffers need no
  // clearing, since their window counts start at 0 and mark them as empty.
  base->state_ = state;
  base->header_ = static_cast<JamMessageHeader*>(header);
  std::memset(header, 0, kHeaderArea);
  base->index_ = static_cast<JamIndexRecord*>(index);
  base->text_ = static_cast<char*>(text);
  base->Status = 0;
  return base;
}

JamMessageBase::~JamMessageBase() {
  if (!state_) return;  // JamInit did not complete it
  // Closing the files and dropping the temporary file both use the state, so they come before it
  // is deleted. The sizes below must equal those used in JamInit.
  CloseFiles();
  DropTempFile();
  delete state_;
  platform::FreeMem(text_, kJamTextBuffer);
  platform::FreeMem(index_, kIndexArea);
  platform::FreeMem(header_, kHeaderArea);
}

// 124 characters and a four-character extension such as .JHR make 128.
void JamMessageBase::JamSetPath(const std::string& path) { state_->BasePath = path.substr(0, 124); }

bool JamMessageBase::JamExists() { return FileFound(state_->BasePath + ".JHR"); }

// ---- opening and creating -----------------------------------------------------------

bool JamMessageBase::ReadBaseHeader() {
  JamBaseHeader& h = state_->BaseHeader;
  Status = SeekFile(state_->HeaderFile, 0);
  if (Status != 0) return false;
  // Another node writing holds byte 0 for a moment: the read waits for it
  // as a lock would, instead of failing the open.
  std::uint32_t done = 0;
  BlockReadRetry(state_->HeaderFile, &h, sizeof h, done);
  Status = MessageFileStatus;
  // A short read counts as invalid data too. Four bytes are compared, so the zero after "JAM" is
  // part of the test.
  if (Status == 0 && (done != sizeof h || std::memcmp(h.Signature, "JAM", 4) != 0)) Status = kJamInvalidData;
  return Status == 0;
}

int JamMessageBase::JamOpen() {
  JamBaseState& s = *state_;
  // Opening again, perhaps with another path, first closes what this object still has open.
  CloseFiles();
  s.LockCount = 0;
  platform::FileVar* files[] = {&s.HeaderFile, &s.TextFile, &s.IndexFile};
  const char* const extensions[] = {".JHR", ".JDT", ".JDX"};
  // With the record size of an index entry, a seek position in .JDX is a record number and the
  // file size is a record count.
  const std::uint16_t sizes[] = {1, 1, sizeof(JamIndexRecord)};
  SharedOpens shared;
  for (int k = 0; k < 3; ++k) {
    if (!AssignChecked(*files[k], s.BasePath + extensions[k]) || !ResetRetry(*files[k], sizes[k])) {
      Status = MessageFileStatus;
      CloseFiles();
      return Status;
    }
    // The flag is set as soon as the file is open, so that CloseFiles also closes a header file
    // that fails the check below.
    s.FilesOpen[k] = true;
    // The base header is checked before anything else is opened: a file
    // that is no JAM base is never written.
    if (k == kHeaderSlot && !ReadBaseHeader()) {
      const int result = Status;
      CloseFiles();
      return result;
    }
  }
  // The buffers may still hold data of the base opened before, so both windows are marked empty.
  s.IndexWindowStart = -1;
  s.IndexWindowCount = 0;
  s.TextWindowStart = 0;
  s.TextWindowLength = 0;
  Status = 0;
  return 0;
}

void JamMessageBase::CloseFiles() {
  // Unlike JamClose this drops close errors and leaves Status alone, so the error that led to the
  // clean-up survives.
  JamBaseState& s = *state_;
  platform::FileVar* files[] = {&s.HeaderFile, &s.TextFile, &s.IndexFile};
  for (int k = 0; k < 3; ++k) {
    if (!s.FilesOpen[k]) continue;
    platform::Close(*files[k]);
    platform::IoResult();
    s.FilesOpen[k] = false;
  }
}

int JamMessageBase::JamClose() {
  JamBaseState& s = *state_;
  platform::FileVar* files[] = {&s.HeaderFile, &s.TextFile, &s.IndexFile};
  // The first error is kept while the loop goes on to the remaining files. A file that is not open
  // counts as an error, so a second JamClose returns kIoNotOpen.
  int result = 0;
  for (int k = 0; k < 3; ++k) {
    if (!s.FilesOpen[k]) {
      if (result == 0) result = platform::kIoNotOpen;
      continue;
    }
    platform::Close(*files[k]);
    const int e = platform::IoResult();
    s.FilesOpen[k] = false;
    if (result == 0) result = e;
  }
  Status = result;
  return result;
}

int JamMessageBase::JamCreate(std::uint16_t, std::uint16_t) {
  const std::string& path = state_->BasePath;
  // The directory part up to the last backslash is made first: for C:\MSG\LOCAL that is C:\MSG\.
  // The base is not left open for use; JamOpen has to follow.
  if (const std::size_t slash = path.rfind('\\'); slash != std::string::npos) MakePath(path.substr(0, slash + 1));
  JamBaseHeader* header = nullptr;
  if (!kit::AllocChecked(header, sizeof(JamBaseHeader))) return Status = kJamNoMemory;
  std::memset(header, 0, sizeof *header);
  std::memcpy(header->Signature, "JAM", 4);
  header->DateCreated = UnixNow();
  header->PasswordCRC = kJamNoCrc;
  // This is the number belonging to index record 0. In an empty base the highest number is 0 + 1 -
  // 1 = 0, so the first message becomes number 1.
  header->BaseMsgNum = 1;
  int result = WriteWholeFile(path + ".JHR", header, sizeof *header);
  platform::FreeMem(header, sizeof(JamBaseHeader));
  for (const char* ext : {".JLR", ".JDT", ".JDX"})
    if (result == 0) result = WriteWholeFile(path + ext, nullptr, 0);
  return Status = result;
}

// ---- the lock -------------------------------------------------------------------------

bool JamMessageBase::JamLock() {
  JamBaseState& s = *state_;
  // A nested lock just counts. Reading the base header again here would overwrite counters that
  // the outer holder has changed in memory but not yet written.
  if (s.LockCount > 0) {
    ++s.LockCount;
    return true;
  }
  if (!s.FilesOpen[kHeaderSlot]) {
    Status = platform::kIoNotOpen;
    return false;
  }
  Status = LockRegionRetry(s.HeaderFile, 0, 1);
  if (Status != 0) return false;
  // What other nodes changed while the base was not locked.
  if (!ReadBaseHeader()) {
    // LockCount is still 0 at this point, so the region is released directly. Status keeps the
    // error of the read.
    UnlockRegion(s.HeaderFile, 0, 1);
    return false;
  }
  s.LockCount = 1;
  return true;
}

bool JamMessageBase::JamUnlock() {
  JamBaseState& s = *state_;
  if (s.LockCount <= 0) return false;
  if (--s.LockCount > 0) return true;
  // The header is written while the byte is still locked; released earlier, another node could
  // read the old counters and write them back. The lock is given up even when the write fails.
  bool ok = SeekFile(s.HeaderFile, 0) == 0 && BlockWriteRetry(s.HeaderFile, &s.BaseHeader, sizeof s.BaseHeader);
  if (!ok) Status = MessageFileStatus ? MessageFileStatus : dos::kInvalidFunction;
  const int e = UnlockRegion(s.HeaderFile, 0, 1);
  if (e != 0) {
    Status = e;
    ok = false;
  }
  return ok;
}

// ---- composing ------------------------------------------------------------------------

void JamMessageBase::DropTempFile() {
  JamBaseState& s = *state_;
  if (!s.TempOpen) return;
  // The file is closed before it is erased, and the errors of both steps are dropped because the
  // text in it is no longer needed.
  platform::Close(s.TempFile);
  platform::IoResult();
  platform::Erase(s.TempFile);
  platform::IoResult();
  s.TempOpen = false;
}

void JamMessageBase::JamStartNewMessage() {
  JamBaseState& s = *state_;
  DropTempFile();
  s.TempError = 0;
  s.TextPos = 0;
  s.TextWindowStart = 0;
  // Attributes, cost and reply links are wiped here, so the setters have to come after this call.
  // MailType is not touched: a type set earlier still applies.
  std::memset(header_, 0, sizeof(JamMessageHeader));
  // AddSubfield appends at this length, so 0 discards the subfields of the message before.
  header_->SubfieldLen = 0;
  header_->MSGIDcrc = kJamNoCrc;
  header_->REPLYcrc = kJamNoCrc;
  header_->PasswordCRC = kJamNoCrc;
  s.From.clear();
  s.To.clear();
  s.Subject.clear();
  s.Dest = NetAddress{};
  s.Orig = NetAddress{};
  const std::uint32_t now = PackedNow();
  s.DateText = DosDateText(now);
  s.TimeText = DosTimeText(now).substr(0, 5);
  lineFlag_ = 0;
}

void JamMessageBase::JamWriteChar(char ch) {
  JamBaseState& s = *state_;
  // While composing, the flag tells whether the current line has characters without a closing
  // carriage return. A line feed does not change it.
  if (ch == '\r')
    lineFlag_ = 0;
  else if (ch != '\n')
    lineFlag_ = 1;
  // TextPos counts all characters and TextWindowStart those already moved out, so the difference
  // is what lies in text_. Were the limit 1000, the 1001st character would find 1000 waiting, send
  // them to the temporary file, set the window start to 1000 and land in text_[0].
  std::int32_t waiting = s.TextPos - s.TextWindowStart;
  if (waiting >= static_cast<std::int32_t>(kJamTextInMemory)) {
    if (!s.TempOpen && s.TempError == 0) {
      // The spill file is created under its unique name and kept open, so
      // no other node can come to use the same name.
      std::string name = ".\\";
      dos::Handle handle = 0;
      if (const int e = dos::CreateUnique(name, 0, handle)) {
        s.TempError = e;
      } else {
        // Assign supplies the name that DropTempFile needs for erasing. Handle and mode are then
        // set by hand because the file is already open, and record size 1 makes its transfers
        // count in bytes.
        platform::Assign(s.TempFile, name);
        s.TempFile.handle = handle;
        s.TempFile.mode = platform::fmInOut;
        s.TempFile.recSize = 1;
        s.TempOpen = true;
      }
    }
    if (s.TempOpen && s.TempError == 0 && !BlockWriteRetry(s.TempFile, text_, static_cast<std::uint32_t>(waiting)))
      s.TempError = MessageFileStatus;
    // The buffer is emptied even after a failed write, so that later characters stay within it.
    // TempError remembers the failure and makes JamWriteMessage return it.
    s.TextWindowStart = s.TextPos;
    waiting = 0;
  }
  text_[waiting] = ch;
  ++s.TextPos;
}

void JamMessageBase::JamWriteString(const std::string& text) {
  for (char c : text) JamWriteChar(c);
}

void JamMessageBase::JamWriteLine(const std::string& text) {
  JamWriteString(text);
  JamWriteChar('\r');
}

void JamMessageBase::AddSubfield(std::uint16_t id, const std::string& data) {
  // A subfield that does not fit is left out whole, without an error, so the area holds complete
  // entries.
  if (header_->SubfieldLen + sizeof(JamSubfieldHeader) + data.size() >= kJamSubfieldArea) return;
  std::uint8_t* at = Subfields() + header_->SubfieldLen;
  const JamSubfieldHeader sub{id, 0, static_cast<std::uint32_t>(data.size())};
  // The entry is copied bytewise because data of odd length can leave the next one unaligned.
  std::memcpy(at, &sub, sizeof sub);
  if (!data.empty()) std::memcpy(at + sizeof sub, data.data(), data.size());
  header_->SubfieldLen += static_cast<std::uint32_t>(sizeof sub + data.size());
}

void JamMessageBase::JamWriteKludge(const std::string& kludge) {
  std::string line = kludge;
  if (!line.empty() && line[0] == '\x01') line.erase(0, 1);
  // True when the line starts with the word; a match further on does not count.
  auto begins = [&line](const char* word) { return line.rfind(word, 0) == 0; };
  if (begins("PID")) {
    AddSubfield(JAMSFLD_PID, KludgeRest(line, 4, 40));
  } else if (begins("MSGID")) {
    const std::string id = KludgeRest(line, 6, 100);
    // The checksum covers the text exactly as it is stored, after trimming and shortening.
    header_->MSGIDcrc = JamNameCrc(id);
    AddSubfield(JAMSFLD_MSGID, id);
  } else if (begins("INTL") || begins("TOPT") || begins("FMPT")) {
    // The addresses are subfields of their own.
  } else if (begins("REPLY")) {
    const std::string id = KludgeRest(line, 8, 100);
    header_->REPLYcrc = JamNameCrc(id);
    AddSubfield(JAMSFLD_REPLYID, id);
  } else if (begins("PATH")) {
    AddSubfield(JAMSFLD_PATH2D, KludgeRest(line, 5, 255));
  } else {
    // Other kludges keep their keyword, and JamReadHeader returns them without adding a prefix.
    // For the kinds stored above the keyword is cut off here and put back there.
    AddSubfield(JAMSFLD_FTSKLUDGE, TrimBoth(line, ' '));
  }
}

int JamMessageBase::JamWriteMessage() {
  JamBaseState& s = *state_;
  // An unfinished last line is closed first. These two characters may themselves cause a spill, so
  // the temporary file's error is tested after them.
  if (lineFlag_) {
    JamWriteChar('\r');
    JamWriteChar('\n');
  }
  if (s.TempError != 0) return Status = s.TempError;
  std::memcpy(header_->Signature, "JAM", 4);
  static const std::uint32_t kTypeBits[] = {MSG_TYPELOCAL, MSG_TYPEECHO, MSG_TYPENET};
  // Types 0, 1 and 2 stand for local, echo and net mail; a higher value adds no type bit.
  if (s.MailType < 3) header_->Attribute |= kTypeBits[s.MailType];
  header_->Revision = 1;
  header_->DateProcessed = UnixNow();
  std::uint16_t year = Field(s.DateText, 6);
  // Two-digit years from 80 belong to the 1900s and lower ones to the 2000s: "95" gives 1995 and
  // "24" gives 2024.
  year = static_cast<std::uint16_t>(year >= 80 ? 1900 + year : 2000 + year);
  header_->DateWritten =
      DateTimeToUnix({year, Field(s.DateText, 0), Field(s.DateText, 3), Field(s.TimeText, 0), Field(s.TimeText, 3), 0});
  // The offsets and the message number below come from current file sizes, so no other node may
  // append between here and JamUnlock.
  if (!JamLock()) return Status = dos::kAccessDenied;
  int result = 0;
  // Keeps the first error, and turns a failure that reports 0 into an error code so that it cannot
  // pass for success.
  auto fail = [&result](int e) {
    if (result == 0) result = e ? e : dos::kInvalidFunction;
  };
  const std::int32_t textSize = SizeOf(s.TextFile);
  header_->Offset = static_cast<std::uint32_t>(textSize);
  // With base number 1 and 5 index records the highest number is 5 and the new one is 6. Its
  // record is appended at position 5, which is 6 - 1, where IndexRecordOf will look for it.
  header_->MessageNumber = static_cast<std::uint32_t>(JamHighestNumber() + 1);
  header_->TxtLen = static_cast<std::uint32_t>(s.TextPos);
  const std::uint32_t waiting = static_cast<std::uint32_t>(s.TextPos - s.TextWindowStart);
  if (int e = SeekFile(s.TextFile, textSize)) fail(e);
  if (result == 0 && s.TempOpen) {
    // The rest of the buffer goes to the temporary file first, because the copy loop below reuses
    // text_ for its transfers and would overwrite it.
    if (waiting > 0 && !BlockWriteRetry(s.TempFile, text_, waiting)) fail(MessageFileStatus);
    if (result == 0) {
      if (int e = SeekFile(s.TempFile, 0)) fail(e);
    }
    while (result == 0) {
      std::uint32_t got = 0;
      platform::BlockRead(s.TempFile, text_, kJamTextBuffer, &got);
      if (int e = platform::IoResult()) fail(e);
      if (result != 0 || got == 0) break;
      if (!BlockWriteRetry(s.TextFile, text_, got)) fail(MessageFileStatus);
    }
    DropTempFile();
  } else if (result == 0 && waiting > 0 && !BlockWriteRetry(s.TextFile, text_, waiting)) {
    fail(MessageFileStatus);
  }
  if (result == 0) {
    const std::int32_t headerSize = SizeOf(s.HeaderFile);
    // The index points to the present end of .JHR, which is where the header is written further
    // down.
    const JamIndexRecord record{JamNameCrc(s.To), headerSize};
    if (int e = SeekFile(s.IndexFile, IndexCount())) fail(e);
    if (result == 0 && !BlockWriteRetry(s.IndexFile, &record, 1)) fail(MessageFileStatus);
    if (result == 0) {
      // The names, subject and addresses are stored as subfields, so they must be added before the
      // header is written with its final SubfieldLen.
      if (!s.To.empty()) AddSubfield(JAMSFLD_RECEIVERNAME, s.To);
      if (!s.From.empty()) AddSubfield(JAMSFLD_SENDERNAME, s.From);
      if (!s.Subject.empty())
        AddSubfield(HasAttribute(MSG_FILEREQUEST) ? JAMSFLD_ENCLOSEDFREQ : JAMSFLD_SUBJECT, s.Subject);
      if (s.Dest != NetAddress{}) AddSubfield(JAMSFLD_DADDRESS, AddressToText(s.Dest));
      if (s.Orig != NetAddress{}) AddSubfield(JAMSFLD_OADDRESS, AddressToText(s.Orig));
      if (int e = SeekFile(s.HeaderFile, headerSize)) fail(e);
      if (result == 0 && !BlockWriteRetry(s.HeaderFile, header_, sizeof(JamMessageHeader) + header_->SubfieldLen))
        fail(MessageFileStatus);
    }
  }
  if (result == 0) {
    // These change the copy in memory; the outermost JamUnlock puts them on disk.
    ++s.BaseHeader.ActiveMsgs;
    ++s.BaseHeader.ModCounter;
  }
  // The window no longer matches the grown index.
  s.IndexWindowStart = -1;
  s.IndexWindowCount = 0;
  if (!JamUnlock() && result == 0) result = Status;
  // The header area still holds this message's subfields, so the next message has to begin with
  // JamStartNewMessage.
  s.TextPos = 0;
  s.TextWindowStart = 0;
  return Status = result;
}

// ---- the index ------------------------------------------------------------------------

std::int32_t JamMessageBase::IndexCount() { return state_->FilesOpen[kIndexSlot] ? SizeOf(state_->IndexFile) : 0; }

std::int32_t JamMessageBase::JamHighestNumber() {
  // With base number 101 and 20 index records this is 120. Deleted messages are counted as well,
  // because their records stay in the index.
  return IndexCount() + static_cast<std::int32_t>(state_->BaseHeader.BaseMsgNum) - 1;
}

bool JamMessageBase::JamMessageFound() {
  // This tests the range alone: a deleted message inside it is still found. The seeks report that
  // nothing is left by stopping just outside it.
  const std::int32_t n = state_->CurrentNumber;
  return n >= static_cast<std::int32_t>(state_->BaseHeader.BaseMsgNum) && n <= JamHighestNumber();
}

bool JamMessageBase::IndexRecordOf(std::int32_t number, std::int32_t back, JamIndexRecord*& record) {
  JamBaseState& s = *state_;
  // The window begins Back records before the one wanted, so that steps backwards also hit the
  // buffer: number 100 with base 1 and Back 30 is record 99, and loading starts at 69. Back must
  // be smaller than the window, or the wanted record would lie behind its end.
  const std::int64_t i = std::int64_t{number} - s.BaseHeader.BaseMsgNum;
  if (i < 0 || i > INT32_MAX) return false;
  if (s.IndexWindowStart < 0 || i < s.IndexWindowStart || i >= s.IndexWindowStart + s.IndexWindowCount) {
    s.IndexWindowStart = static_cast<std::int32_t>(std::max<std::int64_t>(0, i - back));
    s.IndexWindowCount = 0;
    if (SeekFile(s.IndexFile, s.IndexWindowStart) == 0) {
      std::uint32_t got = 0;
      platform::BlockRead(s.IndexFile, index_, kJamIndexWindow, &got);
      Status = platform::IoResult();
      s.IndexWindowCount = static_cast<std::uint16_t>(got);
    }
    if (i >= s.IndexWindowStart + s.IndexWindowCount) return false;
  }
  // The pointer leads into the window and is good until a later look-up reloads it.
  record = &index_[i - s.IndexWindowStart];
  return true;
}

bool JamMessageBase::IsMessage(std::int32_t number, std::int32_t back) {
  JamIndexRecord* r = nullptr;
  // A negative offset or a missing name checksum marks a slot without a message; JamDeleteMessage
  // sets the latter.
  return IndexRecordOf(number, back, r) && r->HdrOffset >= 0 && r->ToCRC != kJamNoCrc;
}

void JamMessageBase::JamSeekNext() {
  JamBaseState& s = *state_;
  // The highest number is taken once, before the walk. With no further message the number ends one
  // above it, which JamMessageFound rejects.
  const std::int32_t highest = JamHighestNumber();
  if (s.CurrentNumber <= highest) ++s.CurrentNumber;
  while (s.CurrentNumber <= highest && !IsMessage(s.CurrentNumber, 30)) ++s.CurrentNumber;
}

void JamMessageBase::JamSeekPrior() {
  JamBaseState& s = *state_;
  // The mirror of JamSeekNext: with nothing left it stops one below the base number.
  const std::int32_t base = static_cast<std::int32_t>(s.BaseHeader.BaseMsgNum);
  if (s.CurrentNumber >= base) --s.CurrentNumber;
  while (s.CurrentNumber >= base && !IsMessage(s.CurrentNumber, 30)) --s.CurrentNumber;
}

void JamMessageBase::JamSeekFirst(std::int32_t number) {
  // Starts one below the wanted number because JamSeekNext steps before it tests: for 5 the
  // current number becomes 4 and message 5 is tried first, then 6.
  state_->CurrentNumber = std::max(number - 1, static_cast<std::int32_t>(state_->BaseHeader.BaseMsgNum) - 1);
  JamSeekNext();
}

// ---- reading ----------------------------------------------------------------------------

void JamMessageBase::AddKludgeLine(const std::string& prefix, const char* data, std::size_t length) {
  JamBaseState& s = *state_;
  // The leading 01h and closing carriage return let JamReadLine treat these like lines of the text
  // itself. A line that would exceed the limit is left out whole, though a shorter one after it
  // may still fit.
  std::string line = "\x01" + prefix + std::string(data, std::min(length, kKludgeDataMax)) + "\r";
  if (s.KludgeText.size() + line.size() > kKludgeTextMax) return;
  s.KludgeText += line;
  s.KludgeLength = static_cast<std::uint16_t>(s.KludgeText.size());
}

void JamMessageBase::JamReadHeader() {
  JamBaseState& s = *state_;
  Status = 0;
  lineFlag_ = 0;
  s.From.clear();
  s.To.clear();
  s.Subject.clear();
  s.KludgeText.clear();
  s.KludgeLength = 0;
  // A number outside the base leaves the names empty and Status at 0, so callers have to ask
  // JamMessageFound.
  if (!JamMessageFound()) return;
  JamIndexRecord* record = nullptr;
  if (!IndexRecordOf(s.CurrentNumber, 30, record) || record->HdrOffset < 0) {
    Status = kJamInvalidData;
    return;
  }
  if ((Status = SeekFile(s.HeaderFile, record->HdrOffset)) != 0) return;
  std::uint32_t got = 0;
  // The read may stop early at the end of the file; clearing the whole area keeps bytes of an
  // earlier message out of it. A short read is normal for the last message, so just the fixed part
  // is demanded below.
  std::memset(header_, 0, kHeaderArea);
  platform::BlockRead(s.HeaderFile, header_, kHeaderArea, &got);
  if ((Status = platform::IoResult()) != 0) return;
  if (got < sizeof(JamMessageHeader) || std::memcmp(header_->Signature, "JAM", 4) != 0) {
    std::memset(header_, 0, sizeof(JamMessageHeader));
    Status = kJamInvalidData;
    return;
  }
  DateTimeRecord written;
  UnixToDateTime(header_->DateWritten, written);
  s.DateText = FormatDateTime(written, "MM-DD-YY");
  s.TimeText = FormatDateTime(written, "HH:II");
  // The subfields that were read; a length beyond them ends the walk.
  const std::uint32_t area = std::min<std::uint32_t>(got - sizeof(JamMessageHeader), kJamSubfieldArea);
  const std::uint32_t end = std::min<std::uint32_t>(header_->SubfieldLen, area);
  std::uint32_t pos = 0;
  while (pos + sizeof(JamSubfieldHeader) <= end) {
    JamSubfieldHeader sub;
    std::memcpy(&sub, Subfields() + pos, sizeof sub);
    const std::uint32_t dataAt = pos + sizeof sub;
    // Comparing with what is left, instead of adding the length to the position, cannot overflow
    // on a huge length. The loop condition ensures that dataAt is not beyond end.
    if (sub.DatLen > end - dataAt) {
      Status = kJamInvalidData;
      break;
    }
    const char* data = reinterpret_cast<const char*>(Subfields() + dataAt);
    const std::size_t n = sub.DatLen;
    auto text = [&](std::size_t max) { return std::string(data, std::min(n, max)); };
    switch (sub.LoID) {
      case JAMSFLD_OADDRESS: ParseAddress(text(128), NetAddress{}, s.Orig); break;
      case JAMSFLD_DADDRESS: ParseAddress(text(128), NetAddress{}, s.Dest); break;
      case JAMSFLD_SENDERNAME: s.From = text(65); break;
      case JAMSFLD_RECEIVERNAME: s.To = text(65); break;
      case JAMSFLD_SUBJECT: s.Subject = text(100); break;
      case JAMSFLD_ENCLOSEDFILE:
        // An enclosed file or request takes the place of the subject when the matching attribute
        // is set, which mirrors how JamWriteMessage stores a request.
        if (HasAttribute(MSG_FILEATTACH)) s.Subject = text(100);
        break;
      case JAMSFLD_ENCLOSEDFREQ:
        if (HasAttribute(MSG_FILEREQUEST)) s.Subject = text(100);
        break;
      case JAMSFLD_MSGID: AddKludgeLine("MSGID: ", data, n); break;
      case JAMSFLD_REPLYID: AddKludgeLine("REPLY: ", data, n); break;
      case JAMSFLD_PID: AddKludgeLine("PID: ", data, n); break;
      case JAMSFLD_TRACE: AddKludgeLine("Via ", data, n); break;
      case JAMSFLD_FTSKLUDGE: AddKludgeLine("", data, n); break;
      case JAMSFLD_SEENBY2D: AddKludgeLine("SEEN-BY: ", data, n); break;
      case JAMSFLD_PATH2D: AddKludgeLine("PATH: ", data, n); break;
      case JAMSFLD_FLAGS: AddKludgeLine("FLAGS: ", data, n); break;
      default: break;
    }
    // Each step moves by at least the entry's own header, so the walk ends even when lengths are
    // 0.
    pos = dataAt + sub.DatLen;
  }
  // Text said to lie beyond .JDT.
  if (Status == 0 && std::uint64_t{header_->Offset} + header_->TxtLen >
                         static_cast<std::uint64_t>(std::max(0, SizeOf(s.TextFile))))
    Status = kJamInvalidData;
}

void JamMessageBase::JamStartText() {
  JamBaseState& s = *state_;
  lineFlag_ = 0;
  // A text said to run past .JDT is read as far as the file goes.
  const std::int64_t fileEnd = std::max(0, SizeOf(s.TextFile));
  const std::int64_t offset = std::min<std::int64_t>(header_->Offset, fileEnd);
  // TextEnd is the last character's position, not the one after it: offset 1000 and length 200
  // give 1000 to 1199. An empty text gives an end of 999, so it is over at once.
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{header_->Offset} + header_->TxtLen, fileEnd) - 1;
  s.TextStart = static_cast<std::int32_t>(offset);
  s.TextEnd = static_cast<std::int32_t>(end);
  // Kludge text of 30 characters starts the position at -30; it counts up to 0 and then jumps to
  // the text in .JDT.
  s.TextPos = s.KludgeLength > 0 ? -static_cast<std::int32_t>(s.KludgeLength) : static_cast<std::int32_t>(offset);
  s.TextWindowStart = 0;
  s.TextWindowLength = 0;
}

bool JamMessageBase::JamEndOfText() {
  const JamBaseState& s = *state_;
  // Negative positions lie in the kludge text, which comes before the message text, so they are
  // not the end.
  return s.TextPos >= 0 && (s.TextPos < s.TextStart || s.TextPos > s.TextEnd);
}

char JamMessageBase::JamReadChar() {
  JamBaseState& s = *state_;
  // A position set from outside may lie before the kludge text.
  if (s.TextPos < 0 && -static_cast<std::int64_t>(s.TextPos) > static_cast<std::int64_t>(s.KludgeText.size()))
    s.TextPos = s.KludgeText.empty() ? s.TextStart : -static_cast<std::int32_t>(s.KludgeText.size());
  if (s.TextPos < 0) {
    // Adding the negative position counts from the end of the kludge text: with 30 characters, -30
    // gives index 0 and -1 gives 29.
    const char ch = s.KludgeText[s.KludgeText.size() + s.TextPos];
    if (++s.TextPos == 0) s.TextPos = s.TextStart;
    return ch;
  }
  if (s.TextPos < s.TextWindowStart || s.TextPos >= s.TextWindowStart + s.TextWindowLength) {
    // Loading from 80 characters earlier keeps the last word in the buffer when JamReadLine steps
    // back to wrap a line.
    s.TextWindowStart = std::max(0, s.TextPos - 80);
    s.TextWindowLength = 0;
    if ((Status = SeekFile(s.TextFile, s.TextWindowStart)) == 0) {
      std::uint32_t got = 0;
      platform::BlockRead(s.TextFile, text_, kJamTextBuffer, &got);
      Status = platform::IoResult();
      s.TextWindowLength = static_cast<std::uint16_t>(got);
    }
    if (s.TextPos >= s.TextWindowStart + s.TextWindowLength) {
      // Nothing more in the file: the text ends here.
      if (Status == 0) Status = platform::kIoReadPastEof;
      // Moving past TextEnd makes JamEndOfText true, so reading loops stop even though the file
      // was shorter than expected.
      s.TextPos = s.TextEnd + 1;
      return '\0';
    }
  }
  return text_[s.TextPos++ - s.TextWindowStart];
}

void JamMessageBase::JamReadLine(std::string& line, std::uint8_t max) {
  JamBaseState& s = *state_;
  // Set when the previous line was cut without a carriage return, so this line continues it. The
  // flag then stays 1 unless a carriage return ends this line too.
  const bool continues = lineFlag_ != 0;
  lineFlag_ = 1;
  line.clear();
  bool blankDropped = false;
  std::size_t lastBlank = 0;
  std::int32_t afterLastBlank = 0;
  while (!JamEndOfText()) {
    const std::int32_t before = s.TextPos;
    const char ch = JamReadChar();
    if (ch == '\r') {
      lineFlag_ = 0;
      break;
    }
    // A carriage return alone ends a line, so line feeds and soft returns (8Dh) are skipped.
    if (ch == '\0' || ch == '\n' || ch == '\x8D') continue;
    // One blank at the start of a continued line is dropped, as it merely separated the words at
    // the cut; further blanks are kept.
    if (ch == ' ' && line.empty() && continues && !blankDropped) {
      blankDropped = true;
      continue;
    }
    // With Max 10, "hello world" holds "hello worl" when the "d" arrives; the line is cut back to
    // "hello " and the next one starts at "world". Without a blank the line is cut at Max and the
    // character is read again. Max must be above 0, or the position would not get past the first
    // ordinary character.
    if (line.size() >= max) {
      if (lastBlank > 0) {
        line.resize(lastBlank);
        s.TextPos = afterLastBlank;
      } else {
        s.TextPos = before;
      }
      break;
    }
    line += ch;
    if (ch == ' ') {
      lastBlank = line.size();
      afterLastBlank = s.TextPos;
    }
  }
}

void JamMessageBase::JamSetFindTo(const std::string& name, const std::string& handle) {
  JamBaseState& s = *state_;
  s.FindName = name.substr(0, 35);
  s.FindHandle = handle.substr(0, 35);
  s.FindNameCrc = JamNameCrc(s.FindName);
  s.FindHandleCrc = JamNameCrc(s.FindHandle);
  // One below the first message, because JamFindToNext steps before it looks.
  s.CurrentNumber = static_cast<std::int32_t>(s.BaseHeader.BaseMsgNum) - 1;
  JamFindToNext();
}

void JamMessageBase::JamFindToNext() {
  JamBaseState& s = *state_;
  Status = 0;
  ++s.CurrentNumber;
  const std::string name = UpperText(s.FindName), handle = UpperText(s.FindHandle);
  const std::int32_t highest = JamHighestNumber();
  while (Status == 0 && s.CurrentNumber <= highest) {
    JamIndexRecord* r = nullptr;
    if (IndexRecordOf(s.CurrentNumber, 10, r) && r->HdrOffset >= 0 &&
        (r->ToCRC == s.FindNameCrc || r->ToCRC == s.FindHandleCrc)) {
      JamReadHeader();
      if (Status == 0 && !HasAttribute(MSG_READ)) {
        const std::string to = UpperText(s.To.substr(0, 65));
        if (to == name || to == handle) return;
      }
      // A damaged message is passed over, not the end of the search.
      if (Status == kJamInvalidData) Status = 0;
    }
    ++s.CurrentNumber;
  }
}

// ---- changing a message -----------------------------------------------------------------

bool JamMessageBase::JamRewriteHeader() {
  JamBaseState& s = *state_;
  JamIndexRecord* r = nullptr;
  if (!JamMessageFound() || !IndexRecordOf(s.CurrentNumber, 30, r) || r->HdrOffset < 0) return false;
  const std::int32_t at = r->HdrOffset;
  if (!JamLock()) return false;
  // The fixed part alone is written, so changed names, subjects or addresses do not reach the
  // disk. The header in memory must belong to the current number, as it does after JamReadHeader
  // for it.
  bool ok = SeekFile(s.HeaderFile, at) == 0 && BlockWriteRetry(s.HeaderFile, header_, sizeof(JamMessageHeader));
  if (!ok) Status = MessageFileStatus;
  // JamUnlock stands first so that it runs even when the write failed.
  return JamUnlock() && ok;
}

bool JamMessageBase::JamDeleteMessage() {
  JamBaseState& s = *state_;
  // Success without a second decrease of the active count.
  if (HasAttribute(MSG_DELETED)) return true;
  JamIndexRecord* r = nullptr;
  if (!JamMessageFound() || !IndexRecordOf(s.CurrentNumber, 30, r)) return false;
  // This outer lock covers the header, the index and the counters together; the one inside
  // JamRewriteHeader nests in it.
  if (!JamLock()) return false;
  SetAttribute(MSG_DELETED, true);
  bool ok = JamRewriteHeader();
  if (ok) {
    --s.BaseHeader.ActiveMsgs;
    ++s.BaseHeader.ModCounter;
    // The window may have been reloaded by the rewrite's look-up.
    if (IndexRecordOf(s.CurrentNumber, 30, r)) {
      // The record keeps its place and offset, so later messages keep their numbers, while the
      // seeks now skip it. The changed record goes to disk with the whole window.
      r->ToCRC = kJamNoCrc;
      ok = SeekFile(s.IndexFile, s.IndexWindowStart) == 0 && BlockWriteRetry(s.IndexFile, index_, s.IndexWindowCount);
    } else {
      ok = false;
    }
  }
  return JamUnlock() && ok;
}

// ---- last-read ------------------------------------------------------------------------------

std::int32_t JamMessageBase::JamGetLastRead(std::int32_t userId) {
  // A file variable of its own makes this work from the path alone, without JamOpen. The result 0
  // can mean no record or an error; Status tells which.
  platform::FileVar f;
  SharedOpens shared;
  if (!AssignChecked(f, state_->BasePath + ".JLR") || !ResetRetry(f, sizeof(JamLastReadRecord))) {
    Status = MessageFileStatus;
    return 0;
  }
  JamLastReadRecord records[kLastReadBlock];
  std::int32_t value = 0;
  for (;;) {
    std::uint32_t got = 0;
    platform::BlockRead(f, records, kLastReadBlock, &got);
    if ((Status = platform::IoResult()) != 0 || got == 0) break;
    const auto* hit = std::find_if(records, records + got, [userId](const JamLastReadRecord& r) {
      return r.UserID == static_cast<std::uint32_t>(userId);
    });
    if (hit != records + got) {
      value = static_cast<std::int32_t>(hit->HighReadMsg);
      break;
    }
  }
  platform::Close(f);
  platform::IoResult();
  return value;
}

void JamMessageBase::JamSetLastRead(std::int32_t userId, std::int32_t value) {
  platform::FileVar f;
  SharedOpens shared;
  const std::string name = state_->BasePath + ".JLR";
  if (!AssignChecked(f, name)) return;
  // A missing .JLR is created here, and the search below then finds it empty and adds the first
  // record.
  if (FileFound(name)) {
    ResetRetry(f, sizeof(JamLastReadRecord));
  } else {
    platform::Rewrite(f, sizeof(JamLastReadRecord));
    MessageFileStatus = platform::IoResult();
  }
  if ((Status = MessageFileStatus) != 0) return;
  JamLastReadRecord records[kLastReadBlock];
  std::int32_t at = 0;
  bool found = false;
  while (!found) {
    std::uint32_t got = 0;
    platform::BlockRead(f, records, kLastReadBlock, &got);
    if ((Status = platform::IoResult()) != 0 || got == 0) break;
    for (std::uint32_t k = 0; k < got; ++k) {
      if (records[k].UserID != static_cast<std::uint32_t>(userId)) continue;
      records[k].LastReadMsg = records[k].HighReadMsg = static_cast<std::uint32_t>(value);
      // Reading has moved the file past the block, so the position is set back: At is the number
      // of the block's first record, and entry 3 of the second full block is 100 + 3 = 103.
      platform::Seek(f, at + static_cast<std::int32_t>(k));
      Status = platform::IoResult();
      if (Status == 0 && !BlockWriteRetry(f, &records[k], 1)) Status = MessageFileStatus;
      found = true;
      break;
    }
    at += static_cast<std::int32_t>(got);
  }
  // A record is added just when the file was read to its end without an error; after a failed read
  // the user's record might still exist further on.
  if (!found && Status == 0) {
    const auto id = static_cast<std::uint32_t>(userId), v = static_cast<std::uint32_t>(value);
    const JamLastReadRecord added{id, id, v, v};
    platform::Seek(f, SizeOf(f));
    Status = platform::IoResult();
    if (Status == 0 && !BlockWriteRetry(f, &added, 1)) Status = MessageFileStatus;
  }
  platform::Close(f);
  const int e = platform::IoResult();
  // A close error is reported unless an earlier one is already held.
  if (Status == 0) Status = e;
}

}  // namespace quiver
