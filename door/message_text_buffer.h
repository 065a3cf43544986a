// The door's general text buffer: the lines of a message or a comment, as
// the nuke tool fills it from its templates, the comment editor edits it
// and the posting of a message reads it. Allocated on the heap by its user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/pascal_string.h"

namespace quiver {

constexpr std::size_t kMessageTextLines = 200;
constexpr std::size_t kMessageTextWidth = 79;

#pragma pack(push, 1)
struct MessageTextBuffer {
  platform::PString<kMessageTextWidth> Lines[kMessageTextLines];  // line i in Lines[i - 1]
  std::uint16_t LineCount;
  std::uint16_t MaxLines;  // what the editor may use
  std::uint8_t MaxWidth;
};
#pragma pack(pop)
static_assert(sizeof(MessageTextBuffer) == 16005);
static_assert(offsetof(MessageTextBuffer, LineCount) == 16000);
static_assert(offsetof(MessageTextBuffer, MaxWidth) == 16004);

}  // namespace quiver
