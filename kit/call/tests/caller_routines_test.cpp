// Users, conferences, minutes left and the extended keys.
#include "call/caller_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "call/door_startup.h"
#include "dos_drive.h"
#include "console/keyboard.h"
#include "runtime/runtime.h"

namespace {

// A user record of 1781 bytes: the name's length byte and characters first.
std::string UserBytes(const std::string& name, char fill = '\0') {
  // Replacing as many characters as the name has keeps the size at 1781, so records joined with +
  // start at exact multiples of it, as in the user file.
  std::string rec(1781, fill);
  rec[0] = static_cast<char>(name.size());
  rec.replace(1, name.size(), name);
  return rec;
}

// A conference record of 718 bytes: name at 0, conference directory at 17,
// the message base flag at 691.
std::string ConferenceBytes(const std::string& name, const std::string& dir, bool messageBase) {
  // Both strings are a length byte followed by text, and the total must stay at 718 so that joined
  // records line up.
  std::string rec(718, '\0');
  rec[0] = static_cast<char>(name.size());
  rec.replace(1, name.size(), name);
  rec[17] = static_cast<char>(dir.size());
  rec.replace(18, dir.size(), dir);
  rec[691] = messageBase ? 1 : 0;
  return rec;
}

// Each test gets a new fixture and so its own drive_. The kit's globals, such as FoundUser and
// MessageBasePath, live on from one test to the next.
class CallerRoutines : public testing::Test {
 protected:
  void SetUp() override { kit::BbsDirectory = "C:\\"; }
  testing_support::DosDriveC drive_;
};

TEST_F(CallerRoutines, FindUserIgnoresTheCaseOfLetters) {
  drive_.Put("USERS.DAT", UserBytes("Sam Sysop") + UserBytes("John Doe") + UserBytes("Ann Other"));
  kit::FindUser("john doe");
  EXPECT_EQ("John Doe", kit::FoundUser.UserName.str());
  kit::FindUser("Nobody Here");
  // After a hit, a search that finds nobody empties the name. A zero length is how a caller
  // recognises the miss.
  EXPECT_EQ(0, kit::FoundUser.UserName.length);
  EXPECT_EQ(3, kit::CountUsers());
}

TEST_F(CallerRoutines, AUserFileCutShortIsReadToItsLastWholeRecord) {
  // The 700 bytes kept still hold the whole name "John Doe", so the record is passed over only
  // because it is incomplete.
  drive_.Put("USERS.DAT", UserBytes("Sam Sysop") + UserBytes("John Doe").substr(0, 700));
  kit::FindUser("John Doe");
  EXPECT_EQ(0, kit::FoundUser.UserName.length);
  // The short read must leave no pending I/O error for a later check to pick up.
  EXPECT_EQ(0, platform::IoResult());
  kit::FindUser("sam sysop");
  EXPECT_EQ("Sam Sysop", kit::FoundUser.UserName.str());
}

TEST_F(CallerRoutines, CountUsersRoundsToTheNearestRecord) {
  EXPECT_EQ(0, kit::CountUsers());
  drive_.Put("USERS.DAT", UserBytes("A") + UserBytes("B"));
  EXPECT_EQ(2, kit::CountUsers());
  // One and a half records is the turning point: 1781 + 900 bytes are 1.505 records and count as
  // 2, while 1781 + 880 are 1.494 and count as 1. The count can thus be one higher than the number
  // of whole records.
  drive_.Put("USERS.DAT", UserBytes("A") + UserBytes("B").substr(0, 900));
  EXPECT_EQ(2, kit::CountUsers());
  drive_.Put("USERS.DAT", UserBytes("A") + UserBytes("B").substr(0, 880));
  EXPECT_EQ(1, kit::CountUsers());
}

TEST_F(CallerRoutines, FindUserWithoutAUserFile) {
  kit::FindUser("john doe");  // the message goes to standard output; nothing changes
  // Without a file the record stays as it was, unlike a search that fails, which empties it. A
  // name left in FoundUser is then no proof of a hit.
  kit::FoundUser.UserName = "Kept";
  kit::FindUser("john doe");
  EXPECT_EQ("Kept", kit::FoundUser.UserName.str());
}

TEST_F(CallerRoutines, SelectConferenceAndItsMessageBase) {
  // The three records differ in what a message base needs: the first has flag and directory, the
  // second lacks the flag, the third lacks the directory. Only the first gives a path.
  drive_.Put("CONFER.CFG", ConferenceBytes("Main", "C:\\BBS\\MAIN\\", true) +
                               ConferenceBytes("Files", "C:\\BBS\\FILES\\", false) +
                               ConferenceBytes("Empty", "", true));
  // Number 0 selects the first conference.
  kit::SelectConference(0);
  EXPECT_EQ("Main", kit::KitConference.ConferenceName.str());
  EXPECT_EQ("C:\\BBS\\MAIN\\MSGBASE\\", kit::MessageBasePath);
  kit::SelectConference(2);
  EXPECT_EQ("Files", kit::KitConference.ConferenceName.str());
  EXPECT_EQ("NODIR", kit::MessageBasePath);
  kit::SelectConference(3);
  EXPECT_EQ("NODIR", kit::MessageBasePath);
  kit::SelectConference(1);
  // 201 is above the highest conference number, and Main and its path are still in place
  // afterwards.
  kit::SelectConference(201);
  EXPECT_EQ("Main", kit::KitConference.ConferenceName.str());
  EXPECT_EQ("C:\\BBS\\MAIN\\MSGBASE\\", kit::MessageBasePath);
}

TEST_F(CallerRoutines, AConferenceBeyondTheFileIsNone) {
  drive_.Put("CONFER.CFG", ConferenceBytes("Main", "C:\\BBS\\MAIN\\", true));
  // 150 is a valid number, but the file holds one record. The conference is emptied, so data of an
  // earlier selection cannot be taken for it.
  kit::SelectConference(150);
  EXPECT_EQ("", kit::KitConference.ConferenceName.str());
  EXPECT_EQ("NODIR", kit::MessageBasePath);
  EXPECT_EQ(0, platform::IoResult());
}

TEST_F(CallerRoutines, SelectConferenceWithoutTheFile) {
  kit::SelectConference(1);
  EXPECT_EQ("NODIR", kit::MessageBasePath);
}

long long LocalClock(int hour, int minute) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 21;
  t.tm_hour = hour;
  t.tm_min = minute;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
  // tm_year counts from 1900 and tm_mon from 0.
  return static_cast<long long>(timegm(&t));
}

TEST(MinutesLeft, PastMidnight) {
  const struct {
    // From 23:50 to 00:10 the difference is 10 - 1430 = -1420, and a day of 1440 minutes added
    // gives 20 used, so 10 of 30 are left. An overrun on the same day stays negative: 30 minutes
    // used of 10 give -20.
    int startHour, startMinute, startMinutes, hour, minute, left;
  } cases[] = {
      {23, 50, 30, 0, 10, 10},
      {22, 50, 90, 0, 10, 10},
      {14, 0, 60, 14, 45, 15},
      {14, 0, 10, 14, 30, -20},
  };
  for (const auto& c : cases) {
    kit::StartHour = static_cast<std::uint16_t>(c.startHour);
    kit::StartMinute = static_cast<std::uint16_t>(c.startMinute);
    kit::StartMinutes = static_cast<std::int16_t>(c.startMinutes);
    platform::SetClock(LocalClock(c.hour, c.minute));
    EXPECT_EQ(c.left, kit::MinutesLeft()) << c.startHour << ":" << c.startMinute;
  }
}

// Most translated keys get 128 added, as 59 becomes 187. For 133 and 134 that would not fit a
// byte, so they become 139 and 140. Codes outside the translated set come back unchanged.
TEST(ExtendedKeys, ScanCodesBecomeSingleCodes) {
  const struct {
    std::uint8_t scan, code;
  } cases[] = {{59, 187}, {68, 196}, {72, 200}, {75, 203}, {77, 205}, {80, 208}, {71, 199}, {79, 207},
               {73, 201}, {81, 209}, {82, 210}, {83, 211}, {16, 144}, {36, 164}, {133, 139}, {134, 140},
               {69, 69},  {14, 14},  {26, 26},  {141, 141}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(c.code, kit::TranslateScanCode(c.scan)) << int(c.scan);
  // Keys left in the queue would be read before the two fed here.
  platform::keyboard::Clear();
  platform::keyboard::FeedExtended(59);
  platform::keyboard::FeedText("a");
  // The cast gives 187 the same sign as the returned character on platforms where char is signed.
  EXPECT_EQ(static_cast<char>(187), kit::ReadKeyTranslated());
  EXPECT_EQ('a', kit::ReadKeyTranslated());
}

}  // namespace
