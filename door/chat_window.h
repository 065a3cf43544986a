// The sysop's split-screen chat (F1 at the local keyboard): a box over the
// top seven lines of both screens with two word-wrapping text windows, the
// upper one for what the sysop types, the lower one for the caller. Esc
// from either side ends it and the page comes back. The windows are a
// small unit of their own: up to two, each with its lines, positions and
// widths, writing through two hooks.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/pascal_string.h"

namespace quiver {

constexpr int kChatWindowLines = 12;

#pragma pack(push, 1)
struct ChatWindow {
  std::uint8_t Row[kChatWindowLines];
  std::uint8_t Column[kChatWindowLines];
  std::uint8_t Width[kChatWindowLines];
  platform::PString<80> Text[kChatWindowLines];
  std::uint8_t LinesUsed;
  std::uint8_t CurrentLine;    // from 1
  std::uint8_t CurrentColumn;  // characters already on the current line
};

struct ChatWindowDescriptor {
  std::uint8_t Row[kChatWindowLines];
  std::uint8_t Column[kChatWindowLines];
  std::uint8_t Width[kChatWindowLines];
  std::uint8_t Lines;
};
#pragma pack(pop)
static_assert(sizeof(ChatWindow) == 1011);
static_assert(sizeof(ChatWindowDescriptor) == 37);

using ChatWriteHook = void (*)(std::string_view text);
using ChatCursorHook = void (*)(std::uint8_t column, std::uint8_t row);

void SetWriteHook(ChatWriteHook hook);
void SetCursorHook(ChatCursorHook hook);
// Slots 1 and 2. False when the slot holds a window already (or no window
// could be allocated).
bool OpenChatWindow(int slot, const ChatWindowDescriptor& descriptor);
// False when the slot is empty.
bool CloseChatWindow(int slot);
// The window of a slot, nullptr when it is empty.
const ChatWindow* ChatWindowOf(int slot);
void ChatWindowKey(int slot, std::uint8_t character);
// Splits Line after its last blank (after Width characters without one).
void WrapAtLastBlank(std::string& line, std::string& rest, std::uint8_t width);
void RunSplitChat();
// Start-up: both hooks cleared.
void ChatWindowInit();

}  // namespace quiver
