#include "console/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/text_screen.h"

namespace platform::terminal {

namespace {

// What the signal handlers read: plain memory, written before the handlers
// can see it changing (the flags are lock-free atomics).
termios g_saved{};
termios g_raw{};
std::atomic<bool> g_changed{false};  // the input terminal is in our raw mode
std::atomic<bool> g_wantRaw{false};  // raw mode asked for (to take back after a stop)
std::atomic<bool> g_redraw{false};
// The terminal's size as last asked; asked again only after SIGWINCH (or a
// stop, or a child program) said it may have changed, once the handler that
// hears of it is in place.
std::atomic<bool> g_resizeHeard{false};
std::atomic<bool> g_sizeStale{true};
std::atomic<int> g_rows{0}, g_columns{0};

char g_resetText[256];
std::atomic<int> g_resetLength{0};

std::once_flag g_handlersOnce;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct sigaction g_previous[NSIG];

void WriteAll(const char* data, int length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, data, static_cast<std::size_t>(length));
    if (n <= 0) return;
    data += n;
    length -= static_cast<int>(n);
  }
}

// Async-signal-safe: only write() and tcsetattr().
void RestoreNow(int when) {
  const int length = g_resetLength.exchange(0);
  if (length > 0) WriteAll(g_resetText, length);
  if (g_changed.exchange(false)) tcsetattr(STDIN_FILENO, when, &g_saved);
}

void TakeRawAgain() {
  if (!g_wantRaw.load() || g_changed.load()) return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &g_raw) == 0) g_changed.store(true);
}

// A handler of the program's own that was there before ours.
bool CaughtBefore(int sig) {
  const struct sigaction& p = g_previous[sig];
  if (p.sa_flags & SA_SIGINFO) return p.sa_sigaction != nullptr;
  return p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN;
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  // A program that ends itself on this signal (a door, through its exit
  // steps) is told, and keeps the terminal until its end puts it back.
  for (int ending : kEndingSignals) {
    if (sig != ending || !CaughtBefore(sig)) continue;
    const struct sigaction& p = g_previous[sig];
    if (p.sa_flags & SA_SIGINFO)
      p.sa_sigaction(sig, info, context);
    else
      p.sa_handler(sig);
    return;
  }
  const int savedErrno = errno;
  const int resetLength = g_resetLength.load();
  RestoreNow(TCSANOW);
  if (sig == SIGTSTP) {
    // Stop as the default would, with the terminal given back; on SIGCONT
    // take it again and have the screen drawn anew.
    struct sigaction ours {};
    sigaction(SIGTSTP, nullptr, &ours);
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    TakeRawAgain();
    g_resetLength.store(resetLength);
    g_sizeStale.store(true);
    g_redraw.store(true);
    errno = savedErrno;
    return;
  }
  sigaction(sig, &g_previous[sig], nullptr);
  errno = savedErrno;
  // A real fault happens again on return, now seen by the earlier handler;
  // a signal sent (raise, kill) is sent again, delivered on return.
  const bool sent = info == nullptr || info->si_code <= 0;
  for (int fault : kFaultSignals)
    if (sig == fault && !sent) return;
  raise(sig);
}

void OnResize(int, siginfo_t*, void*) {
  g_sizeStale.store(true);
  g_redraw.store(true);
}

void Install(int sig, void (*handler)(int, siginfo_t*, void*), bool keepIgnored) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (keepIgnored && old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) return;
  struct sigaction act {};
  act.sa_sigaction = handler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &act, &g_previous[sig]);
}

void InstallHandlers() {
  std::call_once(g_handlersOnce, [] {
    for (int sig : kEndingSignals) Install(sig, OnSignal, true);
    for (int sig : kFaultSignals) Install(sig, OnSignal, false);
    Install(SIGABRT, OnSignal, false);
    Install(SIGTSTP, OnSignal, true);
    Install(SIGWINCH, OnResize, false);
    g_resizeHeard.store(true);
    std::atexit(Restore);
  });
}

}  // namespace

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void EnterRawMode() {
  if (g_changed.load()) return;
  termios current{};
  if (tcgetattr(STDIN_FILENO, &current) != 0) return;
  InstallHandlers();
  g_saved = current;
  termios raw = current;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ECHOE | ECHOK | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw = raw;
  g_wantRaw.store(true);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_changed.store(true);
}

bool InRawMode() { return g_changed.load(); }

void SetResetText(std::string_view text) {
  if (!text.empty()) InstallHandlers();
  const int length = static_cast<int>(text.size() < sizeof g_resetText ? text.size() : sizeof g_resetText - 1);
  g_resetLength.store(0);
  std::memcpy(g_resetText, text.data(), static_cast<std::size_t>(length));
  g_resetLength.store(length);
}

void Restore() {
  screen::PresentHeld();  // the program's last screen, before the reset text
  g_wantRaw.store(false);
  RestoreNow(TCSADRAIN);
}

void SuspendForChild() {
  screen::PresentHeld();  // the screen as it stands before the child's output
  const bool wanted = g_wantRaw.load();
  RestoreNow(TCSADRAIN);
  g_wantRaw.store(wanted);
}

void ResumeAfterChild() {
  TakeRawAgain();
  g_sizeStale.store(true);
  g_redraw.store(true);
}

bool Size(int& rows, int& columns) {
  if (!g_resizeHeard.load() || g_sizeStale.exchange(false)) {
    winsize ws{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row != 0 && ws.ws_col != 0;
    g_rows.store(known ? ws.ws_row : 0);
    g_columns.store(known ? ws.ws_col : 0);
  }
  const int r = g_rows.load(), c = g_columns.load();
  if (r == 0 || c == 0) return false;
  rows = r;
  columns = c;
  return true;
}

bool TakeRedrawRequest() { return g_redraw.exchange(false); }

}  // namespace platform::terminal
