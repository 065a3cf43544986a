// PKUNZIP: unpacks a ZIP archive the way the BBS installer calls it.
//   PKUNZIP [-o] [-d] [-n] archive[.ZIP] [target\] [masks...]
// -o overwrites existing files, -n extracts only entries newer than an
// existing file (or missing), neither leaves existing files alone; -d
// restores the stored directories below the target. The first name after
// the archive is the target directory when it holds a '\' or ':', names an
// existing directory, or is followed by a mask while holding no wildcard;
// the target is made when missing. Masks are DOS masks ("*.*" also takes
// names without a point); none takes every entry. Nothing is ever written
// outside the target.
//
// Exit codes: 0 done; 1 an entry could not be extracted (CRC error,
// unknown method, encrypted, cannot create); 2 another I/O error; 3 not a
// ZIP archive or a damaged one; 4 not enough memory; 9 the archive cannot
// be opened; 10 a bad command line; 11 no entry matches; 50 the disk is
// full.
//
// It runs while the installer waits with its memory given back to DOS: its
// heap is the whole of conventional memory (unless DOS_HEAP_BYTES says
// otherwise), room for the directory of a few thousand entries.
#include <string>
#include <vector>

#include "archive_status.h"
#include "common/case_map.h"
#include "common/utility.h"
#include "dos/dos_files.h"
#include "path_strings.h"
#include "runtime/heap.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "zip_archive_reader.h"

using namespace archive;
namespace dos = platform::dos;

namespace {

enum ExitCode : int {
  kExitOk = 0,
  kExitEntryFailed = 1,
  kExitIoError = 2,
  kExitBadArchive = 3,
  kExitNoMemory = 4,
  kExitNoArchive = 9,
  kExitBadCommand = 10,
  kExitNoMatch = 11,
  kExitDiskFull = 50,
};

bool g_overwrite = false;
bool g_newerOnly = false;
bool g_entryFailed = false;
bool g_diskFull = false;

void Line(std::string_view text = {}) { platform::StdWriteLn(text); }

[[noreturn]] void Usage(std::string_view problem) {
  if (!problem.empty()) Line(problem);
  Line("Usage: PKUNZIP [-o] [-d] [-n] archive[.ZIP] [target\\] [masks...]");
  Line("  -o  overwrite existing files");
  Line("  -n  extract only newer files");
  Line("  -d  restore the stored directories");
  platform::Halt(kExitBadCommand);
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool IsDirectory(const std::string& name) {
  std::uint8_t attr = 0;
  return dos::GetAttributes(name, attr) == dos::kOk && (attr & dos::kDirectory);
}

// Makes Dir and every missing directory on the way: false when it cannot.
bool MakeDirectories(std::string dir) {
  while (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  if (dir.empty() || IsDirectory(dir)) return true;
  const std::size_t cut = dir.find_last_of("\\:");
  if (cut != std::string::npos && cut > 0 && !MakeDirectories(dir.substr(0, cut + (dir[cut] == ':' ? 1 : 0))))
    return false;
  return dos::MakeDir(dir) == dos::kOk || IsDirectory(dir);
}

bool MayWrite(const ZipCentralHeader& central, std::string_view outputName) {
  dos::SearchRec found;
  if (dos::FindFirst(outputName, dos::kHidden | dos::kSystem, found) != 0) return true;
  if (g_overwrite) return true;
  if (g_newerOnly &&
      (std::uint32_t{central.Date} << 16 | central.Time) > (std::uint32_t{found.date} << 16 | found.time))
    return true;
  Line("  Skipping: " + std::string(outputName) + " (exists)");
  return false;
}

void BeforeEntry(std::uint8_t method, std::string_view outputName) {
  platform::StdWrite(std::string(method == 0 ? "  Extracting: " : "  Inflating: ") + std::string(outputName));
}

bool AfterEntry(const ZipCentralHeader&, std::string_view, std::uint16_t status) {
  switch (StatusBase(status)) {
    case 0: Line(); return true;
    case kStatusUnknownMethod: Line("  Unknown compression method"); break;
    case kStatusEncrypted: Line("  Encrypted entry skipped"); break;
    case kStatusCannotCreate: Line("  Cannot create file"); break;
    case kStatusCrcError: Line("  CRC error"); break;
    case kStatusDiskFull:
      Line("  Disk full");
      g_diskFull = true;
      return false;
    default: Line(); return false;
  }
  g_entryFailed = true;
  return true;
}

}  // namespace

constexpr std::uint32_t kConventionalMemory = 640 * 1024;

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  if (!platform::EnvIsSet("DOS_HEAP_BYTES")) platform::SetHeapSize(kConventionalMemory);
  ZipReaderInit();
  MaskUpCase = kit::UpCaseIntl;
  ClearArchiveOption(kOptionUseDirectories | kOptionScanComment | kOptionEntryComments);

  std::vector<std::string> names;
  for (int i = 1; i <= platform::ParamCount(); ++i) {
    const std::string arg = platform::ParamStr(i);
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/')) {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        switch (kit::UpCaseChar(arg[k])) {
          case 'O': g_overwrite = true; break;
          case 'N': g_newerOnly = true; break;
          case 'D': SetArchiveOption(kOptionUseDirectories); break;
          default: Usage("Unknown option: " + arg);
        }
      }
      continue;
    }
    names.push_back(arg);
  }
  if (names.empty()) Usage("No archive named");

  std::string archiveName = kit::UpperCaseText(names[0]);
  if (archiveName.size() > 79) Usage("Archive name too long");
  archiveName = WithDefaultExtension(archiveName, "ZIP");
  std::size_t next = 1;
  std::string target;
  if (next < names.size()) {
    const std::string& t = names[next];
    if (t.find_first_of("\\:") != std::string::npos || IsDirectory(t) ||
        (next + 1 < names.size() && !HasWildcards(t))) {
      target = kit::UpperCaseText(t);
      ++next;
    }
  }
  MaskList masks;
  for (; next < names.size(); ++next)
    if (!AddMask(names[next], masks)) {
      Line("Not enough memory for the masks");
      platform::Halt(kExitIoError);
    }

  OpenZip(archiveName);
  if (ArchiveStatus != 0) {
    const std::uint16_t status = StatusBase(ArchiveStatus);
    if (status == kStatusNotZip || status == kStatusReadPastEof || status == kStatusBadFormat) {
      Line("PKUNZIP: " + archiveName + " is not a ZIP archive or is damaged");
      platform::Halt(kExitBadArchive);
    }
    Line("PKUNZIP: cannot open " + archiveName);
    platform::Halt(kExitNoArchive);
  }
  if (!target.empty() && !MakeDirectories(target)) {
    CloseZip();
    Line("PKUNZIP: cannot make the directory " + target);
    platform::Halt(kExitIoError);
  }
  SetOutputDir(target);
  SetZipNameFilterHook(MayWrite);
  SetZipBeforeEntryHook(BeforeEntry);
  SetZipAfterEntryHook(AfterEntry);
  Line("Searching ZIP: " + archiveName);
  ExtractMatchingZip(masks);
  const std::uint16_t status = StatusBase(ArchiveStatus);
  CloseZip();
  FreeMaskList(masks);

  if (g_diskFull || status == kStatusDiskFull) platform::Halt(kExitDiskFull);
  switch (status) {
    case 0: break;
    case kStatusNoMatch:
      Line("PKUNZIP: no file matches in " + archiveName);
      platform::Halt(kExitNoMatch);
    case kStatusNoMemory:
      Line("PKUNZIP: not enough memory for " + archiveName);
      platform::Halt(kExitNoMemory);
    case kStatusBadFormat:
    case kStatusNotZip:
    case kStatusReadPastEof:
      Line("PKUNZIP: " + archiveName + " is damaged");
      platform::Halt(kExitBadArchive);
    default:
      Line("PKUNZIP: I/O error " + std::to_string(status));
      platform::Halt(kExitIoError);
  }
  platform::Halt(g_entryFailed ? kExitEntryFailed : kExitOk);
}
