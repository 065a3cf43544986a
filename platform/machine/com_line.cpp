/*
 * Turns a connection text into a line that carries a serial port's bytes. ParseSettings reads the
 * options and OpenLine picks a terminal, a socket or standard input and output. Incoming data goes
 * from RawRead through Decode, which puts a condition beside each byte, and out of Receive;
 * outgoing data goes from Send, through Encode where the line needs it, into a buffer that Flush
 * empties. Raw calls answer 0 for nothing now and below 0 for a caller who is gone, which leads to
 * Disconnect. TelnetCodec does the socket line's decoding and encoding.
 */
#include "machine/com_line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "host/outside_input.h"

namespace platform::com {

namespace {

constexpr std::size_t kReadChunk = 4096;
// What a line keeps of answers and output for a caller who does not read:
// beyond this a telnet answer is dropped rather than stored.
constexpr std::size_t kReplyLimit = 4096;

// The whole text must be a number: "12a" stops at the 'a' and fails. errno is cleared first
// because strtoul sets it on overflow but does not reset it on success.
bool ParseNumber(const std::string& text, unsigned long& value, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text.c_str(), &end, base);
  return errno == 0 && end && *end == '\0';
}

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one empty part.
// ParseSettings relies on that when it reads parts[0] unchecked.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// DOS_COM_TRACE=1 reports the line's events on standard error.
void Trace(const std::string& line, const char* what) {
  // The variable is read once, at the first call; changing it later has no effect.
  static const bool on = [] {
    const char* v = std::getenv("DOS_COM_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (on) std::fprintf(stderr, "%s: %s\n", line.c_str(), what);
}

void IgnoreBrokenPipes() {
  // Without this, a write to a pipe whose reader has gone would end the process; ignored, it comes
  // back as an error that RawWrite turns into -1.
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string Errno() { return std::strerror(errno); }

// ---- a descriptor that reads and writes -----------------------------------

class FdLine : public ComLine {
 protected:
  // read gives 0 at end of file, but Receive takes 0 to mean "nothing yet", so the end has to be
  // turned into -1 here.
  long RawRead(std::uint8_t* buffer, std::size_t max) override {
    if (ReadFd() < 0) return -1;
    ssize_t n = read(ReadFd(), buffer, max);
    if (n >= 0) CountOutsideInput();  // bytes, or the other side gone
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // end of file, or the other side is gone (EIO on a pty)
  }
  // May take fewer bytes than offered; Flush keeps the rest and offers it again.
  long RawWrite(const std::uint8_t* bytes, std::size_t count) override {
    if (WriteFd() < 0) return -1;
    ssize_t n = write(WriteFd(), bytes, count);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }
};

// ---- a terminal: a pty or a real serial device ---------------------------

speed_t SpeedCode(std::uint32_t baud) {
  struct Rate {
    std::uint32_t baud;
    speed_t code;
  };
  static const Rate kRates[] = {{50, B50},       {75, B75},       {110, B110},       {134, B134},
                                {150, B150},     {200, B200},     {300, B300},       {600, B600},
                                {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
                                {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
                                {115200, B115200}, {230400, B230400}};
  for (const Rate& r : kRates)
    if (r.baud == baud) return r.code;
  // 0 stands for a rate the table lacks, and callers then leave the speed alone. It is also the
  // value of B0, which means hang up, so it must not reach cfsetspeed.
  return 0;
}

class TtyLine : public FdLine {
 public:
  // Failure shows in error and in connected_ staying false, which OpenLine checks; connected_ is
  // set only after the whole setup.
  TtyLine(const std::string& path, bool forcePty, const PortSettings& settings, std::string& error)
      : hardwareFlow_(settings.hardwareFlow) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // lets the open return without waiting for carrier.
    fd_.Reset(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_) {
      error = path + ": " + Errno();
      return;
    }
    termios t{};
    if (tcgetattr(fd_.Get(), &t) != 0) {
      error = path + ": not a terminal";
      fd_.Reset();
      return;
    }
    int bits = 0;
    // A pty has no modem lines and fails this request, which is how a path without the "pty:"
    // prefix is told from a real device.
    real_ = !forcePty && ioctl(fd_.Get(), TIOCMGET, &bits) == 0;
    // Has to come before the flags below: it clears PARMRK, which a real device needs set for
    // Decode.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // The line stays up for the BBS when the door closes it.
    t.c_cflag &= ~HUPCL;
    if (real_) {
      if (hardwareFlow_)
        t.c_cflag |= CRTSCTS;
      else
        t.c_cflag &= ~CRTSCTS;
      // Parity and framing errors and breaks come marked in the data.
      t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP);
      t.c_iflag |= PARMRK;
      if (speed_t code = SpeedCode(settings.baud)) cfsetspeed(&t, code);
    }
    // With a minimum of 0 an empty read could return 0, which RawRead takes for the end of the
    // file; with 1 it fails with EAGAIN instead.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd_.Get(), TCSANOW, &t);
    if (real_) {
      serial_icounter_struct counts{};
      // The driver's counters may already stand above zero, so the first total is the base and
      // TakeConditions reports only changes from it.
      if (ioctl(fd_.Get(), TIOCGICOUNT, &counts) == 0) overruns_ = counts.overrun + counts.buf_overrun;
    }
    connected_ = true;
    description_ = path;
  }
  // Modem lines and overrun counts change without making the descriptor readable, so a real device
  // needs a look every 50 ms; a pty has neither.
  int PollIntervalMs() const override { return real_ ? 50 : -1; }

  std::uint8_t ModemInputs() override {
    if (!real_) return ComLine::ModemInputs();
    int bits = 0;
    if (fd_.Get() < 0 || ioctl(fd_.Get(), TIOCMGET, &bits) != 0) return 0;
    std::uint8_t m = 0;
    // Without hardware flow control CTS is shown as on whatever the wire says, so a program that
    // waits for it can still send.
    if ((bits & TIOCM_CTS) || !hardwareFlow_) m |= kCts;
    if (bits & TIOCM_DSR) m |= kDsr;
    if (bits & TIOCM_RNG) m |= kRi;
    if (bits & TIOCM_CD) m |= kDcd;
    return m;
  }

  // Reports a change once: if the total goes from 3 to 5, this call gives kOverrun and the next,
  // still at 5, gives 0.
  std::uint8_t TakeConditions() override {
    if (!real_ || fd_.Get() < 0) return 0;
    serial_icounter_struct counts{};
    if (ioctl(fd_.Get(), TIOCGICOUNT, &counts) != 0) return 0;
    const long total = counts.overrun + counts.buf_overrun;
    const bool more = total != overruns_;
    overruns_ = total;
    return more ? kOverrun : 0;
  }

  void SetDtr(bool on) override {
    // On a pty the fall of DTR closes the line, as for any connection without wires; on a real
    // device only the wire changes and the descriptor stays open.
    if (!real_) {
      ComLine::SetDtr(on);
      return;
    }
    int bit = TIOCM_DTR;
    if (fd_.Get() >= 0) ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &bit);
    dtr_ = on;
  }

  void SetRts(bool on) override {
    // With RTS/CTS in the device's hands the kernel drives RTS itself from
    // its buffer, which fills while the program holds the caller off.
    if (!real_ || hardwareFlow_ || fd_.Get() < 0) return;
    int bit = TIOCM_RTS;
    ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &bit);
  }

  void SetLine(std::uint32_t baud, int dataBits, int parity, int stopBits) override {
    if (!real_ || fd_.Get() < 0) return;
    termios t{};
    // Starting from the device's present settings keeps the raw mode and flow control chosen when
    // the line was opened.
    if (tcgetattr(fd_.Get(), &t) != 0) return;
    if (speed_t code = SpeedCode(baud)) cfsetspeed(&t, code);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    // 8 data bits give index 3, CS8, and 5 give index 0, CS5; the mask keeps other values inside
    // the table.
    t.c_cflag |= kSizes[(dataBits - 5) & 3];
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    // 1 is odd, 2 even, 3 mark and 4 space; CMSPAR fixes the parity bit at 1 with PARODD and at 0
    // without it. Other values mean no parity.
    switch (parity) {
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 4: t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    if (parity != 0)
      t.c_iflag |= INPCK;
    else
      t.c_iflag &= ~INPCK;
    // Decode needs this because the kernel marks parity and framing errors alike; with no parity
    // in use, a marked byte other than 0 is reported as a framing error.
    parity_ = parity != 0;
    tcsetattr(fd_.Get(), TCSANOW, &t);
  }

  void SendBreak() override {
    if (real_ && fd_.Get() >= 0) tcsendbreak(fd_.Get(), 0);
  }

 protected:
  void Decode(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& bytes,
              std::vector<std::uint8_t>& conditions) override {
    if (!real_) {
      ComLine::Decode(raw, n, bytes, conditions);
      return;
    }
    // PARMRK: FF FF is a data FF, FF 00 00 a break, FF 00 X a byte X that
    // arrived with a parity or framing error.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = raw[i];
      // mark_ is 0 in plain data, 1 after an FF and 2 when the marked byte is due. It outlives the
      // call because a read can end inside a sequence: FF in one read and 00 41 in the next still
      // give one byte 41 with its error.
      switch (mark_) {
        case 0:
          if (b == 0xFF) {
            mark_ = 1;
          } else {
            bytes.push_back(b);
            conditions.push_back(0);
          }
          break;
        case 1:
          if (b == 0xFF) {
            bytes.push_back(0xFF);
            conditions.push_back(0);
            mark_ = 0;
          } else {
            mark_ = 2;
          }
          break;
        default:
          bytes.push_back(b);
          conditions.push_back(b == 0 ? kBreak : (parity_ ? kParityError : kFramingError));
          mark_ = 0;
          break;
      }
    }
  }

  void Disconnect() override {
    fd_.Reset();
    connected_ = false;
  }

 private:
  bool real_ = false;
  bool hardwareFlow_ = true;
  bool parity_ = false;
  int mark_ = 0;
  long overruns_ = 0;
};

// ---- a TCP connection, raw or telnet -------------------------------------

class SocketLine : public ComLine {
 public:
  explicit SocketLine(bool telnet) : telnet_(telnet) {}

  void Attach(FileDescriptor fd) {
    fd_ = std::move(fd);
    SetNonBlocking(fd_.Get());
    // Must be set before the greeting, since QueueRaw drops bytes on a line that is not connected.
    // The greeting then waits in the buffer for Flush.
    connected_ = true;
    if (telnet_) {
      std::vector<std::uint8_t> hello = codec_.Greeting();
      QueueRaw(hello.data(), hello.size());
    }
  }

 protected:
  long RawRead(std::uint8_t* buffer, std::size_t max) override {
    if (fd_.Get() < 0) return -1;
    ssize_t n = recv(fd_.Get(), buffer, max, MSG_DONTWAIT);
    if (n >= 0) CountOutsideInput();  // bytes, or the other side gone
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;
  }
  long RawWrite(const std::uint8_t* bytes, std::size_t count) override {
    if (fd_.Get() < 0) return -1;
    ssize_t n = send(fd_.Get(), bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }
  void Decode(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& bytes,
              std::vector<std::uint8_t>& conditions) override {
    if (!telnet_) {
      ComLine::Decode(raw, n, bytes, conditions);
      return;
    }
    std::vector<std::uint8_t> replies;
    // The vectors may already hold data; the position marks where this read's bytes begin.
    const std::size_t before = bytes.size();
    codec_.Receive(raw, n, bytes, replies);
    conditions.resize(bytes.size(), 0);
    // The codec keeps a flag and no position, so the break goes ahead of everything from this
    // read: "ab", BREAK, "c" comes out as break, a, b, c.
    if (codec_.BreakReceived()) {
      // A telnet BREAK is the caller's break key: a received break.
      bytes.insert(bytes.begin() + static_cast<long>(before), 0);
      conditions.insert(conditions.begin() + static_cast<long>(before), kBreak);
    }
    // Replies go in whole or not at all, because a cut one would make the caller's telnet take the
    // next output byte as part of the command. With 4095 bytes pending, a reply of 3 is dropped.
    if (!replies.empty() && Pending() + replies.size() <= kReplyLimit)
      QueueRaw(replies.data(), replies.size());
  }
  bool Encodes() const override { return telnet_; }
  // Asked only of a telnet line (Encodes).
  void Encode(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& raw) override {
    codec_.Transmit(bytes, n, raw);
  }
  void Disconnect() override {
    // shutdown ends the connection even when another process still holds a copy of the socket;
    // closing this descriptor alone would not.
    if (fd_) shutdown(fd_.Get(), SHUT_RDWR);
    fd_.Reset();
    connected_ = false;
  }

 private:
  bool telnet_;
  TelnetCodec codec_;
};

// A port alone, such as "2323", listens on all interfaces. Text before the last ':' must be a
// numeric IPv4 address, as inet_pton looks up no names. Port 0 is refused, since the system would
// then pick a port itself.
bool ParseListenAddress(const std::string& text, sockaddr_in& addr, std::string& error) {
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  std::string port = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
      error = "bad address " + host;
      return false;
    }
  }
  unsigned long n = 0;
  if (!ParseNumber(port, n) || n == 0 || n > 65535) {
    error = "bad port " + port;
    return false;
  }
  addr.sin_port = htons(static_cast<std::uint16_t>(n));
  return true;
}

// Waits for a listener's caller, saying on standard error which port
// waits and for how long, and who came.
std::unique_ptr<ComLine> ListenForCaller(const std::string& where, bool telnet, const PortSettings& settings,
                                         std::string& error) {
  sockaddr_in addr{};
  if (!ParseListenAddress(where, addr, error)) return nullptr;
  // The listening socket closes when the function returns, so one line takes one caller.
  FileDescriptor s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    error = Errno();
    return nullptr;
  }
  int one = 1;
  // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
  setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s.Get(), 1) != 0) {
    error = "port " + where + ": " + Errno();
    return nullptr;
  }
  const std::string port = settings.name.empty() ? "The serial line" : settings.name;
  const int wait = settings.waitSeconds;
  std::fprintf(stderr, "%s waits up to %d second%s for a %s caller on port %s.\n", port.c_str(), wait,
               wait == 1 ? "" : "s", telnet ? "telnet" : "TCP", where.c_str());
  auto line = std::make_unique<SocketLine>(telnet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
  for (;;) {
    using std::chrono::milliseconds;
    // Worked out anew on each turn from a fixed deadline, so interruptions do not lengthen the
    // wait. The 0 below matters because poll takes a negative timeout as "wait forever"; a wait of
    // 0 seconds polls once.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{s.Get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;  // a signal (a resize) is no reason to stop waiting
    if (ready != 1) break;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    FileDescriptor c(accept4(s.Get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
    CountOutsideInput();
    if (!c) {
      // The caller may give up between poll and accept; that is no failure of the listener, and
      // the wait goes on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    char from[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from);
    std::fprintf(stderr, "%s: a caller from %s on port %s.\n", port.c_str(), from, where.c_str());
    line->Attach(std::move(c));
    break;
  }
  // Nobody calling is not an error: the line is returned unconnected and shows no carrier. A null
  // result is kept for an address or socket that could not be set up.
  if (!line->Connected())
    std::fprintf(stderr, "No caller on port %s within %d second%s.\n", where.c_str(), wait, wait == 1 ? "" : "s");
  return line;
}

std::unique_ptr<ComLine> InheritedSocket(const std::string& text, bool telnet, std::string& error) {
  unsigned long n = 0;
  if (!ParseNumber(text, n) || n > 65535) {
    error = "bad descriptor " + text;
    return nullptr;
  }
  const int fd = static_cast<int>(n);
  int type = 0;
  socklen_t len = sizeof type;
  // Checked before ownership is taken, so a number that is no stream socket is left open and
  // untouched.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    error = "descriptor " + text + " is no connected stream socket";
    return nullptr;
  }
  // Keeps the socket from passing to programs started with exec, which would hold the connection
  // open after this line closes it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto line = std::make_unique<SocketLine>(telnet);
  // The line owns the BBS's socket from now on and closes it at the end.
  line->Attach(FileDescriptor(fd));
  return line;
}

// ---- standard input and output -------------------------------------------

class StdioLine : public FdLine {
 public:
  StdioLine() {
    // Both duplicates are made from 3 upwards and before the dup2 calls below, which replace
    // descriptors 0 and 1.
    in_.Reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    fd_.Reset(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    // The program's own console output goes to standard error from now
    // on, so that it does not mix with what the caller receives.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Console reads by the program now meet end of file instead of taking bytes meant for the
    // line.
    if (FileDescriptor devnull(open("/dev/null", O_RDONLY | O_CLOEXEC)); devnull)
      dup2(devnull.Get(), STDIN_FILENO);
    if (in_ && isatty(in_.Get()) && tcgetattr(in_.Get(), &saved_) == 0) {
      termios raw = saved_;
      cfmakeraw(&raw);
      tcsetattr(in_.Get(), TCSANOW, &raw);
      restore_ = true;
    }
    if (in_) SetNonBlocking(in_.Get());
    if (fd_) SetNonBlocking(fd_.Get());
    connected_ = in_ && fd_;
    description_ = "stdio";
  }
  // By the time the base destructor runs, this override can no longer be reached, so the
  // terminal's settings have to be restored here.
  ~StdioLine() override { Disconnect(); }
  int ReadFd() const override { return in_.Get(); }

 protected:
  void Disconnect() override {
    // Needs in_ still open, so it comes before the Reset; clearing restore_ makes a second call
    // harmless.
    if (restore_) tcsetattr(in_.Get(), TCSANOW, &saved_);
    restore_ = false;
    in_.Reset();
    fd_.Reset();
    connected_ = false;
  }

 private:
  FileDescriptor in_;
  termios saved_{};
  bool restore_ = false;
};

}  // namespace

// ---- settings ------------------------------------------------------------

bool ParseSettings(const std::string& value, PortSettings& settings, std::string& error) {
  // Every field goes back to its default first, so whatever the caller had put in, the name
  // included, is lost.
  settings = PortSettings{};
  std::vector<std::string> parts = Split(value, ',');
  settings.connection = parts[0];
  if (settings.connection.empty()) {
    error = "no connection named";
    return false;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& opt = parts[i];
    const std::size_t eq = opt.find('=');
    // Without an '=' eq is npos and the whole option becomes the key, as for "noflow".
    const std::string key = opt.substr(0, eq);
    const std::string val = eq == std::string::npos ? "" : opt.substr(eq + 1);
    unsigned long n = 0;
    // The base is hexadecimal, so "io=3F8" is 1016. The limit FFF8 leaves room for a UART's eight
    // registers up to FFFF.
    if (key == "io" && ParseNumber(val, n, 16) && n > 0 && n <= 0xFFF8) {
      settings.io = static_cast<std::uint16_t>(n);
    } else if (key == "irq" && ParseNumber(val, n) && n <= 15) {
      settings.irq = static_cast<int>(n);
    } else if (key == "chip" && (val == "8250" || val == "16450" || val == "16550" || val == "16550a")) {
      settings.chip = val;
    } else if (key == "baud" && ParseNumber(val, n) && n >= 50 && n <= 115200) {
      settings.baud = static_cast<std::uint32_t>(n);
    } else if (key == "wait" && ParseNumber(val, n) && n <= 86400) {
      settings.waitSeconds = static_cast<int>(n);
    } else if (key == "noflow" && eq == std::string::npos) {
      settings.hardwareFlow = false;
    } else {
      // Values out of range end here as well as unknown keys: "irq=16" fails the test above and is
      // reported as a bad option.
      error = "bad option " + opt;
      return false;
    }
  }
  return true;
}

// Null means the line could not be set up and error says why. A non-null line may still be
// unconnected, when a listener had no caller or a standard stream could not be duplicated.
std::unique_ptr<ComLine> OpenLine(const PortSettings& settings, std::string& error) {
  IgnoreBrokenPipes();
  const std::string& c = settings.connection;
  auto after = [&c](const char* prefix) { return c.substr(std::strlen(prefix)); };
  std::unique_ptr<ComLine> line;
  if (c.rfind("pty:", 0) == 0) {
    auto t = std::make_unique<TtyLine>(after("pty:"), true, settings, error);
    if (t->Connected()) line = std::move(t);
  } else if (!c.empty() && c[0] == '/') {
    auto t = std::make_unique<TtyLine>(c, false, settings, error);
    if (t->Connected()) line = std::move(t);
  } else if (c.rfind("tcp-listen:", 0) == 0) {
    line = ListenForCaller(after("tcp-listen:"), false, settings, error);
  } else if (c.rfind("telnet-listen:", 0) == 0) {
    line = ListenForCaller(after("telnet-listen:"), true, settings, error);
  } else if (c.rfind("socket:", 0) == 0) {
    line = InheritedSocket(after("socket:"), false, error);
  } else if (c.rfind("telnet-socket:", 0) == 0) {
    line = InheritedSocket(after("telnet-socket:"), true, error);
  } else if (c == "stdio") {
    line = std::make_unique<StdioLine>();
  } else {
    error = "unknown connection " + c;
  }
  if (line && line->Describe().empty()) line->Name(c);
  return line;
}

// ---- the common part of every line ---------------------------------------

ComLine::~ComLine() = default;

std::size_t ComLine::Receive(std::uint8_t* bytes, std::uint8_t* conditions, std::size_t max) {
  // Decoded bytes are handed out before anything is read again: 10 bytes with max 4 take three
  // calls, giving 4, 4 and 2.
  if (inPos_ >= in_.size()) {
    in_.clear();
    inConditions_.clear();
    inPos_ = 0;
    if (ReadFd() < 0 || !readable_) return 0;
    std::uint8_t raw[kReadChunk];
    long n = RawRead(raw, sizeof raw);
    if (n < 0) {
      Trace(description_, "the caller is gone: carrier lost");
      // in_ is used up at this point, so what came before the loss has already been delivered. The
      // 0 returned is the same as for a quiet line; the connection state tells them apart.
      Disconnect();
      return 0;
    }
    // A short read took all there was; the descriptor tells when more comes.
    readable_ = static_cast<std::size_t>(n) == sizeof raw;
    if (n == 0) return 0;
    Decode(raw, static_cast<std::size_t>(n), in_, inConditions_);
  }
  std::size_t count = std::min(max, in_.size() - inPos_);
  if (count == 0) return 0;  // all of it was protocol (telnet)
  std::memcpy(bytes, in_.data() + inPos_, count);
  std::memcpy(conditions, inConditions_.data() + inPos_, count);
  inPos_ += count;
  return count;
}

// Only queues; nothing reaches the caller until Flush. Output for a line that is not connected is
// dropped.
void ComLine::Send(const std::uint8_t* bytes, std::size_t count) {
  if (!connected_) return;
  if (!Encodes()) {
    QueueRaw(bytes, count);
    return;
  }
  encoded_.clear();
  Encode(bytes, count, encoded_);
  QueueRaw(encoded_.data(), encoded_.size());
}

void ComLine::QueueRaw(const std::uint8_t* raw, std::size_t n) {
  if (!connected_ || n == 0) return;
  // Bytes before outPos_ are already written. Cutting them off moves all that follows, so it is
  // done for free when everything has gone, and otherwise only once more than 65536 have piled up.
  if (outPos_ > 0 && outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  } else if (outPos_ > 65536) {
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(outPos_));
    outPos_ = 0;
  }
  if (n == 1)
    out_.push_back(*raw);
  else
    out_.insert(out_.end(), raw, raw + n);
}

void ComLine::Flush() {
  while (outPos_ < out_.size()) {
    if (!connected_ || WriteFd() < 0) {
      // With nobody there to take it, waiting output is thrown away so that it does not pile up.
      out_.clear();
      outPos_ = 0;
      return;
    }
    long n = RawWrite(out_.data() + outPos_, out_.size() - outPos_);
    if (n < 0) {
      Trace(description_, "the caller is gone: carrier lost");
      Disconnect();
      out_.clear();
      outPos_ = 0;
      return;
    }
    // The descriptor is full for now; outPos_ keeps the place and the next Flush goes on from
    // there.
    if (n == 0) return;
    outPos_ += static_cast<std::size_t>(n);
  }
  out_.clear();
  outPos_ = 0;
}

void ComLine::HangUp() {
  if (!connected_) return;
  Trace(description_, "the caller is gone: carrier lost");
  Disconnect();
}

std::uint8_t ComLine::ModemInputs() {
  // A connection has no wires: the "modem" is always ready, and carrier is
  // the caller being there.
  return static_cast<std::uint8_t>(kCts | kDsr | (connected_ ? kDcd : 0));
}

void ComLine::SetDtr(bool on) {
  // Only a change from on to off hangs up, and raising DTR again does not bring the connection
  // back.
  if (dtr_ && !on && connected_) {
    Trace(description_, "DTR dropped: hung up");
    Disconnect();
  }
  dtr_ = on;
}

// Without wires these three have nothing to act on; TtyLine overrides them for a real device.
void ComLine::SetRts(bool) {}
void ComLine::SetLine(std::uint32_t, int, int, int) {}
void ComLine::SendBreak() {}

long ComLine::RawRead(std::uint8_t*, std::size_t) { return -1; }
long ComLine::RawWrite(const std::uint8_t*, std::size_t) { return -1; }

void ComLine::Decode(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& bytes,
                     std::vector<std::uint8_t>& conditions) {
  bytes.insert(bytes.end(), raw, raw + n);
  // Both vectors must stay equally long, because Receive copies from them at the same position; 0
  // means no condition.
  conditions.resize(bytes.size(), 0);
}

void ComLine::Encode(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& raw) {
  raw.insert(raw.end(), bytes, bytes + n);
}

void ComLine::Disconnect() {
  fd_.Reset();
  connected_ = false;
}

// ---- telnet --------------------------------------------------------------

namespace {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240, kBrk = 243;
constexpr std::uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptNaws = 31;
constexpr std::size_t kMaxSubnegotiation = 1024;

// Binary and suppress-go-ahead are accepted in both directions, echo only on this side and window
// size only from the caller.
bool WeWill(std::uint8_t opt) { return opt == kOptBinary || opt == kOptEcho || opt == kOptSga; }
bool TheyMay(std::uint8_t opt) { return opt == kOptBinary || opt == kOptSga || opt == kOptNaws; }
}  // namespace

std::vector<std::uint8_t> TelnetCodec::Greeting() {
  // The caller's terminal goes to character mode without local echo: the
  // door echoes what it wants shown.
  for (std::uint8_t opt : {kOptEcho, kOptSga, kOptBinary}) localAsked_[opt] = true;
  for (std::uint8_t opt : {kOptSga, kOptBinary}) remoteAsked_[opt] = true;
  // Each WILL here needs its localAsked_ flag and each DO its remoteAsked_ flag; without it the
  // caller's agreement would be taken for a new request and answered again.
  return {kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kDo, kOptSga,
          kIac, kWill, kOptBinary, kIac, kDo, kOptBinary};
}

// Answers only refusals and real changes the other side began, which keeps two ends from
// confirming each other forever. After the greeting's WILL ECHO, a DO ECHO sets local_ and sends
// nothing; a DO for option 24 gets WONT.
void TelnetCodec::Negotiate(std::uint8_t command, std::uint8_t opt, std::vector<std::uint8_t>& replies) {
  auto reply = [&replies, opt](std::uint8_t c) {
    replies.push_back(kIac);
    replies.push_back(c);
    replies.push_back(opt);
  };
  switch (command) {
    case kDo:
      if (!WeWill(opt)) {
        reply(kWont);
      } else if (!local_[opt]) {
        local_[opt] = true;
        if (!localAsked_[opt]) reply(kWill);
      }
      // The offer is settled by any answer; a later DO after a DONT is then a fresh request and
      // gets its WILL.
      localAsked_[opt] = false;
      break;
    case kDont:
      if (local_[opt]) {
        local_[opt] = false;
        if (!localAsked_[opt]) reply(kWont);
      }
      localAsked_[opt] = false;
      break;
    case kWill:
      if (!TheyMay(opt)) {
        reply(kDont);
      } else if (!remote_[opt]) {
        remote_[opt] = true;
        if (!remoteAsked_[opt]) reply(kDo);
      }
      remoteAsked_[opt] = false;
      break;
    case kWont:
      if (remote_[opt]) {
        remote_[opt] = false;
        if (!remoteAsked_[opt]) reply(kDont);
      }
      remoteAsked_[opt] = false;
      break;
    default:
      break;
  }
}

void TelnetCodec::Receive(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& data,
                          std::vector<std::uint8_t>& replies) {
  // The state lives in the object, so a command split between two reads is picked up where it
  // stopped.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = raw[i];
    switch (state_) {
      case State::Data:
      case State::AfterCr:
        if (b == kIac) {
          // lastWasCr_ is left as it is, so a command between CR and LF does not hide that they
          // belong together.
          state_ = State::Iac;
          break;
        }
        // A terminal sends Enter as CR NUL or CR LF; the door wants CR.
        if (lastWasCr_ && (b == 0 || b == '\n') && !remote_[kOptBinary]) {
          lastWasCr_ = false;
          break;
        }
        // CR LF 'A' comes out as CR 'A', while an LF on its own passes. Once the caller sends
        // binary, an LF or NUL after CR is data and is kept.
        lastWasCr_ = b == '\r';
        data.push_back(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(kIac);
          lastWasCr_ = false;
          state_ = State::Data;
        } else if (b >= kWill) {
          command_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          subLength_ = 0;
          state_ = State::Sub;
        } else {
          if (b == kBrk) breakReceived_ = true;
          // Other commands (NOP, GA, AYT, ...) and bytes that are no
          // command at all are dropped with their IAC.
          state_ = State::Data;
        }
        break;
      case State::Option:
        Negotiate(command_, b, replies);
        state_ = State::Data;
        break;
      case State::Sub:
        if (subLength_ >= kMaxSubnegotiation) {
          // No end in sight: give up on it; this byte is data again.
          state_ = State::Data;
          // Steps back so that the loop meets this byte again in the Data state. At i = 0 the
          // unsigned index wraps, and the loop's increment brings it back to 0.
          --i;
        } else if (b == kIac) {
          state_ = State::SubIac;
        } else {
          ++subLength_;
        }
        break;
      case State::SubIac:
        // Only IAC SE ends the block; a doubled IAC is a 255 inside it and reading goes on. The
        // contents are skipped, not stored.
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

void TelnetCodec::Transmit(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& raw) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    // A data byte 255 is doubled so that the caller does not take it for a command: 41 FF goes out
    // as 41 FF FF.
    if (b == kIac) raw.push_back(kIac);
    raw.push_back(b);
  }
}

}  // namespace platform::com
