// Typed, untyped and text files as the run-time library gives them to a
// door program, over the DOS handles of dos_files.h. Every operation leaves
// its result in InOutRes (runtime.h) and does nothing while an earlier
// error is pending; a program tests IoResult after each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"

namespace platform {

// File modes of a file variable.
enum FileVarMode : std::uint16_t {
  fmClosed = 0xD7B0,
  fmInput = 0xD7B1,
  fmOutput = 0xD7B2,
  fmInOut = 0xD7B3,
};

// Run-time I/O codes.
enum IoCode : int {
  kIoReadPastEof = 100,
  kIoDiskWrite = 101,
  kIoNotAssigned = 102,
  kIoNotOpen = 103,
  kIoNotOpenInput = 104,
  kIoNotOpenOutput = 105,
  kIoBadNumeric = 106,
};

// ---- typed and untyped files -------------------------------------------
struct FileVar {
  dos::Handle handle = 0;
  std::uint16_t mode = fmClosed;
  std::uint16_t recSize = 128;
  std::string name;
  bool assigned = false;
};

void Assign(FileVar& f, std::string_view dosName);
// Opens an existing file with the open mode in FileMode.
void Reset(FileVar& f, std::uint16_t recSize = 128);
// Creates the file (truncating it), open for reading and writing.
void Rewrite(FileVar& f, std::uint16_t recSize = 128);
void Close(FileVar& f);
// Reads count records. With done given, a short read is no error; without
// it a short read is I/O error 100.
void BlockRead(FileVar& f, void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
// Writes count records. With done given, a short write is no error; without
// it a short write is I/O error 101.
void BlockWrite(FileVar& f, const void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
// Typed-file record access: exactly one record of recSize bytes.
void ReadRecord(FileVar& f, void* record);
void WriteRecord(FileVar& f, const void* record);
void Seek(FileVar& f, std::int32_t record);
std::int32_t FilePos(FileVar& f);
std::int32_t FileSize(FileVar& f);  // in records
bool Eof(FileVar& f);
void Truncate(FileVar& f);
void Erase(FileVar& f);
void Rename(FileVar& f, std::string_view newName);

// ---- text files ---------------------------------------------------------
struct TextVar;
// The driver functions of a text file, replaceable as the run time allows
// (a text file with its own open, transfer, flush and close). Each answers
// an I/O result.
struct TextDriver {
  std::function<int(TextVar&)> open;    // mode is fmInput, fmOutput or fmInOut (append)
  std::function<int(TextVar&)> inOut;   // fill the buffer (input) or write it out (output)
  std::function<int(TextVar&)> flush;   // after each Write/WriteLn
  std::function<int(TextVar&)> close;
};

struct TextVar {
  dos::Handle handle = 0;
  std::uint16_t mode = fmClosed;
  std::vector<char> buffer = std::vector<char>(128);
  std::uint32_t bufPos = 0;  // next byte to take (input) or free slot (output)
  std::uint32_t bufEnd = 0;  // bytes in the buffer (input)
  std::string name;
  bool assigned = false;
  TextDriver driver;         // empty functions: the standard driver
  std::uint8_t userData[16] = {};
};

void Assign(TextVar& t, std::string_view dosName);  // "" is standard input/output
void SetTextBuf(TextVar& t, std::size_t size);
void Reset(TextVar& t);    // read only
void Rewrite(TextVar& t);  // create, write only
void Append(TextVar& t);   // open for writing at the end (a ^Z at the end is removed)
void Close(TextVar& t);
void Flush(TextVar& t);
// Reads the rest of the line, at most capacity characters (the rest of a
// longer line is skipped), and moves past the line end (CR LF, LF or CR).
void ReadLn(TextVar& t, std::string& line, std::size_t capacity = 255);
// Reads up to capacity characters of the line, stopping before its end.
void ReadStr(TextVar& t, std::string& text, std::size_t capacity = 255);
void ReadChar(TextVar& t, char& ch);
void ReadLn(TextVar& t);  // skips to the next line
void Write(TextVar& t, std::string_view text);
void WriteLn(TextVar& t, std::string_view text = {});
// At the end of the file or at a ^Z.
bool Eof(TextVar& t);
bool Eoln(TextVar& t);
bool SeekEof(TextVar& t);
// The driver's helpers, for text files with their own driver.
int StandardTextOpen(TextVar& t, std::uint8_t openMode);
int StandardTextRead(TextVar& t);
int StandardTextWrite(TextVar& t);
// Closes the file's handle (standard handles 0 to 4 stay open).
int StandardTextClose(TextVar& t);

// ---- whole files --------------------------------------------------------
void Erase(std::string_view dosName);
void Rename(std::string_view oldName, std::string_view newName);
void MkDir(std::string_view dosName);
void RmDir(std::string_view dosName);
void ChDir(std::string_view dosName);
std::string GetDir(std::uint8_t drive);  // 0 = current

}  // namespace platform
