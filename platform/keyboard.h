// The keyboard BIOS: a type-ahead buffer of keys, each a character and a
// scan code, read the way the run time's console unit reads them (an
// extended key comes as a 0 followed by its scan code). Tests feed keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::keyboard {

struct Key {
  std::uint8_t ch;    // 0 for an extended key
  std::uint8_t scan;
};

// Puts keys into the type-ahead buffer (as typed).
void FeedKey(Key key);
void FeedText(std::string_view text);
void FeedExtended(std::uint8_t scanCode);
void Clear();

// The console unit's calls.
bool KeyPressed();
// The next character; an extended key gives 0 and then its scan code.
char ReadKey();
// The character of the key at the head of the buffer (0 for an extended
// key), without taking it; 0 when none waits.
std::uint8_t PeekChar();

}  // namespace platform::keyboard
