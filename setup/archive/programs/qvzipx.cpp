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

  ExtractEachArchive(kZip, line,
                     {OpenZip, kStatusNotZip,
                      [] {
                        ClearArchiveOption(kOptionScanComment);
                        SetZipNameFilterHook(ConfirmZipOverwrite);
                        SetZipAfterEntryHook(ReportZipEntryResult);
                      },
                      ExtractMatchingZip, CloseZip, false});
}
