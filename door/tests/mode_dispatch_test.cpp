// The door's numeric field and its date helpers.
#include "mode_dispatch.h"

#include <gtest/gtest.h>

#include "door_fixture.h"

using door_test::DoorCall;

namespace {

// Typing overwrites at the cursor, which starts behind the old text: Backspace on "123" gives
// "12", while Left then 9 gives "129".
class NumberField : public DoorCall {};

// Characters, or -scan for an extended key.
void Feed(const std::vector<int>& keys) {
  // The sign picks the kind of key: -75 feeds scan code 75, and 13 feeds the character Enter.
  for (int k : keys) {
    if (k < 0)
      platform::keyboard::FeedExtended(static_cast<std::uint8_t>(-k));
    else
      platform::keyboard::FeedText(std::string(1, static_cast<char>(k)));
  }
}

TEST_F(NumberField, KeysEditTheField) {
  const int Left = -75, Right = -77, Home = -71, End = -79, Del = -83;
  const struct {
    const char* start;
    std::uint8_t max;
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {"", 9, {'1', '2', '3', 13}, "123"},
      {"", 9, {'1', 'a', '-', '2', 13}, "1-2"},
      {"", 4, {'1', '2', '3', '4', '5', 13}, "1235"},
      {"12-25-96", 8, {13}, "12-25-96"},
      {"12-25-96", 8, {Home, '0', '1', 13}, "01-25-96"},
      {"123", 9, {8, 13}, "12"},
      {"123", 9, {Left, Left, 8, 13}, "23"},
      {"123", 9, {Left, Left, Del, 13}, "13"},
      {"123", 9, {Left, '9', 13}, "129"},
      {"123", 9, {Home, Right, '7', End, '4', 13}, "1734"},
      {"", 9, {8, Del, Left, 13}, ""},
  };
  for (const auto& c : cases) {
    // Keys left over from a failed case would otherwise be typed into the next one.
    platform::keyboard::Clear();
    Feed(c.keys);
    std::string text = c.start;
    quiver::InputNumberField(text, c.max, false, '_');
    EXPECT_EQ(c.result, text) << c.start;
    EXPECT_FALSE(kit::EditorAborted);
  }
}

TEST_F(NumberField, EscKeepsTheOldText) {
  Feed({'9', '9', 27});
  std::string text = "30";
  quiver::InputNumberField(text, 4, false, '_');
  EXPECT_EQ("30", text);
  EXPECT_TRUE(kit::EditorAborted);
  // The text is still "30" here. Without the clearing flag the 5 would be added behind it and give
  // "305".
  Feed({'5', 13});
  quiver::InputNumberField(text, 4, true, '_');  // cleared first
  EXPECT_EQ("5", text);
}

TEST_F(NumberField, DrawnWithItsFill) {
  Feed({13});
  std::string text = "42";
  quiver::InputNumberField(text, 6, false, '_');
  EXPECT_EQ("42    ", door_test::Row(1).substr(0, 6));  // Enter blanks the rest of the field
}

TEST(Dates, ValidAndDaysBack) {
  EXPECT_TRUE(quiver::IsValidDate("02-29-96"));
  EXPECT_FALSE(quiver::IsValidDate("02-29-97"));
  EXPECT_FALSE(quiver::IsValidDate("13-01-96"));
  EXPECT_FALSE(quiver::IsValidDate("1-1-96"));
  EXPECT_FALSE(quiver::IsValidDate("ab-cd-ef"));
  // Both dates lie five days from the clock's, one before and one after, so the result is a
  // distance without a sign.
  platform::SetClock(834840000LL);  // 1996-06-15 12:00
  EXPECT_EQ(5, quiver::DaysBack("06-10-96"));
  EXPECT_EQ(5, quiver::DaysBack("06-20-96"));
  // The result is not held to four digits: from 1970 to this clock it is 20808 days.
  platform::SetClock(1797854400LL);  // 2026-12-21
  EXPECT_GT(quiver::DaysBack("01-01-70"), 9999);
}

}  // namespace
