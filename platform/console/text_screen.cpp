#include "console/text_screen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <mutex>

#include "runtime/runtime.h"
#include "console/terminal.h"
#include "console/video.h"

namespace platform::screen {

namespace {

struct Screen {
  Cell cells[kMaxRows][kColumns];
  int rows = 25;
  int wx1 = 1, wy1 = 1, wx2 = kColumns, wy2 = 25;  // window, 1-based inclusive
  int x = 1, y = 1;                                // cursor, relative to the window
  int beeps = 0;
  // What the terminal shows, to send only what changed.
  Cell shown[kMaxRows][kColumns];
  bool started = false;  // the terminal has been given to the screen
  bool terminalFresh = true;
  int shownX = -1, shownY = -1;
  int cursorShown = -1;  // 1 visible, 0 hidden, -1 not known
  int termRows = 0, termColumns = 0;
  // When the terminal was last written to, for the refresh interval.
  bool written = false;
  std::chrono::steady_clock::time_point lastWrite{};

  Screen() {
    for (auto& row : cells)
      for (auto& c : row) c = {' ', 0x07};
  }
};

void DumpAtExit();
bool TerminalWanted();

Screen& S() {
  static Screen s;
  static const bool dumpRegistered = [] {
    if (!GetEnv("DOS_SCREEN_DUMP").empty()) std::atexit(DumpAtExit);
    if (TerminalWanted()) std::atexit(ReleaseTerminal);
    return true;
  }();
  (void)dumpRegistered;
  return s;
}

// With DOS_SCREEN_DUMP naming a file, the screen's text is written there
// when the program ends: a test that runs a program reads back what the
// local screen showed, one line a row, trailing blanks removed.
void DumpAtExit() {
  std::string path = GetEnv("DOS_SCREEN_DUMP");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  for (int r = 0; r < S().rows; ++r) {
    std::string row = RowText(r);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    row += "\n";
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

std::recursive_mutex g_mutex;

// A Present was held: the terminal may be behind the buffer. Read without
// the lock by the checks that find nothing held (the common case).
std::atomic<bool> g_held{false};
RefreshClock g_clock = nullptr;

std::chrono::steady_clock::time_point ClockNow() {
  return g_clock ? g_clock() : std::chrono::steady_clock::now();
}

bool TerminalWanted() {
  static const bool wanted = [] {
    if (isatty(STDOUT_FILENO) != 1) return false;
    std::string mode = GetEnv("DOS_SCREEN");
    if (mode == "headless") return false;
    std::string term = GetEnv("TERM");
    return term != "dumb";
  }();
  return wanted;
}

void ScrollWindowUp(Screen& s) {
  for (int r = s.wy1; r < s.wy2; ++r)
    for (int c = s.wx1; c <= s.wx2; ++c) s.cells[r - 1][c - 1] = s.cells[r][c - 1];
  for (int c = s.wx1; c <= s.wx2; ++c) s.cells[s.wy2 - 1][c - 1] = {' ', TextAttr};
}

void LineFeed(Screen& s) {
  if (s.y < s.wy2 - s.wy1 + 1)
    ++s.y;
  else
    ScrollWindowUp(s);
}

// ANSI colour digits of the PC colours 0 to 7.
constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::atomic<bool> g_blink{true};

std::string Sgr(std::uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  const bool high = (attr & 0x80) != 0, blink = g_blink.load();
  std::string seq = "\x1b[0;";
  seq += std::to_string(fg >= 8 ? 90 + kAnsiDigit[fg - 8] : 30 + kAnsiDigit[fg]);
  seq += ';';
  seq += std::to_string((high && !blink ? 100 : 40) + kAnsiDigit[bg]);
  if (high && blink) seq += ";5";
  seq += "m";
  return seq;
}

// The glyphs the PC shows for the control characters and 7Fh.
const char* const kCp437Low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
                                   "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

void AppendGlyph(std::string& out, std::uint8_t ch) {
  if (ch < 32) {
    out += kCp437Low[ch];
  } else if (ch == 0x7F) {
    out += "⌂";
  } else {
    char c = static_cast<char>(ch);
    out += Cp437ToUtf8(std::string_view(&c, 1));
  }
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

bool CursorVisible() {
  std::uint8_t start, end;
  bios::GetCursorShape(start, end);
  return (start & 0x20) == 0;
}

// Where the terminal is left when the program ends: below the screen's
// rows, or on a new line at the bottom when the terminal has no more.
std::string LeavingText(const Screen& s) {
  std::string text = "\x1b[0m\x1b[?7h\x1b[?25h";
  if (s.termRows > s.rows)
    text += CursorTo(s.rows + 1, 1);
  else
    text += CursorTo(s.termRows, 1) + "\r\n";
  return text;
}

}  // namespace

int Rows() { return S().rows; }

void SetRows(int rows) {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (rows != 25 && rows != 43 && rows != 50) rows = 25;
  s.rows = rows;
  s.wx1 = 1;
  s.wy1 = 1;
  s.wx2 = kColumns;
  s.wy2 = rows;
  s.terminalFresh = true;
  if (s.y > rows) s.y = rows;
}

Cell& At(int row, int column) {
  if (row < 0) row = 0;
  if (row >= kMaxRows) row = kMaxRows - 1;
  if (column < 0) column = 0;
  if (column >= kColumns) column = kColumns - 1;
  return S().cells[row][column];
}

std::string RowText(int row) {
  std::string text;
  for (int c = 0; c < kColumns; ++c) text.push_back(static_cast<char>(At(row, c).ch));
  return text;
}

void Reset(std::uint8_t attr) {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  for (auto& row : s.cells)
    for (auto& c : row) c = {' ', attr};
  s.wx1 = 1;
  s.wy1 = 1;
  s.wx2 = kColumns;
  s.wy2 = s.rows;
  s.x = s.y = 1;
  s.beeps = 0;
}

void Window(int x1, int y1, int x2, int y2) {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > s.rows || x1 > x2 || y1 > y2) return;
  s.wx1 = x1;
  s.wy1 = y1;
  s.wx2 = x2;
  s.wy2 = y2;
  s.x = s.y = 1;
}

void GetWindow(int& x1, int& y1, int& x2, int& y2) {
  Screen& s = S();
  x1 = s.wx1;
  y1 = s.wy1;
  x2 = s.wx2;
  y2 = s.wy2;
}

void GotoXY(int x, int y) {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (x < 1 || y < 1 || x > s.wx2 - s.wx1 + 1 || y > s.wy2 - s.wy1 + 1) return;
  s.x = x;
  s.y = y;
}

int WhereX() { return S().x; }
int WhereY() { return S().y; }

void ClrScr() {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  for (int r = s.wy1; r <= s.wy2; ++r)
    for (int c = s.wx1; c <= s.wx2; ++c) s.cells[r - 1][c - 1] = {' ', TextAttr};
  s.x = s.y = 1;
}

void ClrEol() {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  int r = s.wy1 + s.y - 1;
  for (int c = s.wx1 + s.x - 1; c <= s.wx2; ++c) s.cells[r - 1][c - 1] = {' ', TextAttr};
}

void WriteChar(char ch) {
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  switch (ch) {
    case '\r':
      s.x = 1;
      return;
    case '\n':
      LineFeed(s);
      return;
    case '\b':
      if (s.x > 1) --s.x;
      return;
    case '\a':
      Beep();
      return;
    default:
      break;
  }
  s.cells[s.wy1 + s.y - 2][s.wx1 + s.x - 2] = {static_cast<std::uint8_t>(ch), TextAttr};
  if (s.x < s.wx2 - s.wx1 + 1) {
    ++s.x;
  } else {
    s.x = 1;
    LineFeed(s);
  }
}

void WriteText(std::string_view text) {
  std::lock_guard lock(g_mutex);
  for (char c : text) WriteChar(c);
}

void PutCell(int x, int y, char ch, std::uint8_t attr) {
  if (x < 1 || y < 1 || x > kColumns || y > S().rows) return;
  S().cells[y - 1][x - 1] = {static_cast<std::uint8_t>(ch), attr};
}

void SetBlinkEnabled(bool blink) {
  std::lock_guard lock(g_mutex);
  // The cells stay as they are; what they look like changes, so the
  // terminal is drawn anew.
  if (g_blink.exchange(blink) != blink) S().terminalFresh = true;
}

bool BlinkEnabled() { return g_blink.load(); }

int BeepCount() { return S().beeps; }

void Beep() {
  ++S().beeps;
  if (TerminalWanted()) {
    std::fputs("\a", stdout);
  }
}

bool Showing() { return TerminalWanted(); }

namespace {

// Brings the terminal up to date with the buffer (the lock held). The
// terminal shows the buffer from the top left; what does not fit into a
// smaller terminal is left out until it grows. Line wrap is off while the
// screen is shown, so the bottom right cell never scrolls it.
void Draw(Screen& s, std::chrono::steady_clock::time_point now) {
  g_held.store(false, std::memory_order_relaxed);
  if (!s.started) {
    s.started = true;
    s.terminalFresh = true;
    terminal::EnterRawMode();  // no echo of keys over the screen
  }
  if (terminal::TakeRedrawRequest()) s.terminalFresh = true;
  int termRows = kMaxRows, termColumns = kColumns;
  terminal::Size(termRows, termColumns);
  if (termRows != s.termRows || termColumns != s.termColumns) {
    s.termRows = termRows;
    s.termColumns = termColumns;
    s.terminalFresh = true;
  }
  std::string out;
  if (s.terminalFresh) {
    out += "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
    for (auto& row : s.shown)
      for (auto& c : row) c = {0, 0xFF};  // nothing matches: draw every cell
    s.terminalFresh = false;
    s.shownX = s.shownY = -1;
    s.cursorShown = -1;
    terminal::SetResetText(LeavingText(s));
  }
  const int rows = s.rows < termRows ? s.rows : termRows;
  const int columns = kColumns < termColumns ? kColumns : termColumns;
  int lastAttr = -1, curRow = -1, curCol = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = s.cells[r][c];
      Cell& seen = s.shown[r][c];
      if (cell.ch == seen.ch && cell.attr == seen.attr) continue;
      if (r != curRow || c != curCol) out += CursorTo(r + 1, c + 1);
      if (cell.attr != lastAttr) {
        out += Sgr(cell.attr);
        lastAttr = cell.attr;
      }
      AppendGlyph(out, cell.ch);
      seen = cell;
      curRow = r;
      curCol = c + 1;
    }
  }
  const int visible = CursorVisible() ? 1 : 0;
  const int cx = s.wx1 + s.x - 1, cy = s.wy1 + s.y - 1;
  if (!out.empty() || cx != s.shownX || cy != s.shownY || visible != s.cursorShown) {
    // The cursor is hidden while cells are drawn, so it does not run
    // across the screen, and then shown where the program has it.
    if (!out.empty() && s.cursorShown != 0) out = "\x1b[?25l" + out;
    out += CursorTo(cy, cx);
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    s.shownX = cx;
    s.shownY = cy;
    s.cursorShown = visible;
  }
  if (!out.empty()) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    s.written = true;
    s.lastWrite = now;
  }
}

bool WithinInterval(const Screen& s, std::chrono::steady_clock::time_point now) {
  return s.written && now - s.lastWrite < kRefreshInterval;
}

}  // namespace

void Present() {
  if (!TerminalWanted()) return;
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  const auto now = ClockNow();
  if (s.started && WithinInterval(s, now)) {
    g_held.store(true, std::memory_order_relaxed);
    return;
  }
  Draw(s, now);
}

void Refresh() {
  if (!TerminalWanted()) return;
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (s.started) Draw(s, ClockNow());
}

void PresentHeld() {
  if (!g_held.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (g_held.load(std::memory_order_relaxed) && s.started) Draw(s, ClockNow());
}

void PresentHeldWhenDue() {
  if (!g_held.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (!g_held.load(std::memory_order_relaxed) || !s.started) return;
  const auto now = ClockNow();
  if (!WithinInterval(s, now)) Draw(s, now);
}

void SetRefreshClock(RefreshClock now) {
  std::lock_guard lock(g_mutex);
  g_clock = now;
}

void ReleaseTerminal() {
  if (!TerminalWanted()) return;
  std::lock_guard lock(g_mutex);
  Screen& s = S();
  if (!s.started) return;
  Draw(s, ClockNow());
  std::string out = LeavingText(s);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  s.started = false;
  terminal::SetResetText("");
  terminal::Restore();
}

}  // namespace platform::screen
