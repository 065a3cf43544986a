// The serial line's throughput and idle cost:
//  - 10 MB from the door to the caller through the UART driver (byte by
//    byte as the kit's writer sends, and in blocks as Zmodem does) and the
//    emulated hardware, over a pty, against cat writing the same bytes into
//    a pty;
//  - 10 MB from the caller to the door through the driver's receive ring,
//    against cat reading them from a pty;
//  - the processor time a connected door uses while it waits for a key.
// Every stream is checked byte for byte. Run from a release build.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bbs_record_bytes.h"
#include "bench_support.h"
#include "serial/fossil_driver.h"
#include "serial/port_operations.h"
#include "run_program.h"
#include "serial/serial_core.h"
#include "machine/uart_16550.h"
#include "serial/uart_driver.h"

namespace {

constexpr std::size_t kStream = 10u << 20;

// The program's own wait for room or for a byte: a short pause, as a
// polling DOS program spends it, without a trip through the scheduler.
void Pause() {
  for (int i = 0; i < 64; ++i) __builtin_ia32_pause();
}

using bench::SecondsSince;

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    char name[128];
    ptsname_r(master, name, sizeof name);
    slave = name;
    // Raw before anything is written, so that no byte is changed.
    int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    close(s);
  }
  ~Pty() { close(master); }
};

// Reads n bytes from fd; true when they equal expected.
bool ReadAll(int fd, std::size_t n, const std::string& expected) {
  std::string got;
  got.reserve(n);
  char buf[65536];
  while (got.size() < n) {
    ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k > 0)
      got.append(buf, static_cast<std::size_t>(k));
    else if (k < 0 && errno != EINTR && errno != EAGAIN && errno != EIO)
      break;
  }
  return got == expected;
}

void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t k = write(fd, data.data() + done, data.size() - done);
    if (k > 0) done += static_cast<std::size_t>(k);
    else if (k < 0 && errno != EINTR && errno != EAGAIN) break;
  }
}

// cat of the file into the pty's slave (out) or from it into a file (in).
double CatThroughPty(const std::string& file, const std::string& data, bool toCaller) {
  Pty pty;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int s = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    if (toCaller) {
      dup2(s, STDOUT_FILENO);
      execlp("cat", "cat", file.c_str(), nullptr);
    } else {
      int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(s, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execlp("head", "head", "-c", std::to_string(kStream).c_str(), nullptr);
    }
    _exit(127);
  }
  bool ok;
  if (toCaller) {
    ok = ReadAll(pty.master, data.size(), data);
    waitpid(pid, nullptr, 0);
  } else {
    WriteAll(pty.master, data);
    waitpid(pid, nullptr, 0);
    std::ifstream in(file, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = got == data;
  }
  const double s = SecondsSince(start);
  if (!ok) std::printf("  cat: the stream arrived damaged\n");
  return s;
}

kit::PortRecord* OpenDriver(const Pty& pty) {
  std::string error;
  if (!platform::com::Connect(1, "pty:" + pty.slave, error)) {
    std::printf("  %s\n", error.c_str());
    return nullptr;
  }
  kit::PortRegistryInit();
  kit::FossilDriverInit();
  kit::UartDriverInit();
  // As the kit opens a door's port.
  kit::DetectUartKind(0x3F8);
  if (!kit::FifoEnabled(0x3F8)) kit::SetFifoTrigger(0x3F8, true, 8);
  kit::PortRecord* p = nullptr;
  kit::PortDriver.PortOpenKeep(p, 0, 5000, 5000);
  if (!p) return nullptr;
  kit::SetDtrLine(p, true);
  kit::SetRtsLine(p, true);
  kit::EnableHwFlow(p, 4000, 500, 0x0A);
  return p;
}

void CloseDriver(kit::PortRecord*& p) {
  kit::PortDriver.PortClose(p);
  platform::com::Disconnect(1);
}

double DriverToCaller(const std::string& data, bool blocks) {
  Pty pty;
  kit::PortRecord* p = OpenDriver(pty);
  if (!p) return 0;
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread caller([&] { ok = ReadAll(pty.master, data.size(), data); });
  std::size_t i = 0;
  while (i < data.size()) {
    if (blocks) {
      const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(1024, data.size() - i));
      if (kit::OutFree(p) < n) {
        Pause();
        continue;
      }
      std::uint16_t written = 0;
      kit::WriteBlock(p, data.data() + i, n, written);
      i += written;
    } else {
      if (!kit::PortDriver.PortTransmitReady(p)) {
        Pause();
        continue;
      }
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(data[i++]));
    }
  }
  caller.join();
  const double s = SecondsSince(start);
  if (!ok) std::printf("  driver: the stream arrived damaged\n");
  CloseDriver(p);
  return s;
}

double CallerToDriver(const std::string& data) {
  Pty pty;
  kit::PortRecord* p = OpenDriver(pty);
  if (!p) return 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread caller([&] { WriteAll(pty.master, data); });
  std::string got;
  got.reserve(data.size());
  std::size_t errors = 0;
  while (got.size() < data.size()) {
    if (!kit::PortDriver.PortCharReady(p)) {
      Pause();
      continue;
    }
    std::uint8_t b;
    kit::PortDriver.PortReadChar(p, b);
    if (kit::CommStatus != 0) ++errors;
    got.push_back(static_cast<char>(b));
  }
  caller.join();
  const double s = SecondsSince(start);
  if (got != data || errors) std::printf("  driver: the stream arrived damaged (%zu errors)\n", errors);
  CloseDriver(p);
  return s;
}

// ---- an idle connected door ---------------------------------------------------

using testing_support::PutWord;

long long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // After the command: state is field 3; utime and stime are 14 and 15.
  const char* p = stat.c_str() + close + 2;
  long long utime = 0, stime = 0;
  for (int field = 3; field <= 15; ++field) {
    if (field == 14) utime = std::atoll(p);
    if (field == 15) stime = std::atoll(p);
    p = std::strchr(p, ' ');
    if (!p) break;
    ++p;
  }
  return utime + stime;
}

double IdleDoorCpu(double seconds) {
  testing_support::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "BBS");
  std::string drop(1704, '\0'), node(15211, '\0');
  drop[0] = 4;
  std::memcpy(&drop[1], "Test", 4);
  PutWord(drop, 1317, 60);
  drop[1306] = 1;
  testing_support::WriteFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1", drop);
  testing_support::WriteFileBytes(dir.path() / "BBS" / "BAYLINE.CF1", node);
  Pty pty;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("DOS_DRIVE_C", dir.path().c_str(), 1);
    setenv("HALCYON", "C:\\BBS", 1);
    setenv("DOS_COM1", ("pty:" + pty.slave).c_str(), 1);
    setenv("KITDEMO", "keys", 1);
    execl(KITDEMO_PATH, KITDEMO_PATH, "-N1", nullptr);
    _exit(127);
  }
  // Wait until the door waits for a key.
  std::string seen;
  char buf[4096];
  const auto start = std::chrono::steady_clock::now();
  while (seen.find("Press keys") == std::string::npos && SecondsSince(start) < 20) {
    pollfd pf{pty.master, POLLIN, 0};
    if (poll(&pf, 1, 100) > 0) {
      ssize_t k = read(pty.master, buf, sizeof buf);
      if (k > 0) seen.append(buf, static_cast<std::size_t>(k));
    }
  }
  const long long before = CpuTicks(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long after = CpuTicks(pid);
  const double wall = SecondsSince(t0);
  if (write(pty.master, "Q", 1) != 1) {
  }
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (before < 0 || after < 0) return -1;
  return 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
}

}  // namespace

int main() {
  const std::string data = bench::PseudoRandomBytes(kStream, 1);
  testing_support::TempDir dir;
  const std::string file = (dir.path() / "stream.bin").string();
  testing_support::WriteFileBytes(file, data);
  const double mb = static_cast<double>(kStream) / (1 << 20);

  std::printf("serial line, %.0f MB streams over a pty (driver: UART driver and emulated 16550/8259)\n", mb);
  const double catOut = CatThroughPty(file, data, true);
  const double byteOut = DriverToCaller(data, false);
  const double blockOut = DriverToCaller(data, true);
  std::printf("  door to caller: cat %.1f MB/s; driver, byte writes %.1f MB/s (%.1fx cat's time); "
              "driver, block writes %.1f MB/s (%.1fx)\n",
              mb / catOut, mb / byteOut, byteOut / catOut, mb / blockOut, blockOut / catOut);
  const double catIn = CatThroughPty((dir.path() / "in.bin").string(), data, false);
  const double byteIn = CallerToDriver(data);
  std::printf("  caller to door: cat %.1f MB/s; driver %.1f MB/s (%.1fx cat's time)\n", mb / catIn, mb / byteIn,
              byteIn / catIn);
  std::printf("  a 115200-baud line carries %.3f MB/s: the driver's slowest stream is %.0fx that\n",
              11520.0 / (1 << 20), std::min(mb / byteOut, mb / byteIn) / (11520.0 / (1 << 20)));
  const double idle = IdleDoorCpu(5.0);
  std::printf("  a connected door waiting for a key: %.2f%% of one core\n", idle);
  return 0;
}
