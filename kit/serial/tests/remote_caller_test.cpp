// A remote caller using the demo door over a real byte stream: a pty held
// by the test, socat as a raw TCP caller, telnet under tmux as a terminal,
// inherited sockets, standard input and output. The door is the real
// program, the caller on the far side of the line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bbs_record_bytes.h"
#include "run_program.h"
#include "serial_peer.h"

namespace fs = std::filesystem;
using serial_peer::Child;
using serial_peer::Pty;
using serial_peer::SocketPair;
using serial_peer::WaitFor;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

using testing_support::DropFileBytes;
using testing_support::GetWord;
using testing_support::NodeConfigBytes;
using testing_support::PutString;
using testing_support::PutWord;

// The demo door greets the caller with what the kit read for the call and
// ends its greeting with this line.
const std::string kGreetingEnd = "You have 45 minutes left.\r\nThis is a remote call.\r\n";

// What the caller received after the greeting; the greeting itself must
// have come first, whole.
std::string AfterGreeting(const std::string& seen) {
  const std::size_t end = seen.find(kGreetingEnd);
  if (seen.rfind("\r\n", 0) != 0 || end == std::string::npos ||
      seen.find("Hello, Jane Caller!\r\nWelcome to Sample Board, node 1.\r\n") > end)
    return "<no greeting in: " + seen + ">";
  return seen.substr(end + kGreetingEnd.size());
}

// An ANSI screen: escape sequences, the PC's line and block characters and
// every byte from 80h to FFh, in CR LF lines.
std::string AnsiPage() {
  std::string page = "\x1b[2J\x1b[1;33;44m Quiver \x1b[0m\r\n";
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  page += high.substr(0, 64) + "\r\n" + high.substr(64) + "\r\n";
  page += "\x1b[5;10H\xC9\xCD\xCD\xBB \x1b[32mgreen\x1b[0m end\r\n";
  return page;
}

std::string BigPage(std::size_t lines) {
  std::string page;
  for (std::size_t i = 0; i < lines; ++i)
    page += "\x1b[36mLine " + std::to_string(i) + " of the long page \xB0\xB1\xB2\xDB\x1b[0m\r\n";
  return page;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Whether a socket listens on the port (the kernel's table of TCP sockets).
bool Listening(int port) {
  char key[16];
  std::snprintf(key, sizeof key, ":%04X ", port);
  const std::string table = ReadFileBytes("/proc/net/tcp");
  std::size_t at = 0;
  while ((at = table.find(key, at)) != std::string::npos) {
    // local address, remote address, state: 0A is LISTEN.
    const std::size_t state = table.find(' ', table.find(' ', at + 1) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
    ++at;
  }
  return false;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

class RemoteCaller : public testing::Test {
 protected:
  void SetUp() override {
    bbs = dir.path() / "BBS";
    fs::create_directories(bbs);
    WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45, 0));
    WriteFileBytes(bbs / "BAYLINE.CF1", NodeConfigBytes());
    Age(bbs / "HCNDOOR.DA1");
  }

  // Sets a file's time far back, so that a write-back shows.
  static void Age(const fs::path& p) {
    timeval times[2] = {{946684800, 0}, {946684800, 0}};
    utimes(p.c_str(), times);
  }
  bool DropFileWrittenBack() {
    struct stat st {};
    return stat((bbs / "HCNDOOR.DA1").c_str(), &st) == 0 && st.st_mtime > 946684800;
  }

  std::unique_ptr<Child> Door(const std::string& com, const std::string& steps, int handOver = -1,
                              int stdio = -1) {
    std::map<std::string, std::string> env = {{"DOS_DRIVE_C", dir.path().string()},
                                              {"HALCYON", "C:\\BBS"},
                                              {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()},
                                              {"DOS_COM_TRACE", "1"},
                                              {"KITDEMO", steps}};
    if (!com.empty()) env["DOS_COM1"] = com;
    return std::make_unique<Child>(KITDEMO_PATH, std::vector<std::string>{"-N1"}, env, dir.path().string(),
                                   handOver, stdio);
  }

  TempDir dir;
  fs::path bbs;
};

}  // namespace

TEST_F(RemoteCaller, KeysOfACallerOnAPtyReachTheKeyWait) {
  Pty pty;
  auto door = Door("pty:" + pty.SlavePath(), "keys");
  EXPECT_EQ(AfterGreeting(pty.ReadUntil("Press keys, Q ends.\r\n")), "Press keys, Q ends.\r\n");
  ASSERT_TRUE(pty.Write("a"));
  EXPECT_NE(pty.ReadUntil("Key 97\r\n").find("Key 97\r\n"), std::string::npos);
  // The terminal's cursor keys come as the local keyboard's codes.
  ASSERT_TRUE(pty.Write("\x1b[A"));
  EXPECT_NE(pty.ReadUntil("Key 200\r\n").find("Key 200\r\n"), std::string::npos);
  ASSERT_TRUE(pty.Write("Q"));
  EXPECT_NE(pty.ReadUntil("Key 81\r\n").find("Key 81\r\n"), std::string::npos);
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_TRUE(DropFileWrittenBack());
}

TEST_F(RemoteCaller, AnsiPageReachesASocatCallerByteForByte) {
  WriteFileBytes(dir.path() / "PAGE.ANS", AnsiPage());
  const int port = FreePort();
  auto door = Door("tcp-listen:127.0.0.1:" + std::to_string(port) + ",wait=20", "show:PAGE");
  const fs::path got = dir.path() / "caller.bin";
  // socat as the caller: everything the door sends, into a file, until the
  // door hangs up.
  Shell("socat -u TCP:127.0.0.1:" + std::to_string(port) + ",retry=100,interval=0.05 CREATE:" +
        got.string() + " 2>&1");
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_TRUE(AfterGreeting(ReadFileBytes(got)) == AnsiPage()) << ReadFileBytes(got);
}

TEST_F(RemoteCaller, AListenerSaysOnStandardErrorWhichPortWaitsAndForHowLong) {
  WriteFileBytes(dir.path() / "PAGE.ANS", "Hello\r\n");
  const int port = FreePort();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  auto door = Door("tcp-listen:" + where + ",wait=20", "show:PAGE");
  // Said while it waits, before anyone calls.
  const std::string waits = "COM1 waits up to 20 seconds for a TCP caller on port " + where + ".\n";
  EXPECT_TRUE(WaitFor([&] { return door->Output().find(waits) != std::string::npos; }, 20000)) << door->Output();
  EXPECT_TRUE(Listening(port));
  Shell("socat -u TCP:" + where + ",retry=100,interval=0.05 - >/dev/null 2>&1");
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_NE(door->Output().find("COM1: a caller from 127.0.0.1 on port " + where + ".\n"), std::string::npos)
      << door->Output();

  // Nobody calls: the wait and its end are both said.
  const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
  auto alone = Door("telnet-listen:" + nobody + ",wait=1", "show:PAGE");
  alone->Wait();
  const std::string said = alone->Output();
  EXPECT_NE(said.find("COM1 waits up to 1 second for a telnet caller on port " + nobody + ".\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("No caller on port " + nobody + " within 1 second.\n"), std::string::npos) << said;
}

TEST_F(RemoteCaller, TelnetUnderTmuxIsATerminalCaller) {
  const int port = FreePort();
  auto door = Door("telnet-listen:127.0.0.1:" + std::to_string(port) + ",wait=20", "keys");
  const std::string session = "serialtest" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + session + " ";
  ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 20000));
  Shell(tmux + "new-session -d -x 80 -y 25 \"telnet 127.0.0.1 " + std::to_string(port) + "; sleep 30\"");
  auto pane = [&] { return Shell(tmux + "capture-pane -p"); };
  EXPECT_TRUE(WaitFor([&] { return pane().find("Press keys, Q ends.") != std::string::npos; }, 20000)) << pane();
  EXPECT_NE(pane().find("Hello, Jane Caller!"), std::string::npos);
  Shell(tmux + "send-keys x");
  EXPECT_TRUE(WaitFor([&] { return pane().find("Key 120") != std::string::npos; }, 10000)) << pane();
  // Enter arrives as one CR, whatever the terminal sends with it.
  Shell(tmux + "send-keys Enter");
  EXPECT_TRUE(WaitFor([&] { return pane().find("Key 13") != std::string::npos; }, 10000)) << pane();
  Shell(tmux + "send-keys Q");
  EXPECT_EQ(door->Wait(20000), 0) << door->Output();
  const std::string screen = pane();
  Shell(tmux + "kill-server 2>/dev/null");
  EXPECT_NE(screen.find("Key 81"), std::string::npos) << screen;
  // No key was sent twice: the terminal did not echo locally in the door's
  // lines, and LF after CR did not arrive as a key of its own.
  EXPECT_EQ(screen.find("Key 10\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Key 0\n"), std::string::npos) << screen;
}

TEST_F(RemoteCaller, CarrierLostMidPageEndsWith99AndTheDropFileWrittenBack) {
  WriteFileBytes(dir.path() / "BIG.ANS", BigPage(20000));
  Pty pty;
  auto door = Door("pty:" + pty.SlavePath(), "show:BIG,keys");
  const std::string part = pty.ReadUntil("Line 100 ");
  ASSERT_NE(part.find("Line 100 "), std::string::npos);
  pty.Close();  // the caller hangs up in the middle of the page
  EXPECT_EQ(door->Wait(), 99) << door->Output();
  EXPECT_NE(door->Output().find("carrier lost"), std::string::npos) << door->Output();
  EXPECT_TRUE(DropFileWrittenBack());
}

// The system ends the door (SIGTERM from a watchdog, SIGHUP when the
// session goes away) in the middle of a page and at the key wait: as on
// carrier loss, through the exit steps.
TEST_F(RemoteCaller, ADoorEndedBySigtermOrSighupEndsAsOnCarrierLoss) {
  WriteFileBytes(dir.path() / "BIG.ANS", BigPage(20000));
  for (const char* steps : {"show:BIG,keys", "keys"})
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(steps) + " " + std::to_string(sig));
      Age(bbs / "HCNDOOR.DA1");
      Pty pty;
      auto door = Door("pty:" + pty.SlavePath(), steps);
      const std::string until = steps[0] == 's' ? "Line 100 " : "Press keys, Q ends.\r\n";
      ASSERT_NE(pty.ReadUntil(until).find(until), std::string::npos);
      kill(door->pid(), sig);
      EXPECT_EQ(door->Wait(), 99) << door->Output();
      EXPECT_TRUE(DropFileWrittenBack());
      EXPECT_NE(ReadFileBytes(dir.path() / "screen.txt").find("No carrier..., Exiting with error level 99."),
                std::string::npos);
    }
}

TEST_F(RemoteCaller, TimeLimitHangsUpByDroppingDtrAndEndsWithZero) {
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 0, 0));
  Pty pty;
  auto door = Door("pty:" + pty.SlavePath(), "keys");
  const std::string seen = pty.ReadToEnd(20000);
  EXPECT_NE(seen.find("Your time limit has expired, please call back tomorrow."), std::string::npos) << seen;
  EXPECT_TRUE(pty.Closed());
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  // The line went down because the door dropped DTR, not because it ended.
  EXPECT_NE(door->Output().find("DTR dropped: hung up"), std::string::npos) << door->Output();
  EXPECT_TRUE(DropFileWrittenBack());
}

TEST_F(RemoteCaller, FlowControlHoldsAMegabyteBurstWithoutLossOrReordering) {
  Pty pty;
  const std::size_t size = 1 << 20;
  std::string burst(size, '\0');
  for (std::size_t i = 0; i < size; ++i) burst[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  auto door = Door("pty:" + pty.SlavePath(), "receive:" + std::to_string(size) + ":IN.BIN");
  pty.ReadUntil("This is a remote call.\r\n");
  ASSERT_TRUE(pty.Write(burst, 60000));
  const std::string report = pty.ReadUntil("errors.\r\n", 60000);
  EXPECT_NE(report.find("Received 1048576 bytes, 0 errors."), std::string::npos) << report;
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  const std::string got = ReadFileBytes(dir.path() / "IN.BIN");
  EXPECT_EQ(got.size(), size);
  EXPECT_TRUE(got == burst);
}

TEST_F(RemoteCaller, APortThatCannotBeOpenedEndsWithTheLowByteOfCommStatus) {
  struct Case {
    const char* com;  // nullptr: DOS_COM1 not set
    int driver;
    int code;
    const char* says;
  } cases[] = {
      {nullptr, 0, 8906 % 256, "DOS_COM1 is not set"},
      {"pty:/dev/pts/no-such-pty", 0, 8906 % 256, "No such file"},
      {"carrier-pigeon:3", 0, 8906 % 256, "unknown connection"},
      {"/dev/null", 0, 8906 % 256, "not a terminal"},
      {"socket:999", 0, 8906 % 256, "no connected stream socket"},
      {nullptr, 3, 2950 % 256, ""},
  };
  for (const Case& c : cases) {
    WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45, c.driver));
    Age(bbs / "HCNDOOR.DA1");
    auto door = Door(c.com ? c.com : "", "keys");
    EXPECT_EQ(door->Wait(), c.code) << (c.com ? c.com : "(unset)");
    EXPECT_NE(door->Output().find("Failed to open port...\a\r\nError code: " + std::to_string(c.code)),
              std::string::npos)
        << door->Output();
    EXPECT_NE(door->Output().find(c.says), std::string::npos) << door->Output();
    EXPECT_TRUE(DropFileWrittenBack());
  }
}

TEST_F(RemoteCaller, TheFossilDriverServesACallerToo) {
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45, 3));
  WriteFileBytes(dir.path() / "PAGE.ANS", AnsiPage());
  Pty pty;
  auto door = Door("pty:" + pty.SlavePath(), "show:PAGE,keys");
  const std::string seen = pty.ReadUntil("Press keys, Q ends.\r\n");
  EXPECT_TRUE(AfterGreeting(seen) == AnsiPage() + "Press keys, Q ends.\r\n") << seen;
  ASSERT_TRUE(pty.Write("zQ"));
  const std::string keys = pty.ReadUntil("Key 81\r\n");
  EXPECT_NE(keys.find("Key 122\r\nKey 81\r\n"), std::string::npos) << keys;
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

TEST_F(RemoteCaller, ADoorRunOnStandardInputAndOutput) {
  SocketPair caller;
  auto door = Door("stdio", "keys", -1, caller.Other());
  caller.ReleaseOther();
  EXPECT_EQ(AfterGreeting(caller.ReadUntil("Press keys, Q ends.\r\n")), "Press keys, Q ends.\r\n");
  ASSERT_TRUE(caller.Write("Q"));
  EXPECT_NE(caller.ReadUntil("Key 81\r\n").find("Key 81"), std::string::npos);
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

// ---- bad input ----------------------------------------------------------------

TEST_F(RemoteCaller, LineNoiseIsTakenAsKeysWithoutHarm) {
  Pty pty;
  auto door = Door("pty:" + pty.SlavePath(), "keys");
  pty.ReadUntil("Press keys, Q ends.\r\n");
  std::string noise;
  unsigned x = 12345;
  while (noise.size() < 800) {
    x = x * 1103515245u + 12345u;
    const char c = static_cast<char>(x >> 16);
    if (c != 'Q' && c != 'q') noise.push_back(c);
  }
  ASSERT_TRUE(pty.Write(noise));
  ASSERT_TRUE(pty.Write("Q"));
  const std::string seen = pty.ReadUntil("Key 81\r\n", 60000);
  EXPECT_NE(seen.find("Key 81\r\n"), std::string::npos);
  EXPECT_EQ(door->Wait(60000), 0) << door->Output();
}

TEST_F(RemoteCaller, ACallerWhoVanishesDuringAWriteEndsTheDoorWith99) {
  WriteFileBytes(dir.path() / "BIG.ANS", BigPage(20000));
  SocketPair caller;
  auto door = Door("socket:" + std::to_string(caller.Other()), "show:BIG,keys", caller.Other());
  caller.ReleaseOther();
  caller.ReadUntil("Line 10 ");
  caller.Close();
  EXPECT_EQ(door->Wait(), 99) << door->Output();
  EXPECT_TRUE(DropFileWrittenBack());
}

TEST_F(RemoteCaller, TelnetNegotiationGarbageIsAnsweredAndStripped) {
  SocketPair caller;
  auto door = Door("telnet-socket:" + std::to_string(caller.Other()), "keys", caller.Other());
  caller.ReleaseOther();
  // The server's offer comes first.
  const std::string offer = caller.Read(15);
  EXPECT_EQ(offer, std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
  caller.ReadUntil("Press keys, Q ends.\r\n");
  std::string garbage;
  garbage += "\xFF\xFD\x18";                    // DO TERMINAL-TYPE: refused
  garbage += "\xFF\xFB\x1F";                    // WILL NAWS: accepted
  garbage += std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9);  // its window size
  garbage += "\xFF\xF1\xFF\xF9\xFF\x41";        // NOP, GA, and no command at all
  garbage += "a";
  garbage += "\xFF\xFF";                        // a data byte FF
  garbage += "\xFF\xFA";                        // a subnegotiation that never ends...
  garbage += std::string(1030, 'x');           // ...given up after its limit
  garbage += "\r\n";                            // Enter as a terminal sends it
  ASSERT_TRUE(caller.Write(garbage));
  ASSERT_TRUE(caller.Write("Q"));
  const std::string seen = caller.ReadUntil("Key 81\r\n", 30000);
  EXPECT_NE(seen.find("\xFF\xFC\x18"), std::string::npos);  // WONT TERMINAL-TYPE
  EXPECT_NE(seen.find("\xFF\xFD\x1F"), std::string::npos);  // DO NAWS
  // The caller's keys arrive without the protocol: a, the data byte FF
  // (sent back doubled), and one CR for Enter.
  const std::size_t a = seen.find("Key 97\r\n");
  ASSERT_NE(a, std::string::npos) << testing::PrintToString(seen);
  EXPECT_EQ(seen.find("Key 255\r\n", a), a + 8);
  EXPECT_NE(seen.find("Key 13\r\n"), std::string::npos);
  EXPECT_EQ(seen.find("Key 10\r\n"), std::string::npos);
  EXPECT_EQ(seen.find("Key 250\r\n"), std::string::npos);
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}
