// Zmodem sending: a 10 MB file from the demo door's SendFile (UART driver,
// emulated 16550 and 8259, a pty) to lrzsz's rz, against lrzsz's sz sending
// the same file to rz over a pty in the same run; the processor time the
// door uses meanwhile; both received files checked byte for byte, and the
// line rate of 115200 baud set beside them. Run from a release build.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"
#include "bench_support.h"
#include "run_program.h"
#include "serial_peer.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSize = 10u << 20;

// A program on the pty: the slave as its standard input and output (the
// door opens the slave itself), or the master for rz.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir, int stdio,
            const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdio >= 0) {
      dup2(stdio, STDIN_FILENO);
      dup2(stdio, STDOUT_FILENO);
    } else {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int RzOn(const serial_peer::Pty& pty) {
  const int fd = dup(pty.fd());
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

struct Run {
  double seconds = 0;
  double senderCpu = 0;
  bool whole = false;
};

using bench::CpuSeconds;
using bench::SecondsSince;

// The sender and rz on one pty; the time until rz has the whole file.
Run Send(const std::vector<std::string>& sender, bool senderOnSlave, const fs::path& work,
         const std::vector<std::pair<std::string, std::string>>& env, const std::string& data) {
  serial_peer::Pty pty;
  const fs::path recv = work / "recv";
  fs::remove_all(recv);
  fs::create_directories(recv);
  std::vector<std::pair<std::string, std::string>> senderEnv = env;
  senderEnv.emplace_back("DOS_COM1", "pty:" + pty.SlavePath());
  int slave = -1;
  if (senderOnSlave) {
    slave = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  const int rzFd = RzOn(pty);
  const auto start = std::chrono::steady_clock::now();
  const pid_t rz = Spawn({"rz", "-q", "-y"}, recv, rzFd, {});
  const pid_t send = Spawn(sender, work, slave, senderEnv);
  close(rzFd);
  if (slave >= 0) close(slave);
  // The time until rz holds the whole file: the ends of the two sessions
  // differ (sz and rz part after their own time-outs).
  Run run;
  int status = 0;
  std::error_code ec;
  while (waitpid(rz, &status, WNOHANG) == 0) {
    if (run.seconds == 0 && fs::file_size(recv / "big.bin", ec) == data.size()) run.seconds = SecondsSince(start);
    usleep(1000);
  }
  if (run.seconds == 0) run.seconds = SecondsSince(start);
  rusage usage{};
  wait4(send, &status, 0, &usage);
  run.senderCpu = CpuSeconds(usage);
  run.whole = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              testing_support::ReadFileBytes(recv / "big.bin") == data;
  return run;
}

}  // namespace

int main() {
  if (!fs::exists("/usr/bin/rz") || !fs::exists("/usr/bin/sz")) {
    std::printf("zmodem bench: lrzsz (rz, sz) is not installed\n");
    return 1;
  }
  testing_support::TempDir dir;
  const fs::path work = dir.path();
  fs::create_directories(work / "BBS");
  fs::create_directories(work / "FILES");
  testing_support::WriteFileBytes(work / "BBS" / "HCNDOOR.DA1", testing_support::DropFileBytes(false, 60, 0));
  testing_support::WriteFileBytes(work / "BBS" / "BAYLINE.CF1", testing_support::NodeConfigBytes());
  const std::string data = bench::PseudoRandomBytes(kSize, 7);
  testing_support::WriteFileBytes(work / "FILES" / "BIG.BIN", data);
  const fs::path big = work / "big.bin";
  testing_support::WriteFileBytes(big, data);

  const std::vector<std::pair<std::string, std::string>> env = {
      {"DOS_DRIVE_C", work.string()}, {"HALCYON", "C:\\BBS"}, {"KITDEMO", "send:C:\\FILES\\BIG.BIN"},
      {"DOS_SCREEN", "headless"}, {"DOS_KEYBOARD", "headless"}, {"TZ", "UTC"}};
  // sz in its own 1024-byte blocks (the door's size) and in 8K blocks.
  const Run sz = Send({"sz", "-q", big.string()}, true, work, {}, data);
  const Run sz8 = Send({"sz", "-q", "-8", big.string()}, true, work, {}, data);
  const Run door = Send({KITDEMO_PATH, "-N1"}, false, work, env, data);

  const double mb = static_cast<double>(kSize) / (1 << 20);
  std::printf("zmodem, a %.0f MB file to lrzsz's rz over a pty\n", mb);
  auto line = [&](const char* who, const Run& r) {
    std::printf("  %-10s %6.2f s, %5.1f MB/s%s\n", who, r.seconds, mb / r.seconds, r.whole ? "" : " (the file arrived damaged)");
  };
  line("sz:", sz);
  line("sz -8:", sz8);
  line("door:", door);
  std::printf("  the door takes %.2fx the time of sz and %.2fx that of sz -8; it used %.2f s of processor time "
              "(%.0f%% of one core, the emulated UART's thread included)\n",
              door.seconds / sz.seconds, door.seconds / sz8.seconds, door.senderCpu, 100.0 * door.senderCpu / door.seconds);
  std::printf("  a 115200-baud line carries %.3f MB/s: the door sends %.0fx that\n", 11520.0 / (1 << 20),
              (mb / door.seconds) / (11520.0 / (1 << 20)));
  return 0;
}
