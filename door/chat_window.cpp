/*
 * Keeps up to two word-wrapping text windows and runs the split-screen chat on top of them.
 * RunSplitChat draws the box, sets both hooks, opens slots 1 and 2 and then passes each accepted
 * key to ChatWindowKey, with RemoteKey choosing the slot. The windows reach the screen through the
 * two hooks alone, so they stay silent until these are set. When Esc ends the loop, the seven box
 * rows are sent again from PageBuffer and both slots are freed.
 */
#include "chat_window.h"

#include <cstring>

#include "call/door_startup.h"
#include "common/utility.h"
#include "door_config.h"
#include "local_screen_copy.h"
#include "page_buffer.h"
#include "runtime/heap.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr std::uint8_t kBackspace = 8, kEnter = 13, kEsc = 27;
constexpr int kClearWidth = 77;

// Slot n is kept at index n - 1. A slot owns its window from OpenChatWindow to CloseChatWindow,
// and nullptr marks it as free.
ChatWindow* g_windows[2] = {nullptr, nullptr};
ChatWriteHook g_write = nullptr;
ChatCursorHook g_cursor = nullptr;

void Write(std::string_view text) {
  if (g_write) g_write(text);
}
// Line counts from 1, characters from 0: with a window column of 2 and 5 characters on the line
// the cursor goes to column 7.
void Cursor(const ChatWindow& w, int line, int characters) {
  if (g_cursor)
    g_cursor(static_cast<std::uint8_t>(w.Column[line - 1] + characters), w.Row[line - 1]);
}

// A number out of range and an empty slot both give nullptr, so callers need just one test.
ChatWindow* Slot(int slot) { return slot == 1 || slot == 2 ? g_windows[slot - 1] : nullptr; }

// Leaves CurrentLine and CurrentColumn as they were; the caller has to set both afterwards.
void ClearWindow(ChatWindow& w) {
  for (int line = 1; line <= w.LinesUsed; ++line) {
    w.Text[line - 1] = "";
    Cursor(w, line, 0);
    Write(std::string(kClearWidth, ' '));
  }
}

// Line L becomes Text, written at its start.
void StartLineWith(ChatWindow& w, int line, const std::string& text) {
  w.CurrentLine = static_cast<std::uint8_t>(line);
  // The text holds 80 characters at most, so the column and the output below are taken from what
  // was stored, not from the argument.
  w.Text[line - 1] = text.substr(0, 80);
  w.CurrentColumn = static_cast<std::uint8_t>(w.Text[line - 1].size());
  Cursor(w, line, 0);
  Write(w.Text[line - 1].str());
}

}  // namespace

void SetWriteHook(ChatWriteHook hook) { g_write = hook; }
void SetCursorHook(ChatCursorHook hook) { g_cursor = hook; }

bool OpenChatWindow(int slot, const ChatWindowDescriptor& d) {
  // An occupied slot is refused, because overwriting its pointer would lose the old window's
  // memory.
  if ((slot != 1 && slot != 2) || g_windows[slot - 1]) return false;
  auto* w = static_cast<ChatWindow*>(platform::GetMem(sizeof(ChatWindow)));
  if (!w) return false;
  // Zeroed memory gives every line an empty text and puts CurrentColumn at 0.
  std::memset(static_cast<void*>(w), 0, sizeof(ChatWindow));
  std::memcpy(w->Row, d.Row, kChatWindowLines);
  std::memcpy(w->Column, d.Column, kChatWindowLines);
  std::memcpy(w->Width, d.Width, kChatWindowLines);
  // The cap keeps line numbers inside the 12-element arrays. Zero lines are accepted;
  // ChatWindowKey then ignores all keys for the window.
  w->LinesUsed = d.Lines > kChatWindowLines ? kChatWindowLines : d.Lines;
  w->CurrentLine = 1;
  g_windows[slot - 1] = w;
  return true;
}

bool CloseChatWindow(int slot) {
  ChatWindow* w = Slot(slot);
  if (!w) return false;
  platform::FreeMem(w, sizeof(ChatWindow));
  g_windows[slot - 1] = nullptr;
  return true;
}

const ChatWindow* ChatWindowOf(int slot) { return Slot(slot); }

// The blank stays on the first part: "hello wor" has its blank at index 5, so p is 6, line becomes
// "hello " and rest "wor". Without a blank, a line of exactly width characters stays whole and
// rest is empty.
void WrapAtLastBlank(std::string& line, std::string& rest, std::uint8_t width) {
  std::size_t blank = line.find_last_of(' ');
  std::size_t p = blank == std::string::npos ? width : blank + 1;
  if (p > line.size()) p = line.size();
  rest = line.substr(p);
  line.resize(p);
}

void ChatWindowKey(int slot, std::uint8_t c) {
  ChatWindow* wp = Slot(slot);
  if (!wp || wp->LinesUsed == 0) return;
  ChatWindow& w = *wp;
  int line = w.CurrentLine;
  // Both windows share one cursor, which the other window may have moved since the last key here.
  Cursor(w, line, static_cast<int>(w.Text[line - 1].size()));
  if (c == kEnter) {
    if (line >= w.LinesUsed) {
      ClearWindow(w);
      w.CurrentLine = 1;
    } else {
      w.CurrentLine = static_cast<std::uint8_t>(line + 1);
    }
    w.CurrentColumn = 0;
    Cursor(w, w.CurrentLine, 0);
    return;
  }
  if (c == kBackspace) {
    if (w.CurrentColumn == 0 && line == 1) return;
    if (w.CurrentColumn == 0) {
      line = --w.CurrentLine;
      std::size_t length = w.Text[line - 1].size();
      // An empty line above counts as one character, so the decrement below ends at 0 instead of
      // wrapping to 255, and the erase sequence ends on the line's first column.
      w.CurrentColumn = static_cast<std::uint8_t>(length == 0 ? 1 : length);
      Cursor(w, line, w.CurrentColumn);
    }
    Write("\b \b");
    std::string text = w.Text[line - 1].str();
    if (!text.empty()) text.pop_back();
    w.Text[line - 1] = text;
    --w.CurrentColumn;
    return;
  }
  std::string text = w.Text[line - 1].str();
  const std::uint8_t width = w.Width[line - 1];
  if (text.size() < width) {
    w.Text[line - 1] = text + static_cast<char>(c);
    Write(std::string(1, static_cast<char>(c)));
    ++w.CurrentColumn;
    return;
  }
  std::string rest;
  WrapAtLastBlank(text, rest, width);
  if (line >= w.LinesUsed) {
    ClearWindow(w);
    StartLineWith(w, 1, rest + static_cast<char>(c));
    return;
  }
  w.Text[line - 1] = text;
  Cursor(w, line, 0);
  // Padding to the full width wipes the word that moves to the next line: 70 characters kept of 78
  // are followed by 8 blanks.
  Write(text + std::string(width - text.size(), ' '));
  StartLineWith(w, line + 1, rest + static_cast<char>(c));
}

void RunSplitChat() {
  SaveLocalScreen();
  kit::DoorSaveCursor();
  kit::DoorGotoXY(1, 1);
  // Names cut and padded to 15 keep the divider row at 80 characters: 1 + 2 + 21 + 31 + 21 + 3 +
  // 1. The rows carry no line ends, as a full row of 80 takes the cursor to the next one.
  const std::string sysop = kit::NodeConfig.SysOpName().substr(0, 15);
  const std::string caller = kit::DropFile.UserName.str().substr(0, 15);
  const std::string& colour = DoorColourCodes[kForeground2];
  const std::string line = std::string(78, '\xC4'), side = "\xB3" + std::string(78, ' ') + "\xB3";
  kit::DoorWrite(colour + "\xDA" + line + "\xBF");
  kit::DoorWrite(colour + side);
  kit::DoorWrite(colour + side);
  kit::DoorWrite(colour + "\xC3" + std::string(2, '\xC4') + "[ \x1E " + kit::PadText(sysop, 15) + " ]" +
                 std::string(31, '\xC4') + "[ \x1F " + kit::PadText(caller, 15) + " ]" + std::string(3, '\xC4') +
                 "\xB4");
  kit::DoorWrite(colour + side);
  kit::DoorWrite(colour + side);
  kit::DoorWrite(colour + "\xC0" + line + "\xD9");

  SetWriteHook(kit::DoorWrite);
  SetCursorHook(kit::DoorGotoXY);
  ChatWindowDescriptor upper{}, lower{};
  // The upper window takes rows 2 and 3, the lower one rows 5 and 6. Column 2 with width 78 fits
  // between the borders at columns 1 and 80.
  for (int k = 0; k < 2; ++k) {
    upper.Row[k] = static_cast<std::uint8_t>(2 + k);
    lower.Row[k] = static_cast<std::uint8_t>(5 + k);
    upper.Column[k] = lower.Column[k] = 2;
    upper.Width[k] = lower.Width[k] = 78;
  }
  upper.Lines = lower.Lines = 2;
  OpenChatWindow(1, upper);
  OpenChatWindow(2, lower);
  kit::DoorGotoXY(2, 2);
  for (;;) {
    std::uint8_t key = kit::DoorReadKey();
    if (key == kEsc) break;
    if (key == kBackspace || key == kEnter || key >= 32) ChatWindowKey(kit::RemoteKey ? 2 : 1, key);
  }
  const bool ansi = kit::AnsiOn;
  kit::AnsiOn = true;
  kit::SendColour(7, 0);
  // The clear sequence wipes from the top of the screen to the cursor, so the cursor is first put
  // below the box.
  kit::DoorGotoXY(1, 8);
  kit::DoorWrite("\x1b[1J");
  kit::DoorGotoXY(1, 1);
  for (int k = 0; k < 7; ++k) {
    const std::string text = PageBuffer ? PageBuffer->Line[k].str() : std::string();
    if (text.size() >= 5 && text[4] == '[') kit::RemoteWrite(text);
    else kit::RemoteWriteLn(text);
  }
  kit::AnsiOn = ansi;
  CloseChatWindow(1);
  CloseChatWindow(2);
  RestoreLocalScreen();
  kit::DoorRestoreCursor();
}

void ChatWindowInit() {
  g_write = nullptr;
  g_cursor = nullptr;
}

}  // namespace quiver
