/*
 * Checks upper and lower casing of code page 437 characters, number-to-text conversion and
 * overlapping block moves. Codes from 128 up follow either the kit's own table or a country
 * routine of the platform's DOS. A casing test picks that routine or sets the DOS variables first
 * and then runs the start-up function, which carries the choice into the upper-case mapping. This
 * state is shared, so the fixture puts the default back after its tests.
 */
#include "common/case_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dos/country.h"

namespace {

using namespace kit;

// Codes above 127 can be negative as a char; U goes through unsigned char, so 130 compares as 130
// and not as -126.
char C(int ch) { return static_cast<char>(ch); }
int U(char ch) { return static_cast<unsigned char>(ch); }

// Each test starts the unit under a DOS of its choosing and leaves the
// default DOS behind.
class CaseMap : public ::testing::Test {
 protected:
  // The variables are cleared before CaseMapInit runs because they steer it: a leftover "none"
  // would take the country map away from later tests.
  void TearDown() override {
    unsetenv("DOS_VERSION");
    unsetenv("DOS_COUNTRY_CASEMAP");
    platform::dos::UseDefaultCountryCaseMap();
    CaseMapInit();
  }
  static void StartWithout() {
    platform::dos::SetCountryCaseMap(nullptr);
    CaseMapInit();
  }
};

struct Pair {
  int ch, mapped;
};

// The kit's table gives 130, 136, 137 and 138 the plain 'E', but 132 its own capital 142; capitals
// such as 144 stay as they are.
TEST_F(CaseMap, UpperCaseWithTheKitsOwnTable) {
  StartWithout();
  const Pair cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'}, {'`', '`'}, {'0', '0'}, {127, 127},
      {129, 154}, {130, 'E'}, {136, 'E'}, {137, 'E'}, {138, 'E'}, {131, 'A'}, {133, 'A'},
      {160, 'A'}, {132, 142}, {134, 143}, {135, 128}, {139, 'I'}, {161, 'I'}, {145, 146},
      {147, 'O'}, {162, 'O'}, {148, 153}, {150, 'U'}, {163, 'U'}, {152, 'Y'}, {164, 165},
      {144, 144}, {165, 165}, {128, 128}, {166, 166}, {255, 255},
  };
  for (const Pair& p : cases) {
    EXPECT_EQ(U(UpCaseChar(C(p.ch))), p.mapped) << p.ch;
    EXPECT_EQ(U(UpCaseIntl(C(p.ch))), p.mapped) << p.ch;
  }
}

TEST_F(CaseMap, DosCaseMapReplacesTheTableAtStartUp) {
  platform::dos::UseDefaultCountryCaseMap();
  CaseMapInit();
  const Pair cases[] = {
      {130, 144},  // é gets its capital É
      {136, 136},  // ê has no capital in code page 437, and DOS leaves it
      {129, 154}, {135, 128}, {164, 165}, {160, 160}, {166, 166}, {255, 255}, {'q', 'Q'},
  };
  for (const Pair& p : cases) EXPECT_EQ(U(UpCaseChar(C(p.ch))), p.mapped) << p.ch;
}

TEST_F(CaseMap, StartingAgainRestoresTheKitsTableFirst) {
  // A routine that maps everything to '#': then a DOS without one.
  platform::dos::SetCountryCaseMap([](unsigned char) -> unsigned char { return '#'; });
  InitCountryCaseMap();
  EXPECT_EQ(UpCaseChar(C(130)), '#');
  EXPECT_EQ(UpCaseChar('a'), 'A');  // below 128 DOS is not asked
  // With no routine to ask, CaseMapInit must still rewrite the codes from 128 up; if it merely
  // skipped the country step, 130 would go on giving '#'.
  StartWithout();
  EXPECT_EQ(UpCaseChar(C(130)), 'E');
}

TEST_F(CaseMap, NoCountryCaseMapBeforeDos3OrWhenDosHasNone) {
  // The version gates the country map: 2.11 keeps the kit's 'E' for 130, while 3.00 brings the
  // capital 144. The variable takes effect at the next CaseMapInit.
  setenv("DOS_VERSION", "2.11", 1);
  CaseMapInit();
  EXPECT_EQ(UpCaseChar(C(130)), 'E');
  setenv("DOS_VERSION", "3.00", 1);
  CaseMapInit();
  EXPECT_EQ(U(UpCaseChar(C(130))), 144);
  setenv("DOS_COUNTRY_CASEMAP", "none", 1);
  EXPECT_EQ(platform::dos::CountryCaseMap(), nullptr);
  CaseMapInit();
  EXPECT_EQ(UpCaseChar(C(130)), 'E');
}

TEST_F(CaseMap, LowerCase) {
  const Pair cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['}, {128, 135}, {142, 132},
      {143, 134}, {144, 130}, {146, 145}, {153, 148}, {154, 129}, {165, 164}, {130, 130},
      {'E', 'e'}, {166, 166}, {255, 255}, {0, 0},
  };
  for (const Pair& p : cases) {
    EXPECT_EQ(U(LoCaseChar(C(p.ch))), p.mapped) << p.ch;
    EXPECT_EQ(U(LoCaseIntl(C(p.ch))), p.mapped) << p.ch;
  }
}

TEST_F(CaseMap, EveryCapitalComesBackUnderTheDosMap) {
  platform::dos::UseDefaultCountryCaseMap();
  CaseMapInit();
  // Only codes that LoCaseChar changes are checked, such as 144 to 130 and back to 144. The kit's
  // own table would fail here, as it turns 130 into 'E'.
  for (int ch = 128; ch <= 165; ++ch) {
    char lower = LoCaseChar(C(ch));
    if (U(lower) != ch) {
      EXPECT_EQ(U(UpCaseChar(lower)), ch) << ch;
    }
  }
}

TEST(CaseMapNumbers, HexWordStr) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {255, "00FF"}, {0, "0000"}, {0xABCD, "ABCD"}, {0xFFFF, "FFFF"}, {0x1000, "1000"}, {0x000A, "000A"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(HexWordStr(value), text);
}

// INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates its
// argument would break on it.
TEST(CaseMapNumbers, LongToText) {
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(1234), "1234");
  EXPECT_EQ(LongToText(-1), "-1");
  EXPECT_EQ(LongToText(INT32_MAX), "2147483647");
  EXPECT_EQ(LongToText(INT32_MIN), "-2147483648");
}

TEST(CaseMapMove, MoveBlockIsSafeForOverlaps) {
  struct Case {
    int from, to, count;
    const char* result;
  } cases[] = {
      {0, 2, 5, "ababcdehij"},  // Dest above Source, overlapping
      {2, 0, 5, "cdefgfghij"},  // Dest below Source, overlapping
      {1, 2, 7, "abbcdefghj"},  // odd addresses
      {2, 1, 7, "acdefghiij"},
      {0, 9, 1, "abcdefghia"},
      {3, 4, 0, "abcdefghij"},  // nothing
  };
  // In the first row "abcde" lands on offset 2; a plain forward copy would read bytes it had
  // already overwritten and give "abababahij".
  for (const Case& c : cases) {
    char buffer[] = "abcdefghij";
    MoveBlock(buffer + c.from, buffer + c.to, static_cast<std::uint16_t>(c.count));
    EXPECT_STREQ(buffer, c.result) << c.from << "->" << c.to << " x" << c.count;
  }
}

TEST(CaseMapMove, TenBytesThreeUpKeepAllTen) {
  std::uint8_t area[16];
  for (int i = 0; i < 16; ++i) area[i] = static_cast<std::uint8_t>(0xA0 + i);
  MoveBlock(area, area + 3, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(area[3 + i], 0xA0 + i) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(area[i], 0xA0 + i) << i;  // the source's head stays
  for (int i = 13; i < 16; ++i) EXPECT_EQ(area[i], 0xA0 + i) << i;  // nothing beyond Dest + Count
}

}  // namespace
