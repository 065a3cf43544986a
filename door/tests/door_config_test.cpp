/*
 * Checks the configuration record byte for byte, the colour codes built from it, the security
 * level comparison and the choice between the node's file and the common one. The record tests
 * copy between raw bytes and the structure, while the others work through globals that outlive a
 * test, so each sets the ones it depends on. BuildColourCodes reads QuiverConfig, which must
 * therefore be filled before the call.
 */
#include "door_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "call/door_startup.h"
#include "dos_drive.h"
#include "config_bytes.h"

namespace {

using door_test::DefaultBytes;
using door_test::PutString;
using quiver::QuiverConfig;
using quiver::QuiverConfigRecord;

TEST(DoorConfig, DefaultsLieAtTheirOffsets) {
  QuiverConfigRecord c = quiver::DefaultQuiverConfig();
  std::string bytes(reinterpret_cast<const char*>(&c), sizeof c);
  // Comparing strings also compares their lengths, so this fixes the record's size at 129 bytes.
  EXPECT_EQ(DefaultBytes(), bytes);
}

TEST(DoorConfig, FieldsReadFromTheirOffsets) {
  std::string rec = DefaultBytes();
  PutString(rec, 48, 12, "ARROWS");
  rec[47] = 100;
  rec[67] = 0;
  rec[73] = 0;
  rec[126] = 90;
  QuiverConfigRecord c;
  std::memcpy(&c, rec.data(), sizeof c);
  EXPECT_EQ("ARROWS", c.AnimationFile.str());
  // Unary plus turns the field into a plain number for the comparison and for a failure message.
  EXPECT_EQ(100, +c.SysOpLevel);
  EXPECT_EQ(0, +c.UseLine);
  EXPECT_EQ(0, +c.ScanUploadOnly);
  EXPECT_EQ(90, +c.NukeLevel);
  EXPECT_EQ(500000, +c.Reserved76);
}

struct ColourCase {
  const char* background;
  const char* colour;
  const char* onBackground;
  const char* onBlack;
};

TEST(DoorConfig, ColourCodesFromPipeCodes) {
  // With "|41" and "|14" the background digit is 41 - 40 = 1 and the colour 14 is hex E, giving
  // @X1E. The black variant keeps the colour and sets the background digit to 0.
  const ColourCase cases[] = {
      {"|41", "|14", "@X1E", "@X0E"},
      {"|40", "|14", "@X0E", "@X0E"},
      {"|47", "|07", "@X77", "@X07"},
      {"|41", "|01", "@X11", "@X01"},
      {"|41", "|15", "@X1F", "@X0F"},
  };
  for (const auto& c : cases) {
    QuiverConfig = quiver::DefaultQuiverConfig();
    quiver::DoorColourCodes = {};
    quiver::BlackColourCodes = {};
    QuiverConfig.BackGround = c.background;
    QuiverConfig.Foreground[2] = c.colour;
    quiver::BuildColourCodes();
    EXPECT_EQ(c.onBackground, quiver::DoorColourCodes[quiver::kForeground3]) << c.background << c.colour;
    EXPECT_EQ(c.onBlack, quiver::BlackColourCodes[quiver::kForeground3]) << c.background << c.colour;
  }
}

TEST(DoorConfig, ColourOutsideOneToFifteenLeavesItsCodes) {
  for (const char* bad : {"|00", "|16", "|xx", ""}) {
    QuiverConfig = quiver::DefaultQuiverConfig();
    quiver::DoorColourCodes = {};
    quiver::BlackColourCodes = {};
    // This first build, from the defaults "|03" on "|41", puts @X13 in place for the bad value to
    // leave untouched.
    quiver::BuildColourCodes();
    QuiverConfig.FileList[0] = bad;
    quiver::BuildColourCodes();
    EXPECT_EQ("@X13", quiver::DoorColourCodes[quiver::kFileList1]) << bad;  // kept from before
    // Starting from empty codes shows that a bad colour gets no default in its place.
    quiver::DoorColourCodes = {};
    quiver::BuildColourCodes();
    EXPECT_EQ("", quiver::DoorColourCodes[quiver::kFileList1]) << bad;
  }
}

TEST(DoorConfig, LevelIsEqualOrGreater) {
  kit::DropFile.SecurityLevel = 100;
  EXPECT_TRUE(quiver::LevelAllows(100));
  EXPECT_TRUE(quiver::LevelAllows(99));
  EXPECT_FALSE(quiver::LevelAllows(101));
  kit::DropFile.SecurityLevel = 255;
  EXPECT_TRUE(quiver::LevelAllows(255));
}

TEST(DoorConfig, TheNodesOwnFileComesFirst) {
  testing_support::DosDriveC drive;
  std::string global = DefaultBytes();
  std::string node = DefaultBytes();
  PutString(node, 48, 12, "NODEANIM");
  drive.Put("QUIVER.CFG", global);
  drive.Put("QUIVER.CF3", node);
  // The node number supplies the last character of the extension, so node 3 reads QUIVER.CF3.
  kit::NodeNumber = 3;
  quiver::ReadQuiverConfig();
  EXPECT_EQ("NODEANIM", QuiverConfig.AnimationFile.str());
  // Without its own file the node falls back to QUIVER.CFG.
  std::filesystem::remove(drive.Host("QUIVER.CF3"));
  quiver::ReadQuiverConfig();
  EXPECT_EQ("SCAN", QuiverConfig.AnimationFile.str());
  // The node number is global, so it is put back for later tests.
  kit::NodeNumber = 1;
}

}  // namespace
