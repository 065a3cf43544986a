#include "runtime/pascal_files.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/runtime.h"

namespace platform {

namespace {

constexpr char kCtrlZ = 0x1A;

bool IsOpenMode(std::uint16_t mode) { return mode == fmInput || mode == fmOutput || mode == fmInOut; }

// The common entry of every file operation: nothing happens while an
// earlier error waits for IoResult.
bool Pending() { return InOutRes != 0; }

void SetResult(int e) {
  if (e != 0 && InOutRes == 0) InOutRes = e;
}

bool CheckOpen(const FileVar& f) {
  if (Pending()) return false;
  if (!IsOpenMode(f.mode)) {
    InOutRes = kIoNotOpen;
    return false;
  }
  return true;
}

// Moves a handle to a 64-bit position in one or two steps of the 32-bit
// seek.
int SeekTo(dos::Handle h, std::int64_t pos) {
  std::uint32_t at;
  if (pos < 0) return dos::kInvalidFunction;
  if (pos <= INT32_MAX) return dos::Seek(h, static_cast<std::int32_t>(pos), 0, at);
  if (int e = dos::Seek(h, INT32_MAX, 0, at)) return e;
  return dos::Seek(h, static_cast<std::int32_t>(pos - INT32_MAX), 1, at);
}

void OpenFileVar(FileVar& f, std::uint16_t recSize, bool create) {
  if (Pending()) return;
  if (!f.assigned) {
    InOutRes = kIoNotAssigned;
    return;
  }
  if (IsOpenMode(f.mode)) {
    Close(f);
    if (Pending()) return;
  }
  if (recSize == 0) {
    InOutRes = dos::kInvalidFunction;
    return;
  }
  f.recSize = recSize;
  if (f.name.empty()) {
    f.handle = create ? dos::kStdOut : dos::kStdIn;
    f.mode = fmInOut;
    return;
  }
  dos::Handle h = 0;
  int e = create ? dos::Create(f.name, 0, h) : dos::Open(f.name, FileMode, h);
  if (e) {
    InOutRes = e;
    return;
  }
  f.handle = h;
  f.mode = fmInOut;
}

}  // namespace

// ---- typed and untyped files -------------------------------------------

void Assign(FileVar& f, std::string_view dosName) {
  f.name.assign(dosName);
  f.assigned = true;
  f.mode = fmClosed;
  f.handle = 0;
}

void Reset(FileVar& f, std::uint16_t recSize) { OpenFileVar(f, recSize, false); }

void Rewrite(FileVar& f, std::uint16_t recSize) { OpenFileVar(f, recSize, true); }

void Close(FileVar& f) {
  if (!CheckOpen(f)) return;
  int e = f.handle > 4 ? dos::Close(f.handle) : 0;
  f.mode = fmClosed;
  SetResult(e);
}

void BlockRead(FileVar& f, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done) *done = 0;
  if (!CheckOpen(f)) return;
  std::uint64_t bytes = std::uint64_t{count} * f.recSize;
  if (bytes > UINT32_MAX) bytes = UINT32_MAX / f.recSize * f.recSize;
  std::uint32_t got = 0;
  if (int e = dos::Read(f.handle, buffer, static_cast<std::uint32_t>(bytes), got)) {
    InOutRes = e;
    return;
  }
  std::uint32_t records = got / f.recSize;
  if (done)
    *done = records;
  else if (records < count)
    InOutRes = kIoReadPastEof;
}

void BlockWrite(FileVar& f, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done) *done = 0;
  if (!CheckOpen(f)) return;
  std::uint64_t bytes = std::uint64_t{count} * f.recSize;
  if (bytes > UINT32_MAX) bytes = UINT32_MAX / f.recSize * f.recSize;
  std::uint32_t put = 0;
  if (bytes == 0) return;  // a DOS write of nothing would truncate
  if (int e = dos::Write(f.handle, buffer, static_cast<std::uint32_t>(bytes), put)) {
    InOutRes = e;
    return;
  }
  std::uint32_t records = put / f.recSize;
  if (done)
    *done = records;
  else if (records < count)
    InOutRes = kIoDiskWrite;
}

void ReadRecord(FileVar& f, void* record) { BlockRead(f, record, 1, nullptr); }

void WriteRecord(FileVar& f, const void* record) { BlockWrite(f, record, 1, nullptr); }

void Seek(FileVar& f, std::int32_t record) {
  if (!CheckOpen(f)) return;
  SetResult(SeekTo(f.handle, std::int64_t{record} * f.recSize));
}

std::int32_t FilePos(FileVar& f) {
  if (!CheckOpen(f)) return 0;
  std::uint32_t pos = 0;
  if (int e = dos::Seek(f.handle, 0, 1, pos)) {
    InOutRes = e;
    return 0;
  }
  return static_cast<std::int32_t>(pos / f.recSize);
}

std::int32_t FileSize(FileVar& f) {
  if (!CheckOpen(f)) return 0;
  std::uint32_t pos = 0, end = 0;
  int e = dos::Seek(f.handle, 0, 1, pos);
  if (!e) e = dos::Seek(f.handle, 0, 2, end);
  if (!e) e = SeekTo(f.handle, pos);
  if (e) {
    InOutRes = e;
    return 0;
  }
  return static_cast<std::int32_t>(end / f.recSize);
}

bool Eof(FileVar& f) {
  if (!CheckOpen(f)) return true;
  std::uint32_t pos = 0, end = 0;
  int e = dos::Seek(f.handle, 0, 1, pos);
  if (!e) e = dos::Seek(f.handle, 0, 2, end);
  if (!e) e = SeekTo(f.handle, pos);
  if (e) {
    InOutRes = e;
    return true;
  }
  return pos >= end;
}

void Truncate(FileVar& f) {
  if (!CheckOpen(f)) return;
  std::uint32_t done = 0;
  SetResult(dos::Write(f.handle, nullptr, 0, done));
}

void Erase(FileVar& f) {
  if (Pending()) return;
  if (!f.assigned) {
    InOutRes = kIoNotAssigned;
    return;
  }
  SetResult(dos::Delete(f.name));
}

void Rename(FileVar& f, std::string_view newName) {
  if (Pending()) return;
  if (!f.assigned) {
    InOutRes = kIoNotAssigned;
    return;
  }
  int e = dos::Rename(f.name, newName);
  if (e) {
    InOutRes = e;
    return;
  }
  f.name = std::string(newName);
}

// ---- text files ---------------------------------------------------------

namespace {

int TextInOut(TextVar& t) { return t.driver.inOut ? t.driver.inOut(t) : t.mode == fmInput ? StandardTextRead(t) : StandardTextWrite(t); }

// The standard flush after a Write: the standard handles and devices show
// their output at once, disk files keep it in the buffer until it is full.
int TextFlush(TextVar& t) {
  if (t.driver.flush) return t.driver.flush(t);
  if (t.bufPos > 0 && (t.handle <= 4 || dos::IsDevice(t.handle))) return TextInOut(t);
  return 0;
}

int TextClose(TextVar& t) { return t.driver.close ? t.driver.close(t) : StandardTextClose(t); }

void OpenText(TextVar& t, std::uint16_t mode, std::uint8_t standardOpenMode) {
  if (Pending()) return;
  if (!t.assigned) {
    InOutRes = kIoNotAssigned;
    return;
  }
  if (t.mode == fmInput || t.mode == fmOutput) {
    Close(t);
    if (Pending()) return;
  }
  if (t.buffer.empty()) t.buffer.resize(128);
  t.mode = mode;
  t.bufPos = t.bufEnd = 0;
  int e = t.driver.open ? t.driver.open(t) : StandardTextOpen(t, standardOpenMode);
  if (e) {
    t.mode = fmClosed;
    InOutRes = e;
    return;
  }
  // After an append the file is simply open for output.
  if (t.mode == fmInOut) t.mode = fmOutput;
}

bool CheckInput(const TextVar& t) {
  if (Pending()) return false;
  if (t.mode != fmInput) {
    InOutRes = t.mode == fmOutput ? kIoNotOpenInput : kIoNotOpen;
    return false;
  }
  return true;
}

bool CheckOutput(const TextVar& t) {
  if (Pending()) return false;
  if (t.mode != fmOutput) {
    InOutRes = t.mode == fmInput ? kIoNotOpenOutput : kIoNotOpen;
    return false;
  }
  return true;
}

// The next input byte, not taken; -1 at the end of the file, at a ^Z and
// after an error.
int Peek(TextVar& t) {
  if (t.bufPos >= t.bufEnd) {
    if (Pending()) return -1;
    if (int e = TextInOut(t)) {
      InOutRes = e;
      return -1;
    }
    if (t.bufPos >= t.bufEnd) return -1;
  }
  char c = t.buffer[t.bufPos];
  return c == kCtrlZ ? -1 : static_cast<unsigned char>(c);
}

// The first CR, LF or ^Z in [begin, end), or end. Sixteen bytes are looked
// at a time where the buffer's storage (up to limit) holds them, the bytes
// beyond end being masked off.
const char* FindLineStop(const char* begin, const char* end, const char* limit) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(kCtrlZ);
  while (p < end && limit - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (end - p < 16) bits &= (1u << (end - p)) - 1;
    if (bits) return p + std::countr_zero(bits);
    p += 16;
  }
  if (p >= end) return end;
#else
  static_cast<void>(limit);
#endif
  while (p < end && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
  return p;
}

// Reads the line up to its end (not taken), keeping at most capacity
// characters. True when it stopped at a line end or ^Z still buffered (a
// second call would neither move nor read); false when the text was cut at
// capacity, or at the end of the file or an error.
bool ReadToLineEnd(TextVar& t, std::string* text, std::size_t capacity) {
  // A run of the buffer at a time, up to the line end, a ^Z or the end of
  // what is buffered.
  while (Peek(t) >= 0) {
    const char* begin = t.buffer.data() + t.bufPos;
    const char* end = t.buffer.data() + t.bufEnd;
    const char* stop = FindLineStop(begin, end, t.buffer.data() + t.buffer.size());
    std::size_t run = static_cast<std::size_t>(stop - begin);
    if (text) {
      const std::size_t room = capacity - std::min(capacity, text->size());
      if (run > room) {
        text->append(begin, room);
        t.bufPos += static_cast<std::uint32_t>(room);
        return false;
      }
      text->append(begin, run);
    }
    t.bufPos += static_cast<std::uint32_t>(run);
    if (stop < end) return true;
  }
  return false;
}

void SkipLineEnd(TextVar& t) {
  int c = Peek(t);
  if (c == '\r') {
    ++t.bufPos;
    // The LF of a CR LF may be the first byte of the next buffer.
    if (Peek(t) == '\n') ++t.bufPos;
  } else if (c == '\n') {
    ++t.bufPos;
  }
}

// Shortens the file at a ^Z in its last 128 bytes, so that appended text
// is not hidden behind the old end mark.
int RemoveEofMark(dos::Handle h) {
  std::uint8_t mode = 0;
  std::uint32_t size = 0, at = 0, got = 0;
  if (int e = dos::HandleMode(h, mode)) return e;
  if (int e = dos::Seek(h, 0, 2, size)) return e;
  if ((mode & 7) == dos::kWriteAccess || size == 0) return 0;
  std::uint32_t n = std::min<std::uint32_t>(size, 128);
  char tail[128];
  if (int e = dos::Seek(h, static_cast<std::int32_t>(size - n), 0, at)) return e;
  if (int e = dos::Read(h, tail, n, got)) return e;
  const char* z = static_cast<const char*>(std::memchr(tail, kCtrlZ, got));
  if (z) {
    std::uint32_t done = 0;
    if (int e = dos::Seek(h, static_cast<std::int32_t>(size - n + (z - tail)), 0, at)) return e;
    if (int e = dos::Write(h, nullptr, 0, done)) return e;
  }
  return dos::Seek(h, 0, 2, at);
}

}  // namespace

void Assign(TextVar& t, std::string_view dosName) {
  t.name.assign(dosName);
  t.assigned = true;
  t.mode = fmClosed;
  t.handle = 0;
  t.bufPos = t.bufEnd = 0;
}

void SetTextBuf(TextVar& t, std::size_t size) {
  if (size == 0) size = 1;
  if (t.mode == fmOutput && t.bufPos > size) {
    if (int e = TextInOut(t)) SetResult(e);
  }
  if (t.mode == fmInput && t.bufPos < t.bufEnd) {
    // Keep what is still to be read at the front; what does not fit is
    // read again from the file.
    std::size_t left = t.bufEnd - t.bufPos;
    std::size_t keep = std::min(left, size);
    std::memmove(t.buffer.data(), t.buffer.data() + t.bufPos, keep);
    if (keep < left) {
      std::uint32_t at;
      SetResult(dos::Seek(t.handle, -static_cast<std::int32_t>(left - keep), 1, at));
    }
    t.bufPos = 0;
    t.bufEnd = static_cast<std::uint32_t>(keep);
  } else if (t.mode == fmInput) {
    t.bufPos = t.bufEnd = 0;
  }
  t.buffer.resize(size);
  if (t.bufPos > size) t.bufPos = static_cast<std::uint32_t>(size);
}

// The standard text opens are in compatibility mode: read only for Reset,
// read/write for Rewrite (a DOS create) and Append (which reads the tail).
void Reset(TextVar& t) { OpenText(t, fmInput, dos::kReadAccess); }

void Rewrite(TextVar& t) { OpenText(t, fmOutput, dos::kReadWriteAccess); }

void Append(TextVar& t) { OpenText(t, fmInOut, dos::kReadWriteAccess); }

void Close(TextVar& t) {
  if (Pending()) return;
  if (t.mode != fmInput && t.mode != fmOutput) {
    InOutRes = kIoNotOpen;
    return;
  }
  int e = 0;
  if (t.mode == fmOutput && t.bufPos > 0) e = TextInOut(t);
  int c = TextClose(t);
  t.mode = fmClosed;
  t.bufPos = t.bufEnd = 0;
  SetResult(e ? e : c);
}

void Flush(TextVar& t) {
  if (!CheckOutput(t)) return;
  if (t.bufPos > 0) SetResult(TextInOut(t));
}

void ReadLn(TextVar& t, std::string& line, std::size_t capacity) {
  line.clear();
  if (!CheckInput(t)) return;
  // The rest of a cut line is passed over; at the end of the file the pass
  // is made all the same, for the read it makes.
  if (!ReadToLineEnd(t, &line, capacity)) ReadToLineEnd(t, nullptr, 0);
  SkipLineEnd(t);
}

void ReadStr(TextVar& t, std::string& text, std::size_t capacity) {
  text.clear();
  if (!CheckInput(t)) return;
  ReadToLineEnd(t, &text, capacity);
}

void ReadChar(TextVar& t, char& ch) {
  ch = kCtrlZ;
  if (!CheckInput(t)) return;
  int c = Peek(t);
  if (c < 0) return;  // at the end a read gives ^Z
  ch = static_cast<char>(c);
  ++t.bufPos;
}

void ReadLn(TextVar& t) {
  if (!CheckInput(t)) return;
  ReadToLineEnd(t, nullptr, 0);
  SkipLineEnd(t);
}

void Write(TextVar& t, std::string_view text) {
  if (!CheckOutput(t)) return;
  if (t.buffer.empty()) t.buffer.resize(128);
  std::size_t i = 0;
  while (i < text.size()) {
    if (t.bufPos >= t.buffer.size()) {
      if (int e = TextInOut(t)) {
        InOutRes = e;
        return;
      }
      if (t.bufPos >= t.buffer.size()) {
        InOutRes = kIoDiskWrite;
        return;
      }
    }
    std::size_t n = std::min(text.size() - i, t.buffer.size() - t.bufPos);
    std::memcpy(t.buffer.data() + t.bufPos, text.data() + i, n);
    t.bufPos += static_cast<std::uint32_t>(n);
    i += n;
  }
  SetResult(TextFlush(t));
}

void WriteLn(TextVar& t, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(t, line);
}

bool Eof(TextVar& t) {
  if (!CheckInput(t)) return true;
  return Peek(t) < 0;
}

bool Eoln(TextVar& t) {
  if (!CheckInput(t)) return true;
  int c = Peek(t);
  return c < 0 || c == '\r' || c == '\n';
}

bool SeekEof(TextVar& t) {
  if (!CheckInput(t)) return true;
  for (;;) {
    int c = Peek(t);
    if (c < 0) return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    ++t.bufPos;
  }
}

int StandardTextOpen(TextVar& t, std::uint8_t openMode) {
  t.bufPos = t.bufEnd = 0;
  if (t.name.empty()) {
    t.handle = t.mode == fmInput ? dos::kStdIn : dos::kStdOut;
    return 0;
  }
  dos::Handle h = 0;
  int e;
  switch (t.mode) {
    case fmInput: e = dos::Open(t.name, openMode, h); break;
    case fmOutput: e = dos::CreateWithMode(t.name, 0, openMode, h); break;
    case fmInOut:
      e = dos::Open(t.name, openMode, h);
      if (!e) {
        e = RemoveEofMark(h);
        if (e) static_cast<void>(dos::Close(h));  // the append's error is reported
      }
      break;
    default: return kIoNotAssigned;
  }
  if (e) return e;
  t.handle = h;
  return 0;
}

// Fills the buffer from the file: afterwards the DOS position is at the end
// of the buffered bytes, so the text position is always the DOS position
// less bufEnd plus bufPos.
int StandardTextRead(TextVar& t) {
  if (t.buffer.empty()) t.buffer.resize(128);
  t.bufPos = t.bufEnd = 0;
  std::uint32_t got = 0;
  int e = dos::Read(t.handle, t.buffer.data(), static_cast<std::uint32_t>(t.buffer.size()), got);
  t.bufEnd = got;
  return e;
}

int StandardTextWrite(TextVar& t) {
  std::uint32_t count = t.bufPos, done = 0;
  t.bufPos = 0;
  if (count == 0) return 0;
  if (int e = dos::Write(t.handle, t.buffer.data(), count, done)) return e;
  return done < count ? kIoDiskWrite : 0;
}

int StandardTextClose(TextVar& t) { return t.handle > 4 ? dos::Close(t.handle) : 0; }

// ---- whole files --------------------------------------------------------

void Erase(std::string_view dosName) {
  if (!Pending()) SetResult(dos::Delete(dosName));
}

void Rename(std::string_view oldName, std::string_view newName) {
  if (!Pending()) SetResult(dos::Rename(oldName, newName));
}

void MkDir(std::string_view dosName) {
  if (!Pending()) SetResult(dos::MakeDir(dosName));
}

void RmDir(std::string_view dosName) {
  if (!Pending()) SetResult(dos::RemoveDir(dosName));
}

// A name with a drive also makes that drive the current one, as the run
// time's ChDir does.
void ChDir(std::string_view dosName) {
  if (Pending()) return;
  if (dosName.size() >= 2 && dosName[1] == ':') {
    if (int e = dos::SetCurrentDrive(dosName[0])) {
      InOutRes = e;
      return;
    }
    if (dosName.size() == 2) return;
  }
  SetResult(dos::ChangeDir(dosName));
}

// Answers the directory even while an error is pending (it is no transfer);
// a drive that is not set gives "X:\" and error 15.
std::string GetDir(std::uint8_t drive) {
  std::string dir;
  int e = dos::GetCurrentDir(static_cast<char>(drive), dir);
  if (e) {
    SetResult(e);
    if (drive >= 1 && drive <= 26) return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    return "";
  }
  return dir;
}

}  // namespace platform
