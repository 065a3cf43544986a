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
#include <string>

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

}  // namespace kit
