// A call on which the demo door sends files by Zmodem: the BBS's records of
// a remote caller on COM1, the files to send in C:\FILES, the line a fresh
// pty whose master the test (or the caller's program on it) holds.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"
#include "run_program.h"
#include "serial_peer.h"

namespace zmodem_call {

namespace fs = std::filesystem;
using serial_peer::Child;
using serial_peer::Pty;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

inline constexpr time_t kFileTime = 1000000000;  // 2001-09-09 01:46:40 UTC, an even second

inline std::string EveryByte(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i + i / 256 * 7) & 0xFF);
  return s;
}

inline void SetTime(const fs::path& p, time_t t) {
  timeval times[2] = {{t, 0}, {t, 0}};
  utimes(p.c_str(), times);
}

inline time_t TimeOf(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mtime : -1;
}

inline bool RzInstalled() { return fs::exists("/usr/bin/rz"); }

class ZmodemCall : public testing::Test {
 protected:
  void SetUp() override {
    bbs = dir.path() / "BBS";
    files = dir.path() / "FILES";
    recv = dir.path() / "recv";
    fs::create_directories(bbs);
    fs::create_directories(files);
    fs::create_directories(recv);
    WriteFileBytes(bbs / "HCNDOOR.DA1", testing_support::DropFileBytes(false, 45, 0));
    WriteFileBytes(bbs / "BAYLINE.CF1", testing_support::NodeConfigBytes());
    SetTime(bbs / "HCNDOOR.DA1", 946684800);
  }

  void AddFile(const std::string& name, const std::string& bytes) {
    WriteFileBytes(files / name, bytes);
    SetTime(files / name, kFileTime);
  }

  std::map<std::string, std::string> DoorEnv(const std::string& steps) {
    std::map<std::string, std::string> env = {{"DOS_DRIVE_C", dir.path().string()}, {"HALCYON", "C:\\BBS"}, {"KITDEMO", steps},
            {"DOS_COM1", "pty:" + line->SlavePath()}, {"TZ", "UTC"}, {"DOS_COM_TRACE", "1"},
            {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()}};
    for (const auto& [k, v] : extraEnv) env[k] = v;
    return env;
  }

  std::unique_ptr<Child> Door(const std::string& steps) {
    return std::make_unique<Child>(KITDEMO_PATH, std::vector<std::string>{"-N1"}, DoorEnv(steps),
                                   dir.path().string());
  }

  // rz on the pty's master, in the receive folder; the test keeps its own
  // copy of the master, so the line stays up when rz ends.
  std::unique_ptr<Child> Rz(const std::vector<std::string>& options) {
    const int fd = dup(line->fd());
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller's terminal runs at the line's 115200 baud; rz sizes its
    // patience with the line's buffering (the modem's and the pty's) by it.
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    std::vector<std::string> args = options;
    return std::make_unique<Child>("/usr/bin/rz", args, std::map<std::string, std::string>{{"TZ", "UTC"}},
                                   recv.string(), -1, fd);
  }

  // The door's local screen as it was at its end (what the sysop saw).
  std::string Screen() { return ReadFileBytes(dir.path() / "screen.txt"); }

  bool DropFileWrittenBack() { return TimeOf(bbs / "HCNDOOR.DA1") > 946684800; }

  std::map<std::string, std::string> extraEnv;
  TempDir dir;
  fs::path bbs, files, recv;
  // The line of one call: a fresh pty, since a pty whose door has closed its
  // side reads as hung up.
  std::unique_ptr<Pty> line = std::make_unique<Pty>();
};

}  // namespace zmodem_call
