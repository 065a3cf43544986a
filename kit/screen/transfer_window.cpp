/*
 * Sends files over the door's port by Zmodem and keeps a status window on the local screen while
 * they go. SendFile makes the Zmodem record, installs the callbacks and then hands control to
 * ZmodemTransmit. TransferStatus paints the window, CarrierStep watches the line and EscPressed
 * answers the abort question. They work on the global DoorZmodem and one set of saved cells, so
 * there is room for one transfer at a time. The starting status call has to come first, because it
 * saves the screen that the ending call or CarrierStep puts back.
 */
#include "screen/transfer_window.h"

#include <cstring>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/tick_timers.h"
#include "common/utility.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/sysop_console.h"
#include "screen/text_output.h"
#include "serial/port_operations.h"
#include "serial/zmodem_sender.h"

namespace kit {

ZmodemRecord* DoorZmodem = nullptr;
std::string TransferTitle;

namespace {

namespace scr = platform::screen;

constexpr int kSavedRows = 25;
constexpr int kTrackWidth = 74;

scr::Cell g_saved[kSavedRows][scr::kColumns];
// A count below this one means the bar has to shrink, which drawing alone cannot do.
std::int32_t g_lastConfirmed = 0;
double g_throughput = 0;
// Tells CarrierStep whether saved cells are waiting to be put back.
bool g_windowOpen = false;

std::string Line(int n) { return RepeatChar('\xC4', n); }

void Put(int column, int row, const std::string& text) {
  scr::GotoXY(column, row);
  scr::WriteText(text);
}

// The kit's version in the window's foot; each '^' toggles the colour.
const std::string kWindowFoot = std::string(" ") + Line(7) + "[ ^Zephyr V2.68^ INTERNAL Z-MODEM TRANSFER WINDOW ]" + Line(7) + " ";

// Carrier lost while a file goes out: the door ends as the key wait ends it.
void CarrierStep(ProtocolRecord&) {
  if (!CarrierCheck || CarrierPresent(DoorPort)) return;
  // The old screen returns before the call is ended, and the flag is cleared so that it is not
  // restored twice.
  if (g_windowOpen) {
    RestoreScreen();
    ShowCursor();
    g_windowOpen = false;
  }
  EndCallNoCarrier();
}

}  // namespace

std::string MinutesSecondsText(std::int32_t seconds) {
  // 125 seconds give 125 / 60 = 2 and 125 % 60 = 5, shown as "  2:05"; the zero is added here
  // because to_string does not pad.
  return IntToText(seconds / 60, 3) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60);
}

bool EscPressed() {
  // Asking first keeps the transfer from stopping at a read. A key other than Esc is taken and
  // dropped.
  if (!LocalKeyWaiting()) return false;
  return static_cast<std::uint8_t>(ReadKeyTranslated()) == kKeyEsc;
}

void SaveScreen() {
  SaveCursorState();
  // Both limits count: a shorter screen has fewer rows to copy, and rows past the 25th are neither
  // saved nor restored.
  for (int r = 0; r < kSavedRows && r < scr::Rows(); ++r)
    for (int c = 0; c < scr::kColumns; ++c) g_saved[r][c] = scr::At(r, c);
}

void RestoreScreen() {
  for (int r = 0; r < kSavedRows && r < scr::Rows(); ++r)
    for (int c = 0; c < scr::kColumns; ++c) scr::At(r, c) = g_saved[r][c];
  RestoreCursorState();
  scr::Present();
}

void DrawTransferWindow(const std::string& title) {
  SetBarColours(BarTextColour, BarBackColour);
  FullScreenWindow();
  scr::GotoXY(1, 1);
  scr::ClrEol();
  const int fill = 75 - static_cast<int>(title.size());
  scr::WriteText(std::string(" ") + Line(fill > 0 ? fill : 0) + "[" + title + "]-\r\n");
  scr::WriteText(" FileName-:\r\n");
  scr::WriteText(std::string(" ") + Line(78) + "\r\n");
  scr::WriteText(" Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS\r\n");
  scr::WriteText(" Elapsed-Time\xC4--:       Transferred-:         Bytes   Efficiency\xC4--:      %\r\n");
  scr::WriteText(" Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #\r\n");
  scr::WriteText(std::string(" \xDA") + Line(76) + "\xBF\r\n");
  scr::WriteText(std::string(" \xB3 ") + RepeatChar('\xB1', kTrackWidth) + " \xB3\r\n");
  scr::WriteText(std::string(" \xC0") + Line(76) + "\xD9\r\n");
  for (char c : kWindowFoot) {
    if (c == '^')
      ToggleBarColour();
    else
      scr::WriteChar(c);
  }
  SetBarColours(BarHighlightColour, BarBackColour);
}

void ClearProgressBar() {
  SetBarColours(BarTextColour, BarBackColour);
  // Column 4 of row 8 is the track's first cell, after a space, the frame and another space.
  Put(4, 8, RepeatChar('\xB1', kTrackWidth));
  SetBarColours(BarHighlightColour, BarBackColour);
}

void DrawProgressCells(double fraction, std::uint16_t width) {
  // Writes at the cursor, so the caller must first go to the track's left end.
  const int n = ProgressCells(fraction, width);
  if (n > 0) scr::WriteText(std::string(static_cast<std::size_t>(n), '\xDB'));
}

void TransferStatus(ProtocolRecord&, bool starting, bool ending) {
  if (!DoorZmodem) return;
  ProtocolRecord& z = *DoorZmodem;
  if (starting) {
    // Saving must precede drawing, or the window itself would be restored later.
    SaveScreen();
    HideCursor();
    DrawTransferWindow(TransferTitle);
    g_windowOpen = true;
    g_lastConfirmed = 0;
    scr::Present();
    return;
  }
  if (ending) {
    RestoreScreen();
    ShowCursor();
    g_windowOpen = false;
    return;
  }
  const std::int32_t size = TransferFileSize(z);
  const std::int32_t remaining = TransferBytesRemaining(z);
  const std::int32_t confirmed = TransferBytesConfirmed(z);
  const std::uint32_t ticks = TransferElapsed(z);
  SetBarColours(BarHighlightColour, BarBackColour);
  FullScreenWindow();
  // The padding wipes what a longer earlier name left behind.
  Put(12, 2, PadText(std::string(" ") + TransferFileName(z), 69));
  Put(18, 5, MinutesSecondsText(TicksToSeconds(static_cast<std::int32_t>(ticks))));
  Put(38, 4, IntToText(size, 8));
  Put(38, 5, IntToText(confirmed, 8));
  Put(38, 6, IntToText(remaining, 8));
  // The clock ticks 18.2 times a second: 91000 bytes in 364 ticks, or 20 seconds, are 4550 CPS.
  // Bytes before the start offset were not sent now and do not count.
  g_throughput = ticks > 0 ? (confirmed - static_cast<double>(TransferStartOffset(z))) / (ticks / 18.2) : 0;
  if (g_throughput < 0) g_throughput = 0;
  Put(69, 4, IntToText(static_cast<std::int32_t>(g_throughput), 5));
  const std::uint32_t baud = z.Transfer->Port ? z.Transfer->Port->Baud : 0;
  // A byte is taken as ten bits on the line, so 19200 baud can carry 1920 CPS, and 1824 CPS is 95
  // percent.
  const double efficiency = baud > 0 ? g_throughput / (baud / 10.0) * 100.0 : 0;
  Put(69, 5, RealToText(efficiency, 5, 0));
  Put(69, 6, IntToText(TransferErrors(z), 5));
  // Cells are only ever added, so a new file or a step back needs an empty track first.
  if (confirmed == 0 || confirmed < g_lastConfirmed) ClearProgressBar();
  g_lastConfirmed = confirmed;
  // An empty file stays at 0 instead of dividing by zero; 250 bytes left of 1000 give 0.75.
  const double fraction = size == 0 ? 0 : 1.0 - static_cast<double>(remaining) / size;
  scr::GotoXY(4, 8);
  DrawProgressCells(fraction, kTrackWidth);
  scr::Present();
}

bool SendFile(const std::string& name) {
  if (LocalMode) return false;
  ZmodemInitDefault(DoorZmodem, DoorPort);
  if (CommStatus != 0 || !DoorZmodem) return false;
  TransferTitle = "DownLoading";
  SetAbortFunc(DoorPort, EscPressed);
  SetStatusHook(*DoorZmodem, TransferStatus);
  // The mask field holds 79 characters.
  SetFileMask(*DoorZmodem, name.substr(0, 79));
  DoorZmodem->Transfer->StepHook = CarrierStep;
  ZmodemTransmit(*DoorZmodem);
  // Kept before ZmodemDone, whose own work could change CommStatus.
  const std::uint16_t result = CommStatus;
  ZmodemDone(DoorZmodem);
  return result == 0;
}

}  // namespace kit
