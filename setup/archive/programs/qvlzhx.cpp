// QVVudA: extracts files from LZH archives.
//   qvlzhx [Options] Filename[.LZH] [files...]
#include <string>

#include "archive_status.h"
#include "case_map.h"
#include "core_utilities.h"
#include "dos_files.h"
#include "extractor_front.h"
#include "lzh_extraction.h"
#include "lzh_reader.h"
#include "path_strings.h"
#include "runtime.h"

using namespace archive;
using namespace archive::extractor;

namespace {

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
  if (method == '0')
    platform::StdWrite("Extracting");
  else if (method == '1' || method == '5')
    platform::StdWrite("   Melting");
  platform::StdWrite(": " + name + "  ");
}

bool Progress(std::uint32_t /*done*/, std::uint32_t /*total*/) {
  platform::StdWrite(TestArchiveOption(kOptionFreeze) ? "o" : ".");
  platform::StdFlush();
  return true;
}

bool AfterEntry(const LzhHeaderRecord& header, std::string_view /*outputName*/, std::uint16_t status) {
  switch (StatusBase(status)) {
    case 0:
      platform::StdWrite(header.Method[3] == '0' ? "Extracted " : "   Melted ");
      break;
    case kStatusUnknownMethod:
      platform::StdWrite("Unknown compression method used");
      break;
    case kStatusCannotCreate:
      platform::StdWrite("Cannot create output file");
      break;
    case kStatusCrcError:
      platform::StdWrite("CRC error: Is " + kit::HexWord(LzhEntryCrc()) + ", should be " + kit::HexWord(header.Crc));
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
  LzhReaderInit();

  platform::StdWriteLn(kLzh.banner);
  platform::StdWriteLn();

  CommandLine line;
  ParseCommandLine(kLzh, line);

  ExtractEachArchive(kLzh, line,
                     {OpenLzhArchive, kStatusNotLzh,
                      [] {
                        SetLzhNameFilterHook(NameFilter);
                        SetLzhScanHook(ScanHook);
                        SetLzhBeforeEntryHook(BeforeEntry);
                        SetLzhAfterEntryHook(AfterEntry);
                        SetLzhProgressHook(Progress);
                      },
                      LzhExtractMatching, CloseLzhArchive, true});
}
