// libFuzzer target of the LZH reader and its decoders: each input is taken
// as an archive and extracted (stored directories on) below a scratch
// directory of its own. Built with clang only (-DARCHIVE_LIBFUZZER=ON);
// the seeded corruption test covers the same ground in every build.
//   lzh_fuzzer -max_len=65536 corpus/
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive_status.h"
#include "lzh_reader.h"
#include "path_strings.h"

namespace {

bool GoOn(const archive::LzhHeaderRecord&, std::string_view, std::uint16_t) { return true; }

std::filesystem::path Scratch() {
  static std::filesystem::path dir = [] {
    char templ[] = "/tmp/lzhfuzzXXXXXX";
    std::filesystem::path p = mkdtemp(templ);
    // Drive C: is the scratch directory; the working directory stays (the
    // fuzzer reads its corpus through it).
    setenv("DOS_DRIVE_C", p.c_str(), 1);
    archive::PathStringsInit();
    return p;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path dir = Scratch();
  std::filesystem::remove_all(dir / "OUT");
  {
    std::ofstream out(dir / "ARC.LZH", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using namespace archive;
  LzhReaderInit();
  ArchiveOptions = 0;
  SetArchiveOption(kOptionUseDirectories);
  SetOutputDir("C:\\OUT");
  SetLzhAfterEntryHook(GoOn);
  OpenLzhArchive("C:\\ARC.LZH");
  if (ArchiveStatus == 0) {
    MaskList all;
    LzhTotalMatchingSize(all);
    ArchiveStatus = 0;
    LzhExtractMatching(all);
  }
  CloseLzhArchive();
  return 0;
}
