// QVVudA: extracts files from LZH archives.
//   qvlzhx [Options] Filename[.LZH] [files...]
#include <string>

#include "archive_status.h"
#include "common/core_utilities.h"
#include "extractor_front.h"
#include "lzh_extraction.h"
#include "lzh_reader.h"
#include "path_strings.h"
#include "runtime/runtime.h"

using namespace archive;
using namespace archive::extractor;

namespace {

// "LZH" serves both as the default extension and as the word in the messages, so changing it
// changes which files are looked for.
const ExtractorKind kLzh{"LZH", "VUDA", "QVVudA 1.00 - LZH file extractor", false};

void ScanHook(std::string_view archiveName) {
  const bool updating = TestArchiveOption(kOptionFreeze) || TestArchiveOption(kOptionDelete);
  platform::StdWriteLn((updating ? "Updating " : "Searching ") + std::string(archiveName));
}

bool NameFilter(const LzhHeaderRecord& header, std::string_view outputName) {
  return ConfirmOverwrite(header.Date, header.Time, outputName);
}

void BeforeEntry(char method, std::string_view outputName) {
  const std::string name = FileNamePart(outputName);
  if (TestArchiveOption(kOptionFreeze)) {
    platform::StdWrite("  Freezing  :  " + name + "  ");
    return;
  }
  if (TestArchiveOption(kOptionDelete)) {
    platform::StdWrite("  Deleting " + name);
    return;
  }
  // The digit of "-lh0-" means stored data, so nothing is unpacked. '1' and '5' are compressed,
  // and any other method prints only the colon and the name.
  if (method == '0')
    platform::StdWrite("Extracting");
  else if (method == '1' || method == '5')
    platform::StdWrite("   Melting");
  platform::StdWrite(": " + name + "  ");
}

bool Progress(std::uint32_t /*done*/, std::uint32_t /*total*/) {
  platform::StdWrite(TestArchiveOption(kOptionFreeze) ? "o" : ".");
  // One mark is written per output block with no line end, so without the flush the marks could
  // appear late and all together.
  platform::StdFlush();
  return true;
}

bool AfterEntry(const LzhHeaderRecord& header, std::string_view /*outputName*/, std::uint16_t status) {
  // LzhEntryCrc holds the value of the last extracted entry only, so it has to be read here,
  // before the next entry starts.
  return ReportEntryResult(status, header.Method[3] == '0' ? "Extracted " : "   Melted ", kit::HexWord(LzhEntryCrc()),
                           kit::HexWord(header.Crc));
}

}  // namespace

int main(int argc, char** argv) {
  StartExtractor(argc, argv);
  // This clears the hooks, so it must come before RunExtractor, which has them set after each
  // successful open.
  LzhReaderInit();
  RunExtractor(kLzh, {OpenLzhArchive, kStatusNotLzh,
                      [] {
                        // The lambda captures nothing, which is what lets it convert to the plain
                        // function pointer setHooks.
                        SetLzhNameFilterHook(NameFilter);
                        SetLzhScanHook(ScanHook);
                        SetLzhBeforeEntryHook(BeforeEntry);
                        SetLzhAfterEntryHook(AfterEntry);
                        SetLzhProgressHook(Progress);
                      },
                      LzhExtractMatching, CloseLzhArchive, true});
}
