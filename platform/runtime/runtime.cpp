#include "runtime/runtime.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "console/text_screen.h"

namespace platform {

namespace {

std::vector<std::string> g_params{"DOOR.EXE"};

bool g_inExitChain = false;

// Thrown by a Halt inside an exit procedure: it ends that procedure and the
// chain goes on with the next one.
struct HaltInExitChain {};

// Clock: a moment of local time (milliseconds since 1970, broken down as
// UTC) and the instant of the monotonic clock it was taken at; it runs on
// from there at g_clockRate times real time. DOS keeps its time of day in
// the BIOS tick count the same way, so the ticks and the time never part.
std::mutex g_clockMutex;
long long g_clockBaseMs = 0;                          // the moment taken
std::chrono::steady_clock::time_point g_clockSetAt;   // when it was taken
double g_clockRate = 1.0;

// The system's local time now, in the clock's reckoning.
long long SystemLocalMs() {
  auto now = std::chrono::system_clock::now();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return ms + static_cast<long long>(tm.tm_gmtoff) * 1000;
}

bool ParseClock(const std::string& text, long long& seconds) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  seconds = static_cast<long long>(timegm(&tm));
  return true;
}

void InitClockFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* text = std::getenv("DOS_CLOCK");
    long long seconds;
    g_clockBaseMs = text && ParseClock(text, seconds) ? seconds * 1000 : SystemLocalMs();
    g_clockSetAt = std::chrono::steady_clock::now();
    // DOS_TICK_SCALE=N lets the clock run N times as fast as real time, so
    // that a test sees minutes of a call pass in seconds.
    if (const char* scale = std::getenv("DOS_TICK_SCALE")) {
      char* end = nullptr;
      double rate = std::strtod(scale, &end);
      if (end != scale && rate > 0 && rate <= 1e6) g_clockRate = rate;
    }
  });
}

bool StdOutIsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

// The glyphs of the PC character set, 128 to 255.
const char* const kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

}  // namespace

// ---- command line -------------------------------------------------------

void InitProgram(int argc, char** argv) {
  g_params.clear();
  for (int i = 0; i < argc; ++i) g_params.emplace_back(argv[i]);
  if (g_params.empty()) g_params.emplace_back("DOOR.EXE");
}

void SetCommandLine(const std::vector<std::string>& params, std::string program) {
  g_params.clear();
  g_params.push_back(std::move(program));
  g_params.insert(g_params.end(), params.begin(), params.end());
}

int ParamCount() { return static_cast<int>(g_params.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(g_params.size())) return "";
  return g_params[static_cast<std::size_t>(index)];
}

// ---- environment --------------------------------------------------------

namespace {
bool FindEnv(std::string_view name, std::string* value) {
  if (name.empty()) return false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < eq && same; ++i) {
      char a = entry[i], b = name[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) {
      if (value) *value = std::string(entry.substr(eq + 1));
      return true;
    }
  }
  return false;
}
}  // namespace

std::string GetEnv(std::string_view name) {
  std::string value;
  FindEnv(name, &value);
  return value;
}

bool EnvIsSet(std::string_view name) { return FindEnv(name, nullptr); }

// ---- exit procedures ----------------------------------------------------

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
bool ErrorAddrSet = false;
std::uint16_t ErrorSegment = 0, ErrorOffset = 0;

bool InExitChain() { return g_inExitChain; }

[[noreturn]] void Halt(int code) {
  ExitCode = code;
  if (g_inExitChain) throw HaltInExitChain{};
  g_inExitChain = true;
  while (ExitProc) {
    ExitProcedure p = ExitProc;
    ExitProc = nullptr;
    try {
      p();
    } catch (const HaltInExitChain&) {
    }
  }
  g_inExitChain = false;
  if (ErrorAddrSet) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", ExitCode, ErrorSegment,
                  ErrorOffset);
    StdWriteLn(text);
  }
  StdFlush();
  std::fflush(nullptr);
  std::exit(ExitCode & 0xFF);
}

namespace {

// The address a DOS program reports is where the failing call was made, in
// the program's own segment:offset terms, the same on every run. Here that
// is the call's offset from where its executable was loaded (the system
// loads it somewhere else each time), folded into the 20 bits of a
// real-mode address: a sysop can compare two reports of one fault.
[[noreturn]] void RunErrorAt(int code, const void* address) {
  auto place = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fbase != nullptr)
    place -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  place &= 0xFFFFF;
  ErrorSegment = static_cast<std::uint16_t>(place >> 4);
  ErrorOffset = static_cast<std::uint16_t>(place & 0xF);
  ErrorAddrSet = true;
  Halt(code);
}

}  // namespace

[[noreturn]] void RunError(int code) { RunErrorAt(code, __builtin_return_address(0)); }

// ---- asked to end from outside -------------------------------------------

namespace {

std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes it");

// Async-signal-safe: it only notes the first signal.
void OnEndSignal(int sig) {
  int none = 0;
  g_endSignal.compare_exchange_strong(none, sig);
}

}  // namespace

void CatchEndSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGHUP, SIGTERM}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0) continue;
      if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
      struct sigaction act {};
      act.sa_handler = OnEndSignal;
      sigemptyset(&act.sa_mask);
      act.sa_flags = SA_RESTART;
      sigaction(sig, &act, nullptr);
    }
  });
}

int EndSignal() { return g_endSignal.load(); }

// ---- I/O result ---------------------------------------------------------

int InOutRes = 0;
std::uint8_t FileMode = 2;
bool DirectVideo = true;

int IoResult() {
  int r = InOutRes;
  InOutRes = 0;
  return r;
}

void InOutCheck() {
  if (InOutRes != 0) {
    int code = InOutRes;
    InOutRes = 0;
    // The failing operation is the one that checked.
    RunErrorAt(code, __builtin_return_address(0));
  }
}

// ---- standard output ----------------------------------------------------

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 128)
      out.push_back(c);
    else
      out += kCp437High[b - 128];
  }
  return out;
}

void StdWrite(std::string_view bytes) {
  if (bytes.empty()) return;
  screen::PresentHeld();  // the text goes after the screen as it stands
  if (StdOutIsTerminal()) {
    std::string text = Cp437ToUtf8(bytes);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
}

void StdWriteLn(std::string_view bytes) {
  StdWrite(bytes);
  StdWrite("\r\n");
}

void StdFlush() { std::fflush(stdout); }

// ---- DOS version --------------------------------------------------------

DosVersionInfo DosVersion() {
  std::string text = GetEnv("DOS_VERSION");
  unsigned major = 6, minor = 22;
  if (!text.empty()) {
    unsigned a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u.%u", &a, &b) >= 1 && a < 256 && b < 256) {
      major = a;
      minor = b;
    }
  }
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// ---- clock --------------------------------------------------------------

void SetClock(long long unixSecondsLocal) {
  InitClockFromEnvironment();
  std::lock_guard lock(g_clockMutex);
  g_clockBaseMs = unixSecondsLocal < 0 ? SystemLocalMs() : unixSecondsLocal * 1000;
  g_clockSetAt = std::chrono::steady_clock::now();
}

void AdvanceClock(long long milliseconds) {
  InitClockFromEnvironment();
  std::lock_guard lock(g_clockMutex);
  g_clockBaseMs += milliseconds;
}

long long ClockMilliseconds() {
  InitClockFromEnvironment();
  std::lock_guard lock(g_clockMutex);
  auto elapsed = std::chrono::steady_clock::now() - g_clockSetAt;
  long long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (g_clockRate == 1.0) return g_clockBaseMs + us / 1000;
  return g_clockBaseMs + static_cast<long long>(static_cast<double>(us) * g_clockRate / 1000.0);
}

DateTime Now() {
  const long long ms = ClockMilliseconds();
  long long seconds = ms / 1000, rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  DateTime dt{};
  dt.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  dt.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  dt.day = static_cast<std::uint8_t>(tm.tm_mday);
  dt.dayOfWeek = static_cast<std::uint8_t>(tm.tm_wday);
  dt.hour = static_cast<std::uint8_t>(tm.tm_hour);
  dt.minute = static_cast<std::uint8_t>(tm.tm_min);
  dt.second = static_cast<std::uint8_t>(tm.tm_sec);
  dt.hundredths = static_cast<std::uint8_t>(rest / 10);
  return dt;
}

void GetDate(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day, std::uint8_t& dayOfWeek) {
  DateTime dt = Now();
  year = dt.year;
  month = dt.month;
  day = dt.day;
  dayOfWeek = dt.dayOfWeek;
}

void GetTime(std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second, std::uint8_t& hundredths) {
  DateTime dt = Now();
  hour = dt.hour;
  minute = dt.minute;
  second = dt.second;
  hundredths = dt.hundredths;
}

}  // namespace platform
