// The files Quiver's installer writes, as bytes: the text rewrites with
// their echo lines, long lines and an earlier run's lines, and the door
// table refilled in a record built at the BBS's own offsets.
#include "door_installer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"

namespace {

using setup::TextLines;

TEST(DoorInstallerFiles, TextLinesKeepEveryLineWhole) {
  const std::string longLine(300, 'x');
  EXPECT_EQ(TextLines("a\r\n" + longLine + "\nlast\x1A"), (std::vector<std::string>{"a", longLine, "last"}));
  EXPECT_EQ(TextLines(""), std::vector<std::string>{});
  EXPECT_EQ(TextLines("\r\n\r\n"), (std::vector<std::string>{"", ""}));
}

TEST(DoorInstallerFiles, BatchAndLogonTexts) {
  EXPECT_EQ(setup::BatchFileText("C:\\", "Quiver A -N%1"), "@echo off\r\nC:\r\ncd\\\r\nQuiver A -N%1\r\n");
  EXPECT_EQ(setup::BatchFileText("d:\\BBS\\QV\\", "Quiver A -N%1"), "@echo off\r\nD:\r\ncd\\BBS\\QV\r\nQuiver A -N%1\r\n");
  EXPECT_EQ(setup::SystemBatText("C:\\QV\\", {"Echo Off", "@echo off ", "REM x"}),
            "@echo off\r\nC:\r\ncd\\QV\r\nQVPERSON C\r\n@echo off \r\nREM x\r\n");
  const std::string once = setup::LogonFileText("C:\\QV\\", {"@ECHO OFF", "BULLETIN"});
  EXPECT_EQ(once, "@echo off\r\nC:\r\ncd\\QV\r\nQVPerson L -N%1\r\nQuiver G -N%1\r\nBULLETIN\r\n");
  // A second run, also with a new program directory, replaces the block.
  EXPECT_EQ(setup::LogonFileText("C:\\QV\\", TextLines(once)), once);
  EXPECT_EQ(setup::LogonFileText("E:\\NEW\\", TextLines(once)),
            "@echo off\r\nE:\r\ncd\\NEW\r\nQVPerson L -N%1\r\nQuiver G -N%1\r\nBULLETIN\r\n");
  // The sysop's own Quiver lines further down stay.
  EXPECT_EQ(setup::LogonFileText("C:\\QV\\", {"BULLETIN", "Quiver G -N%1"}),
            "@echo off\r\nC:\r\ncd\\QV\r\nQVPerson L -N%1\r\nQuiver G -N%1\r\nBULLETIN\r\nQuiver G -N%1\r\n");
}

TEST(DoorInstallerFiles, DoorTableAtTheBbsOffsets) {
  std::string rec = testing_support::NodeConfigBytes();
  // Every entry taken but 10, 20, 30, 40, 50 and the old Quiver entry 60;
  // entry 70 holds "Qvsetup".
  for (int j = 1; j <= 100; ++j) testing_support::PutString(rec, 3744 + 9 * static_cast<std::size_t>(j), "D" + std::to_string(j));
  for (int j : {10, 20, 30, 40, 50}) rec[3744 + 9 * static_cast<std::size_t>(j)] = 0;
  testing_support::PutString(rec, 3744 + 9 * 60, "fr");
  testing_support::PutString(rec, 3744 + 9 * 70, "Qvsetup");
  kit::NodeConfigRecord node;
  std::memcpy(&node, rec.data(), sizeof node);
  ASSERT_TRUE(setup::RefillDoorTable(node.DoorTable, 25, 200));
  std::string out(reinterpret_cast<const char*>(&node), sizeof node);
  const std::pair<int, std::string> placed[] = {{10, "A"}, {20, "F"}, {30, "FR"}, {40, "N"},
                                                {50, "Z"}, {60, "QVSETUP"}, {70, "NUKE"}};
  std::string expected = rec;
  for (const auto& [j, name] : placed) {
    const std::size_t at = 3744 + 9 * static_cast<std::size_t>(j);
    expected[at] = static_cast<char>(name.size());
    expected.replace(at + 1, name.size(), name);
    expected[4652 + static_cast<std::size_t>(j)] = static_cast<char>(name == "NUKE" ? 200 : 25);
    testing_support::PutWord(expected, 4751 + 2 * static_cast<std::size_t>(j), 0);
    expected[4952 + static_cast<std::size_t>(j)] = 1;
  }
  EXPECT_EQ(out, expected);
  // One free entry too few: the table stays as it was.
  testing_support::PutString(rec, 3744 + 9 * 10, "OTHER");
  std::memcpy(&node, rec.data(), sizeof node);
  EXPECT_FALSE(setup::RefillDoorTable(node.DoorTable, 25, 200));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&node), sizeof node), rec);
}

}  // namespace
