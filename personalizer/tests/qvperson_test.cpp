// The personalizer run for real on the sample BBS: USERS.QV brought in step
// with USERS.DAT, the start-up checks, the settings menus on a terminal
// and for a caller on the serial port, and QUIVER.CF<node> as Quiver reads
// it. Expected records are built from the records' byte offsets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bbs_record_bytes.h"
#include "run_program.h"
#include "serial_peer.h"
#include "settings_menus.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ShellQuoted;
using testing_support::WriteFileBytes;

namespace {

// A settings record is 119 bytes and QUIVER.CFG 129. The shared fields sit 45 bytes further into
// the record than into the configuration: record byte 106 is configuration byte 61. Configuration
// bytes from 74 on have no counterpart in a record.
constexpr std::size_t kSettings = 119, kConfig = 129;
// The order is part of the expectation: the record of user i starts at i * 119, so the second name
// owns bytes 119 to 237. The empty fourth name still takes a record, which keeps the later users
// at their offsets.
const std::vector<std::string> kSampleUsers = {"Sam Sysop", "John Doe", "Mike Keller", "", "Lisa Brandt",
                                               "Tom Weaver"};

// A settings record as the personalizer makes it for a new user, from the
// configuration's bytes.
std::string DefaultSettings(const std::string& cfg, const std::string& name) {
  // Starting from zero bytes leaves the unused tail of each text field zero. Texts are stored with
  // a length byte in front, so the twelve-character version text fills bytes 0 to 12 and the
  // first-run flag follows at 13.
  std::string rec(kSettings, '\0');
  testing_support::PutString(rec, 0, "Quiver v1.05");
  rec[13] = 1;
  testing_support::PutString(rec, 14, name);
  // Each colour takes four bytes, a length of 3 and a code such as "|08", so colour k, counted
  // from 0, starts at 45 + 4 * k.
  rec.replace(45, 36, cfg.substr(0, 36));    // nine colours
  rec.replace(81, 11, cfg.substr(36, 11));   // missing-file text
  rec[92] = cfg[47];                         // sysop level
  rec.replace(93, 13, cfg.substr(48, 13));   // animation file
  rec.replace(106, 13, cfg.substr(61, 13));  // speed and twelve options
  return rec;
}

// QUIVER.CF<node>: the configuration with the caller's settings laid over.
std::string NodeConfig(std::string cfg, const std::string& rec) {
  // The ranges leave out two bytes on purpose. Byte 47, the sysop level, and byte 69, the download
  // flag, stay as the configuration has them, so record bytes 92 and 114 do not reach the node's
  // file. The last two copies stop at 68 and resume at 70 for that reason.
  cfg.replace(0, 36, rec.substr(45, 36));
  cfg.replace(36, 11, rec.substr(81, 11));
  cfg.replace(48, 13, rec.substr(93, 13));
  cfg.replace(61, 8, rec.substr(106, 8));
  cfg.replace(70, 4, rec.substr(115, 4));
  return cfg;
}

// Each test gets its own fixture object and a newly built sample BBS, so a test may delete or
// overwrite files there without affecting another.
class Personalizer : public testing::Test {
 protected:
  // StartUpChecksAndModes also calls this directly, once per case, to have the sample written
  // again after an earlier case removed a file from it.
  void SetUp() override {
    testing_support::ProgramRun make;
    make.program = MAKE_SAMPLE_BBS_PATH;
    make.args = {dir_.path().string()};
    ASSERT_EQ(0, testing_support::RunProgram(make).exitCode);
    cfg_ = ReadFileBytes(Quiver() / "QUIVER.CFG");
    ASSERT_EQ(kConfig, cfg_.size());
  }
  fs::path Bbs() const { return dir_.path() / "BBS"; }
  fs::path Quiver() const { return dir_.path() / "QUIVER"; }
  std::string Settings() const { return ReadFileBytes(Bbs() / "USERS.QV"); }
  // Expected USERS.QV when no user has settings of their own: six records in user order, 6 * 119 =
  // 714 bytes.
  std::string AllDefaults() const {
    std::string all;
    for (const auto& name : kSampleUsers) all += DefaultSettings(cfg_, name);
    return all;
  }

  // A run without a terminal; the screen's text comes back in screen_.
  int Headless(const std::vector<std::string>& args, const std::string& keys = "",
               std::map<std::string, std::string> env = {}) {
    testing_support::ProgramRun run;
    run.program = QVPERSON_PATH;
    run.args = args;
    run.workingDir = Quiver();
    // emplace adds a value only where the caller gave none, so a test can pass an empty HALCYON
    // and have it kept. The screen and keyboard settings further down are assigned instead, and
    // replace whatever was passed.
    env.emplace("DOS_DRIVE_C", dir_.path().string());
    env.emplace("HALCYON", "C:\\BBS");
    env.emplace("DOS_CLOCK", "1996-06-15 12:00:00");
    env["DOS_SCREEN"] = "headless";
    env["DOS_KEYBOARD"] = "headless";
    env["DOS_SCREEN_DUMP"] = (dir_.path() / "screen.txt").string();
    // The keyboard decodes DOS_KEYS into keys typed ahead. In headless mode standard input is not
    // read, so once these keys are used up ReadKey returns 0, as for Ctrl-Break, instead of
    // waiting without end.
    if (!keys.empty()) env["DOS_KEYS"] = keys;
    run.env = env;
    testing_support::ProgramResult r = testing_support::RunProgram(run);
    screen_ = fs::exists(dir_.path() / "screen.txt") ? ReadFileBytes(dir_.path() / "screen.txt") : "";
    return r.exitCode;
  }

  testing_support::TempDir dir_;
  // The configuration as the sample has it, read after the sample is built. Expected records
  // derive from it, so a test that needs other values changes a copy.
  std::string cfg_;
  std::string screen_;
};

TEST_F(Personalizer, InstallModeCreatesOneDefaultRecordPerUser) {
  // Without this precondition the test could pass on a file that was already there instead of one
  // the run created.
  ASSERT_FALSE(fs::exists(Bbs() / "USERS.QV"));
  EXPECT_EQ(0, Headless({"I"}));
  EXPECT_EQ(AllDefaults(), Settings());
  EXPECT_NE(std::string::npos, screen_.find("Quiver Personalizer 1.20")) << screen_;
  EXPECT_NE(std::string::npos, screen_.find("Creating USERS.QV...Done.")) << screen_;
}

// USERS.QV out of step with USERS.DAT in each way the BBS leaves it.
TEST_F(Personalizer, SynchronisationKeepsRecordsOfTheSameUserAndReplacesTheRest) {
  // Bytes 13 and 112 differ from a default record, which tells a kept record from one that was
  // made anew: a replaced record would have its first-run flag back at 1.
  auto custom = [&](const std::string& name) {
    std::string rec = DefaultSettings(cfg_, name);
    rec[13] = 0;
    rec[112] = 0;  // Use Line off: a caller's own setting
    return rec;
  };
  std::string customised;
  for (const auto& name : kSampleUsers) customised += custom(name);
  struct Case {
    const char* what;
    std::string before, after;
  };
  // The new spelling has the same length, so just the letters change. The case expects the file
  // back unchanged: names match without regard to case, and the stored spelling is not corrected.
  std::string upper = customised;
  testing_support::PutString(upper, kSettings + 14, "JOHN DOE");
  std::string swapped = customised;
  swapped.replace(0, kSettings, custom("John Doe"));
  swapped.replace(kSettings, kSettings, custom("Sam Sysop"));
  // Swapped records are not moved back to their owners. A record is judged by its position, so
  // both mismatches become defaults in the first 2 * 119 = 238 bytes and the other four records
  // keep their settings.
  std::string swappedAfter = customised;
  swappedAfter.replace(0, 2 * kSettings, DefaultSettings(cfg_, "Sam Sysop") + DefaultSettings(cfg_, "John Doe"));
  // The first case cuts seven records to six, 833 bytes to 714, and the second grows 595 bytes to
  // 714 by one default record. The last holds 6 * 105 = 630 bytes, which is no whole number of
  // 119-byte records, and nothing of it survives.
  const std::vector<Case> cases = {
      {"one record too many", customised + custom("Gone User"), customised},
      {"a new user", customised.substr(0, 5 * kSettings),
       customised.substr(0, 5 * kSettings) + DefaultSettings(cfg_, "Tom Weaver")},
      {"two users swapped", swapped, swappedAfter},
      {"a name in another case", upper, upper},
      {"the older release's records", std::string(6 * 105, 'x'), AllDefaults()},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Bbs() / "USERS.QV", c.before);
    EXPECT_EQ(0, Headless({"C"})) << c.what;
    EXPECT_EQ(c.after, Settings()) << c.what;
    EXPECT_NE(std::string::npos, screen_.find("Comparing USERS.QV...Done.")) << c.what << "\n" << screen_;
  }
}

TEST_F(Personalizer, StartUpChecksAndModes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* removed;  // a file of the sample taken away first, or ""
    const char* shown;
  };
  // An empty HALCYON counts as not set. The lower-case "u" must be accepted as a mode, since that
  // case gets past the command-line message and stops at the missing drop file.
  const std::vector<Case> cases = {
      {{"U", "-N1"}, {{"HALCYON", ""}}, "", "Halcyon environment not set."},
      {{"U", "-N1"}, {}, "BBS/USERS.DAT", "USER.DAT not found."},
      {{"U", "-N1"}, {}, "QUIVER/QVPERSON.INI", "QVPERSON.INI not found."},
      {{}, {}, "", "Incorrect command line, see documentation for more info."},
      {{"X", "-N1"}, {}, "", "Incorrect command line, see documentation for more info."},
      {{"u"}, {}, "BBS/HCNDOOR.DA1", " No Dropfile!"},
      {{"L", "-N1"}, {}, "QUIVER/QUIVER.CFG", "QUIVER.CFG not found."},
  };
  for (const Case& c : cases) {
    SetUp();
    // The test on the first character skips the cases with "": joined to the path, an empty name
    // would stand for the sample directory itself.
    if (*c.removed) fs::remove(dir_.path() / c.removed);
    // A failed start-up check still ends with exit code 0, so the message on the screen is what
    // tells the cases apart.
    EXPECT_EQ(0, Headless(c.args, "", c.env)) << c.shown;
    EXPECT_NE(std::string::npos, screen_.find(c.shown)) << c.shown << "\n" << screen_;
  }
}

// An INI naming Quiver's directory without its final backslash; the logon
// check on node 3 with the first-run question answered No.
TEST_F(Personalizer, LogonCheckAnsweredNoClearsFirstRunAndWritesTheNodeConfig) {
  fs::create_directories(dir_.path() / "CFGDIR");
  std::string cfg = cfg_;
  // The second user's record sets the matching flag, byte 114, to 1 below. With both at 1, a flag
  // copied by mistake would not show.
  cfg[69] = 0;  // downloads off in this configuration
  WriteFileBytes(dir_.path() / "CFGDIR" / "QUIVER.CFG", cfg);
  WriteFileBytes(Quiver() / "QVPERSON.INI", "C:\\CFGDIR\r\nCOLOR1=|15\r\nCOLOR2=|07\r\nCOLOR3=|02\r\n"
                                             "COLOR4=|04\r\nCOLOR5=|03\r\n");
  // Node 3 looks for a drop file with its own number in the extension. Copying node 1's keeps the
  // same caller, the second user.
  fs::copy_file(Bbs() / "HCNDOOR.DA1", Bbs() / "HCNDOOR.DA3");
  // John Doe's record with settings of his own, a sysop level and download
  // flag that must not reach the node's configuration.
  std::string all;
  for (const auto& name : kSampleUsers) all += DefaultSettings(cfg, name);
  std::string john = all.substr(kSettings, kSettings);
  // Record byte 81 maps to configuration byte 36, which holds the length. The four letters
  // therefore start at byte 37 of the node's file, where the check near the end of this test reads
  // them.
  testing_support::PutString(john, 81, "GONE");
  john[92] = 1;
  john[114] = 1;
  john[106] = 55;
  john[118] = 0;
  all.replace(kSettings, kSettings, john);
  WriteFileBytes(Bbs() / "USERS.QV", all);

  EXPECT_EQ(0, Headless({"L", "-N3"}, "n"));
  EXPECT_NE(std::string::npos, screen_.find("Retrieve Settings")) << screen_;
  EXPECT_NE(std::string::npos, screen_.find("run it now? [Y/n]: No")) << screen_;
  // Answering No still counts as having been asked: the first-run flag is cleared in USERS.QV, and
  // the rest of the file must stay as it was.
  john[13] = 0;
  all.replace(kSettings, kSettings, john);
  EXPECT_EQ(all, Settings());
  std::string expected = NodeConfig(cfg, john);
  // NodeConfig already leaves these two bytes alone. Setting them again states the two values this
  // test is about, whatever the helper does.
  expected[47] = cfg[47];
  expected[69] = 0;
  EXPECT_EQ(expected, ReadFileBytes(dir_.path() / "CFGDIR" / "QUIVER.CF3"));
  EXPECT_EQ(std::string("GONE"), ReadFileBytes(dir_.path() / "CFGDIR" / "QUIVER.CF3").substr(37, 4));
  // The sample's QUIVER directory has a configuration of its own, so a file here would mean that
  // the directory named in the INI was not used.
  EXPECT_FALSE(fs::exists(Quiver() / "QUIVER.CF3"));
}

TEST_F(Personalizer, ExitWithoutSavingWritesNothing) {
  // USERS.QV is brought in step first, so that a difference after the next run would come from the
  // menus.
  ASSERT_EQ(0, Headless({"C"}));
  const std::string before = Settings();
  // The program receives the text \E\r. \E is decoded at once as a complete Esc key, which moves
  // the choice to the last item, 18, and Enter then leaves without saving.
  EXPECT_EQ(0, Headless({"U", "-N1"}, "\\E\\r"));
  EXPECT_NE(std::string::npos, screen_.find("Exiting...")) << screen_;
  EXPECT_EQ(before, Settings());
  EXPECT_FALSE(fs::exists(Quiver() / "QUIVER.CF1"));
}

// The settings menus on a terminal: two colours and two options changed,
// then Save & Exit.
TEST_F(Personalizer, SettingsMenuOnATerminalSavesTheCallersChoices) {
  testing_support::TmuxSession tmux(dir_.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
  const fs::path status = dir_.path() / "status";
  // The headless settings are removed from the environment because the keyboard would otherwise
  // ignore the terminal that tmux provides.
  const std::string door = "env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN DOS_DRIVE_C=" +
                           ShellQuoted(dir_.path().string()) + " HALCYON='C:\\BBS' DOS_CLOCK='1996-06-15 12:00:00' " +
                           ShellQuoted(QVPERSON_PATH) + " U -N1 -L";
  // The exit code goes to a file because the door runs inside the pane's shell. The sleep keeps
  // the pane open after the door ends, so its last message can still be read.
  ASSERT_TRUE(tmux.Start("cd " + ShellQuoted(Quiver().string()) + " && " + door + "; echo $? > " +
                         ShellQuoted(status.string()) + "; exec sleep 600"));
  struct Step {
    std::string shown;
    std::vector<std::string> keys;
  };
  // Each text appears as a result of the keys before it, so waiting for it keeps the keys in step
  // with the screen. Esc jumps to a menu's last item: 12 leaves the colour menu, while in the
  // settings menu one Up from 18 reaches 17, Save & Exit.
  const std::vector<Step> steps = {
      {"Your choice", {"Down"}},
      {">[02]<", {"Enter"}},
      {"[PREViEW]", {"Right"}},             // BackGround 41 -> 42
      {"Dark Green", {"Down"}},
      {">[02]< Foreground #1", {"Right"}},  // Foreground #1 7 -> 8
      {"Dark Gray", {"Escape"}},
      {">[12]<", {"Enter"}},
      {"Missing String", {"Down"}},
      {">[03]<", {"Down"}},
      {">[04]<", {"Right"}},                // speed 30 -> 31
      {"31", {"Down"}},
      {">[05]<", {"Right"}},                // Use Line off
      {"yes/NO", {"Escape"}},
      {">[18]<", {"Up"}},
      {">[17]<", {"Enter"}},
  };
  std::string preview;
  for (const Step& step : steps) {
    // A missed text ends the test here, since the remaining keys would land on the wrong items.
    ASSERT_TRUE(tmux.WaitFor(step.shown)) << "waiting for " << step.shown << "\n" << tmux.Pane();
    // The preview is captured while the colour menu is up, because the settings menu replaces it
    // later.
    if (step.shown == "[PREViEW]") preview = tmux.Pane();
    tmux.SendKeys(step.keys);
  }
  ASSERT_TRUE(testing_support::WaitForFile(status));
  EXPECT_EQ("0\n", ReadFileBytes(status));
  EXPECT_TRUE(tmux.WaitFor("Saved...Returning to BBS.")) << tmux.Pane();
  EXPECT_NE(std::string::npos, preview.find("QUIVER.ZIP  P   76412 28-12-75 \"The Final Tagger for Halcyon!\""))
      << preview;
  EXPECT_NE(std::string::npos, preview.find("File Number(s)")) << preview;

  std::string john = DefaultSettings(cfg_, "John Doe");
  john[13] = 0;
  // Foreground #1 is the first colour, at 45. The background is the fifth, at 45 + 4 * 4 = 61, and
  // 42 is the code shown as Dark Green.
  john.replace(45, 4, std::string("\x03|08", 4));
  john.replace(61, 4, std::string("\x03|42", 4));
  john[106] = 31;
  john[112] = 0;
  const std::string all = Settings();
  // The size is checked before substr, which throws when its start lies beyond the end of a
  // shorter file.
  ASSERT_EQ(6 * kSettings, all.size());
  EXPECT_EQ(john, all.substr(kSettings, kSettings));
  // The neighbouring record must come through untouched, which shows that the save wrote at the
  // caller's own position.
  EXPECT_EQ(DefaultSettings(cfg_, "Sam Sysop"), all.substr(0, kSettings));
  EXPECT_EQ(NodeConfig(cfg_, john), ReadFileBytes(Quiver() / "QUIVER.CF1"));
}

// The logon check for a caller on the serial port: the first-run question
// answered Yes, the animation picker with its playback, Save & Exit.
TEST_F(Personalizer, RemoteCallerPicksAnAnimationAtLogon) {
  std::string drop = ReadFileBytes(Bbs() / "HCNDOOR.DA1");
  drop[1383] = 0;  // a remote call
  drop[1384] = 0;  // the UART driver
  drop[1306] = 1;  // COM1
  WriteFileBytes(Bbs() / "HCNDOOR.DA1", drop);
  // Only DOTS is offered; the configuration's SCAN is missing, so showing
  // it plays nothing.
  fs::remove(Quiver() / "SCAN.QVS");
  // The pseudo-terminal has to exist before the door starts, because its path is passed to the
  // door as COM1. The drop file is changed earlier for the same reason: the door reads it at
  // start-up.
  serial_peer::Pty caller;
  serial_peer::Child door(QVPERSON_PATH, {"L", "-N1"},
                          {{"DOS_DRIVE_C", dir_.path().string()},
                           {"HALCYON", "C:\\BBS"},
                           {"DOS_CLOCK", "1996-06-15 12:00:00"},
                           {"DOS_SCREEN", "headless"},
                           {"DOS_KEYBOARD", "headless"},
                           {"DOS_COM1", "pty:" + caller.SlavePath()}},
                          Quiver().string());
  // Returns what was read up to the text, so a caller can look for more in the same output. Output
  // already read here is not offered to the next call.
  auto expect = [&](const std::string& text) {
    std::string seen = caller.ReadUntil(text);
    EXPECT_NE(std::string::npos, seen.find(text)) << seen;
    return seen;
  };
  expect("run it now? [Y/n]: ");
  ASSERT_TRUE(caller.Write("Y"));
  expect("Your choice");
  // "3" would make "13" of the choice "1": the cursor keys move instead.
  for (const char* key : {"\x1b[B", "\x1b[B", "\r"}) {
    ASSERT_TRUE(caller.Write(key));
    // The cursor moves have no distinctive text to wait for, so a pause lets the door act on one
    // key before the next arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::string picker = expect("Current Animation File ");
  EXPECT_NE(std::string::npos, picker.find("DOTS")) << picker;
  EXPECT_NE(std::string::npos, picker.find("N/A ")) << picker;
  // Item 6 shows the current animation. It is tried first with the missing file and again after
  // item 1 has chosen DOTS, so playback must follow the new choice.
  ASSERT_TRUE(caller.Write("6\r"));  // SCAN.QVS is not there: nothing plays
  ASSERT_TRUE(caller.Write("1\r"));
  expect("(\x1b");
  ASSERT_TRUE(caller.Write("6\r"));
  expect("Press a key to stop the animation.");
  expect("..o...");
  ASSERT_TRUE(caller.Write(" "));
  ASSERT_TRUE(caller.Write("7\r"));
  expect("Missing String");
  ASSERT_TRUE(caller.Write("\x1b"));
  // The pause separates this lone ESC from the cursor sequence that follows, which also begins
  // with ESC. Esc goes to item 18 and Up then to 17, Save & Exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(caller.Write("\x1b[A"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(caller.Write("\r"));
  expect("Saved...Returning to BBS.");
  EXPECT_EQ(0, door.Wait()) << door.Output();
  std::string john = DefaultSettings(cfg_, "John Doe");
  john[13] = 0;
  testing_support::PutString(john, 93, "DOTS");
  EXPECT_EQ(john, Settings().substr(kSettings, kSettings));
  EXPECT_EQ(NodeConfig(cfg_, john), ReadFileBytes(Quiver() / "QUIVER.CF1"));
}

TEST(MenuChoice, TypedDigitsSelectItems) {
  struct Case {
    std::string choice;
    char digit;
    int items;
    std::string after;
  };
  // The digit is appended when the result is still an item: "1" and '2' give "12" of 18. Otherwise
  // it starts a new choice, as "1" and '9' give "9" because 19 is too high. A '0' that cannot be
  // appended names no item, so the old choice stays.
  const std::vector<Case> cases = {
      {"1", '2', 18, "12"}, {"12", '2', 18, "2"}, {"1", '8', 18, "18"}, {"18", '9', 18, "9"},
      {"1", '9', 18, "9"},  {"9", '0', 18, "9"},  {"1", '0', 18, "10"}, {"1", '3', 12, "3"},
      {"1", '2', 12, "12"}, {"2", '0', 12, "2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.after, personalizer::TypeMenuDigit(c.choice, c.digit, c.items)) << c.choice << " " << c.digit;
}

// Names are padded to twelve characters, so a shorter name written over a longer one covers it
// completely.
TEST(MenuChoice, ColourNames) {
  EXPECT_EQ("Black       ", personalizer::ColourName(0));
  EXPECT_EQ("Dark Blue   ", personalizer::ColourName(1));
  EXPECT_EQ("Bright White", personalizer::ColourName(15));
  // Numbers from 40 are backgrounds and share the names of the first eight colours: 41 is colour 1
  // and 47 is colour 7.
  EXPECT_EQ("Dark Blue   ", personalizer::ColourName(41));
  EXPECT_EQ("Light Gray  ", personalizer::ColourName(47));
  // 16 and 48 are the first numbers past the foreground and background ranges, where an off-by-one
  // limit would show.
  EXPECT_EQ("", personalizer::ColourName(16));
  EXPECT_EQ("", personalizer::ColourName(48));
}

}  // namespace
