/*
 * Carries an extraction from the command line to the exit code, for the archive kind that an
 * ExtractorKind and an ArchiveReader describe. StartExtractor comes first, then RunExtractor,
 * which parses the arguments and passes them to the loop over the archives found. The option flags
 * are shared state: the parser sets them, ConfirmOverwrite reads them while reader.extract is
 * running, and the answer A changes OverwriteAll there. Results come back in ArchiveStatus, which
 * the loop turns into a message and an exit code. Several routines end the program through Halt
 * instead of returning.
 */
#include "extractor_front.h"

#include "common/case_map.h"
#include "common/core_utilities.h"
#include "dos/dos_files.h"
#include "console/keyboard.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive::extractor {

bool CreateDirs = false;
bool OverwriteAll = false;
bool NewerOnly = false;

namespace {

void Line(std::string_view text = {}) { platform::StdWriteLn(text); }

}  // namespace

void PrintUsage(const ExtractorKind& kind) {
  if (kind.bannerWithUsage) {
    Line(kind.banner);
    Line();
  }
  const std::string k = kind.kindName;
  Line(std::string("Usage: ") + kind.usageName + " [Options] Filename[." + k + "] [files...]");
  Line();
  Line("Parameters:");
  Line("  /D          create directories stored in " + k + " file");
  Line("  /N          extract only newer files");
  Line("  /O          overwrite existing files");
  Line("  /P path     path for output files");
  Line("  Filename    name of " + k + " file; " + k + " extension assumed");
  Line("  files...    one or more file masks; may contain wildcards");
  Line("  /?          display this help screen");
}

void ParseCommandLine(const ExtractorKind& kind, CommandLine& line) {
  const int count = platform::ParamCount();
  bool haveArchive = false;
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ParamStr(i);
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
      // Only an argument of exactly two characters can be an option. "/", "/DN" and "/Pdir" all
      // give '\0' and end in the invalid-option branch.
      const char letter = arg.size() == 2 ? kit::UpCaseChar(arg[1]) : '\0';
      switch (letter) {
        case 'D':
          CreateDirs = true;
          continue;
        case 'N':
          NewerOnly = true;
          continue;
        case 'O':
          OverwriteAll = true;
          continue;
        case 'P':
          // The path is the argument after /P. Stepping i past it keeps the loop from taking it
          // for the archive name; "/P c:\out" stores "C:\OUT\".
          ++i;
          line.outputPath = WithBackslash(UpperCaseStr(platform::ParamStr(i))).substr(0, 79);
          continue;
        case '?':
          PrintUsage(kind);
          platform::Halt(0);
        default:
          platform::StdWriteLn(arg + " is an invalid option");
          PrintUsage(kind);
          platform::Halt(0);
      }
    }
    // The first argument that is no option names the archive and the later ones are masks,
    // wherever options stand between them: "a /O *.txt" gives A.LZH and the mask *.txt in the LZH
    // program.
    if (!haveArchive) {
      haveArchive = true;
      line.archiveMask = WithDefaultExtension(UpperCaseStr(arg), kind.kindName).substr(0, 79);
      continue;
    }
    if (!AddMask(arg, line.masks)) {
      Line("Insufficient memory");
      platform::Halt(1);
    }
  }
  // This catches a missing name and also an empty argument, which WithDefaultExtension leaves
  // empty.
  if (line.archiveMask.empty()) {
    PrintUsage(kind);
    platform::Halt(0);
  }
}

std::string ArchivePathOf(std::string_view archiveMask, std::string_view foundName) {
  // The search returns a bare name, so the mask's directory goes back in front: C:\ARC\*.LZH and
  // A.LZH give C:\ARC\A.LZH. A mask without a directory leaves the name alone, because
  // WithBackslash adds nothing to an empty path.
  return (WithBackslash(DirectoryPart(archiveMask)) + std::string(foundName)).substr(0, 79);
}

std::uint16_t ReadKeyOrBreak() {
  // The question has no line end, so it is flushed to be visible before the program waits.
  platform::StdFlush();
  // With nothing left to type (a closed input and no keys waiting) the
  // question can never be answered: that counts as Ctrl-Break.
  if (!platform::keyboard::HasKeySource()) platform::Halt(0);
  const platform::keyboard::Key key = platform::keyboard::ReadBiosKey();
  // The scan code goes in the high byte and the character in the low one: Enter gives 1C0Dh. A
  // word of 0 stands for Ctrl-Break and character 3 is Ctrl-C.
  const std::uint16_t value = static_cast<std::uint16_t>(key.scan << 8 | key.ch);
  if (value == 0 || key.ch == 3) platform::Halt(0);
  return value;
}

bool AskYesNoAllQuit(char defaultAnswer) {
  // The two backspaces put the cursor on the default letter, so the echoed answer replaces it:
  // after Y, "[N]" reads "[Y]".
  platform::StdWrite(std::string(" (Y/N/A/Q) [") + defaultAnswer + "]\b\b");
  char answer = 0;
  for (;;) {
    char c = static_cast<char>(ReadKeyOrBreak() & 0xFF);
    // Enter is replaced before the test, so defaultAnswer must be one of the four letters or Enter
    // would never be accepted. Other keys are ignored silently.
    if (c == '\r') c = defaultAnswer;
    c = kit::UpCaseIntl(c);
    if (c == 'Y' || c == 'N' || c == 'A' || c == 'Q') {
      answer = c;
      break;
    }
  }
  platform::StdWrite(std::string(1, answer));
  switch (answer) {
    case 'A':
      OverwriteAll = true;
      return true;
    case 'Q':
      platform::StdFlush();
      platform::Halt(0);
    case 'N':
      return false;
    default:
      return true;
  }
}

bool ConfirmOverwrite(std::uint16_t entryDate, std::uint16_t entryTime, std::string_view outputName) {
  // This test precedes the one for /N, so with both options older entries are written too.
  if (OverwriteAll) return true;
  platform::dos::SearchRec found;
  // The attributes make hidden and system files count as existing. Any search error is taken as
  // "nothing to overwrite".
  if (platform::dos::FindFirst(outputName, platform::dos::kHidden | platform::dos::kSystem, found) != 0) return true;
  if (NewerOnly) {
    // With the date in the upper half, one comparison orders by date and then by time. On the same
    // day, an entry of 12:00:00 (6000h) against a file of 12:00:02 (6001h) gives false, and so do
    // equal stamps.
    const std::uint32_t entry = std::uint32_t{entryDate} << 16 | entryTime;
    const std::uint32_t existing = std::uint32_t{found.date} << 16 | found.time;
    return entry > existing;
  }
  platform::StdWrite("Warning: " + std::string(outputName) + " exists. Overwrite it?");
  const bool answer = AskYesNoAllQuit('N');
  platform::StdWriteLn();
  return answer;
}

std::string HexLongStr(std::uint32_t value) {
  return kit::HexWord(static_cast<std::uint16_t>(value >> 16)) + kit::HexWord(static_cast<std::uint16_t>(value & 0xFFFF));
}

bool ReportEntryResult(std::uint16_t status, std::string_view extracted, std::string_view crcFound,
                       std::string_view crcStored) {
  // The statuses named here concern a single entry, so they return true and the next entry gets
  // its turn. Any other, such as a full disk, only ends the line here and is left for PrintResult
  // to explain.
  switch (StatusBase(status)) {
    case 0:
      platform::StdWrite(extracted);
      break;
    case kStatusUnknownMethod:
      platform::StdWrite("Unknown compression method used");
      break;
    case kStatusEncrypted:
      platform::StdWrite("Cannot extract encrypted file");
      break;
    case kStatusCannotCreate:
      platform::StdWrite("Cannot create output file");
      break;
    case kStatusCrcError:
      platform::StdWrite("CRC error: Is " + std::string(crcFound) + ", should be " + std::string(crcStored));
      break;
    default:
      Line();
      return false;
  }
  Line();
  return true;
}

void PrintResult(const ExtractorKind& kind, std::uint16_t status, std::string_view archivePath) {
  switch (StatusBase(status)) {
    case 0:
      return;
    case kStatusPathNotFound:
      Line("Path not found");
      return;
    case kStatusNoMemory:
      Line("Insufficient memory");
      return;
    case kStatusInvalidDrive:
      Line("Invalid drive");
      return;
    case kStatusDiskFull:
      Line("Disk full");
      return;
    case kStatusDriveNotReady:
      Line("Drive not ready");
      return;
    case kStatusStopped:
      Line("^C");
      return;
    case kStatusNoMatch:
      Line("No matching file(s) found in " + std::string(archivePath));
      return;
    case kStatusBadFormat:
      Line(std::string("Bad ") + kind.kindName + " file format");
      return;
    default:
      // The number shown is the whole status, not the base that the switch works on.
      Line("I/O error " + std::to_string(status));
      return;
  }
}

void ExtractEachArchive(const ExtractorKind& kind, CommandLine& line, const ArchiveReader& reader) {
  platform::dos::SearchRec found;
  int e = platform::dos::FindFirst(line.archiveMask, platform::dos::kHidden | platform::dos::kSystem, found);
  if (e != 0) {
    platform::StdWriteLn("No matching file(s) found");
    platform::Halt(0);
  }
  // The answer A sets the global flag. Restoring the command line's value at the top of each round
  // limits that answer to the archive it was given in.
  const bool overwriteAll = OverwriteAll;
  while (e == 0) {
    OverwriteAll = overwriteAll;
    const std::string archivePath = ArchivePathOf(line.archiveMask, found.name);
    reader.open(archivePath);
    if (ArchiveStatus != 0) {
      if (ArchiveStatus == reader.notThisKind)
        platform::StdWriteLn(archivePath + " is not a valid " + kind.kindName + " file");
      else
        platform::StdWriteLn("Unable to open " + archivePath);
      // A file can be open already when its contents are rejected, so the failure path closes too.
      reader.close();
      platform::Halt(1);
    }
    if (CreateDirs) SetArchiveOption(kOptionUseDirectories);
    reader.setHooks();
    SetOutputDir(line.outputPath);
    reader.extract(line.masks);
    // Copied before the calls below, so the message and the exit code rest on the same value
    // whatever close does to ArchiveStatus.
    const std::uint16_t status = ArchiveStatus;
    PrintResult(kind, status, archivePath);
    reader.close();
    const std::uint16_t base = StatusBase(status);
    if (base == kStatusStopped) platform::Halt(0);
    // An archive without a match does not stop the round. Any other error does, and the archives
    // after it are not tried.
    if (base != 0 && base != kStatusNoMatch) platform::Halt(1);
    e = platform::dos::FindNext(found);
    // The next archive is looked up first, so no empty line follows the last one.
    if (e == 0 && reader.blankLineBetween) platform::StdWriteLn();
  }
  FreeMaskList(line.masks);
  platform::Halt(0);
}

void StartExtractor(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::CaseMapInit();
  PathStringsInit();
}

void RunExtractor(const ExtractorKind& kind, const ArchiveReader& reader) {
  // Printed before parsing, so that it also stands above an invalid-option message. For the other
  // kind PrintUsage prints it.
  if (!kind.bannerWithUsage) {
    Line(kind.banner);
    Line();
  }
  CommandLine line;
  ParseCommandLine(kind, line);
  ExtractEachArchive(kind, line, reader);
}

}  // namespace archive::extractor
