// Field editors for one line of input: EditLine for text and EditNumber for
// a string of digits. They draw the field on the local screen and the
// caller's terminal with nothing but plain characters and ESC "[1D" (cursor
// one column left), so any ANSI terminal follows them, and read keys through
// DoorReadKey, so the caller's cursor keys work like the local ones and the
// key wait's limits stay in force.
//
// The field is MaxLen columns wide (1 to 255); empty columns show Fill.
// Typing overwrites the character after the cursor; at a full field with the
// cursor at its end it keeps replacing the last character. Enter keeps the
// edited text, Esc the value as it was at the start (emptied when Clear is
// set, cut to MaxLen), and sets EditorAborted. Both end with the field's
// Fill columns blanked and the cursor on a new line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/pascal_string.h"

namespace kit {

// Every key from 32 up except the cursor keys (Home, Up, Left, Right, End,
// Down, Del) is a character, so a function key such as F1 is stored as its
// code (187). With UpperCase, a to z are typed as A to Z.
void EditLine(std::string& s, std::uint8_t maxLen, bool clear, bool upperCase, char fill);
// Only 0 to 9 are characters; Alt-X ends the edit as Enter does.
void EditNumber(std::string& s, std::uint8_t maxLen, bool clear, char fill);

template <std::size_t N>
void EditLine(platform::PString<N>& s, std::uint8_t maxLen, bool clear, bool upperCase, char fill) {
  std::string text = s.str();
  EditLine(text, maxLen, clear, upperCase, fill);
  s = text;
}

template <std::size_t N>
void EditNumber(platform::PString<N>& s, std::uint8_t maxLen, bool clear, char fill) {
  std::string text = s.str();
  EditNumber(text, maxLen, clear, fill);
  s = text;
}

// The field editor that both the door's editors and the local console's
// share: where keys come from and text goes, how the cursor steps one
// column left and which keys are characters differ between them; the
// placement, cursor keys and ends are the same.
struct FieldEditorIo {
  std::function<std::uint8_t()> readKey;
  // Writes field text as it stands (no colour codes or macros expanded).
  std::function<void(std::string_view)> write;
  std::string left;  // moves the cursor one column left
  std::function<bool(std::uint8_t)> isCharacter;
  bool upperCase = false;
};

// Edits a field of Width columns that starts out holding Start (at most
// Width characters): draws it, runs the keys until Enter or Alt-X (true,
// Result the edited text) or Esc (false, the field redrawn as Start). Both
// ends leave the cursor after the field, with its Fill columns blanked.
bool EditField(const FieldEditorIo& io, const std::string& start, std::size_t width, char fill, std::string& result);

}  // namespace kit
