// The writers: what the local screen shows and what the caller receives.
#include "screen/text_output.h"

#include <gtest/gtest.h>

#include "screen/ansi_emulator.h"
#include "call/door_startup.h"
#include "screen/macros.h"
#include "serial/serial_core.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace scr = platform::screen;

namespace {

// A driver that hands every byte for the caller to a string, with carrier.
std::string g_sent;
// Collects the caller's side of a call. Like the two functions below it ignores the port record,
// so g_port can stay as it is.
void CaptureWrite(kit::PortRecord*, std::uint8_t ch) { g_sent.push_back(static_cast<char>(ch)); }
// Ready at once, so SendByte's waiting loop ends without a turn.
bool Ready(kit::PortRecord*) { return true; }
// Bit 7 of a UART's modem status is carrier detect.
std::uint8_t CarrierUp(kit::PortRecord*) { return 0x80; }

kit::PortRecord g_port;

class Writers : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the three assignments, since it sets up the driver table they replace entries
    // of; TearDown calls it again to drop them.
    kit::PortRegistryInit();
    kit::PortDriver.PortWriteChar = CaptureWrite;
    kit::PortDriver.PortTransmitReady = Ready;
    kit::PortDriver.PortModemStatus = CarrierUp;
    kit::DoorPort = &g_port;
    // In a local call nothing would be sent to the port and g_sent would stay empty.
    kit::LocalMode = false;
    kit::CarrierCheck = false;
    kit::AnsiOn = true;
    kit::PipeCodesOn = kit::XCodesOn = kit::MacrosOn = true;
    kit::QuietMode = false;
    kit::LocalOutputMode = 0;
    kit::NodeConfig.NodeColour1 = "\x1b[0;37m";
    kit::NodeConfig.NodeColour4 = "\x1b[0;34m";
    g_sent.clear();
    platform::TextAttr = 7;
    scr::Reset(7);
    kit::ResetAnsiEmulator();
  }
  void TearDown() override {
    kit::DoorPort = nullptr;
    kit::LocalMode = true;
    kit::PortRegistryInit();
  }
};

// The expander with one argument takes its ANSI setting from the global, so it is set here. It
// stays set afterwards, and a test that depends on it sets it again.
std::string Pipe(const std::string& text, bool ansi) {
  std::string t = text;
  kit::AnsiOn = ansi;
  kit::ExpandPipeCodes(t);
  return t;
}

std::string XCode(const std::string& text, bool ansi) {
  std::string t = text;
  kit::AnsiOn = ansi;
  kit::ExpandXColourCodes(t);
  return t;
}

}  // namespace

// The digits pick a range: |20 is 20 + 108 = 128, blinking black, and |44 is background 4, red,
// whose ANSI digit is 1. |17 has the form of a code but lies in no range, while |60 fails on its
// first digit and stays. In ||01 the first bar is copied alone and the second starts the code.
TEST_F(Writers, PipeCodes) {
  struct Case {
    const char* text;
    const char* ansi;
    const char* plain;
  } cases[] = {
      {"|14Hello", "\x1b[0;1;33mHello", "Hello"},
      {"|07x", "\x1b[0;37mx", "x"},
      {"|20", "\x1b[5;30m", ""},
      {"|35", "\x1b[5;1;37m", ""},
      {"|44", "\x1b[41m", ""},
      {"|17a", "a", "a"},            // a code without a colour vanishes
      {"|60a", "|60a", "|60a"},      // no code at all stays
      {"a|b", "a|b", "a|b"},
      {"end|", "end|", "end|"},
      {"end|1", "end|1", "end|1"},   // cut off at the end of the text
      {"|51|54", "\x1b[0;37m\x1b[0;34m", ""},
      {"||01", "|\x1b[0;34m", "|"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pipe(c.text, true), c.ansi) << c.text;
    EXPECT_EQ(Pipe(c.text, false), c.plain) << c.text;
  }
}

// Traced for @X1E: background 1 has ANSI digit 4; E is 14, whose low three bits are 6, ANSI digit
// 3, and being above 7 it is bright. Together that gives 1;33;44.
TEST_F(Writers, XColourCodes) {
  struct Case {
    const char* text;
    const char* ansi;
  } cases[] = {
      {"@X1E", "\x1b[1;33;44m"},
      {"@X4F", "\x1b[0;1;41m"},
      {"@X0C", "\x1b[0m\x1b[1;31m"},
      {"@X07", "\x1b[0m\x1b[0;37m"},
      {"@X8A", "\x1b[1;32m\x1b[5m"},
      {"@X90", "\x1b[00m"},
      {"@X91", "\x1b[0;37m"},
      {"@X95text", "text"},          // no entry: the code vanishes
      {"@X1etext", "text"},          // a lower-case letter has no entry either
      {"a @ b", "a @ b"},
      {"@X1", "@X1"},                // cut off at the end of the text
      {"@XG0", "@XG0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XCode(c.text, true), c.ansi) << c.text;
  }
  EXPECT_EQ(XCode("@X1Etext @ x", false), "text @ x");
}

TEST_F(Writers, ExpansionIsCutAt255) {
  std::string t;
  // The input is 240 characters, within the limit. Each |14 grows to 9 characters, so the 60
  // groups would make 600, and the cut falls inside a sequence.
  for (int i = 0; i < 60; ++i) t += "|14x";
  kit::AnsiOn = true;
  kit::ExpandPipeCodes(t);
  EXPECT_EQ(t.size(), 255u);
}

TEST_F(Writers, LocalScreenAndCallerGetTheSameText) {
  kit::DoorWriteLn("|14Hi @X1Ethere");
  EXPECT_EQ(g_sent, "\x1b[0;1;33mHi \x1b[1;33;44mthere\r\n");
  EXPECT_EQ(scr::RowText(0).substr(0, 8), "Hi there");
  EXPECT_EQ(scr::At(0, 0).attr, 0x0E);
  // "Hi " fills columns 0 to 2, so column 3 is the first letter after the @X1E code: yellow on
  // blue.
  EXPECT_EQ(scr::At(0, 3).attr, 0x1E);
  EXPECT_EQ(scr::WhereY(), 2);
}

TEST_F(Writers, CallerWithoutAnsiGetsPlainText) {
  kit::AnsiOn = false;
  kit::DoorWrite("|14Hi @X1Ethere");
  EXPECT_EQ(g_sent, "Hi there");
}

TEST_F(Writers, RemoteWriteInALocalCallWritesNothing) {
  kit::LocalMode = true;
  kit::RemoteWriteLn("hello");
  EXPECT_EQ(g_sent, "");
  EXPECT_EQ(scr::RowText(0), std::string(80, ' '));
  kit::LocalMode = false;
  kit::RemoteWrite("hello");
  EXPECT_EQ(g_sent, "hello");
  EXPECT_EQ(scr::RowText(0), std::string(80, ' '));
}

TEST_F(Writers, QuietModeKeepsTheBellForTheCaller) {
  kit::QuietMode = true;
  kit::DoorWrite("a\ab");
  EXPECT_EQ(g_sent, "a\ab");
  // The bell is taken out of the local copy alone, so "b" moves up next to "a" here while the
  // caller still gets all three characters.
  EXPECT_EQ(scr::RowText(0).substr(0, 3), "ab ");
}

TEST_F(Writers, SendColourForcesPipeCodesForItsOwnText) {
  kit::PipeCodesOn = false;
  kit::SendColour(14, 1);
  // SendColour writes "|14|41"; 41 is background 1, blue, which ANSI numbers 44.
  EXPECT_EQ(g_sent, "\x1b[0;1;33m\x1b[44m");
  EXPECT_FALSE(kit::PipeCodesOn);
  g_sent.clear();
  kit::AnsiOn = false;
  kit::SendColour(14, 1);
  EXPECT_EQ(g_sent, "");
}

TEST_F(Writers, SmallOperations) {
  kit::DoorGotoXY(7, 12);
  kit::DoorClearScreen();
  kit::DoorSaveCursor();
  kit::DoorRestoreCursor();
  // DoorGotoXY takes the column first, but the ANSI sequence has the row first.
  EXPECT_EQ(g_sent, "\x1b[12;7H\x1b[2J\x1b[s\x1b[u");
  EXPECT_EQ(kit::TwoDigits(5), "05");
  EXPECT_EQ(kit::TwoDigits(45), "45");
}

TEST_F(Writers, LostCarrierEndsTheCallWith99) {
  kit::CarrierCheck = true;
  kit::PortDriver.PortModemStatus = [](kit::PortRecord*) -> std::uint8_t { return 0; };
  // EXPECT_EXIT runs the statement in a child process, so Halt ends that one and the test can
  // check its code.
  EXPECT_EXIT(kit::DoorWrite("x"), testing::ExitedWithCode(99), "");
}
