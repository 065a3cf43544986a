// A small line editor for a few lines of text (the sysop's comments on a
// file): numbered lines under a ruler, the last word wrapped onto the next
// line when a line is full, Backspace back across an empty line, and on Esc
// the question whether to abort, continue or save. Its text lives in the
// door's general text buffer, which the message tools fill and read too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message_text_buffer.h"

namespace quiver {

// Everything the editor shows goes out through this; nothing is shown
// while it is not set.
using EditorOutput = void (*)(std::string_view text);
extern EditorOutput CommentEditorOutput;

// The editor's state: the current line (from 1) and the last key.
extern std::uint16_t EditorLine;
extern std::uint8_t EditorLastKey;

// 0 when the text was saved (LineCount set), 1 when it was aborted.
int EditComment(MessageTextBuffer& buffer);
// One key of the editor on Buffer's current line.
void EditorKey(MessageTextBuffer& buffer, std::uint8_t key);
// Takes the last word out of a full line and erases it on the screen;
// returns the word. A line without a blank keeps everything.
std::string WrapLastWord(std::string& line, std::uint8_t width);
// "[" + N right-aligned in 3 + "] ".
std::string EditorLinePrefix(std::uint16_t n);

}  // namespace quiver
