// The keyboard BIOS: a type-ahead buffer of keys, each a character and a
// scan code, and the shift flags; read the way the run time's console unit
// reads them (an extended key comes as a 0 followed by its scan code).
//
// The buffer holds 15 keys, as the BIOS's does. A key that arrives while it
// is full is lost, with a beep (the BIOS's answer to a typist who runs
// ahead); DroppedKeys counts them.
//
// Where keys come from (all may be used at once):
// - The terminal, when standard input and output are one (the console):
//   it is put into raw mode (terminal.h) at the first use of the keyboard
//   or of the screen on it, and what it sends is decoded into the PC's keys
//   (see FeedTerminal). Each key reaches the buffer as it is read, so a
//   full buffer loses it.
// - Standard input when it is a pipe, a FIFO, a socket or a file: its bytes
//   are decoded the same way; those keys wait for room in the buffer instead
//   of being lost, and at its end no more keys come. A child process in a
//   test gets its keys this way, or by
// - DOS_KEYS: keys typed ahead when the program starts, as a terminal sends
//   them, with the escapes \r (Enter), \n, \t, \e (the ESC byte, which may
//   start a key's sequence: "\e[A" is Up, "\eOP" F1, "\ex" Alt-X), \E (the
//   Esc key itself, never part of a sequence), \\ and \xHH. For example
//   DOS_KEYS='John\r\E' types John, Enter and Esc.
// Once the keys typed ahead are used up and the input is at its end (a pipe
// or file read to its end, a terminal hung up, /dev/null or no standard
// input at all) no key can come any more: a read that would wait for one
// gets the Ctrl-Break key instead (character 0, scan code 0), and
// HasKeySource is false. It is the same for every kind of input.
// - Tests: FeedKey, FeedText, FeedExtended and FeedTerminal type ahead (the
//   keys wait for room, nothing is lost, so a test may feed a whole script);
//   Keystroke is one key arriving at the BIOS now, lost when it is full.
// DOS_KEYBOARD=headless leaves standard input unread (tests run from a
// shell keep their terminal).
//
// Terminal decoding: printable characters and UTF-8 (as the PC character
// set; characters it lacks are dropped) come with their US-layout scan
// codes; Backspace (7Fh or 08h) is 08h/0Eh, Enter 0Dh/1Ch, Tab 09h/0Fh,
// Ctrl-letters 01h..1Ah with the letter's scan code; F1-F12, the arrows,
// Home, End, PgUp, PgDn, Ins and Del (xterm, VT220 and Linux console forms,
// with the xterm modifier parameter for Shift, Alt and Ctrl, e.g. ESC[1;2A
// Shift-Up, ESC[5;5~ Ctrl-PgUp) come as 0 and the BIOS's scan code for the
// key and its modifiers; ESC followed by a character is Alt and that key
// (Alt-letters 0/the letter's scan code, Alt-digits 0/78h..81h). A lone ESC
// arrives as the Esc key (1Bh/01h) once nothing followed it for 50 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::keyboard {

struct Key {
  std::uint8_t ch;    // 0 for an extended key
  std::uint8_t scan;
};

// The shift flags of 40h:17h.
constexpr std::uint8_t kRightShift = 0x01;
constexpr std::uint8_t kLeftShift = 0x02;
constexpr std::uint8_t kCtrl = 0x04;
constexpr std::uint8_t kAlt = 0x08;

constexpr std::size_t kBufferKeys = 15;

// What the BIOS puts into the buffer for Ctrl-Break.
constexpr Key kCtrlBreak{0, 0};

// Types keys ahead (as typed; they wait for room in the buffer).
void FeedKey(Key key, std::uint8_t shiftFlags = 0);
// Characters with their US-layout scan codes (Shift for the shifted ones).
void FeedText(std::string_view text);
void FeedExtended(std::uint8_t scanCode, std::uint8_t shiftFlags = 0);
// Bytes as a terminal sends them, decoded as described above (a lone ESC at
// the end arrives after the ESC time-out).
void FeedTerminal(std::string_view bytes);
// One key reaching the BIOS now: false (and a beep) when the buffer is full
// and the key is lost.
bool Keystroke(Key key, std::uint8_t shiftFlags = 0);
// Empties the buffer and every key typed ahead.
void Clear();

// The console unit's calls.
bool KeyPressed();
// The next character; an extended key gives 0 and then its scan code. Waits
// (giving up the time slice) until a key comes; at the end of the input it
// gives Ctrl-Break (0 and 0).
char ReadKey();
// The BIOS's own read (INT 16h function 0): waits for the next key and
// gives its character and scan code together; kCtrlBreak at the end of the
// input.
Key ReadBiosKey();
// The character of the key at the head of the buffer (0 for an extended
// key), without taking it; 0 when none waits.
std::uint8_t PeekChar();
// The shift flags: a terminal tells no key releases, so they are the flags
// of the key read last, as they were when it was typed.
std::uint8_t ShiftFlags();
// Keys lost to a full buffer since the program began.
int DroppedKeys();

// True when keys can come from somewhere: keys waiting or typed ahead, or a
// terminal or a stream on standard input that is not yet at its end.
bool HasKeySource();

// For the idle call: a key is waiting (nothing read from the input); the
// descriptor to wait on for more (-1: none); the wait found it readable
// (the next KeyPressed looks at it afresh); the milliseconds until a
// pending ESC is due as a key (-1: none pending).
bool KeysWaiting();
int InputDescriptor();
void InputStirred();
int MillisecondsUntilDue();

}  // namespace platform::keyboard
