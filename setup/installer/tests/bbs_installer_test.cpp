// The BBS installer run as a program on a drive C: of the test's own: a
// distribution disk in C:\DISK built with zip, keys typed ahead through
// DOS_KEYS, the installed tree, the upgraded records and the screen read
// back. The command processor is a script that records each start (its
// directory, HALCYON and command line) and runs the named program of the
// current directory; the kit's installer on the disk is the real zp_INST,
// Quiver's a stand-in that records its start, or the real qv_INST with
// INSTALL.QV0 made by jlha.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bbs_record_bytes.h"
#include "bbs_records.h"
#include "quiver_archive.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::PutString;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

using installer_tests::kUserSize;
using installer_tests::NodeConfig;
using installer_tests::Pattern;

std::string UserRecord(int version, int user) {
  return installer_tests::UserRecord(version, user, 7 + static_cast<unsigned>(user % 200), "06-15-96");
}

std::string OldBbsData() {
  std::string rec = Pattern(131, 3);
  PutString(rec, 69, "first closing string");
  PutString(rec, 100, "second closing string");
  return rec;
}

void Executable(const fs::path& path, const std::string& script) {
  fs::create_directories(path.parent_path());
  WriteFileBytes(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

// Every file below Dir with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path());
  return files;
}

class BbsInstaller : public ::testing::Test {
  public:
  void SetUp() override { MakeDisk(dir_.path()); }

  static bool Shell(const fs::path& dir, const std::string& command) {
    testing_support::ProgramRun run;
    run.program = "/bin/sh";
    run.args = {"-c", command};
    run.workingDir = dir;
    run.mergeStderr = true;
    const auto r = testing_support::RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    return r.exitCode == 0;
  }
  static void Zip(const fs::path& drive, const std::string& archive,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path src = drive / "SRC" / archive;
    for (const auto& [name, bytes] : files) {
      fs::create_directories((src / name).parent_path());
      WriteFileBytes(src / name, bytes);
    }
    Shell(src, "zip -qr ../../DISK/" + archive + " .");
  }

  // The distribution disk, PKUNZIP.EXE and the command processor.
  static void MakeDisk(const fs::path& c) {
    fs::create_directories(c / "DISK");
    Zip(c, "HCN00000.001", {{"HALCYON.EXE", "the BBS\r\n"}, {"CONFIG.EXE", "its set-up\r\n"}});
    Zip(c, "HCN00000.002", {{"HALCYON.OVR", "release 1.3\r\n"}, {"TEXT/MENU.ANS", "menu\r\n"}});
    Zip(c, "HCN00000.003", {{"LANGUAGE.001", "English 1.3\r\n"}, {"LANGUAGE.101", "German 1.3\r\n"},
                            {"LANGUAGE.201", "Dutch 1.3\r\n"}});
    Zip(c, "HCN00000.004", {{"WHATSNEW.TXT", "new\r\n"}, {"STRUCTS.TXT", "records\r\n"},
                            {"HCN-E13.DOC", "manual\r\n"}, {"HCN-G13.DOC", "Handbuch\r\n"},
                            {"HCN-N13.DOC", "handboek\r\n"}, {"OTHER.TXT", "not unpacked\r\n"}});
    Zip(c, "KIT.ZIP", {{"ZEPHYR.TPU", "the kit\r\n"}, {"DEMO/KITDEMO.PAS", "program demo;\r\n"}});
    const std::string kit = ReadFileBytes(c / "DISK/KIT.ZIP");
    fs::remove(c / "DISK/KIT.ZIP");
    // The kit installer: the real one, the sysop taking its proposed path.
    Zip(c, "HCN00000.006", {{"ZP_INST.EXE", "DOS_KEYS='\\r' exec '" + std::string(ZP_INST_PATH) + "' \"$@\"\n"},
                            {"INSTALL.ZP0", kit}});
    Zip(c, "HCN00000.005", {{"QV_INST.EXE", "echo \"qv_INST $HALCYON\" >> '" + (c / "QV.TXT").string() + "'\n"},
                            {"INSTALL.QV0", "Quiver's archive\r\n"}});
    WriteFileBytes(c / "DISK/RELEASE.ENG", "Release notes\r\nline 2\r\n");
    WriteFileBytes(c / "DISK/RELEASE.NL", "Uitgave\r\n");
    fs::create_symlink(PKUNZIP_PATH, c / "DISK/PKUNZIP.EXE");
    Executable(c / "COMMAND.COM",
               "#!/bin/sh\n"
               "echo \"$(pwd)|$HALCYON|$*\" >> '" + (c / "STARTS.TXT").string() + "'\n"
               "[ \"$1\" = -c ] || exit 0\n"
               "set -- $2\n"
               "want=$(printf %s \"$1\" | tr a-z A-Z); shift\n"
               "for f in *; do [ \"$(printf %s \"$f\" | tr a-z A-Z)\" = \"$want\" ] && exec /bin/sh \"$f\" \"$@\"; done\n"
               "exit 1\n");
  }

  // An installed BBS in C:\BBS of one release: nodes 0, 1 and 3, users,
  // BBS.DAT and node 0's language files.
  static void MakeBbs(const fs::path& c, int version, int users = 3) {
    for (int n : {0, 1, 3}) WriteFileBytes(c / ("BBS/BAYLINE.CF" + std::to_string(n)), (fs::create_directories(c / "BBS/NODE0"), NodeConfig(version, n)));
    std::string all;
    for (int u = 0; u < users; ++u) all += UserRecord(version, u);
    WriteFileBytes(c / "BBS/USERS.DAT", all);
    WriteFileBytes(c / "BBS/BBS.DAT", version >= 203 ? std::string(139, 'b') : OldBbsData());
    for (const char* n : {"001", "101", "201", "901"})
      WriteFileBytes(c / "BBS/NODE0" / (std::string("LANGUAGE.") + n), std::string("old ") + n);
  }

  static std::map<std::string, std::string> Environment(const fs::path& c, const std::string& keys,
                                                        const std::string& halcyon) {
    return {{"DOS_DRIVE_C", c.string()},
            {"HALCYON", halcyon.empty() ? std::string("\x01unset") : halcyon},
            {"COMSPEC", "C:\\COMMAND.COM"},
            {"DOS_KEYS", keys},
            {"DOS_SCREEN", "headless"},
            {"DOS_SCREEN_DUMP", (c / "screen.txt").string()}};
  }

  testing_support::ProgramResult Install(const std::string& keys, const std::string& halcyon) {
    testing_support::ProgramRun run;
    run.program = HCNSETUP_PATH;
    run.workingDir = dir_.path() / "DISK";
    run.env = Environment(dir_.path(), keys, halcyon);
    run.mergeStderr = true;
    run.timeoutSeconds = 120;
    return testing_support::RunProgram(run);
  }
  std::string Screen() const { return ReadFileBytes(dir_.path() / "screen.txt"); }
  std::string Get(const std::string& name) const { return ReadFileBytes(dir_.path() / name); }
  bool Has(const std::string& name) const { return fs::exists(dir_.path() / name); }

  testing_support::TempDir dir_;
};

TEST_F(BbsInstaller, FreshInstallWithBothPackages) {
  // To the packages, both ticked, Install; Esc leaves the release notes.
  const auto r = Install("\\t\\t\\t \\e[B \\ei\\E", "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Get("BBS/HALCYON.EXE"), "the BBS\r\n");
  EXPECT_EQ(Get("BBS/HALCYON.OVR"), "release 1.3\r\n");
  EXPECT_EQ(Get("BBS/TEXT/MENU.ANS"), "menu\r\n");
  EXPECT_EQ(Get("BBS/NODE0/LANGUAGE.101"), "German 1.3\r\n");
  EXPECT_EQ(Get("BBS/DOCU/WHATSNEW.TXT"), "new\r\n");
  EXPECT_EQ(Get("BBS/DOCU/STRUCTS.TXT"), "records\r\n");
  EXPECT_EQ(Get("BBS/DOCU/HCN-E13.DOC"), "manual\r\n");
  EXPECT_FALSE(Has("BBS/DOCU/HCN-G13.DOC"));
  EXPECT_FALSE(Has("BBS/DOCU/OTHER.TXT"));
  EXPECT_EQ(Get("BBS/QUIVER/INSTALL.QV0"), "Quiver's archive\r\n");
  // The kit installer ran in ZEPHYR with HALCYON set to the new BBS and
  // unpacked the kit where it proposes, below it.
  EXPECT_EQ(Get("BBS/ZEPHYR/ZEPHYR.TPU"), "the kit\r\n");
  EXPECT_EQ(Get("BBS/ZEPHYR/DEMO/KITDEMO.PAS"), "program demo;\r\n");
  EXPECT_EQ(Get("STARTS.TXT"), (dir_.path() / "BBS/ZEPHYR").string() + "|C:\\BBS|-c zp_INST.EXE \n" +
                                   (dir_.path() / "BBS/QUIVER").string() + "|C:\\BBS|-c qv_INST.EXE \n");
  EXPECT_EQ(Get("QV.TXT"), "qv_INST C:\\BBS\n");
  const std::string screen = Screen();
  EXPECT_EQ(screen.substr(0, screen.find("Share.exe")),
            "Halcyon(c) v1.30 is now installed.\n\n"
            "Please remember to place the beneath mentioned two lines\n"
            "in the AutoExec.bat:\n" + std::string(56, '-') + "\nSet Halcyon=C:\\BBS\n");
  EXPECT_NE(screen.find("cuting the program \"Config.exe\""), std::string::npos) << screen;
}

#ifdef HAVE_QUIVER_PROGRAMS
// The sample BBS as the distribution's first archive, the real kit's and
// Quiver's installers in theirs (INSTALL.QV0 made by jlha), the BBS
// installer on a terminal and the sysop's keys typed there to it and to
// the installers it starts: once installed, Quiver as its installer left
// it (the configuration qv2new wrote, the batch files) runs on the new BBS.
TEST_F(BbsInstaller, TheInstalledBbsRunsQuiver) {
  if (!testing_support::TmuxSession(dir_.path()).Available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path c = dir_.path();
  const fs::path sample = c / "SAMPLE";
  testing_support::ProgramRun make;
  make.program = MAKE_SAMPLE_BBS_PATH;
  make.args = {sample.string()};
  ASSERT_EQ(testing_support::RunProgram(make).exitCode, 0);
  for (const char* archive : {"HCN00000.001", "HCN00000.005", "HCN00000.006"}) fs::remove(c / "DISK" / archive);
  ASSERT_TRUE(Shell(sample / "BBS", "zip -qr ../../DISK/HCN00000.001 ."));
  // The installers as the programs themselves, started through launchers.
  Zip(c, "KIT.ZIP", {{"ZEPHYR.TPU", "the kit\r\n"}});
  const std::string kit = ReadFileBytes(c / "DISK/KIT.ZIP");
  fs::remove(c / "DISK/KIT.ZIP");
  Zip(c, "HCN00000.006", {{"ZP_INST.EXE", "exec '" + std::string(ZP_INST_PATH) + "' \"$@\"\n"}, {"INSTALL.ZP0", kit}});
  const fs::path starts = c / "QVSTARTS.TXT";
  const auto quiver = installer_tests::MakeQuiverArchive(c / "SRC/QV", c / "SRC/HCN00000.005/INSTALL.QV0", starts);
  ASSERT_FALSE(quiver.empty()) << "jlha failed";
  Zip(c, "HCN00000.005", {{"QV_INST.EXE", "exec '" + std::string(QV_INST_PATH) + "' \"$@\"\n"}});

  const std::string qv = (c / "BBS/QUIVER").string();
  {
    testing_support::TmuxSession tmux(c);
    std::string script = "cd " + testing_support::ShellQuoted((c / "DISK").string()) +
                         " && env -u DOS_KEYS -u DOS_SCREEN -u HALCYON -u DOS_KEYBOARD -u DOS_SCREEN_DUMP";
    for (const auto& [name, value] : Environment(c, "", ""))
      if (name == "DOS_DRIVE_C" || name == "COMSPEC") script += " " + name + "=" + testing_support::ShellQuoted(value);
    script += " " + testing_support::ShellQuoted(HCNSETUP_PATH) + "; echo status=$?; exec sleep 600";
    ASSERT_TRUE(tmux.Start(script));
    ASSERT_TRUE(tmux.WaitFor("Halcyon Installation")) << tmux.Pane();
    // Both packages ticked, Install; Esc leaves the release notes.
    tmux.SendKeys({"Tab", "Tab", "Tab", "Space", "Down", "Space", "M-i"});
    ASSERT_TRUE(tmux.WaitFor("Release notes")) << tmux.Pane();
    tmux.SendKeys({"Escape"});
    // The kit's installer: its proposed path.
    ASSERT_TRUE(tmux.WaitFor("PATH FOR Zephyr----: C:\\BBS\\Zephyr\\")) << tmux.Pane();
    tmux.SendKeys({"Enter"});
    // Quiver's: Install, Install, levels 20 and 255, no Swift Logon, a key
    // at the closing picture.
    ASSERT_TRUE(tmux.WaitFor("Install or Upgrade Quiver")) << tmux.Pane();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Program Files")) << tmux.Pane();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Security level")) << tmux.Pane();
    tmux.SendKeys({"2", "0", "Enter", "2", "5", "5", "Enter"});
    ASSERT_TRUE(tmux.WaitFor("Do you use Swift Logon?")) << tmux.Pane();
    tmux.SendKeys({"n"});
    ASSERT_TRUE(tmux.WaitFor("Finished!")) << tmux.Pane();
    tmux.SendKeys({"Space"});
    // The BBS installer's closing text after both.
    ASSERT_TRUE(tmux.WaitFor("status=0")) << tmux.Pane();
    EXPECT_NE(tmux.Pane().find("Set Halcyon=C:\\BBS"), std::string::npos) << tmux.Pane();
    EXPECT_NE(tmux.Pane().find("cuting the program \"Config.exe\""), std::string::npos) << tmux.Pane();
  }
  EXPECT_EQ(Get("BBS/CONFER.CFG"), ReadFileBytes(sample / "BBS/CONFER.CFG"));
  EXPECT_EQ(Get("BBS/ZEPHYR/ZEPHYR.TPU"), "the kit\r\n");
  // Quiver's installer unpacked the door and ran its follow-up programs in
  // its directory.
  for (const auto& [name, bytes] : quiver) {
    if (name != "QVUSERS.EXE") {
      EXPECT_EQ(Get("BBS/QUIVER/" + name), bytes) << name;
    }
  }
  EXPECT_EQ(Get("QVSTARTS.TXT"), "QV2NEW -AUTO|" + qv + "\nQVUSERS -AUTO|" + qv + "\nQVPERSON I|" + qv + "\nQVSETUP |" + qv + "\n");
  // The BBS installer started the kit's, then Quiver's, each in its directory.
  const std::string installers =
      (c / "BBS/ZEPHYR").string() + "|C:\\BBS|-c zp_INST.EXE \n" + qv + "|C:\\BBS|-c qv_INST.EXE \n";
  EXPECT_EQ(Get("STARTS.TXT").substr(0, installers.size()), installers);
  EXPECT_EQ(Get("BBS/QUIVER/QUIVER.CFG"), ReadFileBytes(sample / "QUIVER/QUIVER.CFG"));
  EXPECT_EQ(Get("BBS/N.BAT"), "@echo off\r\nC:\r\ncd\\BBS\\QUIVER\r\nQuiver N -N%1\r\n");
  EXPECT_NE(Get("BBS/BAYLINE.CF1"), ReadFileBytes(sample / "BBS/BAYLINE.CF1"));  // its door entries

  // As N.BAT starts it: in its directory, with the node for %1.
  fs::remove(starts);
  fs::create_directories(c / "DOOR");
  testing_support::TmuxSession tmux(c / "DOOR");
  const fs::path status = c / "status";
  const std::string door = "env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP -u DOS_TICK_SCALE"
                           " DOS_DRIVE_C=" + testing_support::ShellQuoted(c.string()) +
                           " HALCYON='C:\\BBS' DOS_CLOCK='1996-06-15 12:00:00' ./QUIVER.EXE N -N1";
  ASSERT_TRUE(tmux.Start("cd " + testing_support::ShellQuoted(qv) + " && " + door +
                         "; echo $? > " + testing_support::ShellQuoted(status.string()) + "; exec sleep 600"));
  ASSERT_TRUE(tmux.WaitFor("QV v1.20: [Q]uit")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("TETRIS.ZIP"), std::string::npos) << tmux.Pane();
  ASSERT_TRUE(tmux.SendKeys({"Q"}));
  ASSERT_TRUE(testing_support::WaitForFile(status)) << tmux.Pane();
  EXPECT_EQ(ReadFileBytes(status), "0\n");
  EXPECT_EQ(Get("QVSTARTS.TXT"), "QUIVER N -N1|" + qv + "\n");
}
#endif

TEST_F(BbsInstaller, PathsLanguagesAndNoPackages) {
  // A path typed without its final '\', German: the German closing text.
  const auto r = Install("\\x08\\x08\\x08\\x08HCN\\t\\t\\e[B\\ei\\E", "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Get("HCN/HALCYON.EXE"), "the BBS\r\n");
  EXPECT_EQ(Get("HCN/DOCU/HCN-G13.DOC"), "Handbuch\r\n");
  EXPECT_FALSE(Has("HCN/DOCU/HCN-E13.DOC"));
  EXPECT_FALSE(Has("HCN/ZEPHYR"));
  EXPECT_FALSE(Has("STARTS.TXT"));
  const std::string screen = Screen();
  EXPECT_EQ(screen.substr(0, screen.find("SHARE.EXE")),
            "Halcyon(c) V1.30 IST NUN INSTALLIERT.\n\n"
            "BITTE DENKEN SIE DARAN DIE FOLGENDEN BEIDEN ZEILEN IN DIE\nAUTOEXEC.BAT EINZUF\x9AGEN:\n" +
                std::string(57, '-') + "\nSET HALCYON=C:\\HCN\n");
}

TEST_F(BbsInstaller, CancelShowsTheReleaseNotesOnly) {
  // Esc leaves the dialog as Cancel does: the release notes, nothing
  // unpacked, no text after them.
  for (const char* keys : {"\\ec\\E", "\\E\\E"}) {
    const auto r = Install(keys, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Has("BBS"));
    const std::string screen = Screen();
    EXPECT_EQ(screen.substr(0, 22), "Release notes\nline 2\n\n") << screen;
  }
}

TEST_F(BbsInstaller, OnATerminal) {
  testing_support::TmuxSession tmux(dir_.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  std::string script = "cd " + testing_support::ShellQuoted((dir_.path() / "DISK").string()) +
                       " && env -u DOS_KEYS -u DOS_SCREEN -u HALCYON -u DOS_KEYBOARD";
  for (const auto& [name, value] : Environment(dir_.path(), "", ""))
    if (name != "DOS_KEYS" && name != "DOS_SCREEN" && name != "HALCYON")
      script += " " + name + "=" + testing_support::ShellQuoted(value);
  script += " " + testing_support::ShellQuoted(HCNSETUP_PATH) + "; echo status=$?; exec sleep 600";
  ASSERT_TRUE(tmux.Start(script));
  ASSERT_TRUE(tmux.WaitFor("Halcyon Installation")) << script << "\n" << tmux.Pane();
  const std::string dialog = tmux.Pane();
  for (const char* text : {"HALCYON INSTALLATION PROGRAM VERSION 1.3", "BBSPath: C:\\BBS\\", "(\u2022) New Install",
                           "( ) Upgrade", "(\u2022) English", "[ ] ZEPHYR V2.67", "[ ] Quiver V1.2", "Install", "Cancel",
                           " The Desired Path To Your BBS System."})
    EXPECT_NE(dialog.find(text), std::string::npos) << text << "\n" << dialog;
  // Dutch: its release notes in the browser, then its closing text.
  tmux.SendKeys({"Tab", "Tab", "Down", "Down"});
  ASSERT_TRUE(tmux.WaitFor("Language Of The Documentaion."));
  EXPECT_NE(tmux.Pane().find("(\u2022) Dutch"), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"M-i"});
  ASSERT_TRUE(tmux.WaitFor("Uitgave"));
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("status=0"));
  const std::string end = tmux.Pane();
  EXPECT_NE(end.find("U kunt nu Halcyon(c) gaan configureren middels het"), std::string::npos) << end;
  EXPECT_NE(end.find("Set Halcyon=C:\\BBS"), std::string::npos) << end;
  EXPECT_EQ(Get("BBS/DOCU/HCN-N13.DOC"), "handboek\r\n");
}

TEST_F(BbsInstaller, ADirectoryThatCannotBeMade) {
  struct Case {
    const char* keys;
    const char* first;
  } const cases[] = {
      {"\\ei", "An error occured: The installer was not able to create the di-\n"},
      {"\\t\\t\\e[B\\ei", "FEHLER: Der Installer ist nicht in der Lage das Directory welches\n"},
      {"\\t\\t\\e[B\\e[B\\ei", "Er is een fout opgetreden:  Het installatie programma was niet\n"},
  };
  fs::create_directories(dir_.path() / "BBS");
  for (const auto& c : cases) {
    const auto r = Install(c.keys, "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Screen().substr(0, std::string(c.first).size()), c.first);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "BBS"));
  }
}

TEST_F(BbsInstaller, AMissingPackageArchiveAskedForUntilGivenUp) {
  fs::rename(dir_.path() / "DISK/HCN00000.006", dir_.path() / "HCN00000.006");
  // Kit ticked; the box comes, OK looks again, Esc gives the kit up.
  const auto r = Install("\\t\\t\\t \\ei\\r\\E\\E", "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has("BBS/ZEPHYR"));
  EXPECT_FALSE(Has("STARTS.TXT"));
  EXPECT_EQ(Get("BBS/DOCU/HCN-E13.DOC"), "manual\r\n");
  EXPECT_EQ(Screen().substr(0, 34), "Halcyon(c) v1.30 is now installed.");
}

// ---- upgrades ------------------------------------------------------------------------

// The files of the BBS after an upgrade run, the disk's bookkeeping left
// out.
std::map<std::string, std::string> BbsFiles(const fs::path& c) { return Tree(c / "BBS"); }

TEST_F(BbsInstaller, UpgradeStepByStepToThirteen) {
  MakeBbs(dir_.path(), 200);
  for (int version = 200; version <= 203; ++version) {
    fs::remove(dir_.path() / "STARTS.TXT");
    const auto r = Install("\\ei\\E", "C:\\BBS");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const int reached = std::min(version + 1, 203);
    for (int n : {0, 1, 3}) EXPECT_EQ(static_cast<unsigned char>(Get("BBS/BAYLINE.CF" + std::to_string(n))[0]), reached);
    EXPECT_EQ(static_cast<unsigned char>(Get("BBS/USERS.DAT")[1330 + kUserSize * 2]), reached);
    EXPECT_EQ(Get("BBS/BBS.DAT").size(), reached == 203 ? 139u : 131u);
    EXPECT_EQ(Screen().substr(0, 56), "Halcyon(c) is now installed; all data files are updated.");
    // The data conversion runs after the step that installed new
    // language files, with HALCYON set.
    EXPECT_EQ(Has("STARTS.TXT"), version == 202) << version;
    if (version == 202) {
      EXPECT_EQ(Get("STARTS.TXT"), (dir_.path() / "DISK").string() + "|C:\\BBS|-c HCN2JAM.EXE\n");
    }
  }
  EXPECT_EQ(Get("BBS/NODE0/001.OLD"), "English 1.3\r\n");  // refreshed by the step to 1.2
  EXPECT_EQ(Get("BBS/NODE0/901.OLD"), "old 901");
  EXPECT_EQ(Get("BBS/NODE0/LANGUAGE.201"), "Dutch 1.3\r\n");
  EXPECT_EQ(Get("BBS/HALCYON.OVR"), "release 1.3\r\n");
  EXPECT_EQ(Get("BBS/DOCU/HCN-E13.DOC"), "manual\r\n");
}

TEST_F(BbsInstaller, AnUpgradeInTheRootKeepsItsBackslash) {
  WriteFileBytes(dir_.path() / "BAYLINE.CF0", NodeConfig(203, 0));
  const auto r = Install("\\ei\\E", "C:\\");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Get("HALCYON.OVR"), "release 1.3\r\n");
  EXPECT_EQ(Get("DOCU/WHATSNEW.TXT"), "new\r\n");
  EXPECT_EQ(Get("BAYLINE.CF0"), NodeConfig(203, 0));
  EXPECT_EQ(Screen().substr(0, 56), "Halcyon(c) is now installed; all data files are updated.");
}

// Starts the installer in its own process group and ends the group with
// SIGKILL once Stop says so (or the installer ends): true when it was
// killed.
bool RunUntil(const fs::path& c, const std::function<bool()>& stop) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& [name, value] : BbsInstaller::Environment(c, "\\ei", "C:\\BBS")) setenv(name.c_str(), value.c_str(), 1);
    if (chdir((c / "DISK").c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    execl(HCNSETUP_PATH, HCNSETUP_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (stop()) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

unsigned char ByteAt(const fs::path& file, std::size_t offset) {
  const std::string bytes = fs::exists(file) ? ReadFileBytes(file) : "";
  return offset < bytes.size() ? static_cast<unsigned char>(bytes[offset]) : 0;
}

TEST_F(BbsInstaller, AnUpgradeKilledAfterEachStepEndsAsOneThatRanThrough) {
  for (int version : {200, 201, 202}) {
    // Many users for the step to 1.19, which waits nowhere.
    const int users = version == 200 ? 1500 : 3;
    testing_support::TempDir reference;
    MakeDisk(reference.path());
    MakeBbs(reference.path(), version, users);
    ASSERT_FALSE(RunUntil(reference.path(), [] { return false; }));
    const auto expected = BbsFiles(reference.path());
    ASSERT_EQ(ByteAt(reference.path() / "BBS/BAYLINE.CF3", 0), version + 1);

    const std::size_t lastUser = kUserSize * (users - 1) + 1330;
    const std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> points = {
        {"BBS.DAT converted", [](const fs::path& c) { return fs::exists(c / "BBS/BBS.DAT") && fs::file_size(c / "BBS/BBS.DAT") == 139; }},
        {"BBS.DAT erased", [](const fs::path& c) { return !fs::exists(c / "BBS/BBS.DAT"); }},
        {"first user", [version](const fs::path& c) { return ByteAt(c / "BBS/USERS.DAT", 1330) == version + 1; }},
        {"some users", [version, users](const fs::path& c) {
           return ByteAt(c / "BBS/USERS.DAT", 1330 + kUserSize * static_cast<std::size_t>(users / 2)) == version + 1; }},
        {"last user", [version, lastUser](const fs::path& c) { return ByteAt(c / "BBS/USERS.DAT", lastUser) == version + 1; }},
        {"node 0", [version](const fs::path& c) { return ByteAt(c / "BBS/BAYLINE.CF0", 0) == version + 1; }},
        {"node 0 renamed", [](const fs::path& c) { return fs::exists(c / "BBS/NODE0/101.OLD"); }},
        {"node 1", [version](const fs::path& c) { return ByteAt(c / "BBS/BAYLINE.CF1", 0) == version + 1; }},
    };
    int inside = 0;
    for (const auto& [what, reached] : points) {
      testing_support::TempDir run;
      MakeDisk(run.path());
      MakeBbs(run.path(), version, users);
      const fs::path c = run.path();
      const bool killed = RunUntil(c, [&] { return reached(c); });
      // Only a kill inside the step counts: after the last node the step
      // is over and a further run would take the next.
      if (!killed || ByteAt(c / "BBS/BAYLINE.CF3", 0) == version + 1) continue;
      ++inside;
      ASSERT_FALSE(RunUntil(c, [] { return false; })) << what;
      EXPECT_TRUE(BbsFiles(c) == expected) << "killed at " << what << " from " << version;
    }
    // The step to 1.19 waits nowhere: its nodes go by too fast to be
    // caught reliably, its users not.
    EXPECT_GE(inside, version == 200 ? 2 : 4) << version;
  }
}

TEST_F(BbsInstaller, BadDataFiles) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    int code;
    const char* text;
    int line;  // where the text stands, 0: anywhere
  } const cases[] = {
      {"no BAYLINE.CF0", [](const fs::path& c) { fs::remove(c / "BBS/BAYLINE.CF0"); }, 100,
       "ERROR: Could not find BAYLINE.CF0", 9},
      {"older than 1.18", [](const fs::path& c) { WriteFileBytes(c / "BBS/BAYLINE.CF0", NodeConfig(199, 0)); }, 1,
       "ERROR: BAYLINE.CF0 is older then from halcyon V1.18", 9},
      {"no USERS.DAT", [](const fs::path& c) { fs::remove(c / "BBS/USERS.DAT"); }, 1, "ERROR: Users.Dat File Not Found!", 9},
      {"short BBS.DAT", [](const fs::path& c) { WriteFileBytes(c / "BBS/BBS.DAT", std::string(50, 'x')); }, 1,
       "ERROR2 : Can not read BBS.DAT.", 1},
      {"short node 1", [](const fs::path& c) { WriteFileBytes(c / "BBS/BAYLINE.CF1", std::string(900, 'x')); }, 100, "", 0},
      {"short BAYLINE.CF0", [](const fs::path& c) { WriteFileBytes(c / "BBS/BAYLINE.CF0", std::string(900, '\xCA')); }, 100, "", 0},
  };
  for (const auto& c : cases) {
    testing_support::TempDir run;
    MakeDisk(run.path());
    MakeBbs(run.path(), 202);
    c.spoil(run.path());
    const auto before = BbsFiles(run.path());
    testing_support::ProgramRun program;
    program.program = HCNSETUP_PATH;
    program.workingDir = run.path() / "DISK";
    program.env = Environment(run.path(), "\\ei", "C:\\BBS");
    program.mergeStderr = true;
    const auto r = testing_support::RunProgram(program);
    EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.output;
    // A read failure inside a file ends with the run time's message.
    if (c.line == 0) {
      EXPECT_NE(r.output.find("Runtime error 100 at "), std::string::npos) << c.what << r.output;
    }
    const std::string screen = ReadFileBytes(run.path() / "screen.txt");
    EXPECT_NE(screen.find(c.text), std::string::npos) << c.what << "\n" << screen;
    if (c.line > 0) {
      std::size_t at = 0;
      for (int l = 1; l < c.line && at != std::string::npos; ++l) at = screen.find('\n', at) + 1;
      EXPECT_EQ(screen.substr(at, std::string(c.text).size()), c.text) << c.what << "\n" << screen;
    }
    // No data file lost: each is still there, in full.
    const auto after = BbsFiles(run.path());
    for (const auto& [name, bytes] : before) {
      if (name.rfind("NODE0/", 0) == 0 || name == "HALCYON.OVR") continue;
      ASSERT_TRUE(after.count(name)) << c.what << " lost " << name;
      if (name != "BBS.DAT" && name.rfind("BAYLINE", 0) != 0 && name != "USERS.DAT") continue;
      EXPECT_GE(after.at(name).size(), bytes.size()) << c.what << " " << name;
    }
  }
}

TEST_F(BbsInstaller, NoPkunzipGoesOnWithTheUpgrade) {
  MakeBbs(dir_.path(), 202);
  fs::remove(dir_.path() / "DISK/PKUNZIP.EXE");
  const auto r = Install("\\ei\\E", "C:\\BBS");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("PKUNZIP start failed 2 [-o -d HCN00000.002 C:\\BBS *.*]"), std::string::npos) << r.output;
  EXPECT_EQ(ByteAt(dir_.path() / "BBS/BAYLINE.CF3", 0), 203);
  // The .old names even without new language files.
  EXPECT_EQ(Get("BBS/NODE0/001.OLD"), "old 001");
  EXPECT_FALSE(Has("BBS/NODE0/LANGUAGE.001"));
}

}  // namespace
