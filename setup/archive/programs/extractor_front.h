// What the two extractor programs share: the command line (options /D /N
// /O /P /?, the archive name, file masks), the usage text, the overwrite
// question with its keys, and the result message of an archive. All text
// goes to the standard output; keys come through the BIOS keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_status.h"

namespace archive::extractor {

// The program's kind: "LZH" or "ZIP", its name in the usage text, and its
// banner (the ZIP extractor shows it only above the usage text).
struct ExtractorKind {
  const char* kindName;
  const char* usageName;
  const char* banner;
  bool bannerWithUsage;
};

// Set by /D, /O and /N; OverwriteAll also by the answer A.
extern bool CreateDirs;
extern bool OverwriteAll;
extern bool NewerOnly;

struct CommandLine {
  std::string archiveMask;  // upper case, default extension added, at most 79
  std::string outputPath;   // /P: upper case, with '\' added, at most 79
  MaskList masks;
};

// Reads the command line. Ends the program after the usage text or an
// invalid option (exit code 0), or when a mask cannot be stored (1).
void ParseCommandLine(const ExtractorKind& kind, CommandLine& line);
void PrintUsage(const ExtractorKind& kind);

// The path of a found archive: the directory of the mask, then its name.
std::string ArchivePathOf(std::string_view archiveMask, std::string_view foundName);

// The name filter of both programs: true when the entry may be written
// under outputName (no such file, /O, /N with a newer entry, or the
// answer Y or A).
bool ConfirmOverwrite(std::uint16_t entryDate, std::uint16_t entryTime, std::string_view outputName);
// " (Y/N/A/Q) [d]" and a key among Y, N, A, Q (Enter: the default). Q ends
// the program with exit code 0.
bool AskYesNoAllQuit(char defaultAnswer);
// The next key as the BIOS gives it (scan code and character); Ctrl-Break
// and Ctrl-C end the program with exit code 0.
std::uint16_t ReadKeyOrBreak();

// Eight upper-case hexadecimal digits.
std::string HexLongStr(std::uint32_t value);

// The end of an entry's line: extracted for an entry written, the message
// of an entry left out (a CRC error with the CRC found and the one stored,
// as the kind writes them), then the line end. False for a status that
// ends the archive, whose message comes after.
bool ReportEntryResult(std::uint16_t status, std::string_view extracted, std::string_view crcFound,
                       std::string_view crcStored);

// The message for an archive's final status (none for 0).
void PrintResult(const ExtractorKind& kind, std::uint16_t status, std::string_view archivePath);

// What a program does with one archive: open it, set its reader's hooks
// and extract the entries the masks choose, close it.
struct ArchiveReader {
  void (*open)(std::string_view path);
  std::uint16_t notThisKind;  // the open's status for a file of another kind
  void (*setHooks)();
  void (*extract)(MaskList& masks);
  void (*close)();
  bool blankLineBetween;      // an empty line between two archives
};

// Extracts from every archive that the command line's mask finds, with its
// message after each, and ends the program: exit code 0, or 1 after an
// archive that could not be opened or ended with an error.
[[noreturn]] void ExtractEachArchive(const ExtractorKind& kind, CommandLine& line, const ArchiveReader& reader);

// The start of both programs: the program, the case map, the path strings.
void StartExtractor(int argc, char** argv);
// The banner where it stands above everything, the command line, then
// every archive it names as ExtractEachArchive does.
[[noreturn]] void RunExtractor(const ExtractorKind& kind, const ArchiveReader& reader);

}  // namespace archive::extractor
