// zp_INST: the door kit's installer. Asks for the kit's directory (below
// the BBS directory by default) and unpacks INSTALL.ZP0 from the current
// directory into it.
#include <string>

#include "common/utility.h"
#include "extraction_front_end.h"
#include "local_console.h"
#include "runtime/runtime.h"
#include "screen/ansi_emulator.h"
#include "window_layer.h"

using namespace setup;

namespace {

constexpr std::size_t kMaxPath = 79;

[[noreturn]] void End() {
  RestoreScreen(1);
  DiscardScreen(1);
  platform::Halt(0);
}

[[noreturn]] void RunZephyrInstaller() {
  SaveScreen(1);
  PaintZephyrScreen();
  std::string path = kit::UpperCaseText(platform::GetEnv("HALCYON"));
  if (path.empty()) {
    path = "C:\\TP\\Zephyr\\";
  } else {
    if (path.back() != '\\') path += '\\';
    path += "Zephyr\\";
  }
  path.resize(std::min(path.size(), kMaxPath));
  LocalGotoXY(24, 22);
  LocalSetColour(15, 1);
  LocalEditLine(path, 30, false, true, '\xB1');
  if (EditorAborted || path.empty()) End();
  ExtractArchives("INSTALL.ZP0", "*.*", path);
  End();
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::ResetAnsiEmulator();
  ExtractionFlavour = ArchiveFlavour::kZip;
  RunZephyrInstaller();
}
