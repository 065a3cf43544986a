#include "video.h"

#include <cstdlib>

#include "runtime.h"

namespace platform {

std::uint8_t TextAttr = 0x07;

namespace bios {

namespace {

struct VideoState {
  std::uint8_t mode = 3;
  std::uint8_t rows = 25;
  std::uint8_t cursorStart = 6, cursorEnd = 7;
  std::uint8_t row = 0, column = 0;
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
  VideoState& s = State();
  s.mode = mode;
  s.rows = 25;
  s.row = s.column = 0;
}

std::uint8_t ScreenRows() { return State().rows; }

void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  State().cursorStart = startLine;
  State().cursorEnd = endLine;
}

void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine) {
  startLine = State().cursorStart;
  endLine = State().cursorEnd;
}

void SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  State().row = row;
  State().column = column;
}

void GetCursorPosition(std::uint8_t& row, std::uint8_t& column) {
  row = State().row;
  column = State().column;
}

// The screen stands in for a VGA in colour modes; a monochrome adapter has
// neither EGA nor VGA functions.
bool EgaInfoAnswers() { return State().mode != 7; }
bool VgaDisplayCodeAnswers() { return State().mode != 7; }

void Load8x8Font() {
  VideoState& s = State();
  if (VgaDisplayCodeAnswers())
    s.rows = 50;
  else if (EgaInfoAnswers())
    s.rows = 43;
}

bool AnsiDriverInstalled() { return GetEnv("DOS_ANSI_SYS") == "1"; }

std::uint8_t KeyboardShiftFlags() { return 0; }

}  // namespace bios
}  // namespace platform
