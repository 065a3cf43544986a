// The far end of a serial line for tests: a pseudo-terminal whose master
// side the test holds while the port under test sits on its slave side,
// and a socket pair for the telnet and raw socket lines. Every wait has a
// time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace serial_peer {

inline long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One end of a byte stream held by the test.
class Peer {
 public:
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { Close(); }

  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Writes everything, waiting for room up to timeoutMs; false when the
  // other side went away or the time ran out.
  bool Write(const std::string& bytes, int timeoutMs = 10000) {
    std::size_t done = 0;
    const long long end = NowMs() + timeoutMs;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (NowMs() >= end) return false;
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 20);
    }
    return true;
  }

  // Reads until `count` bytes came, the other side closed, or timeoutMs.
  std::string Read(std::size_t count, int timeoutMs = 10000) {
    std::string out;
    const long long end = NowMs() + timeoutMs;
    char buf[65536];
    while (out.size() < count) {
      const long long left = end - NowMs();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) <= 0) continue;
      ssize_t n = read(fd_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closed_ = true;
        break;
      }
    }
    return out;
  }

  // Reads until `text` has come (returns everything read), or timeoutMs.
  std::string ReadUntil(const std::string& text, int timeoutMs = 10000) {
    std::string out;
    const long long end = NowMs() + timeoutMs;
    while (out.find(text) == std::string::npos && NowMs() < end && !closed_) {
      out += Read(1, static_cast<int>(std::max(1LL, end - NowMs())));
    }
    return out;
  }

  // Everything that comes until the other side closes (or timeoutMs).
  std::string ReadToEnd(int timeoutMs = 10000) {
    std::string out;
    const long long end = NowMs() + timeoutMs;
    while (!closed_ && NowMs() < end) out += Read(1 << 20, static_cast<int>(std::max(1LL, end - NowMs())));
    return out;
  }

  // True when the other side closed (a pty master reads EIO once no slave
  // is open, a socket reads end of file).
  bool Closed() const { return closed_; }

 protected:
  int fd_ = -1;
  bool closed_ = false;
};

// A pseudo-terminal: the test holds the master.
class Pty : public Peer {
 public:
  Pty() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Not inherited by a child: the caller hangs up when the test closes it.
    if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
    if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) {
      char name[128];
      if (ptsname_r(fd_, name, sizeof name) == 0) slave_ = name;
    }
  }
  const std::string& SlavePath() const { return slave_; }

 private:
  std::string slave_;
};

// A connected socket pair: the test holds one end, the other is handed to
// the line under test (which then owns it).
class SocketPair : public Peer {
 public:
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      fd_ = sv[0];
      other_ = sv[1];
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
      fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
  }
  // The end for the line (or a child program); not closed by this object
  // after Release.
  int Other() const { return other_; }
  void ReleaseOther() { other_ = -1; }
  void CloseOther() {
    if (other_ >= 0) close(other_);
    other_ = -1;
  }
  ~SocketPair() { CloseOther(); }

 private:
  int other_ = -1;
};

// Polls a condition every millisecond until it holds or timeoutMs passed.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 10000) {
  const long long end = NowMs() + timeoutMs;
  while (!condition()) {
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A program run as a child: environment and working directory given, its
// standard output (and error) collected, stdin from /dev/null. A
// descriptor handed over stays open in the child only.
class Child {
 public:
  // stdio >= 0: the child's standard input and output are that descriptor
  // (a door run on stdio); what it writes to standard error is collected.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env, const std::string& dir, int handOver = -1,
        int stdio = -1) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (stdio >= 0) {
        dup2(out[1], STDERR_FILENO);
        dup2(stdio, STDIN_FILENO);
        dup2(stdio, STDOUT_FILENO);
      } else {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
      }
      close(out[0]);
      close(out[1]);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    if (handOver >= 0) close(handOver);
    if (stdio >= 0 && stdio != handOver) close(stdio);
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Waits for the end: the exit code, -1 when killed at the time limit.
  int Wait(int timeoutMs = 30000) {
    const long long end = NowMs() + timeoutMs;
    int status = 0;
    while (!done_) {
      Drain();
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (NowMs() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        done_ = true;
        code_ = -1;
        output_ += "\n[timed out]";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Drain();
    return code_;
  }
  bool Running() {
    if (done_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return false;
    }
    return true;
  }
  pid_t pid() const { return pid_; }
  const std::string& Output() {
    Drain();
    return output_;
  }

 private:
  void Drain() {
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  int code_ = -1;
  std::string output_;
};

}  // namespace serial_peer
