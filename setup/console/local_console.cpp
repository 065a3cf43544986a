/*
 * Puts text on the local screen and reads it back through the field editors. LocalWrite and
 * LocalWriteLn expand the colour codes first and then feed the ANSI emulator, and the cursor and
 * colour routines go the same way because their sequences hold no '|' or '@'. The field editors
 * bypass the expansion and leave their outcome in EditorAborted. The path routines all build on
 * PathPart, while SetBlink picks the BIOS or an adapter port by the display it finds.
 */
#include "local_console.h"

#include <cmath>

#include "call/caller_routines.h"
#include "common/utility.h"
#include "console/video.h"
#include "machine/port_io.h"
#include "screen/ansi_emulator.h"
#include "screen/line_editors.h"
#include "screen/text_output.h"

namespace setup {

std::uint8_t LocalAnsi = 1;
std::uint8_t EditorAborted = 0;

namespace {

// Indexed by the video mode, so only modes 0 to 3 have an entry; SetBlink leaves before the lookup
// for a higher one. The blink bit is clear in each entry and is added there.
constexpr std::uint8_t kModeControl[4] = {0x0C, 0x08, 0x0D, 0x09};
constexpr std::uint8_t kMonoModeControl = 0x09;
constexpr std::uint8_t kBlinkBit = 0x20;

// The field shows what is typed: a "|14" in it stays text, or the screen
// would no longer show the value and the cursor arithmetic would be off.
void FieldWrite(std::string_view text) { kit::AnsiEmulatorWriteStr(text); }

bool IsTextKey(std::uint8_t key) { return key >= 32 && key <= 126; }
bool IsNumberKey(std::uint8_t key) { return key == '-' || (key >= '0' && key <= '9'); }

// The editor works on its own copy, and s is assigned only when the edit is kept. With clear the
// field starts empty while s still holds the old text, which is what Esc falls back on.
bool Edit(std::string& s, std::uint8_t width, bool clear, bool upperCase, bool number, char fill) {
  kit::ShowCursor();
  kit::FieldEditorIo io;
  io.readKey = LocalReadKey;
  io.write = FieldWrite;
  io.left = "\b";
  io.isCharacter = number ? IsNumberKey : IsTextKey;
  io.upperCase = upperCase;
  std::string edited;
  const bool kept = kit::EditField(io, clear ? std::string() : s, width, fill, edited);
  if (kept) s = edited;
  EditorAborted = kept ? 0 : 1;
  return kept;
}

}  // namespace

std::string LocalExpanded(std::string_view text) {
  std::string t(text);
  const kit::ColourCodeStyle style{LocalAnsi != 0, false};
  // Pipe codes go first, so the @X pass also runs over the sequences they produced; each pass is
  // skipped when its lead character is absent.
  if (t.find('|') != std::string::npos) kit::ExpandPipeCodes(t, style);
  if (t.find('@') != std::string::npos) kit::ExpandXColourCodes(t, style);
  return t;
}

void LocalWrite(std::string_view text) {
  if (text.empty()) return;
  kit::AnsiEmulatorWriteStr(LocalExpanded(text));
}

// The line end is added after the expansion, so an empty text still moves to the next line, where
// LocalWrite would return at once.
void LocalWriteLn(std::string_view text) { kit::AnsiEmulatorWriteStr(LocalExpanded(text) + "\r\n"); }

void LocalNewLine() { LocalWrite("\r\n"); }
void LocalSaveCursor() { LocalWrite("\x1b[s"); }
void LocalRestoreCursor() { LocalWrite("\x1b[u"); }

void LocalGotoXY(std::uint8_t column, std::uint8_t row) {
  LocalWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void LocalSetColour(std::uint8_t fore, std::uint8_t back) {
  if (LocalAnsi) LocalWrite(kit::AnsiForeground(fore) + kit::AnsiBackground(back, true) + "m");
}

std::uint8_t LocalReadKey() { return static_cast<std::uint8_t>(kit::ReadKeyTranslated()); }

void LocalEditLine(std::string& s, std::uint8_t width, bool clear, bool upperCase, char fill) {
  Edit(s, width, clear, upperCase, false, fill);
  LocalNewLine();
  kit::HideCursor();
}

void LocalEditNumber(std::string& s, std::uint8_t width, bool clear, char fill) {
  Edit(s, width, clear, false, true, fill);
}

void DrawPercentBar(double fraction, std::uint8_t width, char fillChar, char backChar) {
  if (width == 0) return;
  const double step = 100.0 / width;
  // The small addend keeps a quotient that rounding left just under a whole number from losing a
  // column. Half of 71 columns is 35.5 and gives 35.
  double covered = std::floor(fraction * 100.0 / step + 1e-9);
  if (!(covered > 0)) return;  // also a fraction that is not a number
  // Compared as a double before the cast, so a huge fraction never reaches the conversion to int.
  const int n = covered > width ? width : static_cast<int>(covered);
  LocalWrite(std::string(static_cast<std::size_t>(n), fillChar) + std::string(width - n, backChar));
}

std::string PathPart(std::string_view path, int piece) {
  const std::size_t sep = path.find_last_of(":\\");
  const std::size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  const std::string_view dir = path.substr(0, nameStart);
  std::string_view rest = path.substr(nameStart);
  // The first point after the directory splits the name: "A.B.C" gives "A" and ".B.C".
  const std::size_t dot = rest.find('.');
  const std::string_view name = rest.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  switch (piece) {
    case kPathDirectory:
      return std::string(dir);
    case kPathName:
      return std::string(name);
    case kPathExtension:
      return std::string(ext);
    default:
      return {};
  }
}

std::string DriveOfPath(std::string_view path) {
  const std::string dir = PathPart(path, kPathDirectory);
  if (dir.size() < 2 || dir[1] != ':') return {};
  return kit::UpperCaseText(dir.substr(0, 1));
}

std::string DirWithoutDrive(std::string_view path) {
  std::string dir = PathPart(path, kPathDirectory);
  if (dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
  // A lone "\" is the root and must stay, or it would turn into an empty path.
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  return dir;
}

bool IsColourDisplay() { return (platform::bios::EquipmentByte() & 0x30) != 0x30; }

void SetBlink(bool on) {
  if (kit::EgaPresent()) {
    platform::bios::SetBlinkBit(on);
    return;
  }
  if (IsColourDisplay()) {
    const std::uint8_t mode = platform::bios::GetVideoMode();
    // Without an EGA the mode register is written whole, so a mode outside the table is left
    // alone.
    if (mode > 3) return;
    platform::io::outb(0x3D8, static_cast<std::uint8_t>(kModeControl[mode] | (on ? kBlinkBit : 0)));
    return;
  }
  platform::io::outb(0x3B8, static_cast<std::uint8_t>(kMonoModeControl | (on ? kBlinkBit : 0)));
}

}  // namespace setup
