// The real terminal: raw mode and its restoring on every way out, keys
// typed on a terminal, and the screen shown on one. Each case runs this
// test program again as a child on a pseudo-terminal (with TERMINAL_CHILD
// naming what it is to do) and watches it from the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/keyboard.h"
#include "console/terminal.h"
#include "console/text_screen.h"

namespace kb = platform::keyboard;

namespace {

// ---- the child's side ---------------------------------------------------

void Say(const std::string& text) {
  std::string line = "\r\n@" + text + "@\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void ReportKeys() {
  for (;;) {
    const kb::Key k = kb::ReadBiosKey();
    Say("KEY " + std::to_string(k.ch) + " " + std::to_string(k.scan) + " " + std::to_string(kb::ShiftFlags()));
    if (k.ch == 'q') return;
  }
}

// The refresh interval on a clock of the child's own, moved on by hand.
std::chrono::steady_clock::time_point g_now{std::chrono::hours(1)};
std::chrono::steady_clock::time_point OwnClock() { return g_now; }

// A program that presents a thousand times within a tenth of a second:
// every cell of the first rows is written once, '#', the last one a red Z.
[[noreturn]] void RunBurst() {
  platform::screen::SetRefreshClock(OwnClock);
  platform::screen::Reset(0x07);
  platform::screen::Present();
  for (int i = 0; i < 1000; ++i) {
    const bool last = i == 999;
    platform::screen::PutCell(i % 80 + 1, i / 80 + 1, last ? 'Z' : '#', last ? 0x4F : 0x07);
    platform::screen::Present();
    g_now += std::chrono::microseconds(100);
  }
  Say("BURST");
  std::exit(0);  // what is still held is shown before the terminal is let go
}

// A cell written and presented between each pair of messages; which of
// them reach the terminal when is what the test looks at.
[[noreturn]] void RunHeld() {
  namespace scr = platform::screen;
  scr::SetRefreshClock(OwnClock);
  scr::Reset(0x07);
  auto put = [](char ch) {
    static int column = 1;
    scr::PutCell(column++, 1, ch, 0x07);
    scr::Present();
  };
  put('\x01');
  Say("FIRST");
  put('\x02');
  Say("HELD");
  kb::KeyPressed();  // too soon for the display's next refresh
  Say("EARLY");
  g_now += scr::kRefreshInterval;
  kb::KeyPressed();
  Say("CHECKED");
  put('\x03');
  Say("HELD2");
  scr::Refresh();
  Say("IDLE");
  put('\x04');
  Say("HELD3");
  platform::terminal::SuspendForChild();
  Say("CHILD");
  platform::terminal::ResumeAfterChild();
  g_now += 2 * scr::kRefreshInterval;
  put('\x05');
  Say("PAUSED");
  put('\x06');
  Say("HELD4");
  std::exit(0);
}

// What a child does, by TERMINAL_CHILD; it never comes back.
[[noreturn]] void RunChild(const std::string& scenario) {
  if (scenario == "screen") {
    platform::screen::Reset(0x07);
    platform::screen::PutCell(1, 1, '\xC4', 0x1E);
    platform::screen::PutCell(2, 1, '\x01', 0x07);
    platform::screen::PutCell(80, 25, 'Z', 0x4F);
    platform::screen::GotoXY(5, 3);
    platform::screen::Present();
    Say("ONE");
    // After a quiet moment a Present is written at once.
    std::this_thread::sleep_for(5 * platform::screen::kRefreshInterval);
    platform::screen::PutCell(10, 10, 'Q', 0x07);
    platform::screen::Present();
    Say("TWO");
    ReportKeys();  // meanwhile the idle call keeps the screen up to date
    std::exit(0);
  }
  if (scenario == "burst") RunBurst();
  if (scenario == "held") RunHeld();
  kb::KeyPressed();  // takes the terminal
  Say("READY");
  if (scenario == "keys") {
    ReportKeys();
    std::exit(0);
  }
  if (scenario == "wait")
    for (;;) pause();
  if (scenario == "abort") std::abort();
  if (scenario == "segv") raise(SIGSEGV);
  std::exit(3);
}

// The child is this program again, started with TERMINAL_CHILD set: it
// does its part before any test is even listed.
const bool kChild = [] {
  if (const char* scenario = std::getenv("TERMINAL_CHILD")) RunChild(scenario);
  return false;
}();

// ---- the watching side --------------------------------------------------

class PtyChild {
 public:
  explicit PtyChild(const std::string& scenario) {
    EXPECT_FALSE(kChild);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    tcgetattr(slave_, &original_);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      login_tty(slave_);
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      setenv("TERMINAL_CHILD", scenario.c_str(), 1);
      setenv("TERM", "xterm", 1);
      unsetenv("DOS_KEYBOARD");
      unsetenv("DOS_KEYS");
      unsetenv("DOS_SCREEN");
      unsetenv("DOS_SCREEN_DUMP");
      const char* argv[] = {"terminal_child", nullptr};
      execv("/proc/self/exe", const_cast<char**>(argv));
      _exit(127);
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const termios& Original() const { return original_; }
  termios Now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void Type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
  }
  void Resize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  // Reads until the output from the given place on holds the text (or 20
  // seconds pass).
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ReadSome(50);
    }
    return true;
  }
  // Waits for the child's end; its wait status.
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    for (;;) {
      ReadSome(20);
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
    }
    ended_ = true;
    while (ReadSome(0)) {
    }
    return status;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios original_{};
  std::string output_;
};

void ExpectRaw(const termios& t) {
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);  // Ctrl-\ still ends a program that hangs
  EXPECT_EQ(t.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(t.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_FALSE(t.c_iflag & IXON);
}

void ExpectAsFound(const termios& now, const termios& original) {
  EXPECT_EQ(now.c_lflag, original.c_lflag);
  EXPECT_EQ(now.c_iflag, original.c_iflag);
  EXPECT_EQ(now.c_oflag, original.c_oflag);
  EXPECT_EQ(now.c_cc[VINTR], original.c_cc[VINTR]);
  EXPECT_EQ(now.c_cc[VSUSP], original.c_cc[VSUSP]);
  EXPECT_EQ(now.c_cc[VMIN], original.c_cc[VMIN]);
}

TEST(Terminal, KeysTypedOnATerminalReachTheBiosAndTheEndRestoresIt) {
  PtyChild child("keys");
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor("@READY@")) << child.Output();
  ExpectRaw(child.Now());
  // Up, Shift-PgUp, é, Ctrl-C (a key here, not a signal), Alt-C.
  child.Type("\x1b[A\x1b[5;2~\xc3\xa9\x03\x1b" "c");
  ASSERT_TRUE(child.WaitFor("@KEY 0 46 8@")) << child.Output();
  const std::string& out = child.Output();
  const auto at = [&](const char* s) { return out.find(s); };
  EXPECT_LT(at("@KEY 0 72 0@"), at("@KEY 0 73 2@"));
  EXPECT_LT(at("@KEY 0 73 2@"), at("@KEY 130 0 0@"));
  EXPECT_LT(at("@KEY 130 0 0@"), at("@KEY 3 46 4@"));
  // A lone ESC arrives once nothing followed it.
  child.Type("\x1b");
  ASSERT_TRUE(child.WaitFor("@KEY 27 1 0@")) << child.Output();
  child.Type("q");
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << child.Output();
  EXPECT_EQ(child.Output().find("[5;2~"), std::string::npos) << "keys must not echo";
  ExpectAsFound(child.Now(), child.Original());
}

TEST(Terminal, EndingSignalsRestoreTheTerminalAndStillEndTheProgram) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    PtyChild child("wait");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitFor("@READY@")) << child.Output();
    ExpectRaw(child.Now());
    kill(child.Pid(), sig);
    const int status = child.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    ExpectAsFound(child.Now(), child.Original());
  }
}

TEST(Terminal, CrashesRestoreTheTerminal) {
  for (const char* how : {"abort", "segv"}) {
    PtyChild child(how);
    ASSERT_TRUE(child.Started());
    const int status = child.Finish();
    EXPECT_NE(child.Output().find("@READY@"), std::string::npos) << how << child.Output();
    // Killed by the signal, or ended by the sanitizers' report: never a
    // normal end, nor going on after it.
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << how;
    ExpectAsFound(child.Now(), child.Original());
  }
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  a += from.size();
  return text.substr(a, text.find(to, a) - a);
}

TEST(Terminal, ScreenShowsGlyphsColoursAndOnlyWhatChanged) {
  PtyChild child("screen");
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor("@TWO@")) << child.Output();
  const std::string first = child.Output().substr(0, child.Output().find("@ONE@"));
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos) << "line wrap off";
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  // C4h in yellow on blue as the box line, 01h as the face, a bright white
  // Z on red in the last cell, the cursor at row 3, column 5.
  EXPECT_NE(first.find("\x1b[1;1H\x1b[0;93;44m\xe2\x94\x80"), std::string::npos);
  EXPECT_NE(first.find("\xe2\x98\xba"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;97;41mZ"), std::string::npos);
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);
  EXPECT_NE(first.find("\x1b[3;5H\x1b[?25h"), std::string::npos);
  ExpectRaw(child.Now());

  // The second Present sends the one changed cell and the cursor.
  const std::string second = Between(child.Output(), "@ONE@", "@TWO@");
  EXPECT_NE(second.find("\x1b[10;10H"), std::string::npos) << testing::PrintToString(second);
  EXPECT_NE(second.find('Q'), std::string::npos);
  EXPECT_EQ(second.find("\xe2\x94\x80"), std::string::npos);
  EXPECT_LT(second.size(), 80u) << testing::PrintToString(second);

  // A smaller terminal gets the whole screen anew, cut to its size.
  const std::size_t before = child.Output().size();
  child.Resize(20, 60);
  ASSERT_TRUE(child.WaitFor("\x1b[2J", before)) << testing::PrintToString(child.Output().substr(before));
  ASSERT_TRUE(child.WaitFor("\x1b[20;1H", before));
  ASSERT_TRUE(child.WaitFor("\x1b[?25h", child.Output().find("\x1b[20;1H", before)));
  const std::string redrawn = child.Output().substr(before);
  EXPECT_NE(redrawn.find("\xe2\x94\x80"), std::string::npos);
  EXPECT_EQ(redrawn.find("\x1b[21;1H"), std::string::npos);
  EXPECT_EQ(redrawn.find("97;41mZ"), std::string::npos);

  child.Type("q");
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string last = child.Output().substr(child.Output().rfind("@KEY"));
  EXPECT_NE(last.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos) << testing::PrintToString(last);
  ExpectAsFound(child.Now(), child.Original());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// What a child that ends by itself wrote to the terminal.
std::string OutputToTheEnd(const std::string& scenario) {
  PtyChild child(scenario);
  if (!child.Started()) return "";
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << scenario << " " << status;
  return child.Output();
}

TEST(Terminal, ABurstOfPresentsIsShownAtTheDisplaysPaceAndEndsWithTheLastScreen) {
  const std::string out = OutputToTheEnd("burst");
  ASSERT_NE(out.find("@BURST@"), std::string::npos) << testing::PrintToString(out);
  // Each write to the terminal that draws cells first hides the cursor.
  const std::size_t writes = Count(out, "\x1b[?25l");
  EXPECT_GE(writes, 2u);
  EXPECT_LE(writes, 20u) << "a thousand presents in 100 ms of the display's time";
  // Nothing lost, nothing drawn twice, and the last cell at the end.
  EXPECT_EQ(Count(out, "#"), 999u);
  const std::size_t z = out.find("\x1b[0;97;41mZ");
  ASSERT_NE(z, std::string::npos);
  EXPECT_LT(z, out.find("\x1b[0m\x1b[?7h\x1b[?25h", out.find("@BURST@")));
}

TEST(Terminal, AHeldPresentIsShownByAKeyCheckTheIdleCallAChildAndTheEnd) {
  const std::string out = OutputToTheEnd("held");
  struct Case {
    const char* from;
    const char* to;
    const char* glyph;
    bool shown;
  };
  const char* const face = "\xe2\x98\xba";
  const char* const darkFace = "\xe2\x98\xbb";
  const char* const heart = "\xe2\x99\xa5";
  const char* const diamond = "\xe2\x99\xa6";
  const char* const club = "\xe2\x99\xa3";
  const char* const spade = "\xe2\x99\xa0";
  const Case cases[] = {
      {"", "@FIRST@", face, true},              // the first Present, at once
      {"@FIRST@", "@HELD@", darkFace, false},   // within the interval: held
      {"@HELD@", "@EARLY@", darkFace, false},   // a key check before it is due
      {"@EARLY@", "@CHECKED@", darkFace, true}, // a key check once it is due
      {"@CHECKED@", "@HELD2@", heart, false},
      {"@HELD2@", "@IDLE@", heart, true},       // the idle call
      {"@IDLE@", "@HELD3@", diamond, false},
      {"@HELD3@", "@CHILD@", diamond, true},    // before a child program
      {"@CHILD@", "@PAUSED@", club, true},      // after a quiet moment, at once
      {"@PAUSED@", "@HELD4@", spade, false},
  };
  for (const Case& c : cases) {
    const std::size_t from = c.from[0] ? out.find(c.from) : 0;
    const std::size_t to = out.find(c.to);
    ASSERT_NE(from, std::string::npos) << c.from << testing::PrintToString(out);
    ASSERT_NE(to, std::string::npos) << c.to << testing::PrintToString(out);
    const std::string between = out.substr(from, to - from);
    EXPECT_EQ(between.find(c.glyph) != std::string::npos, c.shown) << c.from << " " << c.to;
  }
  // The end shows what was held, before it lets the terminal go.
  const std::size_t last = out.find(spade, out.find("@HELD4@"));
  ASSERT_NE(last, std::string::npos) << testing::PrintToString(out);
  EXPECT_LT(last, out.find("\x1b[0m\x1b[?7h\x1b[?25h", out.find("@HELD4@")));
}

}  // namespace
