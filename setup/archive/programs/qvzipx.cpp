// QVZipX: extracts files from ZIP archives.
//   qvzipx [Options] Filename[.ZIP] [files...]
#include <string>

#include "archive_status.h"
#include "case_map.h"
#include "dos_files.h"
#include "extractor_front.h"
#include "path_strings.h"
#include "runtime.h"
#include "zip_archive_reader.h"

using namespace archive;
using namespace archive::extractor;

namespace {

const ExtractorKind kZip{"ZIP", "QVZIPX", "QVZipX 1.00 - ZIP file extractor", true};

bool ConfirmZipOverwrite(const ZipCentralHeader& central, std::string_view outputName) {
  return ConfirmOverwrite(central.Date, central.Time, outputName);
}

bool ReportZipEntryResult(const ZipCentralHeader& central, std::string_view /*outputName*/, std::uint16_t status) {
  switch (StatusBase(status)) {
    case 0:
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
      platform::StdWrite("CRC error: Is " + HexLongStr(LastZipEntryCrc()) + ", should be " + HexLongStr(central.Crc32));
      break;
    default:
      platform::StdWriteLn();
      return false;
  }
  platform::StdWriteLn();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::CaseMapInit();
  PathStringsInit();
  ZipReaderInit();
  // Masks and entry names are upper-cased through the country's case map.
  MaskUpCase = kit::UpCaseIntl;

  CommandLine line;
  ParseCommandLine(kZip, line);

  platform::dos::SearchRec found;
  int e = platform::dos::FindFirst(line.archiveMask, platform::dos::kHidden | platform::dos::kSystem, found);
  if (e != 0) {
    platform::StdWriteLn("No matching file(s) found");
    platform::Halt(0);
  }
  const bool overwriteAll = OverwriteAll;
  while (e == 0) {
    OverwriteAll = overwriteAll;
    const std::string archivePath = ArchivePathOf(line.archiveMask, found.name);
    OpenZip(archivePath);
    if (ArchiveStatus != 0) {
      if (ArchiveStatus == kStatusNotZip)
        platform::StdWriteLn(archivePath + " is not a valid ZIP file");
      else
        platform::StdWriteLn("Unable to open " + archivePath);
      CloseZip();
      platform::Halt(1);
    }
    if (CreateDirs) SetArchiveOption(kOptionUseDirectories);
    ClearArchiveOption(kOptionScanComment);
    SetZipNameFilterHook(ConfirmZipOverwrite);
    SetZipAfterEntryHook(ReportZipEntryResult);
    SetOutputDir(line.outputPath);
    ExtractMatchingZip(line.masks);
    const std::uint16_t status = ArchiveStatus;
    PrintResult(kZip, status, archivePath);
    CloseZip();
    const std::uint16_t base = StatusBase(status);
    if (base == kStatusStopped) platform::Halt(0);
    if (base != 0 && base != kStatusNoMatch) platform::Halt(1);
    e = platform::dos::FindNext(found);
  }
  FreeMaskList(line.masks);
  platform::Halt(0);
}
