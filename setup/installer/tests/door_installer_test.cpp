// Quiver's installer run as a program on the sample BBS in a drive C: of the
// test's own. The distribution archive INSTALL.QV0 is made by jlha from
// Quiver's files; its programs are small launchers of the real programs
// built here (the door, the upgraders, the personalizer when it is built)
// that note their start in C:\STARTS.TXT, and a stand-in for the sysop's
// set-up program. The command processor is a script that starts the named
// program of the current directory, so what the installer unpacked really
// starts. Afterwards the tree, the bytes of every file it wrote and the
// node configurations' door tables are checked against bytes built from
// the BBS's own offsets.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bbs_record_bytes.h"
#include "door_installer.h"
#include "quiver_archive.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::PutString;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

constexpr std::size_t kNodeSize = testing_support::kNodeConfigSize;

// The door table's fields of entry j (1 to 100), at the BBS's offsets.
std::size_t NameAt(int j) { return 3744 + 9 * static_cast<std::size_t>(j); }
std::size_t LevelAt(int j) { return 4652 + static_cast<std::size_t>(j); }
std::size_t WordAt(int j) { return 4751 + 2 * static_cast<std::size_t>(j); }
std::size_t FlagAt(int j) { return 4952 + static_cast<std::size_t>(j); }

void PutEntry(std::string& rec, int j, const std::string& name, int level, unsigned word, int flag) {
  PutString(rec, NameAt(j), name);
  rec[LevelAt(j)] = static_cast<char>(level);
  testing_support::PutWord(rec, WordAt(j), word);
  rec[FlagAt(j)] = static_cast<char>(flag);
}

std::string EntryName(const std::string& rec, int j) {
  return rec.substr(NameAt(j) + 1, static_cast<unsigned char>(rec[NameAt(j)]));
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void Executable(const fs::path& path, const std::string& script) {
  fs::create_directories(path.parent_path());
  WriteFileBytes(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path());
  return files;
}

// An old USERS.QV: 105-byte records for the users of the sample, in order.
std::string OldUserSettings() {
  const char* const names[] = {"Sam Sysop", "John Doe", "Mike Keller", "", "Lisa Brandt", "Tom Weaver"};
  std::string all;
  for (const char* name : names) {
    std::string rec(105, '\0');
    rec[0] = 1;
    PutString(rec, 1, name);
    for (int i = 0; i < 9; ++i) PutString(rec, 32 + 4 * static_cast<std::size_t>(i), "|07");
    PutString(rec, 68, "MISSING");
    PutString(rec, 80, "SCAN.ANS");
    rec[93] = 30;
    all += rec;
  }
  return all;
}

class DoorInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef HAVE_QUIVER_PROGRAMS
    GTEST_SKIP() << "the sample BBS, the door or the upgraders are not built";
#else
    Run(MAKE_SAMPLE_BBS_PATH, {c().string()}, c());
    MakeArchive();
    Executable(c() / "COMMAND.COM",
               "#!/bin/sh\n"
               "[ \"$1\" = -c ] || exit 0\n"
               "set -- $2\n"
               "want=$(printf %s \"$1\" | tr a-z A-Z); shift\n"
               "for f in *; do [ \"$(printf %s \"$f\" | tr a-z A-Z)\" = \"$want\" ] && exec \"./$f\" \"$@\"; done\n"
               "exit 1\n");
#endif
  }

  const fs::path& c() const { return dir_.path(); }
  std::string Get(const std::string& name) const { return ReadFileBytes(c() / name); }
  bool Has(const std::string& name) const { return fs::exists(c() / name); }
  void Put(const std::string& name, const std::string& bytes) const {
    fs::create_directories((c() / name).parent_path());
    WriteFileBytes(c() / name, bytes);
  }

  static testing_support::ProgramResult Run(const std::string& program, std::vector<std::string> args,
                                           const fs::path& dir, std::map<std::string, std::string> env = {}) {
    testing_support::ProgramRun run;
    run.program = program;
    run.args = std::move(args);
    run.workingDir = dir;
    run.env = std::move(env);
    run.mergeStderr = true;
    run.timeoutSeconds = 120;
    const auto r = testing_support::RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << program << "\n" << r.output;
    return r;
  }

  // Quiver's distribution in C:\DISK.
  void MakeArchive() {
#ifdef HAVE_QUIVER_PROGRAMS
    files_ = installer_tests::MakeQuiverArchive(c() / "SRC", c() / "DISK/INSTALL.QV0", c() / "STARTS.TXT");
    ASSERT_FALSE(files_.empty()) << "jlha failed";
#endif
  }

  std::map<std::string, std::string> Environment(const std::string& keys, const std::string& halcyon = "C:\\BBS") const {
    return {{"DOS_DRIVE_C", c().string()},
            {"HALCYON", halcyon.empty() ? std::string("\x01unset") : halcyon},
            {"COMSPEC", "C:\\COMMAND.COM"},
            {"DOS_KEYS", keys},
            {"DOS_SCREEN", "headless"},
            {"DOS_SCREEN_DUMP", (c() / "screen.txt").string()}};
  }

  testing_support::ProgramResult Install(const std::string& keys, const std::string& halcyon = "C:\\BBS") {
    fs::remove(c() / "screen.txt");
    return Run(QV_INST_PATH, {}, c() / "DISK", Environment(keys, halcyon));
  }
  std::string Screen() const { return Has("screen.txt") ? Get("screen.txt") : ""; }

  // Node 1 with other doors around Quiver's old entries: BRE at 1, an old
  // "nuke" at 2, TW2002 at 3, an old "a" at 5; node 2 as the sample has it.
  std::string OldNodeOne() {
    std::string rec = Get("BBS/BAYLINE.CF1");
    PutEntry(rec, 1, "BRE", 10, 0x1234, 3);
    PutEntry(rec, 2, "nuke", 99, 7, 1);
    PutEntry(rec, 3, "TW2002", 15, 0x4321, 2);
    PutEntry(rec, 5, "a", 5, 9, 1);
    return rec;
  }

  // What a node configuration holds after the installation: Quiver's seven
  // entries in the lowest free entries, the rest as it was.
  static std::string Installed(std::string rec, std::vector<int> slots, int door, int nuke) {
    const char* const names[] = {"A", "F", "FR", "N", "Z", "QVSETUP", "NUKE"};
    for (int j = 1; j <= 100; ++j) {
      std::string n = EntryName(rec, j);
      for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (const char* q : names)
        if (n == q) {
          rec[NameAt(j)] = 0;
          rec[LevelAt(j)] = 0;
          testing_support::PutWord(rec, WordAt(j), 0);
          rec[FlagAt(j)] = 0;
        }
    }
    for (int k = 0; k < 7; ++k) {
      const int j = slots[static_cast<std::size_t>(k)];
      PutString(rec, NameAt(j), names[k]);
      rec[LevelAt(j)] = static_cast<char>(k == 6 ? nuke : door);
      testing_support::PutWord(rec, WordAt(j), 0);
      rec[FlagAt(j)] = 1;
    }
    return rec;
  }

  testing_support::TempDir dir_;
  std::vector<std::pair<std::string, std::string>> files_;
};

// Through the menus and Install, levels 20 and 300 (kept as 44), yes to
// LOGONALL.BAT, Swift Logon in C:\SWIFT, a key at the closing picture.
const std::string kFullInstall =
    "\\r\\r20\\r300\\ry\\r\\e[F\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08C:\\\\SWIFT\\r ";

TEST_F(DoorInstaller, InstallsOntoTheSampleBbs) {
  const std::string nodeOne = OldNodeOne();
  Put("BBS/BAYLINE.CF1", nodeOne);
  const std::string nodeTwo = Get("BBS/BAYLINE.CF2");
  Put("BBS/SYSTEM.BAT", "@ECHO OFF\r\nREM the sysop's own\r\necho off\r\nCALL EVENT.BAT");
  Put("BBS/LOGONALL.BAT", "@echo off\r\nBULLETIN.EXE %1\r\n");
  Put("SWIFT/SWFLOGON.FST", "Echo Off\r\nFAST.EXE\r\n");
  Put("BBS/USERS.QV", OldUserSettings());
  const std::string cfgBefore = Get("QUIVER/QUIVER.CFG");
  const auto r = Install(kFullInstall);
  EXPECT_EQ(r.exitCode, 0) << r.output << Screen();

  // The program directory: the archive's files but the settings upgrader,
  // which goes once it has run, and what the installer and qv2new wrote.
  auto tree = Tree(c() / "BBS/QUIVER");
  for (const auto& [name, bytes] : files_) {
    if (name == "QVUSERS.EXE") continue;
    EXPECT_EQ(tree[name], bytes) << name;
    tree.erase(name);
  }
  EXPECT_EQ(tree["QVPERSON.INI"], Dos({"C:\\BBS\\QUIVER\\", "COLOR1=|15", "COLOR2=|07", "COLOR3=|02", "COLOR4=|04",
                                       "COLOR5=|03",
                                       "; Quiver Personalizer INI file. The first line should be the directory where",
                                       "; Quiver.CFG can be found."}));
  tree.erase("QVPERSON.INI");
  // qv2new made QUIVER.CFG with its default values: those of the sample.
  EXPECT_EQ(tree["QUIVER.CFG"], cfgBefore);
  tree.erase("QUIVER.CFG");
  EXPECT_TRUE(tree.empty()) << tree.begin()->first;

  // The batch files.
  const std::vector<std::pair<std::string, std::string>> batches = {
      {"A.BAT", "Quiver A -N%1"}, {"F.BAT", "Quiver F -N%1"}, {"FR.BAT", "Quiver R -N%1"},
      {"N.BAT", "Quiver N -N%1"}, {"Z.BAT", "Quiver Z -N%1"}, {"QVSETUP.BAT", "QVPERSON U -N%1"},
      {"NUKE.BAT", "QUIVER K -N%1"}};
  for (const auto& [name, command] : batches)
    EXPECT_EQ(Get("BBS/" + name), Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", command})) << name;
  EXPECT_EQ(Get("BBS/SYSTEM.BAT"),
            Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "QVPERSON C", "REM the sysop's own", "CALL EVENT.BAT"}));
  EXPECT_EQ(Get("BBS/LOGONALL.BAT"),
            Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "QVPerson L -N%1", "Quiver G -N%1", "BULLETIN.EXE %1"}));
  EXPECT_EQ(Get("SWIFT/SWFLOGON.FST"),
            Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "QVPerson L -N%1", "Quiver G -N%1", "FAST.EXE"}));
  for (const char* temp : {"BBS/QVINST.NEW", "BBS/SYSTEM.NEW", "BBS/LOGONALL.QV", "BBS/BAYLINE.NEW", "SWIFT/SWFLOGON.QV"})
    EXPECT_FALSE(Has(temp)) << temp;

  // The door tables: other doors keep their places.
  EXPECT_EQ(Get("BBS/BAYLINE.CF1"), Installed(nodeOne, {2, 4, 5, 6, 7, 8, 9}, 20, 44));
  EXPECT_EQ(Get("BBS/BAYLINE.CF2"), Installed(nodeTwo, {1, 2, 3, 4, 5, 6, 7}, 20, 44));
  EXPECT_EQ(EntryName(Get("BBS/BAYLINE.CF1"), 3), "TW2002");

  // The follow-up programs, in their order, in the program directory.
  const std::string dir = (c() / "BBS/QUIVER").string();
  EXPECT_EQ(Get("STARTS.TXT"),
            "QV2NEW -AUTO|" + dir + "\nQVUSERS -AUTO|" + dir + "\nQVPERSON I|" + dir + "\nQVSETUP |" + dir + "\n");

  // USERS.QV converted to 119-byte records, ".ANS" taken off the animation.
  const std::string users = Get("BBS/USERS.QV");
  ASSERT_EQ(users.size(), 6u * 119);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(users.substr(k * 119, 13), std::string("\x0CQuiver v1.05")) << k;
    EXPECT_EQ(users.substr(k * 119 + 93, 5), std::string("\x04SCAN")) << k;
  }
  EXPECT_EQ(users.substr(119 + 14, 9), std::string("\x08John Doe"));

  // The closing picture was the last thing shown; the screen is as found.
  EXPECT_EQ(Screen().find_first_not_of('\n'), std::string::npos) << Screen();
}

// As the BBS installer runs them: the kit's installer, then Quiver's.
TEST_F(DoorInstaller, TheKitAndThenQuiver) {
  Put("SRC/KIT/ZEPHYR.TPU", "the kit\r\n");
  Put("SRC/KIT/DEMO/KITDEMO.PAS", "program demo;\r\n");
  Run("/bin/sh", {"-c", "zip -qr ../../DISK/INSTALL.ZP0 ."}, c() / "SRC/KIT");
  Run(ZP_INST_PATH, {}, c() / "DISK", Environment("\\r"));
  EXPECT_EQ(Get("BBS/ZEPHYR/ZEPHYR.TPU"), "the kit\r\n");
  EXPECT_EQ(Get("BBS/ZEPHYR/DEMO/KITDEMO.PAS"), "program demo;\r\n");
  Install("\\r\\r20\\r255\\rn ");
  EXPECT_EQ(Get("BBS/QUIVER/SCAN.QVS"), "1\n|\n/\n-\n\\\n");
  EXPECT_EQ(Get("BBS/NUKE.BAT"), Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "QUIVER K -N%1"}));
  EXPECT_EQ(Get("BBS/ZEPHYR/ZEPHYR.TPU"), "the kit\r\n");
  // The sample has no USERS.QV: the personalizer's install mode makes one,
  // a record for each record of USERS.DAT.
#ifdef QVPERSON_PATH
  const std::string users = Get("BBS/USERS.QV");
  ASSERT_EQ(users.size(), 6u * 119);
  EXPECT_EQ(users.substr(119 + 14, 9), std::string("\x08John Doe"));
#else
  EXPECT_FALSE(Has("BBS/USERS.QV"));
#endif
}

// An upgrade over the sample's C:\QUIVER: qv2new converts a configuration
// of an older release and leaves one of no known size alone; qvusers
// converts a USERS.QV of one old record.
TEST_F(DoorInstaller, UpgradesAnOlderInstallation) {
  const std::string keys =
      "\\r\\e[C\\r\\e[H\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~"
      "C:\\\\QUIVER\\r\\e[D\\r20\\r255\\rn ";
  const std::string current = Get("QUIVER/QUIVER.CFG");
  const std::string unknown = current.substr(0, 77);
  Put("QUIVER/QUIVER.CFG", unknown);
  Install(keys);
  EXPECT_EQ(Get("BBS/A.BAT"), Dos({"@echo off", "C:", "cd\\QUIVER", "Quiver A -N%1"}));
  EXPECT_EQ(Get("QUIVER/QUIVER.CFG"), unknown);
  EXPECT_EQ(Get("QUIVER/SCAN.QVS"), "1\n|\n/\n-\n\\\n");

  const std::string beta = current.substr(0, 120);
  Put("QUIVER/QUIVER.CFG", beta);
  Put("BBS/USERS.QV", OldUserSettings().substr(0, 105));
  Install(keys);
  const std::string upgraded = Get("QUIVER/QUIVER.CFG");
  ASSERT_EQ(upgraded.size(), 129u);
  EXPECT_EQ(upgraded.substr(0, 61), beta.substr(0, 61));  // colours, texts, level, animation
  const std::string users = Get("BBS/USERS.QV");
#ifdef QVPERSON_PATH
  ASSERT_EQ(users.size(), 6u * 119);  // then brought in step with USERS.DAT
#else
  ASSERT_EQ(users.size(), 119u);
#endif
  EXPECT_EQ(users.substr(0, 13), std::string("\x0CQuiver v1.05"));
  EXPECT_EQ(users.substr(14, 10), std::string("\x09Sam Sysop"));
}

TEST_F(DoorInstaller, TheInstalledQuiverRuns) {
  Install("\\r\\r20\\r255\\rn ");
  // As N.BAT starts it: in its directory, with the node for %1.
  ASSERT_EQ(Get("BBS/N.BAT"), Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "Quiver N -N%1"}));
  testing_support::TmuxSession tmux(c());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path status = c() / "status";
  ASSERT_TRUE(tmux.Start("cd " + testing_support::ShellQuoted((c() / "BBS/QUIVER").string()) +
                         " && env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP DOS_DRIVE_C=" +
                         testing_support::ShellQuoted(c().string()) +
                         " HALCYON='C:\\BBS' DOS_CLOCK='1996-06-15 12:00:00' ./QUIVER.EXE N -N1; echo $? > " +
                         testing_support::ShellQuoted(status.string()) + "; exec sleep 600"));
  ASSERT_TRUE(tmux.WaitFor("QV v1.20: [Q]uit")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("TETRIS.ZIP"), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"Q"});
  ASSERT_TRUE(testing_support::WaitForFile(status)) << tmux.Pane();
  EXPECT_EQ(ReadFileBytes(status), "0\n");
  EXPECT_NE(Get("STARTS.TXT").find("QUIVER N -N1|"), std::string::npos);
}

TEST_F(DoorInstaller, ARerunLeavesWhatOneRunLeaves) {
  Put("BBS/BAYLINE.CF1", OldNodeOne());
  Put("BBS/SYSTEM.BAT", "CALL EVENT.BAT\r\n");
  Put("BBS/LOGONALL.BAT", "BULLETIN.EXE %1\r\n");
  Install(kFullInstall);
  const std::vector<std::string> names = {"BBS/A.BAT",       "BBS/NUKE.BAT",    "BBS/SYSTEM.BAT",
                                          "BBS/LOGONALL.BAT", "BBS/BAYLINE.CF1", "BBS/BAYLINE.CF2",
                                          "BBS/QUIVER/QVPERSON.INI", "BBS/QUIVER/QUIVER.CFG"};
  std::map<std::string, std::string> once;
  for (const auto& n : names) once[n] = Get(n);
  Install(kFullInstall);
  for (const auto& n : names) EXPECT_EQ(Get(n), once[n]) << n;
  int quiverEntries = 0;
  const std::string rec = Get("BBS/BAYLINE.CF1");
  for (int j = 1; j <= 100; ++j) quiverEntries += EntryName(rec, j) == "NUKE" || EntryName(rec, j) == "A";
  EXPECT_EQ(quiverEntries, 2);
}

TEST_F(DoorInstaller, AnotherPathAndNoDrive) {
  // Change path to \QV (no drive): the drive line is ":".
  Install("\\r\\e[C\\r\\e[H\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\\\QV\\r\\e[D\\r"
          "\\r\\E7\\r8\\rn ");
  EXPECT_EQ(Get("BBS/F.BAT"), Dos({"@echo off", ":", "cd\\QV", "Quiver F -N%1"}));
  EXPECT_EQ(Get("QV/QVPERSON.INI").substr(0, 6), "\\QV\\\r\n");
  EXPECT_EQ(Get("QV/SCAN.QVS"), "1\n|\n/\n-\n\\\n");
  EXPECT_FALSE(Has("BBS/QUIVER"));
  const std::string rec = Get("BBS/BAYLINE.CF2");
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(rec[LevelAt(1)])), 7);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(rec[LevelAt(7)])), 8);
}

TEST_F(DoorInstaller, ExitChangesNothing) {
  const auto before = Tree(c());
  for (const char* keys : {"\\e[B\\r", "\\E\\r", "\\r\\E\\r\\e[A\\r", "\\r\\e[C\\e[C\\r\\e[B\\r"}) {
    Install(keys);
    auto after = Tree(c());
    after.erase("screen.txt");
    EXPECT_EQ(after, before) << keys;
    EXPECT_EQ(Screen().find_first_not_of('\n'), std::string::npos) << keys << Screen();
  }
}

TEST_F(DoorInstaller, BadInput) {
  auto before = Tree(c() / "BBS");
  // HALCYON unset.
  auto r = Install("", "");
  EXPECT_NE(Screen().find(" HALCYON Environment not set."), std::string::npos) << Screen();
  // A broken archive, a missing one, a drive that does not exist: the
  // error window, a key, nothing touched.
  struct Case {
    std::string archive;
    std::string keys;
    std::string text;
  } const cases[] = {
      {"not an archive at all, not even close", "\\r\\r ", "Not a valid LZH file"},
      {"", "\\r\\r ", "No matching files found"},
      {"keep", "\\r\\e[C\\r\\e[H\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~Q:\\\\QV\\r\\e[D\\r ",
       "Path not found"},
  };
  const std::string archive = Get("DISK/INSTALL.QV0");
  for (const auto& k : cases) {
    fs::remove(c() / "DISK/INSTALL.QV0");
    if (k.archive == "keep")
      Put("DISK/INSTALL.QV0", archive);
    else if (!k.archive.empty())
      Put("DISK/INSTALL.QV0", k.archive);
    // The screen dump holds the last screen: as found again.
    r = Install(k.keys);
    EXPECT_EQ(Screen().find_first_not_of('\n'), std::string::npos) << k.text;
    auto after = Tree(c() / "BBS");
    EXPECT_EQ(after, before) << k.text;
    EXPECT_FALSE(Has("STARTS.TXT")) << k.text;
  }
  // A damaged archive: its entries' data cut off.
  Put("DISK/INSTALL.QV0", archive.substr(0, archive.size() / 2));
  Install("\\r\\r ");
  EXPECT_FALSE(Has("BBS/A.BAT"));
  EXPECT_FALSE(Has("STARTS.TXT"));
}

TEST_F(DoorInstaller, NodesItCannotChange) {
  // Node 0 of the wrong size; node 1 with every entry taken by other doors
  // but Quiver's old ones and five more; node 2 as the sample has it.
  const std::string shortNode = std::string(kNodeSize - 1, 'x');
  Put("BBS/BAYLINE.CF0", shortNode);
  std::string full = Get("BBS/BAYLINE.CF1");
  for (int j = 1; j <= 100; ++j) PutEntry(full, j, "D" + std::to_string(j), 1, 0, 1);
  PutEntry(full, 50, "a", 1, 0, 1);
  Put("BBS/BAYLINE.CF1", full);
  const std::string nodeTwo = Get("BBS/BAYLINE.CF2");
  // Two warnings, each closed with a key.
  Install("\\r\\r20\\r30\\r  n ");
  EXPECT_EQ(Get("BBS/BAYLINE.CF0"), shortNode);
  EXPECT_EQ(Get("BBS/BAYLINE.CF1"), full);
  EXPECT_EQ(Get("BBS/BAYLINE.CF2"), Installed(nodeTwo, {1, 2, 3, 4, 5, 6, 7}, 20, 30));
  EXPECT_NE(Get("STARTS.TXT").find("QVSETUP"), std::string::npos);
}

TEST_F(DoorInstaller, AFileItCannotWriteStopsTheInstallation) {
  Put("BBS/SYSTEM.BAT", "CALL EVENT.BAT\r\n");
  // SYSTEM.NEW cannot be made: a directory of that name is in the way.
  fs::create_directories(c() / "BBS/SYSTEM.NEW");
  const std::string nodeTwo = Get("BBS/BAYLINE.CF2");
  Install("\\r\\r ");
  EXPECT_EQ(Get("BBS/SYSTEM.BAT"), "CALL EVENT.BAT\r\n");
  EXPECT_EQ(Get("BBS/BAYLINE.CF2"), nodeTwo);
  EXPECT_FALSE(Has("STARTS.TXT"));
  EXPECT_TRUE(Has("BBS/A.BAT"));  // written before
  // The batch files' new file cannot be made: A.BAT stays.
  fs::remove_all(c() / "BBS/SYSTEM.NEW");
  Put("BBS/A.BAT", "the sysop's A.BAT\r\n");
  fs::create_directories(c() / "BBS/QVINST.NEW");
  Install("\\r\\r ");
  EXPECT_EQ(Get("BBS/A.BAT"), "the sysop's A.BAT\r\n");
  EXPECT_EQ(Get("BBS/SYSTEM.BAT"), "CALL EVENT.BAT\r\n");
}

TEST_F(DoorInstaller, OnATerminal) {
  testing_support::TmuxSession tmux(c());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string script = "cd " + testing_support::ShellQuoted((c() / "DISK").string()) +
                             " && env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP DOS_DRIVE_C=" +
                             testing_support::ShellQuoted(c().string()) + " HALCYON='C:\\BBS' COMSPEC='C:\\COMMAND.COM' " +
                             testing_support::ShellQuoted(QV_INST_PATH) + "; echo status=$?; exec sleep 600";
  ASSERT_TRUE(tmux.Start(script));
  ASSERT_TRUE(tmux.WaitFor("Install or Upgrade Quiver"));
  const std::string menu = tmux.Pane();
  EXPECT_NE(menu.find("Quiver Install v1.20"), std::string::npos) << menu;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Program Files──--: C:\\BBS\\QUIVER\\"));
  EXPECT_NE(tmux.Pane().find("Batch Files────--: C:\\BBS\\"), std::string::npos) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find(" Install  Change path  Exit "), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Security level a user must have to use Quiver: ___"));
  EXPECT_NE(tmux.Pane().find("Creating batch files──--: A-F-FR-N-Z-QVSETUP-NUKE + updating SYSTEM.BAT."),
            std::string::npos)
      << tmux.Pane();
  tmux.SendKeys({"2", "0", "Enter", "2", "5", "5", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Do you use Swift Logon? [Y/n]"));
  EXPECT_NE(tmux.Pane().find("Ajusting Node file(s)─--: -1-2"), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"n"});
  ASSERT_TRUE(tmux.WaitFor("Finished!"));
  EXPECT_NE(tmux.Pane().find("Quiver has been installed."), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitFor("status=0"));
  EXPECT_EQ(tmux.Pane().find("Finished!"), std::string::npos) << tmux.Pane();
  EXPECT_EQ(Get("BBS/Z.BAT"), Dos({"@echo off", "C:", "cd\\BBS\\QUIVER", "Quiver Z -N%1"}));
}

TEST_F(DoorInstaller, TheErrorWindowsOnATerminal) {
  if (!testing_support::TmuxSession(c()).Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string archive = Get("DISK/INSTALL.QV0");
  // Change path: the field's cursor stands after the text; the new path is typed as text.
  std::vector<std::string> toQ;
  for (int k = 0; k < 14; ++k) toQ.push_back("BSpace");

  struct Case {
    std::string archive;
    std::vector<std::string> path;
    std::string text;
  } const cases[] = {
      {"", {}, "No matching files found"},
      {"not an archive at all, not even close", {}, "Not a valid LZH file"},
      {archive, toQ, "Path not found"},
  };
  for (const auto& k : cases) {
    testing_support::TmuxSession tmux(c());
    fs::remove(c() / "DISK/INSTALL.QV0");
    if (!k.archive.empty()) Put("DISK/INSTALL.QV0", k.archive);
    const std::string status = "status=";
    const std::string script = "cd " + testing_support::ShellQuoted((c() / "DISK").string()) +
                               " && env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP DOS_DRIVE_C=" +
                               testing_support::ShellQuoted(c().string()) + " HALCYON='C:\\BBS' " +
                               testing_support::ShellQuoted(QV_INST_PATH) + "; echo " + status + "$?; exec sleep 600";
    ASSERT_TRUE(tmux.Start(script));
    ASSERT_TRUE(tmux.WaitFor("Install or Upgrade Quiver")) << k.text;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Program Files")) << k.text;
    if (!k.path.empty()) {
      tmux.SendKeys({"Right"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      tmux.SendKeys({"Enter"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      tmux.SendKeys(k.path);
      tmux.SendKeys({"-l", "Q:\\QV"});
      tmux.SendKeys({"Enter"});
      ASSERT_TRUE(tmux.WaitFor("Program Files──--: Q:\\QV\\")) << tmux.Pane();
      tmux.SendKeys({"Left"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor(k.text)) << tmux.Pane();
    const std::string pane = tmux.Pane();
    EXPECT_NE(pane.find(" OOPS! You did something we didn't expect you to do"), std::string::npos) << pane;
    EXPECT_NE(pane.find("We apologize for this inconvenience...(NOT!)"), std::string::npos) << pane;
    EXPECT_NE(pane.find("hIT mE..."), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Quiver Install v1.20"), std::string::npos) << pane;  // on the sysop's screen
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(status + "0")) << k.text;
    EXPECT_EQ(tmux.Pane().find("OOPS!"), std::string::npos) << tmux.Pane();
    EXPECT_FALSE(Has("BBS/A.BAT")) << k.text;
  }
}

}  // namespace
