// Files sent by the demo door to a caller whose Zmodem receiver is the real
// rz of lrzsz: the door on a pty (its COM1), rz on the pty's master. Each
// case checks the bytes rz stored, the file's time and how the door ended.
#include <signal.h>

#include "tmux_session.h"
#include "zmodem_call.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using namespace zmodem_call;

class ZmodemToRz : public ZmodemCall {
 protected:
  void SetUp() override {
    if (!RzInstalled()) GTEST_SKIP() << "rz (lrzsz) is not installed";
    ZmodemCall::SetUp();
  }
};

TEST_F(ZmodemToRz, RzReceivesTheDoorsFilesWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> rzOptions;
    std::vector<std::pair<std::string, std::string>> sent;     // FILES\name, bytes
    std::vector<std::pair<std::string, std::string>> already;  // in rz's folder before
    std::string mask;
    std::vector<std::pair<std::string, std::string>> expect;   // rz's folder after
    std::vector<std::string> sameTime;                         // files that carry the sent time
  };
  const std::string all = EveryByte(300000);
  const std::string other = EveryByte(70001).substr(1);
  const std::vector<Case> cases = {
      {"plain send of every byte value", {}, {{"ALL.BIN", all}}, {}, "C:\\FILES\\ALL.BIN", {{"all.bin", all}},
       {"all.bin"}},
      {"a mask over two files", {}, {{"A.BIN", all}, {"B.BIN", other}}, {}, "C:\\FILES\\*.BIN",
       {{"a.bin", all}, {"b.bin", other}}, {"a.bin", "b.bin"}},
      {"receiver asks for control characters escaped", {"-e"}, {{"ALL.BIN", all}}, {}, "C:\\FILES\\ALL.BIN",
       {{"all.bin", all}}, {"all.bin"}},
      {"protected file is skipped, the next one sent", {"-p"}, {{"A.BIN", all}, {"B.BIN", other}},
       {{"a.bin", "mine"}}, "C:\\FILES\\*.BIN", {{"a.bin", "mine"}, {"b.bin", other}}, {"b.bin"}},
      {"resume from the receiver's partial file", {"-r"}, {{"ALL.BIN", all}}, {{"all.bin", all.substr(0, 100000)}},
       "C:\\FILES\\ALL.BIN", {{"all.bin", all}}, {}},
      // After its ZRPOS rz hunts through what was already on the way (the
      // modem's buffer and the pty's) for the new data header; its window
      // tells it how much that may be.
      {"CRC errors in mid-stream", {"--errors", "120000", "-w", "262144"}, {{"ALL.BIN", all}}, {}, "C:\\FILES\\ALL.BIN",
       {{"all.bin", all}}, {"all.bin"}},
      {"an empty file", {}, {{"EMPTY.BIN", ""}}, {}, "C:\\FILES\\EMPTY.BIN", {{"empty.bin", ""}}, {"empty.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(files);
    fs::remove_all(recv);
    fs::create_directories(files);
    fs::create_directories(recv);
    line = std::make_unique<Pty>();
    fs::remove(dir.path() / "screen.txt");
    for (const auto& [n, b] : c.sent) AddFile(n, b);
    for (const auto& [n, b] : c.already) {
      WriteFileBytes(recv / n, b);
      SetTime(recv / n, kFileTime - 100000);
    }
    std::vector<std::string> options = c.rzOptions;
    options.push_back("-q");
    auto rz = Rz(options);
    auto door = Door("send:" + c.mask);
    EXPECT_EQ(rz->Wait(60000), 0) << rz->Output();
    EXPECT_EQ(door->Wait(20000), 0) << door->Output();
    EXPECT_NE(Screen().find("Send complete."), std::string::npos) << Screen();
    for (const auto& [n, b] : c.expect) {
      const std::string got = ReadFileBytes(recv / n);
      EXPECT_EQ(got.size(), b.size()) << n;
      EXPECT_TRUE(got == b) << n;
    }
    for (const std::string& n : c.sameTime) EXPECT_EQ(TimeOf(recv / n), kFileTime) << n;
    EXPECT_TRUE(DropFileWrittenBack());
  }
}

TEST_F(ZmodemToRz, AMaskThatMatchesNothingEndsQuietlyWithItsStatus) {
  auto rz = Rz({"-q"});
  auto door = Door("send:C:\\FILES\\*.ZIP");
  EXPECT_EQ(door->Wait(30000), 0) << door->Output();
  EXPECT_NE(Screen().find("Send failed, status 9906."), std::string::npos) << Screen();
  rz->Wait(30000);
  EXPECT_TRUE(fs::is_empty(recv));
  EXPECT_TRUE(DropFileWrittenBack());
}

TEST_F(ZmodemToRz, CarrierLostMidTransferEndsWith99AndWritesTheDropFileBack) {
  AddFile("BIG.BIN", EveryByte(64u << 20));
  auto rz = Rz({"-q"});
  auto door = Door("send:C:\\FILES\\BIG.BIN");
  // Once data flows, the caller goes away: rz and the line both.
  ASSERT_TRUE(serial_peer::WaitFor([&] { return fs::exists(recv / "big.bin") && fs::file_size(recv / "big.bin") > 0; },
                                   30000));
  kill(rz->pid(), SIGKILL);
  rz->Wait(5000);
  line->Close();
  EXPECT_EQ(door->Wait(30000), 99) << door->Output();
  EXPECT_TRUE(DropFileWrittenBack());
}

// The sysop at the local console: the door on a terminal (tmux), the
// transfer window drawn over the screen, Esc cancels the send.
TEST_F(ZmodemToRz, EscAtTheLocalConsoleCancelsTheSendAndRzKeepsNoFile) {
  testing_support::TmuxSession tmux(dir.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  AddFile("BIG.BIN", EveryByte(48u << 20));
  auto rz = Rz({});
  std::string script = "cd " + testing_support::ShellQuoted(dir.path().string());
  for (const auto& [k, v] : DoorEnv("send:C:\\FILES\\BIG.BIN,wait")) script += " && export " + k + "=" + testing_support::ShellQuoted(v);
  script += " && " + testing_support::ShellQuoted(KITDEMO_PATH) + " -N1; echo \"door ended $?\"; sleep 60";
  ASSERT_TRUE(tmux.Start(script));
  ASSERT_TRUE(tmux.WaitFor("[DownLoading]-", 30)) << tmux.Pane();
  ASSERT_TRUE(tmux.WaitFor("FileName-: BIG.BIN", 30)) << tmux.Pane();
  const std::string window = tmux.Pane();
  
  EXPECT_NE(window.find("INTERNAL Z-MODEM TRANSFER WINDOW"), std::string::npos) << window;
  EXPECT_NE(window.find("--:50331648 Bytes"), std::string::npos) << window;
  tmux.SendKeys({"Escape"});
  EXPECT_NE(rz->Wait(30000), 0) << rz->Output();
  EXPECT_NE(rz->Output().find("incomplete"), std::string::npos) << rz->Output();
  EXPECT_FALSE(fs::exists(recv / "big.bin"));
  ASSERT_TRUE(tmux.WaitFor("Send failed, status 9902.", 30)) << tmux.Pane();
  // The window is gone and the screen under it is back.
  EXPECT_EQ(tmux.Pane().find("DownLoading"), std::string::npos) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("This is a remote call."), std::string::npos) << tmux.Pane();
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor("door ended 0", 20)) << tmux.Pane();
  EXPECT_TRUE(DropFileWrittenBack());
}

}  // namespace

namespace {

// The sysop's Alt-Z: the bar asks for the file's name, the file goes to the
// caller's rz; Esc at the prompt sends nothing and brings the page back.
TEST_F(ZmodemToRz, TheSysopSendsAFileWithAltZ) {
  testing_support::TmuxSession tmux(dir.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string all = EveryByte(200000);
  AddFile("ALL.BIN", all);
  auto rz = Rz({"-q"});
  std::string script = "cd " + testing_support::ShellQuoted(dir.path().string());
  for (const auto& [k, v] : DoorEnv("wait")) script += " && export " + k + "=" + testing_support::ShellQuoted(v);
  script += " && " + testing_support::ShellQuoted(KITDEMO_PATH) + " -N1; echo \"door ended $?\"; sleep 60";
  ASSERT_TRUE(tmux.Start(script));
  ASSERT_TRUE(tmux.WaitFor("This is a remote call.", 30)) << tmux.Pane();
  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitFor(" LvL [", 10)) << tmux.Pane();
  tmux.SendKeys({"M-z"});
  ASSERT_TRUE(tmux.WaitFor("Enter path & filename of the file to send, Esc=Quit", 10)) << tmux.Pane();
  tmux.SendKeys({"x", "Escape"});
  ASSERT_TRUE(tmux.WaitFor(" LvL [", 10)) << tmux.Pane();
  tmux.SendKeys({"M-z"});
  ASSERT_TRUE(tmux.WaitFor("Esc=Quit", 10)) << tmux.Pane();
  // Typed at a typist's pace: the keyboard's buffer holds 15 keys.
  for (char c : std::string("C:\\FILES\\ALL.BIN")) {
    tmux.SendKeys({"-l", std::string(1, c)});
    usleep(20000);
  }
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(rz->Wait(20000), 0) << rz->Output() << tmux.Pane();
  EXPECT_TRUE(ReadFileBytes(recv / "all.bin") == all);
  EXPECT_EQ(TimeOf(recv / "all.bin"), kFileTime);
  // The window has gone, the page is back, the door goes on.
  ASSERT_TRUE(tmux.WaitFor(" LvL [", 10)) << tmux.Pane();
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor("door ended 0", 20)) << tmux.Pane();
  EXPECT_TRUE(DropFileWrittenBack());
}

}  // namespace
