// Quiver for a remote caller: the BBS hands the door a call on COM2, which
// is a pseudo-terminal here; the test is the caller at its other end,
// reading the door's ANSI stream and typing keys.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door_fixture.h"
#include "run_program.h"
#include "serial_peer.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;

namespace {

TEST(RemoteQuiver, ACallerOnThePortScansTagsAndQuits) {
  testing_support::TempDir dir;
  ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir.path()).exitCode);
  const fs::path bbs = dir.path() / "BBS";
  // Node 2 of the sample is the remote call: COM2, the UART driver.
  serial_peer::Pty caller;
  serial_peer::Child door(QUIVER_PATH, {"N", "-N2"}, door_test::RemoteCallEnv(dir.path(), "pty:" + caller.SlavePath()),
                          (dir.path() / "QUIVER").string());
  // The first page with its command bar, in ANSI colours.
  const std::string page = caller.ReadUntil(" Tagged");
  ASSERT_NE(std::string::npos, page.find(" Tagged")) << page;
  EXPECT_NE(std::string::npos, page.find("TETRIS.ZIP")) << page;
  EXPECT_NE(std::string::npos, page.find("\x1b[")) << page;
  // The caller's cursor keys and numbers arrive as keys: tag file 1.
  ASSERT_TRUE(caller.Write("1\r"));
  EXPECT_NE(std::string::npos, caller.ReadUntil("<TAGGED>").find("<TAGGED>"));
  ASSERT_TRUE(caller.Write("Q"));
  EXPECT_EQ(0, door.Wait()) << door.Output();
  EXPECT_EQ(22u, ReadFileBytes(bbs / "FLAGDB.2").size());
}

// The caller on a Linux terminal, over telnet, with the project's caller
// terminal: the PC's line drawing shows as itself, and the screen after a
// clear screen starts at the top, as on the callers' own terminals.
TEST(RemoteQuiver, ATelnetCallerOnALinuxTerminalSeesTheScreensAsDrawn) {
  testing_support::TempDir dir;
  testing_support::TmuxSession tmux(dir.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is missing";
  ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir.path()).exitCode);
  // A free port, chosen by the system.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  const std::string port = std::to_string(ntohs(a.sin_port));
  serial_peer::Child door(QUIVER_PATH, {"N", "-N2"}, door_test::RemoteCallEnv(dir.path(), "telnet-listen:127.0.0.1:" + port + ",wait=20"),
                          (dir.path() / "QUIVER").string());
  // The caller dials once the door listens.
  ASSERT_TRUE(tmux.Start("export LANG=C.UTF-8; for i in $(seq 100); do " + testing_support::ShellQuoted(BBS_TELNET_PATH) +
                         " " + port + " 2>/dev/null && break; sleep 0.1; done; sleep 30"));
  ASSERT_TRUE(tmux.WaitFor(" Tagged")) << tmux.Pane() << door.Output();
  std::string pane = tmux.Pane();
  EXPECT_EQ(0u, pane.find("Games - shareware games for DOS.")) << pane;
  EXPECT_NE(std::string::npos, pane.find("Nr(s)\u2500\u2500\u2500: ")) << pane;
  // Enter: the next area's page, drawn from the top after its clear screen.
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Uploads - the newest")) << tmux.Pane();
  pane = tmux.Pane();
  EXPECT_EQ(0u, pane.find("Uploads - the newest files of the board.")) << pane;
  tmux.SendKeys({"q"});
  EXPECT_EQ(0, door.Wait()) << door.Output();
}

}  // namespace
