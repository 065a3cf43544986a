// The kit's general-purpose unit, linked into every program of the suite:
// text and number conversions, word handling, date and time texts, file
// tests and a file copy with progress, the share mode of file opens and a
// text-file driver that honours it, a wildcard matcher, ANSI colour escapes
// for PC colours, and the local screen's cursor shape, video adapter tests,
// shift state and message box.
//
// Texts are bytes in the PC character set and behave as the run time's
// strings do: at most 255 characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/pascal_files.h"
#include "runtime/runtime.h"

namespace kit {

// ---- text and numbers ----------------------------------------------------

// The value of a decimal text (or '$' and hexadecimal digits), with leading
// blanks and a sign allowed; 0 for an empty text, a text that does not
// convert to its end, or a value out of range. Hexadecimal texts give the
// bit pattern, so $FFFF is -1 for 16 bits.
std::int16_t TextToInt(std::string_view s);
std::int32_t TextToLong(std::string_view s);
// Decimal, right-aligned with blanks to at least Width characters.
std::string IntToText(std::int32_t value, std::uint8_t width = 0);
// Fixed-point with Decimals places, right-aligned with blanks to Width.
std::string RealToText(double value, int width, int decimals);
// Exactly Width characters: S cut, or S followed by Fill characters.
std::string PadText(std::string_view s, std::uint8_t width, char fill = ' ');
// S centred in Width Fill characters; a longer S gives its middle part.
std::string CenterText(std::string_view s, std::uint8_t width, char fill = ' ');
// The first N characters of S.
std::string TruncateText(std::uint8_t n, std::string_view s);
// Count copies of Ch (at most 255).
std::string RepeatChar(char ch, int count);
// 'a'..'z' upper-cased; every other character as it is.
std::string UpperCaseText(std::string_view s);
// Words are separated by blanks.
// The next word of s from position i (0-based) on, i moved past it; empty
// when no word follows. It points into s.
std::string_view NextWord(std::string_view s, std::size_t& i);
std::uint8_t WordCount(std::string_view s);
// Position (1-based) of the first character of the N-th word counted from
// position Start; 0 when there is none.
std::uint8_t WordPosition(std::uint8_t start, std::uint8_t n, std::string_view s);
// Words First to First + Count - 1 with the blanks between them as they
// are; "" when word First does not exist.
std::string ExtractWords(std::uint8_t first, std::uint8_t count, std::string_view s);
// Decimal with a leading "0" when it has a single digit.
std::string ZeroPadTwo(std::int32_t n);

// ---- dates and times (the system clock) -----------------------------------

// 'U' or 'u': 12-hour text with " a.m." / " p.m."; otherwise H:MM:SS.
std::string TimeText(char form);
// 'L': "Friday March 15, 1996"; 'M': "Fri 1996-03-15"; 'U': MM/DD/YY;
// otherwise YY-MM-DD.
std::string DateText(char form);
// HH:MM:SS that Size bytes take at Baud bits a second; "00:00:00" for a
// Baud of 0.
std::string DownloadTimeText(std::uint16_t baud, std::int32_t size);

// ---- files ----------------------------------------------------------------

// The run time's file mode byte used by every typed, untyped and shared
// text open: 42h deny none, 22h deny write, 32h deny read, 12h exclusive
// (all read/write access); 2 is the run time's default.
inline std::uint8_t& ShareMode = platform::FileMode;

bool FileExists(std::string_view name);
// Size in bytes, -1 when the file is not found.
std::int32_t FileSizeOf(std::string_view name);
// Erases the file when it exists; the erase is not checked.
void DeleteIfExists(std::string_view name);
// 42h when others may read and write, 22h read only, 32h write only, 12h
// neither.
void SetShareMode(bool othersRead, bool othersWrite);
// SetShareMode, then prepares F for the shared text driver (128-byte
// buffer), whose opens share the file as the file mode says at the time of
// the open.
void AssignShared(platform::TextVar& f, std::string_view name, bool othersRead, bool othersWrite);
// 1 closed, 2 open for input, 3 for output, 4 for input and output, 0 else.
std::uint8_t TextFileMode(const platform::TextVar& f);

// Called with the fraction of the source copied so far, 0 to 1.
using CopyProgress = std::function<void(double)>;
// Copies Source to Target: 0 done, 1 Source and Target are the same name,
// 2 Source cannot be opened, 3 Target cannot be created, 4 the disk is
// full. An I/O error once both files are open is a run-time error.
std::uint8_t CopyFileProgress(std::string_view source, std::string_view target,
                              const CopyProgress& progress = {});

void PauseMs(std::uint16_t ms);

// Name against a pattern with '*' and '?', character for character
// (callers upper-case both). '*' matches a whole name part: "*.*", "A*",
// "GAME*.ZIP"; "*TXT" matches nothing.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// ---- screen and keyboard (local console) -----------------------------------

// ESC "[" with blink, bold and the foreground of a PC colour (the low
// nibble, plus 128 for blink); no final "m".
std::string AnsiForeground(std::uint8_t colour);
// ESC "[4" and the digit of a PC colour, or ";4" and the digit when it is
// appended to another sequence; no final "m".
std::string AnsiBackground(std::uint8_t colour, bool append = false);

// 'B' block, 'U' underline, 'H' half, 'N' hidden, either case; the shape of
// B, U and H is remembered for ShowCursor. Other letters do nothing.
void SetCursorShape(char shape);
void HideCursor();
void ShowCursor();
// The letter of the remembered shape ('U' at start).
char RememberedCursorShape();
// Page 0 cursor to column X, row Y (1-based).
void BiosGotoXY(std::uint8_t x, std::uint8_t y);
bool EgaPresent();
bool VgaPresent();
// On EGA or VGA: the 8x8 font (43 or 50 lines) and true; false otherwise.
bool Set43Or50Lines();
// An ANSI console driver is installed.
bool AnsiSysPresent();
// Either Shift key is down.
bool ShiftPressed();

// What the message box writes to: the local screen through the local ANSI
// emulator, and the emulator's cursor (1-based, column and row).
struct LocalAnsiWriter {
  virtual ~LocalAnsiWriter() = default;
  virtual void Write(std::string_view text) = 0;
  virtual int CursorRow() = 0;
  virtual int CursorColumn() = 0;
  virtual void GotoXY(int column, int row) = 0;
};
// The writer over the local ANSI emulator and the local screen.
LocalAnsiWriter& EmulatorWriter();
// The message box's writer; EmulatorWriter() at start, nullptr: no box.
void SetBoxedMessageWriter(LocalAnsiWriter* writer);
// A box across the screen with Line1 (cut to 33 characters) and Line2 (cut
// to 32) in bright white.
void ShowBoxedMessage(const std::string& line1, const std::string& line2);

// The unit's start-up: resets the local ANSI emulator.
void KitUtilInit();

}  // namespace kit
