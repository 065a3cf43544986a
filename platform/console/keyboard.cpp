#include "console/keyboard.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "machine/idle.h"
#include "runtime/runtime.h"
#include "console/terminal.h"
#include "console/text_screen.h"
#include "host/outside_input.h"

namespace platform::keyboard {

namespace {

using Clock = std::chrono::steady_clock;

// How long an ESC waits for the rest of a key's sequence.
constexpr auto kEscapeWait = std::chrono::milliseconds(50);
// A look for a key that found the input quiet is not repeated for this
// long by the checks (KeyPressed and the like), so that a program testing
// for a key between every step of its work does not ask the system each
// time; a key is seen by them at most this much later. Waiting for a key
// always looks.
constexpr auto kQuietInput = std::chrono::milliseconds(10);

struct Entry {
  Key key;
  std::uint8_t flags;
};

struct Bios;
// Where decoded keys go: into the buffer as they arrive (a terminal), or
// into the keys typed ahead (everything else).
struct Sink {
  Bios& bios;
  bool arrive;
  void operator()(Entry e) const;
};

// ---- keys of the US layout ------------------------------------------------

struct Layout {
  std::uint8_t scan[128] = {};
  bool shifted[128] = {};
  Layout() {
    auto row = [this](const char* plain, const char* shift, std::uint8_t first) {
      for (int i = 0; plain[i]; ++i) {
        scan[static_cast<unsigned char>(plain[i])] = static_cast<std::uint8_t>(first + i);
        scan[static_cast<unsigned char>(shift[i])] = static_cast<std::uint8_t>(first + i);
        shifted[static_cast<unsigned char>(shift[i])] = true;
      }
    };
    row("1234567890-=", "!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
    row("\\", "|", 0x2B);
    row("zxcvbnm,./", "ZXCVBNM<>?", 0x2C);
    scan[' '] = 0x39;
  }
};

const Layout& Us() {
  static const Layout layout;
  return layout;
}

// A character as typed: its scan code, Shift for the shifted ones, Ctrl
// for the control characters.
Entry CharacterKey(std::uint8_t c) {
  const Layout& us = Us();
  if (c >= 0x20 && c < 0x7F) return {{c, us.scan[c]}, us.shifted[c] ? kLeftShift : std::uint8_t{0}};
  switch (c) {
    case 0x00: return {{0, 0x03}, kCtrl};  // Ctrl-@ gives NUL as an extended key
    case 0x08: case 0x7F: return {{8, 0x0E}, 0};
    case 0x09: return {{9, 0x0F}, 0};
    case 0x0D: return {{13, 0x1C}, 0};
    case 0x1B: return {{27, 0x01}, 0};
    case 0x1C: return {{c, 0x2B}, kCtrl};
    case 0x1D: return {{c, 0x1B}, kCtrl};
    case 0x1E: return {{c, 0x07}, kCtrl};
    case 0x1F: return {{c, 0x0C}, kCtrl};
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return {{c, us.scan['a' + c - 1]}, kCtrl};
  return {{c, 0}, 0};  // the PC character set's upper half: typed by its code
}

// Alt with a character: the BIOS gives 0 and the key's scan code; the top
// row's digits, '-' and '=' have codes of their own.
Entry AltKey(std::uint8_t c) {
  const Layout& us = Us();
  std::uint8_t flags = static_cast<std::uint8_t>(kAlt | (us.shifted[c] ? kLeftShift : 0));
  std::uint8_t s = us.scan[c];
  if (c == ' ') return {{' ', 0x39}, kAlt};
  if (s >= 0x02 && s <= 0x0D) return {{0, static_cast<std::uint8_t>(0x78 + s - 0x02)}, flags};
  return {{0, s}, flags};
}

// Keys without a character: the scan codes plain (and with Shift), with
// Ctrl and with Alt.
struct Special {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr Special kF[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C}};
constexpr Special kHome{0x47, 0x47, 0x77, 0x97}, kUp{0x48, 0x48, 0x8D, 0x98}, kPgUp{0x49, 0x49, 0x84, 0x99},
    kLeft{0x4B, 0x4B, 0x73, 0x9B}, kRight{0x4D, 0x4D, 0x74, 0x9D}, kEnd{0x4F, 0x4F, 0x75, 0x9F},
    kDown{0x50, 0x50, 0x91, 0xA0}, kPgDn{0x51, 0x51, 0x76, 0xA1}, kIns{0x52, 0x52, 0x92, 0xA2},
    kDel{0x53, 0x53, 0x93, 0xA3};

// The flags of an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4,
// Meta 8).
std::uint8_t ModifierFlags(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  std::uint8_t flags = 0;
  if (bits & 1) flags |= kLeftShift;
  if (bits & (2 | 8)) flags |= kAlt;
  if (bits & 4) flags |= kCtrl;
  return flags;
}

Entry SpecialKey(const Special& k, std::uint8_t flags) {
  std::uint8_t s = (flags & kAlt) ? k.alt : (flags & kCtrl) ? k.ctrl : (flags & kLeftShift) ? k.shift : k.plain;
  return {{0, s}, flags};
}

// ---- the PC character set from UTF-8 -------------------------------------

const std::map<std::uint32_t, std::uint8_t>& Cp437FromUnicode() {
  static const std::map<std::uint32_t, std::uint8_t> table = [] {
    std::map<std::uint32_t, std::uint8_t> t;
    for (int b = 128; b < 256; ++b) {
      char c = static_cast<char>(b);
      std::string u = Cp437ToUtf8(std::string_view(&c, 1));
      std::uint32_t cp = 0;
      auto* p = reinterpret_cast<const unsigned char*>(u.data());
      if (u.size() == 2) cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
      if (u.size() == 3) cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (cp) t.emplace(cp, static_cast<std::uint8_t>(b));
    }
    return t;
  }();
  return table;
}

// ---- the terminal's byte stream -------------------------------------------

class Decoder {
 public:
  void Feed(std::string_view bytes, const Sink& sink) {
    pending_.append(bytes);
    last_ = Clock::now();
    Decode(false, sink);
  }
  // Nothing more is coming for now: what waits is taken as it stands.
  void Flush(const Sink& sink) { Decode(true, sink); }
  void Expire(const Sink& sink) {
    if (!pending_.empty() && Clock::now() - last_ >= kEscapeWait) Decode(true, sink);
  }
  bool Pending() const { return !pending_.empty(); }
  int MillisecondsUntilDue() const {
    if (pending_.empty()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_ + kEscapeWait - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
  }
  void Clear() { pending_.clear(); }

 private:
  static constexpr std::size_t kNeedMore = 0;

  void Decode(bool final, const Sink& sink) {
    while (!pending_.empty()) {
      std::size_t used = Parse(final, sink);
      if (used == kNeedMore) return;
      pending_.erase(0, used);
    }
  }

  std::uint8_t At(std::size_t i) const { return static_cast<std::uint8_t>(pending_[i]); }

  // Takes one key (or a sequence that gives none) from the front; returns
  // the bytes used, or kNeedMore while the front may still grow.
  std::size_t Parse(bool final, const Sink& sink) {
    const std::uint8_t b = At(0);
    if (b == 0x1B) return Escape(final, sink);
    if (b < 0x80) {
      sink(CharacterKey(b));
      return 1;
    }
    return Utf8(final, sink);
  }

  std::size_t Escape(bool final, const Sink& sink) {
    if (pending_.size() == 1) {
      if (!final) return kNeedMore;
      sink(CharacterKey(0x1B));
      return 1;
    }
    const std::uint8_t c = At(1);
    if (c == '[') return Csi(final, sink);
    if (c == 'O') return Ss3(final, sink);
    if (c == 0x7F || c == 0x08) {
      sink({{0, 0x0E}, kAlt});
      return 2;
    }
    if (c > 0x20 && c < 0x7F) {
      sink(AltKey(c));
      return 2;
    }
    // ESC before a control character, a blank or another ESC: the Esc key.
    sink(CharacterKey(0x1B));
    return 1;
  }

  // ESC [ parameters intermediates final.
  std::size_t Csi(bool final, const Sink& sink) {
    constexpr std::size_t kLongest = 32;
    if (pending_.size() == 2) {
      if (!final) return kNeedMore;
      sink(AltKey('['));
      return 2;
    }
    if (At(2) == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
      if (pending_.size() == 3) return final ? 3 : kNeedMore;
      const std::uint8_t k = At(3);
      if (k >= 'A' && k <= 'E') sink(SpecialKey(kF[k - 'A'], 0));
      return 4;
    }
    std::size_t i = 2;
    while (i < pending_.size() && At(i) >= 0x20 && At(i) <= 0x3F) ++i;
    if (i == pending_.size()) {
      if (!final && i < kLongest) return kNeedMore;
      return i;  // broken off: line noise, dropped
    }
    const std::uint8_t fin = At(i);
    if (fin < 0x40 || fin > 0x7E) return i;  // not a sequence after all: dropped up to here
    std::string params = pending_.substr(2, i - 2);
    CsiKey(params, fin, sink);
    return i + 1;
  }

  static void SplitParams(const std::string& params, int& p1, int& p2) {
    p1 = -1;
    p2 = -1;
    std::size_t semi = params.find(';');
    std::string a = params.substr(0, semi), b = semi == std::string::npos ? "" : params.substr(semi + 1);
    if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() < 6) p1 = std::stoi(a);
    b = b.substr(0, b.find(';'));
    if (!b.empty() && b.find_first_not_of("0123456789") == std::string::npos && b.size() < 6) p2 = std::stoi(b);
  }

  static void CsiKey(const std::string& params, std::uint8_t fin, const Sink& sink) {
    if (!params.empty() && (params[0] == '?' || params[0] == '<' || params[0] == '>' || params[0] == '='))
      return;  // reports (mouse, modes): no keys
    int p1, p2;
    SplitParams(params, p1, p2);
    const std::uint8_t flags = ModifierFlags(p2);
    switch (fin) {
      case 'A': sink(SpecialKey(kUp, flags)); return;
      case 'B': sink(SpecialKey(kDown, flags)); return;
      case 'C': sink(SpecialKey(kRight, flags)); return;
      case 'D': sink(SpecialKey(kLeft, flags)); return;
      case 'H': sink(SpecialKey(kHome, flags)); return;
      case 'F': sink(SpecialKey(kEnd, flags)); return;
      case 'P': case 'Q': case 'R': case 'S': sink(SpecialKey(kF[fin - 'P'], flags)); return;
      case 'Z': sink({{0, 0x0F}, kLeftShift}); return;  // Shift-Tab
      case '~': break;
      default: return;  // focus reports and the like
    }
    switch (p1) {
      case 1: case 7: sink(SpecialKey(kHome, flags)); return;
      case 2: sink(SpecialKey(kIns, flags)); return;
      case 3: sink(SpecialKey(kDel, flags)); return;
      case 4: case 8: sink(SpecialKey(kEnd, flags)); return;
      case 5: sink(SpecialKey(kPgUp, flags)); return;
      case 6: sink(SpecialKey(kPgDn, flags)); return;
      case 11: case 12: case 13: case 14: case 15: sink(SpecialKey(kF[p1 - 11], flags)); return;
      case 17: case 18: case 19: case 20: case 21: sink(SpecialKey(kF[p1 - 12], flags)); return;
      case 23: case 24: sink(SpecialKey(kF[p1 - 13], flags)); return;
      default: return;  // the paste brackets 200 and 201, keys the PC lacks
    }
  }

  // ESC O [modifier] final: the application-mode keys.
  std::size_t Ss3(bool final, const Sink& sink) {
    std::size_t i = 2;
    while (i < pending_.size() && i < 6 && At(i) >= '0' && At(i) <= '9') ++i;
    if (i == pending_.size()) {
      if (!final) return kNeedMore;
      if (i == 2) {
        sink(AltKey('O'));
        return 2;
      }
      return i;
    }
    const std::uint8_t fin = At(i);
    const std::uint8_t flags = i > 2 ? ModifierFlags(At(i - 1) - '0') : 0;
    switch (fin) {
      case 'A': sink(SpecialKey(kUp, flags)); break;
      case 'B': sink(SpecialKey(kDown, flags)); break;
      case 'C': sink(SpecialKey(kRight, flags)); break;
      case 'D': sink(SpecialKey(kLeft, flags)); break;
      case 'H': sink(SpecialKey(kHome, flags)); break;
      case 'F': sink(SpecialKey(kEnd, flags)); break;
      case 'P': case 'Q': case 'R': case 'S': sink(SpecialKey(kF[fin - 'P'], flags)); break;
      case 'M': sink(CharacterKey(0x0D)); break;  // keypad Enter
      default:
        if (fin >= 'j' && fin <= 'y') {  // keypad * + , - . / 0..9
          sink(CharacterKey(static_cast<std::uint8_t>("*+,-./0123456789"[fin - 'j'])));
        }
        break;
    }
    return i + 1;
  }

  std::size_t Utf8(bool final, const Sink& sink) {
    const std::uint8_t b = At(0);
    std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0) return 1;  // not a lead byte: dropped
    std::uint32_t cp = b & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= pending_.size()) return final ? i : kNeedMore;
      if ((At(i) & 0xC0) != 0x80) return i;  // broken: dropped
      cp = cp << 6 | (At(i) & 0x3Fu);
    }
    const auto& table = Cp437FromUnicode();
    auto found = table.find(cp);
    if (found != table.end()) sink(CharacterKey(found->second));
    return length;
  }

  std::string pending_;
  Clock::time_point last_{};
};

// ---- the BIOS ------------------------------------------------------------

enum class Source { Unknown, None, Terminal, Stream };

struct Bios {
  std::recursive_mutex mutex;
  std::deque<Entry> buffer;  // at most kBufferKeys
  std::deque<Entry> ahead;   // typed ahead, waiting for room
  int pendingScan = -1;      // owed after ReadKey gave the 0 of an extended key
  std::uint8_t flags = 0;
  int dropped = 0;
  Source source = Source::Unknown;
  int fd = -1;
  Decoder input;  // standard input
  Decoder fed;    // FeedTerminal
  Clock::time_point quietUntil{};  // the input was found quiet; see kQuietInput
};

Bios& B() {
  static Bios bios;
  return bios;
}

void Refill(Bios& b) {
  while (b.buffer.size() < kBufferKeys && !b.ahead.empty()) {
    b.buffer.push_back(b.ahead.front());
    b.ahead.pop_front();
  }
}

bool Arrive(Bios& b, Entry e);

void Sink::operator()(Entry e) const {
  if (arrive)
    Arrive(bios, e);
  else
    bios.ahead.push_back(e);
}

bool Arrive(Bios& b, Entry e) {
  Refill(b);
  if (b.buffer.size() >= kBufferKeys) {
    ++b.dropped;
    screen::Beep();
    return false;
  }
  b.buffer.push_back(e);
  return true;
}

Sink AheadSink(Bios& b) { return {b, false}; }

Sink InputSink(Bios& b) { return {b, b.source == Source::Terminal}; }

// DOS_KEYS, with its escapes, as the terminal would have sent it.
void TypeDosKeys(Bios& b, const std::string& text) {
  Decoder decoder;
  Sink sink = AheadSink(b);
  std::string bytes;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      bytes.push_back(c);
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r': bytes.push_back('\r'); break;
      case 'n': bytes.push_back('\n'); break;
      case 't': bytes.push_back('\t'); break;
      case 'e': bytes.push_back('\x1b'); break;
      case '\\': bytes.push_back('\\'); break;
      case 'E':
        decoder.Feed(bytes, sink);
        decoder.Flush(sink);
        bytes.clear();
        sink(CharacterKey(0x1B));
        break;
      case 'x':
        if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        bytes.push_back('\\');
        bytes.push_back(e);
        break;
    }
  }
  decoder.Feed(bytes, sink);
  decoder.Flush(sink);
}

void FindSource(Bios& b) {
  if (b.source != Source::Unknown) return;
  b.source = Source::None;
  if (const char* keys = std::getenv("DOS_KEYS")) TypeDosKeys(b, keys);
  if (const char* mode = std::getenv("DOS_KEYBOARD"); mode && std::string(mode) == "headless") return;
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return;
  if (terminal::InputIsTerminal()) {
    // The console is a terminal on both sides; a program whose output goes
    // elsewhere (a test under a runner that inherited the terminal) leaves
    // the terminal alone.
    if (!terminal::OutputIsTerminal()) return;
    b.source = Source::Terminal;
    b.fd = STDIN_FILENO;
    terminal::EnterRawMode();
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode)) {
    b.source = Source::Stream;
    b.fd = STDIN_FILENO;
  }
}

void EndOfInput(Bios& b) {
  b.input.Flush(InputSink(b));
  b.fd = -1;
}

// Takes in what the input has sent, turns pending ESCs that are due into
// keys and moves keys typed ahead into the buffer. A check (not a wait)
// leaves an input found quiet a moment ago unasked.
void Pump(Bios& b, bool check = false) {
  FindSource(b);
  std::size_t taken = 0;
  if (check && b.fd >= 0 && Clock::now() < b.quietUntil) taken = 65536;
  while (b.fd >= 0 && taken < 65536) {
    pollfd p{b.fd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) b.quietUntil = Clock::now() + kQuietInput;
    if (ready <= 0) break;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) EndOfInput(b);
      break;
    }
    char buf[512];
    ssize_t n = read(b.fd, buf, sizeof buf);
    if (n >= 0) CountOutsideInput();  // keys, or the end of them
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      EndOfInput(b);
      break;
    }
    taken += static_cast<std::size_t>(n);
    b.input.Feed(std::string_view(buf, static_cast<std::size_t>(n)), InputSink(b));
  }
  b.input.Expire(InputSink(b));
  b.fed.Expire(AheadSink(b));
  Refill(b);
}

// No key waits and none can come any more: the input is at its end (a
// pipe or file read to its end, a terminal hung up, /dev/null or no input
// at all) and the keys typed ahead are used up.
bool AtEnd(const Bios& b) {
  return b.fd < 0 && b.pendingScan < 0 && b.buffer.empty() && b.ahead.empty() && !b.fed.Pending() &&
         !b.input.Pending();
}

bool TakeKey(Bios& b, char& c) {
  if (b.pendingScan >= 0) {
    c = static_cast<char>(b.pendingScan);
    b.pendingScan = -1;
    return true;
  }
  if (b.buffer.empty()) return false;
  Entry e = b.buffer.front();
  b.buffer.pop_front();
  Refill(b);
  b.flags = e.flags;
  if (e.key.ch == 0) b.pendingScan = e.key.scan;
  c = static_cast<char>(e.key.ch);
  return true;
}

}  // namespace

void FeedKey(Key key, std::uint8_t shiftFlags) {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  b.ahead.push_back({key, shiftFlags});
  Refill(b);
}

void FeedText(std::string_view text) {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  for (char c : text) b.ahead.push_back(CharacterKey(static_cast<std::uint8_t>(c)));
  Refill(b);
}

void FeedExtended(std::uint8_t scanCode, std::uint8_t shiftFlags) { FeedKey({0, scanCode}, shiftFlags); }

void FeedTerminal(std::string_view bytes) {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  b.fed.Feed(bytes, AheadSink(b));
  Refill(b);
}

bool Keystroke(Key key, std::uint8_t shiftFlags) {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  return Arrive(b, {key, shiftFlags});
}

void Clear() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  b.buffer.clear();
  b.ahead.clear();
  b.fed.Clear();
  b.pendingScan = -1;
}

bool KeyPressed() {
  screen::PresentHeldWhenDue();  // a busy program's screen keeps moving
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  Pump(b, true);
  return b.pendingScan >= 0 || !b.buffer.empty();
}

char ReadKey() {
  screen::PresentHeld();
  Bios& b = B();
  for (;;) {
    {
      std::lock_guard lock(b.mutex);
      Pump(b);
      char c;
      if (TakeKey(b, c)) return c;
      if (AtEnd(b)) {  // Ctrl-Break: 0, then the scan code 0
        b.pendingScan = 0;
        return 0;
      }
    }
    // Nothing typed yet: the BIOS waits, and so does the processor.
    ReleaseTimeSlice();
  }
}

Key ReadBiosKey() {
  screen::PresentHeld();
  Bios& b = B();
  for (;;) {
    {
      std::lock_guard lock(b.mutex);
      Pump(b);
      if (b.pendingScan >= 0) {  // the rest of an extended key half read
        Key k{0, static_cast<std::uint8_t>(b.pendingScan)};
        b.pendingScan = -1;
        return k;
      }
      if (!b.buffer.empty()) {
        Entry e = b.buffer.front();
        b.buffer.pop_front();
        Refill(b);
        b.flags = e.flags;
        return e.key;
      }
      if (AtEnd(b)) return kCtrlBreak;
    }
    ReleaseTimeSlice();
  }
}

std::uint8_t PeekChar() {
  screen::PresentHeldWhenDue();
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  Pump(b, true);
  if (b.pendingScan >= 0) return static_cast<std::uint8_t>(b.pendingScan);
  return b.buffer.empty() ? 0 : b.buffer.front().key.ch;
}

std::uint8_t ShiftFlags() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  return b.flags;
}

int DroppedKeys() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  return b.dropped;
}

bool HasKeySource() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  Pump(b);
  return !AtEnd(b);
}

bool KeysWaiting() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  return b.pendingScan >= 0 || !b.buffer.empty() || !b.ahead.empty();
}

int InputDescriptor() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  FindSource(b);
  return b.fd;
}

void InputStirred() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  b.quietUntil = {};
}

int MillisecondsUntilDue() {
  Bios& b = B();
  std::lock_guard lock(b.mutex);
  int a = b.input.MillisecondsUntilDue(), f = b.fed.MillisecondsUntilDue();
  if (a < 0) return f;
  if (f < 0) return a;
  return a < f ? a : f;
}

}  // namespace platform::keyboard
