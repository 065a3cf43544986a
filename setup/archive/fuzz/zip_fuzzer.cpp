// libFuzzer target of the ZIP reader and its decoders: each input is taken
// as an archive and extracted below a scratch drive of its own, stored
// directories on or off by the input's last byte. After every input the
// scratch directory may hold nothing but the archive and the output
// directory: a file or directory anywhere else (above the drive, beside
// the archive) stops the run as a crash. Built with clang only
// (-DARCHIVE_LIBFUZZER=ON); the seeded corruption test covers the same
// ground in every build.
//   zip_fuzzer -max_len=65536 corpus/
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive_status.h"
#include "path_strings.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"
#include "zip_archive_reader.h"

namespace {

namespace fs = std::filesystem;

// The scratch directory: the drive C: in it, the archive C:\ARC.ZIP and
// the output directory C:\OUT. The working directory stays (the fuzzer
// reads its corpus through it).
const fs::path& Scratch() {
  static const fs::path dir = [] {
    char templ[] = "/tmp/zipfuzzXXXXXX";
    const fs::path p = mkdtemp(templ);
    fs::create_directory(p / "C");
    setenv("DOS_DRIVE_C", (p / "C").c_str(), 1);
    archive::PathStringsInit();
    return p;
  }();
  return dir;
}

// Anything in the scratch directory but the drive, the archive and what
// lies below the output directory.
void FailOnAnythingOutside(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).generic_string();
    if (rel == "C" || rel == "C/ARC.ZIP" || rel == "C/OUT" || rel.rfind("C/OUT/", 0) == 0) continue;
    std::fprintf(stderr, "zip_fuzzer: %s written outside the output directory\n", rel.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = Scratch();
  fs::remove_all(dir / "C" / "OUT");
  fs::create_directory(dir / "C" / "OUT");
  {
    std::ofstream out(dir / "C" / "ARC.ZIP", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using namespace archive;
  platform::SetHeapSize(platform::kDefaultHeapBytes);
  platform::FileMode = 2;
  platform::InOutRes = 0;
  ZipReaderInit();
  ClearArchiveOption(0xFFFF);
  if (size > 0 && (data[size - 1] & 1)) SetArchiveOption(kOptionUseDirectories);
  SetOutputDir("C:\\OUT");
  OpenZip("C:\\ARC.ZIP");
  if (ArchiveStatus == 0) {
    MaskList all;
    ZipTotalMatchingSize(all);
    ArchiveStatus = 0;
    ExtractMatchingZip(all);
  }
  CloseZip();
  FailOnAnythingOutside(dir);
  return 0;
}
