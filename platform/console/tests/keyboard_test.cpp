// The keyboard BIOS: the type-ahead buffer, the keys a terminal's bytes
// decode to, and the keys typed ahead through DOS_KEYS.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/text_screen.h"

namespace kb = platform::keyboard;

namespace {

// The test binary may run from a shell: its terminal stays its own (but
// not in the children that the terminal tests start on a pseudo-terminal).
const bool kHeadless = [] {
  if (std::getenv("TERMINAL_CHILD")) return true;
  setenv("DOS_KEYBOARD", "headless", 1);
  unsetenv("DOS_KEYS");
  return true;
}();

struct Read {
  std::uint8_t ch, scan, flags;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Read& r) {
  return o << "{" << int(r.ch) << "," << int(r.scan) << ",flags " << int(r.flags) << "}";
}

// Every key waiting, as the BIOS gives them: character, scan code and the
// shift flags.
std::vector<Read> Drain() {
  std::vector<Read> keys;
  while (kb::KeyPressed()) {
    kb::Key k = kb::ReadBiosKey();
    keys.push_back({k.ch, k.scan, kb::ShiftFlags()});
  }
  return keys;
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    kb::Clear();
  }
  void TearDown() override { kb::Clear(); }
};

constexpr std::uint8_t S = kb::kLeftShift, C = kb::kCtrl, A = kb::kAlt;

TEST_F(Keyboard, BufferHoldsFifteenKeysAndLosesTheSixteenthWithABeep) {
  const int beeps = platform::screen::BeepCount();
  const int dropped = kb::DroppedKeys();
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb::Keystroke({static_cast<std::uint8_t>('a' + i), 0}));
  EXPECT_FALSE(kb::Keystroke({'z', 0x2C}));
  EXPECT_EQ(kb::DroppedKeys(), dropped + 1);
  EXPECT_EQ(platform::screen::BeepCount(), beeps + 1);
  std::string got;
  while (kb::KeyPressed()) got.push_back(kb::ReadKey());
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST_F(Keyboard, KeysTypedAheadWaitForRoomAndNoneIsLost) {
  const int dropped = kb::DroppedKeys();
  const std::string script = "a script much longer than fifteen keys\r";
  kb::FeedText(script);
  std::string got;
  while (kb::KeyPressed()) got.push_back(kb::ReadKey());
  EXPECT_EQ(got, script);
  EXPECT_EQ(kb::DroppedKeys(), dropped);
}

TEST_F(Keyboard, ExtendedKeyIsZeroThenScanCodeAndPeekSeesTheCharacter) {
  kb::FeedExtended(0x3B);
  kb::FeedText("x");
  EXPECT_EQ(kb::PeekChar(), 0);
  EXPECT_EQ(kb::ReadKey(), 0);
  EXPECT_EQ(kb::PeekChar(), 0x3B);  // the scan code still owed
  EXPECT_EQ(kb::ReadKey(), 0x3B);
  EXPECT_EQ(kb::PeekChar(), 'x');
  EXPECT_EQ(kb::ReadKey(), 'x');
  EXPECT_EQ(kb::PeekChar(), 0);
  EXPECT_FALSE(kb::KeyPressed());
}

TEST_F(Keyboard, FedCharactersCarryTheirScanCodesAndShift) {
  kb::FeedText("aA1!\r\b\t");
  EXPECT_EQ(Drain(), (std::vector<Read>{{'a', 0x1E, 0},
                                        {'A', 0x1E, S},
                                        {'1', 0x02, 0},
                                        {'!', 0x02, S},
                                        {13, 0x1C, 0},
                                        {8, 0x0E, 0},
                                        {9, 0x0F, 0}}));
}

struct Decoded {
  const char* bytes;
  std::vector<Read> keys;
};

// What terminals send (xterm, VT220, the Linux console, tmux) and the keys
// of the PC keyboard it stands for.
const Decoded kDecoded[] = {
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 0x48, 0}, {0, 0x50, 0}, {0, 0x4D, 0}, {0, 0x4B, 0}}},
    {"\x1bOA\x1bOD", {{0, 0x48, 0}, {0, 0x4B, 0}}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {{0, 0x47, 0}, {0, 0x4F, 0}, {0, 0x47, 0}, {0, 0x4F, 0}}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {{0, 0x47, 0}, {0, 0x4F, 0}, {0, 0x47, 0}, {0, 0x4F, 0}}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0, 0x52, 0}, {0, 0x53, 0}, {0, 0x49, 0}, {0, 0x51, 0}}},
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 0x3B, 0}, {0, 0x3C, 0}, {0, 0x3D, 0}, {0, 0x3E, 0}}},
    {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {{0, 0x3B, 0}, {0, 0x3F, 0}, {0, 0x40, 0}, {0, 0x44, 0}}},
    {"\x1b[[A\x1b[[E", {{0, 0x3B, 0}, {0, 0x3F, 0}}},
    {"\x1b[23~\x1b[24~", {{0, 0x85, 0}, {0, 0x86, 0}}},
    // The sysop's Shift keys: the plain key's scan code with Shift held.
    {"\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D", {{0, 0x48, S}, {0, 0x50, S}, {0, 0x4D, S}, {0, 0x4B, S}}},
    {"\x1b[2;2~\x1b[3;2~\x1b[1;2H\x1b[1;2F", {{0, 0x52, S}, {0, 0x53, S}, {0, 0x47, S}, {0, 0x4F, S}}},
    {"\x1b[5;2~\x1b[6;2~", {{0, 0x49, S}, {0, 0x51, S}}},
    // Ctrl and Alt with the keys that have codes of their own.
    {"\x1b[1;5D\x1b[1;5C\x1b[5;5~\x1b[1;3A", {{0, 0x73, C}, {0, 0x74, C}, {0, 0x84, C}, {0, 0x98, A}}},
    {"\x1b[1;2P\x1b[15;5~\x1b[1;3S\x1bO2P", {{0, 0x54, S}, {0, 0x62, C}, {0, 0x6B, A}, {0, 0x54, S}}},
    {"\x1b[Z", {{0, 0x0F, S}}},
    // Alt-letters and Alt-digits as ESC and the character.
    {"\x1b" "c\x1bj\x1bq\x1bZ", {{0, 0x2E, A}, {0, 0x24, A}, {0, 0x10, A}, {0, 0x2C, A | S}}},
    {"\x1b" "1\x1b" "0\x1b-\x1b\x7f", {{0, 0x78, A}, {0, 0x81, A}, {0, 0x82, A}, {0, 0x0E, A}}},
    // Control characters: Ctrl-letters with the letter's scan code.
    {"\x01\x03\x1a\x7f\x08\r\t", {{1, 0x1E, C}, {3, 0x2E, C}, {26, 0x2C, C}, {8, 0x0E, 0}, {8, 0x0E, 0}, {13, 0x1C, 0}, {9, 0x0F, 0}}},
    // UTF-8 as the PC character set; what it lacks is dropped.
    {"\xc3\xa9\xe2\x94\x80\xe2\x82\xac" "x", {{0x82, 0, 0}, {0xC4, 0, 0}, {'x', 0x2D, 0}}},
    // Reports and pastes give no keys of their own; noise is dropped.
    {"\x1b[?1;2c\x1b[200~ok\x1b[201~\x1b[I\x1b[<0;1;1M", {{'o', 0x18, 0}, {'k', 0x25, 0}}},
    {"\x1b[99~\x1b[1;2;3;4q" "z", {{'z', 0x2C, 0}}},
};

TEST_F(Keyboard, TerminalBytesDecodeIntoThePcKeys) {
  for (const Decoded& d : kDecoded) {
    kb::FeedTerminal(d.bytes);
    EXPECT_EQ(Drain(), d.keys) << testing::PrintToString(std::string(d.bytes));
  }
  kb::FeedTerminal(std::string_view("\0", 1));
  EXPECT_EQ(Drain(), (std::vector<Read>{{0, 0x03, C}}));  // Ctrl-@: NUL as an extended key
}

TEST_F(Keyboard, SequenceSplitAcrossReadsStillDecodes) {
  kb::FeedTerminal("\x1b[");
  EXPECT_FALSE(kb::KeyPressed());
  kb::FeedTerminal("1;");
  kb::FeedTerminal("2A\xc3");
  EXPECT_EQ(Drain(), (std::vector<Read>{{0, 0x48, S}}));
  kb::FeedTerminal("\xa9");
  EXPECT_EQ(Drain(), (std::vector<Read>{{0x82, 0, 0}}));
}

TEST_F(Keyboard, LoneEscArrivesAsEscOnceNothingFollows) {
  kb::FeedTerminal("\x1b");
  EXPECT_FALSE(kb::KeyPressed());  // it may still begin a sequence
  EXPECT_GE(kb::MillisecondsUntilDue(), 0);
  while (!kb::KeyPressed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Drain(), (std::vector<Read>{{27, 0x01, 0}}));
  EXPECT_EQ(kb::MillisecondsUntilDue(), -1);

  // ESC [ with nothing after it is Alt-[; two ESCs are the Esc key, then
  // whatever the second begins.
  kb::FeedTerminal("\x1b[");
  while (!kb::KeyPressed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Drain(), (std::vector<Read>{{0, 0x1A, A}}));
  kb::FeedTerminal("\x1b\x1b[A");
  EXPECT_EQ(Drain(), (std::vector<Read>{{27, 0x01, 0}, {0, 0x48, 0}}));
}

TEST_F(Keyboard, ShiftFlagsAreThoseOfTheKeyReadLast) {
  kb::FeedTerminal("\x1b[5;2~x");
  EXPECT_EQ(kb::ReadKey(), 0);
  EXPECT_EQ(kb::ReadKey(), 0x49);
  EXPECT_EQ(kb::ShiftFlags(), S);
  EXPECT_EQ(kb::ReadKey(), 'x');
  EXPECT_EQ(kb::ShiftFlags(), 0);
}

TEST_F(Keyboard, ClearEmptiesBufferAndTypeAhead) {
  kb::FeedText(std::string(40, 'k'));
  kb::FeedTerminal("\x1b");
  kb::Clear();
  EXPECT_FALSE(kb::KeyPressed());
  EXPECT_FALSE(kb::KeysWaiting());
  EXPECT_EQ(kb::MillisecondsUntilDue(), -1);
}

}  // namespace
