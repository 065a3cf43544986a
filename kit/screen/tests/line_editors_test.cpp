// The field editors driven through the key wait: the value they leave, every
// byte the caller receives, and what the local screen shows.
#include "screen/line_editors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "screen/ansi_emulator.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "screen/key_wait.h"
#include "console/keyboard.h"
#include "serial/serial_core.h"
#include "screen/text_output.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace kb = platform::keyboard;
namespace scr = platform::screen;

namespace {

// The caller's side of the line: what the editor sends, and keys the
// caller's terminal sends.
std::string g_sent;
std::string g_incoming;
std::size_t g_incomingAt = 0;

void CaptureWrite(kit::PortRecord*, std::uint8_t ch) { g_sent.push_back(static_cast<char>(ch)); }
bool Ready(kit::PortRecord*) { return true; }
std::uint8_t CarrierUp(kit::PortRecord*) { return 0x80; }
// The key wait asks the port only when no local key waits: with nothing from
// the caller either, the script ran out of keys and the editor would wait
// for ever.
bool CallerCharReady(kit::PortRecord*) {
  if (g_incomingAt < g_incoming.size()) return true;
  throw std::runtime_error("the editor waits for a key the test did not type");
}
void CallerReadChar(kit::PortRecord*, std::uint8_t& ch) {
  ch = g_incomingAt < g_incoming.size() ? static_cast<std::uint8_t>(g_incoming[g_incomingAt++]) : 0;
}

kit::PortRecord g_port;

// Local keys by name: <Home> <End> <Left> <Right> <Up> <Down> <Del> <PgUp>
// <F1> <AltX> <BS> <Enter> <Esc> <CtrlA>; any other character is typed as it
// is.
void Type(std::string_view script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      const auto ch = static_cast<std::uint8_t>(script[i]);
      if (ch >= 32 && ch < 127)
        kb::FeedText(script.substr(i, 1));
      else
        kb::FeedKey({ch, 0});
      continue;
    }
    const std::size_t close = script.find('>', i);
    ASSERT_NE(close, std::string_view::npos) << script;
    const std::string_view name = script.substr(i + 1, close - i - 1);
    i = close;
    struct Named {
      std::string_view name;
      std::uint8_t ch, scan;
    } const keys[] = {
        {"Home", 0, 71}, {"End", 0, 79},  {"Left", 0, 75},  {"Right", 0, 77},    {"Up", 0, 72},
        {"Down", 0, 80}, {"Del", 0, 83},  {"PgUp", 0, 73},  {"F1", 0, 59},       {"AltX", 0, 45},
        {"BS", 8, 14},   {"Enter", 13, 28}, {"Esc", 27, 1}, {"CtrlA", 1, 30},
    };
    bool found = false;
    for (const auto& k : keys) {
      if (k.name != name) continue;
      found = true;
      if (k.ch == 0)
        kb::FeedExtended(k.scan);
      else
        kb::FeedKey({k.ch, k.scan});
    }
    ASSERT_TRUE(found) << name;
  }
}

// Expected bytes, with '<' for ESC "[1D" (cursor one column left).
std::string Bytes(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '<' ? std::string("\x1b[1D") : std::string(1, c);
  return out;
}

class LineEditors : public testing::Test {
 protected:
  LineEditors() : savedDriver_(kit::PortDriver), savedKeysOff_(kit::SysOpKeysOff), savedHandler_(kit::HandleSysOpKey) {}

  // Also run again inside a test, to start the next case afresh.
  void SetUp() override {
    kit::PortDriver = savedDriver_;
    kit::PortDriver.PortWriteChar = CaptureWrite;
    kit::PortDriver.PortTransmitReady = Ready;
    kit::PortDriver.PortModemStatus = CarrierUp;
    kit::PortDriver.PortCharReady = CallerCharReady;
    kit::PortDriver.PortReadChar = CallerReadChar;
    kit::CommStatus = 0;
    kit::DoorPort = &g_port;
    kit::LocalMode = false;
    kit::CarrierCheck = false;
    kit::TimeLimitOn = false;
    kit::SysOpKeysOff = true;
    kit::HandleSysOpKey = savedHandler_;
    // The editors' own output must not depend on these.
    kit::AnsiOn = true;
    kit::PipeCodesOn = kit::XCodesOn = kit::MacrosOn = true;
    kit::QuietMode = false;
    kit::LocalOutputMode = 0;
    kit::DropFile = {};
    kit::DropFile.UserName = "Anna Caller";
    g_sent.clear();
    g_incoming.clear();
    g_incomingAt = 0;
    platform::TextAttr = 7;
    scr::SetRows(25);
    scr::Reset(7);
    kit::ResetAnsiEmulator();
    kb::Clear();
  }
  void TearDown() override {
    kb::Clear();
    kit::SysOpKeysOff = savedKeysOff_;
    kit::HandleSysOpKey = savedHandler_;
    kit::DoorPort = nullptr;
    kit::LocalMode = true;
    kit::PortDriver = savedDriver_;
  }

  const kit::DriverTable savedDriver_;
  const bool savedKeysOff_;
  const kit::SysOpKeyHandler savedHandler_;
};

struct Case {
  const char* what;
  std::string start;
  int maxLen;
  bool clear;
  bool upper;
  std::string keys;
  std::string result;
  bool aborted;
  std::string sent;  // '<' is ESC "[1D"
};

void Check(const Case& c, bool number) {
  SCOPED_TRACE(c.what);
  std::string s = c.start;
  kit::EditorAborted = !c.aborted;  // the editor sets it either way
  Type(c.keys);
  if (number)
    kit::EditNumber(s, static_cast<std::uint8_t>(c.maxLen), c.clear, '.');
  else
    kit::EditLine(s, static_cast<std::uint8_t>(c.maxLen), c.clear, c.upper, '.');
  EXPECT_EQ(s, c.result);
  EXPECT_EQ(kit::EditorAborted, c.aborted);
  EXPECT_EQ(g_sent, Bytes(c.sent));
  EXPECT_FALSE(kb::KeyPressed()) << "keys left over";
  // The screen shows the value in the field, blanks after it, nothing
  // beyond it, and the cursor at the start of the next line.
  const std::string row = scr::RowText(0);
  EXPECT_EQ(row.substr(0, c.result.size()), c.result);
  EXPECT_EQ(row.substr(c.result.size()), std::string(80 - c.result.size(), ' '));
  EXPECT_EQ(scr::WhereX(), 1);
  EXPECT_EQ(scr::WhereY(), 2);
}

}  // namespace

TEST_F(LineEditors, EditLineKeys) {
  const Case cases[] = {
      {"Home overwrites, End and Backspace delete at the end", "ABC", 5, false, false,
       "<Home>X<End><BS><Enter>", "XB", false, "ABC..<<" "<<<" "X" "BC" "<.<" "   \r\n"},
      {"a full field keeps replacing its last character", "", 3, false, false, "abcde<Enter>", "abe",
       false, "...<<<" "abc" "<d" "<e" "\r\n"},
      {"Home after the first character", "", 4, false, false, "A<Home>B<Enter>", "B", false,
       "....<<<<" "A" "<" "B" "   \r\n"},
      {"Clear, then Esc leaves the field empty", "OLD", 5, true, false, "xy<Esc>", "", true,
       ".....<<<<<" "xy" "<<" "     \r\n"},
      {"Esc puts the old value back", "HELLO", 8, false, false, "<Home>J<Esc>", "HELLO", true,
       "HELLO...<<<" "<<<<<" "J" "<" "HELLO" "   \r\n"},
      {"Esc after the text grew", "AB", 5, false, false, "CDE<Esc>", "AB", true,
       "AB...<<<" "CDE" "<<<<<" "AB" "   \r\n"},
      {"a value longer than the field is cut, also for Esc", "ABCDEFG", 4, false, false, "<Esc>", "ABCD",
       true, "ABCD" "<<<<" "ABCD" "\r\n"},
      {"F1 is a character", "", 3, false, false, "<F1><Enter>", "\xBB", false, "...<<<" "\xBB" "  \r\n"},
      {"PgUp and Alt-X are characters too", "", 3, false, false, "<PgUp><AltX><Enter>", "\xC9\xAD", false,
       "...<<<" "\xC9\xAD" " \r\n"},
      {"UpperCase: a to z only", "", 5, false, true, "ab1\x82z<Enter>", "AB1\x82Z", false,
       ".....<<<<<" "AB1\x82Z" "\r\n"},
      {"without UpperCase the case stays", "", 3, false, false, "aB<Enter>", "aB", false,
       "...<<<" "aB" " \r\n"},
      {"Backspace inside the text redraws the field", "ABCD", 6, false, false, "<Left><Left><BS><Enter>",
       "ACD", false, "ABCD..<<" "<" "<" "<<" "ACD" "..." "<<<<<" "CD" "   \r\n"},
      {"Del at the start", "ABC", 5, false, false, "<Home><Del><Enter>", "BC", false,
       "ABC..<<" "<<<" "BC" "." "<<<" "BC" "   \r\n"},
      {"Del inside", "ABCD", 5, false, false, "<Home><Right><Del><Enter>", "ACD", false,
       "ABCD.<" "<<<<" "A" "<" "ACD" "." "<<<" "CD" "  \r\n"},
      {"Del of the only character", "A", 3, false, false, "<Left><Del><Enter>", "", false,
       "A..<<" "<" "." "<" "   \r\n"},
      {"Right steps over the text", "XYZ", 3, false, false, "<Home><Right><Right>Q<Enter>", "XYQ", false,
       "XYZ" "<<<" "X" "Y" "Q" "\r\n"},
      {"overwrite inside a field that is not full", "ABC", 5, false, false, "<Left>Z<Enter>", "ABZ", false,
       "ABC..<<" "<" "Z" "  \r\n"},
      {"keys with nothing to do write nothing", "", 2, false, false,
       "<Left><BS><Home><Right><End><Up><Down><Del><CtrlA>\t<Enter>", "", false, "..<<" "  \r\n"},
      {"Del with no character after the cursor does nothing", "AB", 2, false, false, "<Del><Enter>", "AB",
       false, "AB" "\r\n"},
      {"Enter from inside the text writes the rest", "ABCD", 6, false, false, "<Home><Right><Enter>",
       "ABCD", false, "ABCD..<<" "<<<<" "A" "BCD" "  \r\n"},
      {"codes and macros in the field stay as typed", "|07", 14, false, false,
       "<End>@X1E@BAUD@<Home><End><Enter>", "|07@X1E@BAUD@", false,
       "|07...........<<<<<<<<<<<" "@X1E@BAUD@" "<<<<<<<<<<<<<" "|07@X1E@BAUD@" " \r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Check(c, false);
  }
}

TEST_F(LineEditors, EditNumberKeys) {
  const Case cases[] = {
      {"letters are ignored; Alt-X ends as Enter does", "", 4, false, false, "1a2<AltX>", "12", false,
       "....<<<<" "12" "  \r\n"},
      {"Enter", "07", 3, false, false, "<BS>5<Enter>", "05", false, "07.<" "<.<" "5" " \r\n"},
      {"only digits are characters", "", 3, false, false, "<F1>-+ 9<PgUp><Enter>", "9", false,
       "...<<<" "9" "  \r\n"},
      {"the cursor keys work as in text", "123", 3, false, false, "<Home>9<Del><Enter>", "93", false,
       "123" "<<<" "9" "<" "93" "." "<<" "3" " \r\n"},
      {"Esc", "42", 4, false, false, "7<Esc>", "42", true, "42..<<" "7" "<<<" "42" "  \r\n"},
      {"Clear", "42", 2, true, false, "8<Enter>", "8", false, "..<<" "8" " \r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Check(c, true);
  }
}

// A field of 255 columns: the moves back are split over several writes, as
// one write takes at most 255 characters; every one reaches the caller.
TEST_F(LineEditors, TheWidestField) {
  std::string s(300, 'x');
  Type("<Home>y<Enter>");
  kit::EditLine(s, 255, false, false, '.');
  EXPECT_EQ(s, "y" + std::string(254, 'x'));
  std::string lefts;
  for (int i = 0; i < 255; ++i) lefts += "\x1b[1D";
  EXPECT_EQ(g_sent, std::string(255, 'x') + lefts + "y" + std::string(254, 'x') + "\r\n");

  SetUp();
  s.clear();
  Type("<Esc>");
  kit::EditLine(s, 255, false, false, '.');
  EXPECT_EQ(g_sent, std::string(255, '.') + lefts + std::string(255, ' ') + "\r\n");
}

// A field without columns accepts no character.
TEST_F(LineEditors, NoColumns) {
  std::string s = "abc";
  Type("a<Home>b<Enter>");
  kit::EditLine(s, 0, false, false, '.');
  EXPECT_EQ(s, "");
  EXPECT_EQ(g_sent, "\r\n");
}

// What the local screen shows while the caller edits: a snapshot at every
// Up key, which the editors ignore, taken before the key wait hands it on.
std::vector<std::pair<std::string, int>> g_snapshots;
bool Snapshot(std::uint8_t key) {
  if (key == kit::kKeyUp) g_snapshots.emplace_back(scr::RowText(0).substr(0, 8), scr::WhereX() - 1);
  return false;
}

TEST_F(LineEditors, TheFieldOnTheLocalScreen) {
  kit::SysOpKeysOff = false;
  kit::HandleSysOpKey = Snapshot;
  g_snapshots.clear();
  std::string s = "ABC";
  Type("<Up><Home><Up>X<Up><End><BS><Up><Home><Del><Up>Q<Right><Up>RST<Up>U<Up><Enter>");
  kit::EditLine(s, 5, false, false, '_');
  const std::vector<std::pair<std::string, int>> expected = {
      {"ABC__   ", 3},  // the text, Fill in the free columns, the cursor after C
      {"ABC__   ", 0},  // Home
      {"XBC__   ", 1},  // overwrite
      {"XB___   ", 2},  // End, Backspace
      {"B____   ", 0},  // Home, Del
      {"Q____   ", 1},  // the only character overwritten; Right has nothing to step over
      {"QRST_   ", 4},
      {"QRSTU   ", 5},  // full: the cursor after the field
  };
  EXPECT_EQ(g_snapshots, expected);
  EXPECT_EQ(s, "QRSTU");
  EXPECT_EQ(scr::RowText(0).substr(0, 8), "QRSTU   ");
  EXPECT_EQ(scr::WhereY(), 2);
}

// The caller's terminal sends its cursor keys as ANSI sequences; the editor
// sees the same keys as from the local keyboard.
TEST_F(LineEditors, KeysFromTheCaller) {
  g_incoming = "AB\x1b[D\x1b[DX\r";
  std::string s;
  kit::EditLine(s, 5, false, false, '.');
  EXPECT_EQ(s, "XB");
  EXPECT_EQ(g_sent, Bytes(".....<<<<<" "AB" "<<" "X" "B   \r\n"));
  EXPECT_EQ(scr::RowText(0).substr(0, 6), "XB    ");

  SetUp();
  g_incoming = "12\x1b[H9\x1bx";  // ESC x from the caller is just x: Alt-X is local only
  g_incoming += "\r";
  s.clear();
  kit::EditNumber(s, 3, false, '.');
  EXPECT_EQ(s, "92");
}

TEST_F(LineEditors, LengthPrefixedFields) {
  platform::PString<8> name;
  name = "joe";
  Type("<BS>hn<Enter>");
  kit::EditLine(name, 8, false, true, ' ');
  EXPECT_EQ(name, "joHN");

  SetUp();
  platform::PString<3> number;
  number = "12";
  Type("<Esc>");
  kit::EditNumber(number, 3, true, ' ');
  EXPECT_TRUE(number.empty());
  EXPECT_TRUE(kit::EditorAborted);
}
