// The text screen of the programs that run at the sysop's console without a
// caller (the installers and the area description importer): strings with
// the suite's colour codes written through the local ANSI emulator, cursor
// and colour sequences, keys with the extended keys folded into one byte, a
// text and a numeric field editor, percentage bars, a few path routines for
// the batch files the door installer writes, the colour-display test and
// the switch between blinking and bright backgrounds.
//
// There is no call here, so the node's colours do not exist: |51 to |54 and
// @X90 to @X94 vanish like the codes without a sequence. Macros are not
// expanded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// Whether colour codes and LocalSetColour give ANSI sequences; always 1.
extern std::uint8_t LocalAnsi;
// 1 when a field editor ended with Esc, 0 when with Enter or Alt-X.
extern std::uint8_t EditorAborted;

// The text as LocalWrite hands it to the emulator: pipe codes expanded
// when it holds a '|', then @X codes when it holds an '@'.
std::string LocalExpanded(std::string_view text);
// LocalExpanded, then the local ANSI emulator.
void LocalWrite(std::string_view text);
// As LocalWrite, CR LF appended after the expansion.
void LocalWriteLn(std::string_view text = {});
void LocalNewLine();
void LocalSaveCursor();
void LocalRestoreCursor();
void LocalGotoXY(std::uint8_t column, std::uint8_t row);
// (15, 1) gives ESC[0;1;37;44m.
void LocalSetColour(std::uint8_t fore, std::uint8_t back);
// Waits for a key of the local keyboard: its character, or an extended
// key's single-byte code (F1 187, Alt-X 173, Home 199, Up 200, Left 203,
// Right 205, End 207, Down 208, Del 211).
std::uint8_t LocalReadKey();

// The field editors: Width columns, Fill in the empty ones, the cursor
// shown while they run. S changes only on Enter or Alt-X (both keep the
// edited text); Esc leaves it as it was. A longer S is edited in its first
// Width characters.
// Text: the characters 32 to 126 (a to z typed as A to Z with UpperCase);
// ends with a new line and the cursor hidden.
void LocalEditLine(std::string& s, std::uint8_t width, bool clear, bool upperCase, char fill);
// A number: '-' and the digits; leaves the cursor after the field, shown.
void LocalEditNumber(std::string& s, std::uint8_t width, bool clear, char fill);

// At the cursor: the part of Width columns that Fraction (0 to 1, more is
// full) covers in FillChar, the rest in BackChar; nothing at all when the
// covered part is empty.
void DrawPercentBar(double fraction, std::uint8_t width, char fillChar, char backChar);

enum PathPiece : int { kPathDirectory = 1, kPathName = 2, kPathExtension = 3 };
// The directory (with its final '\'), the name, or the extension (with its
// point) of Path, split as DOS splits a path.
std::string PathPart(std::string_view path, int piece);
// The drive letter of the directory part, upper-cased, when that part has a
// ':' as its second character; else "".
std::string DriveOfPath(std::string_view path);
// The directory part without a leading drive and without its final '\'
// (the root keeps its '\').
std::string DirWithoutDrive(std::string_view path);

// False only on the monochrome 80x25 adapter (equipment bits 4 and 5 set).
bool IsColourDisplay();
// Attribute bit 7 means blinking (On) or a bright background.
void SetBlink(bool on);

}  // namespace setup
