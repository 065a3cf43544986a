// QVZipX: extracts files from ZIP archives.
//   qvzipx [Options] Filename[.ZIP] [files...]
#include "archive_status.h"
#include "common/case_map.h"
#include "extractor_front.h"
#include "zip_archive_reader.h"

using namespace archive;
using namespace archive::extractor;

namespace {

const ExtractorKind kZip{"ZIP", "QVZIPX", "QVZipX 1.00 - ZIP file extractor", true};

bool ConfirmZipOverwrite(const ZipCentralHeader& central, std::string_view outputName) {
  return ConfirmOverwrite(central.Date, central.Time, outputName);
}

bool ReportZipEntryResult(const ZipCentralHeader& central, std::string_view /*outputName*/, std::uint16_t status) {
  // The empty text means that a written entry only gets its line end from here. Both CRC values
  // are 32 bits wide, hence eight digits each.
  return ReportEntryResult(status, "", HexLongStr(LastZipEntryCrc()), HexLongStr(central.Crc32));
}

}  // namespace

int main(int argc, char** argv) {
  StartExtractor(argc, argv);
  ZipReaderInit();
  // Masks and entry names are upper-cased through the country's case map.
  MaskUpCase = kit::UpCaseIntl;
  // MaskUpCase has to be set by now, because RunExtractor already stores masks while it parses the
  // command line.
  RunExtractor(kZip, {OpenZip, kStatusNotZip,
                      [] {
                        // This runs after each successful open and before the extraction, so the
                        // option is off when the entries are processed.
                        ClearArchiveOption(kOptionScanComment);
                        SetZipNameFilterHook(ConfirmZipOverwrite);
                        SetZipAfterEntryHook(ReportZipEntryResult);
                      },
                      ExtractMatchingZip, CloseZip, false});
}
