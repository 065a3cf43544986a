// QuickScan: the uploads in the node's transfer log UDLOG<node>.TXT since a
// date, counted as present in their conference's upload area or not (held
// for the sysop), read from the log's end with the door's own backward
// text reader. The reader keeps its own status word, apart from the kit's
// file-list reader, and keeps the last 254 characters of a longer line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_files.h"

namespace quiver {

// A text file read line by line from its end.
struct ReverseTextFile {
  platform::FileVar File;
  std::int32_t Position = 0;      // file position of the first buffered byte
  char* Buffer = nullptr;
  std::uint16_t BufferSize = 0;
  std::uint16_t Count = 0;        // bytes still buffered, taken from the end
  bool IsOpen = false;
};

// Every operation does nothing while the status is not 0.
void RevAssign(ReverseTextFile& f, std::string_view name);
// Opens with 1-byte records at the file's end; a buffer of Size bytes (at
// least 128), status 203 when the heap has no block that large.
void RevOpen(ReverseTextFile& f, std::uint16_t size);
// The previous character; LF at the file's start.
char RevReadChar(ReverseTextFile& f);
// The previous line without its line end; "" at the start or on an error.
void RevReadLine(ReverseTextFile& f, std::string& line);
bool RevBOF(const ReverseTextFile& f);
void RevClose(ReverseTextFile& f);
// The status word, which is then 0 again.
std::uint16_t RevStatus();

// The log's lines are YYYY?MM?DD..., an upload holding " up <file>" and
// "conf:<number>". Since is a date in the same columns. The counts are set
// only when the log could be read.
void QuickScanTransferLog(const std::string& since, std::uint16_t& present, std::uint16_t& absent);
// QuickScanTransferLog in the form of mode G's hook.
void QuickScanForLogonScan(const std::string& since, std::int32_t& present, std::int32_t& absent);

}  // namespace quiver
