#include "console/video.h"

#include <cstdlib>

#include "runtime/runtime.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "machine/port_io.h"

namespace platform {

std::uint8_t TextAttr = 0x07;

namespace bios {

namespace {

struct VideoState {
  std::uint8_t mode = 3;
  std::uint8_t cursorStart = 6, cursorEnd = 7;
  bool initialised = false;
};

VideoState& State() {
  static VideoState state;
  if (!state.initialised) {
    state.initialised = true;
    // The text mode the machine starts in: 3 (colour) unless DOS_VIDEO_MODE
    // says 7 (monochrome).
    std::string mode = GetEnv("DOS_VIDEO_MODE");
    if (mode == "7") state.mode = 7;
  }
  return state;
}

}  // namespace

std::uint8_t GetVideoMode() { return State().mode; }

void SetVideoMode(std::uint8_t mode) {
  State().mode = mode;
  screen::SetRows(25);
  screen::Reset(TextAttr);
}

std::uint8_t ScreenRows() { return static_cast<std::uint8_t>(screen::Rows()); }

void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  State().cursorStart = startLine;
  State().cursorEnd = endLine;
}

void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine) {
  startLine = State().cursorStart;
  endLine = State().cursorEnd;
}

// The BIOS cursor is the screen's, counted from the top left of the whole
// screen rather than of the console's window.
void SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  int x1, y1, x2, y2;
  screen::GetWindow(x1, y1, x2, y2);
  screen::GotoXY(column + 2 - x1, row + 2 - y1);
}

void GetCursorPosition(std::uint8_t& row, std::uint8_t& column) {
  int x1, y1, x2, y2;
  screen::GetWindow(x1, y1, x2, y2);
  row = static_cast<std::uint8_t>(y1 + screen::WhereY() - 2);
  column = static_cast<std::uint8_t>(x1 + screen::WhereX() - 2);
}

// The screen stands in for a VGA in colour modes; a monochrome adapter has
// neither EGA nor VGA functions.
bool EgaInfoAnswers() { return State().mode != 7; }
bool VgaDisplayCodeAnswers() { return State().mode != 7; }

void Load8x8Font() {
  if (VgaDisplayCodeAnswers())
    screen::SetRows(50);
  else if (EgaInfoAnswers())
    screen::SetRows(43);
}

void SetBlinkBit(bool blink) {
  if (EgaInfoAnswers()) screen::SetBlinkEnabled(blink);
}

std::uint8_t EquipmentByte() { return State().mode == 7 ? 0x30 : 0x20; }

namespace {

// Writes reach the adapter of the current mode only: the colour adapter's
// register means nothing on a monochrome screen and the other way round.
class ModeControlRegister : public io::Device {
 public:
  explicit ModeControlRegister(bool mono) : mono_(mono) {}
  std::uint8_t In(std::uint16_t) override { return 0xFF; }  // write-only
  void Out(std::uint16_t, std::uint8_t value) override {
    if ((State().mode == 7) == mono_) screen::SetBlinkEnabled((value & 0x20) != 0);
  }

 private:
  bool mono_;
};

}  // namespace

void InstallModeControlPorts() {
  static ModeControlRegister colour(false), mono(true);
  io::Map(0x3D8, 1, &colour);
  io::Map(0x3B8, 1, &mono);
}

bool AnsiDriverInstalled() { return GetEnv("DOS_ANSI_SYS") == "1"; }

std::uint8_t KeyboardShiftFlags() { return keyboard::ShiftFlags(); }

}  // namespace bios
}  // namespace platform
