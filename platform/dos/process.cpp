/*
 * Finds program files through the drive mapping, builds argument lists for a shell or batch file,
 * and runs a child while the caller waits. A caller turns a DOS name into a host path with
 * ProgramFile, shapes the tail with one of the argument functions, and hands both to RunChild in a
 * ChildRun. RunChild changes process-wide state (terminal, serial lines, signal handling) around
 * the child and puts it back before returning. Two further functions query or reserve disk
 * storage, and one reads a memory figure from the environment.
 */
#include "dos/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_descriptor.h"
#include "runtime/runtime.h"
#include "console/terminal.h"
#include "machine/uart_16550.h"
#include "host/outside_input.h"

extern char** environ;

namespace platform::process {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }


bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The host directory of the directory part of a DOS name.
dos::DosError HostDirectory(const std::string& dir, std::string& hostDir) {
  // An empty directory part means the working directory, and a bare drive means that drive's
  // current one: "" becomes "." and "C:" becomes "C:.". Anything else, such as "C:\BIN\", goes
  // through unchanged.
  std::string query = dir.empty() ? "." : dir.back() == ':' ? dir + "." : dir;
  dos::DosError e = dos::ResolveName(query, false, hostDir);
  // A directory that is missing, or a link out of the drive on the way.
  if (e == dos::kFileNotFound || e == dos::kAccessDenied) return dos::kPathNotFound;
  if (e) return e;
  return IsDirectory(hostDir) ? dos::kOk : dos::kPathNotFound;
}

// Takes the error number posix_spawn returns, not errno. The bare numbers are DOS errors that
// DosError has no name for.
int StartError(int err) {
  switch (err) {
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case ENOMEM: return dos::kInsufficientMemory;
    case E2BIG: return 10;     // bad environment
    case ENOEXEC: return 11;   // bad format
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return dos::kAccessDenied;
    default: return 31;        // general failure
  }
}

// A descriptor of the child's own, kept apart from 0-2 so that putting
// one standard handle in place cannot overwrite the source of another.
struct SourceDescriptor {
  // Stays -1 when the child is to keep the program's own standard handle; RunChild then adds no
  // action for it.
  int fd = -1;
  FileDescriptor owned;  // what was opened or duplicated for the child
};

// Answers 0 or a DOS error. The two negative descriptors must be told apart before the comparison
// with STDERR_FILENO, which they would also pass.
int Source(int dosHandle, SourceDescriptor& source) {
  int fd = dos::HostDescriptor(static_cast<dos::Handle>(dosHandle));
  if (fd == -1) return dos::kInvalidHandle;
  if (fd == -2) {
    source.owned.Reset(open("/dev/null", O_RDWR | O_CLOEXEC));
  } else if (fd <= STDERR_FILENO) {
    // Takes the lowest free descriptor from 3 up. If the child's output and error are to be
    // swapped, copying 2 onto 1 first would lose the old 1; with copies at, say, 5 and 6, both
    // survive.
    source.owned.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  } else {
    // Borrowed from the open handle, not owned here, so it is left open when the child has ended.
    source.fd = fd;
    return dos::kOk;
  }
  if (!source.owned) return dos::kTooManyOpenFiles;
  source.fd = source.owned.Get();
  return dos::kOk;
}

}  // namespace

// Only the directory part goes through ResolveName; the last component is looked up directly in
// the host directory, which is what lets a link lead out of the drive. The outputs are set only on
// success.
dos::DosError ProgramFile(std::string_view dosName, std::string& hostPath, std::uint8_t& attr) {
  std::string name(dosName);
  for (char& c : name)
    if (c == '/') c = '\\';
  // The directory part keeps its separator: "C:\BIN\TOOL.EXE" splits into "C:\BIN\" and
  // "TOOL.EXE", "C:TOOL.EXE" into "C:" and "TOOL.EXE".
  std::size_t cut = name.find_last_of("\\:");
  std::string dir = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") {
    std::string hostDir;
    // Here the whole name is the directory asked for, so its absence is error 2 rather than 3.
    if (dos::DosError e = HostDirectory(name, hostDir)) return e == dos::kPathNotFound ? dos::kFileNotFound : e;
    hostPath = hostDir;
    attr = dos::kDirectory;
    return dos::kOk;
  }
  std::string hostDir;
  if (dos::DosError e = HostDirectory(dir, hostDir)) return e;
  std::string found;
  if (!dos::FindHostEntry(hostDir, last, found)) return dos::kFileNotFound;
  std::string path = Join(hostDir, found);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return dos::kFileNotFound;  // a link to nothing
  if (S_ISDIR(st.st_mode))
    attr = dos::kDirectory;
  else
    attr = static_cast<std::uint8_t>(dos::kArchive | ((st.st_mode & 0222) == 0 ? dos::kReadOnly : 0));
  hostPath = path;
  return dos::kOk;
}

// Runs of blanks count as one separator and quotes have no special meaning: ' a  "b c"' gives a,
// "b and c". A blank tail gives no words.
std::vector<std::string> SplitWords(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < tail.size() && tail[j] != ' ' && tail[j] != '\t') ++j;
    if (j > i) words.emplace_back(tail.substr(i, j - i));
    i = j;
  }
  return words;
}

std::vector<std::string> ShellArguments(std::string_view ownArguments, std::string_view tail) {
  std::vector<std::string> args = SplitWords(ownArguments);
  std::size_t i = 0;
  while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
  std::string_view rest = tail.substr(i);
  // The switch counts only when it stands alone: "/c dir" matches, but "/cdir" is passed on as an
  // ordinary word.
  if (rest.size() >= 2 && rest[0] == '/' && Upper(rest[1]) == 'C' &&
      (rest.size() == 2 || rest[2] == ' ' || rest[2] == '\t')) {
    rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    args.emplace_back("-c");
    // The command line stays one argument, inner blanks and all, because the shell takes its
    // command from the single word after -c. A bare "/C" gives an empty command.
    args.emplace_back(rest);
    return args;
  }
  for (auto& w : SplitWords(rest)) args.push_back(std::move(w));
  return args;
}

std::vector<std::string> BatchArguments(std::string_view ownArguments, const std::string& batchHostFile,
                                        std::string_view parameters) {
  std::vector<std::string> args = SplitWords(ownArguments);
  // Added whole, so a host path with blanks in it remains one argument.
  args.push_back(batchHostFile);
  for (auto& w : SplitWords(parameters)) args.push_back(std::move(w));
  return args;
}

ChildOutcome RunChild(const ChildRun& run) {
  ChildOutcome outcome;

  // These must live until posix_spawn has run, since the file actions only store descriptor
  // numbers.
  SourceDescriptor sources[3];
  for (int i = 0; i < 3; ++i) {
    if (run.standardHandles[i] < 0) continue;
    if (int e = Source(run.standardHandles[i], sources[i])) {
      outcome.startError = e;
      // Nothing has been suspended or ignored yet, so this early return has nothing to restore.
      return outcome;
    }
  }

  std::vector<char*> argv;
  // The pointers refer to the strings in run, which must stay unchanged until the spawn. By
  // convention the first argument is the program itself.
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const auto& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  if (run.environmentBlock) {
    // Each step skips one string and its 0 byte; the loop ends at the empty string that closes the
    // block. A block that starts with 0 gives the child an empty environment.
    for (const char* p = run.environmentBlock; *p; p += std::strlen(p) + 1) envp.push_back(const_cast<char*>(p));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i)
    if (sources[i].fd >= 0) posix_spawn_file_actions_adddup2(&actions, sources[i].fd, i);
  // Only the standard handles are passed on.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An ignored signal stays ignored across exec. As the parent ignores both keys before the spawn,
  // they must be set back to default for the child, and the empty mask keeps it from inheriting
  // blocked signals.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Buffered output must go out first, or it would appear after the child's own output on the same
  // stream.
  StdFlush();
  std::fflush(nullptr);
  terminal::SuspendForChild();
  com::HoldLines(true);
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the spawn, so that a key pressed just as the child starts cannot end the waiting
  // program.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, run.program.c_str(), &actions, &attr, argv.data(),
                       run.environmentBlock ? envp.data() : environ);
  if (rc != 0) {
    outcome.startError = StartError(rc);
  } else {
    int status = 0;
    pid_t w;
    // A signal handled by the program can interrupt the wait; without the retry the child's end
    // would be reported wrongly and the child left unreaped.
    do w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    CountOutsideInput();
    if (w == pid && WIFEXITED(status)) {
      outcome.terminationType = kNormalEnd;
      outcome.exitCode = static_cast<std::uint8_t>(WEXITSTATUS(status));
    } else if (w == pid && WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      // A child ended by SIGKILL gives type 2 with code 9, one ended by SIGINT type 1 with code 2.
      outcome.terminationType = sig == SIGINT ? kCtrlCEnd : kCriticalErrorEnd;
      outcome.exitCode = static_cast<std::uint8_t>(sig);
    } else {
      // The wait itself failed, so no status is known and the exit code stays 0.
      outcome.terminationType = kCriticalErrorEnd;
    }
  }

  // Reached whether or not the child started, so a failed start restores the same state.
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  com::HoldLines(false);
  terminal::ResumeAfterChild();
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return outcome;
}

std::uint16_t DosLargestFreeParagraphs() {
  std::string text = GetEnv("DOS_FREE_PARAGRAPHS");
  if (text.empty()) return 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be a number: "640x" gives 0, while "70000" is capped at 65535.
  if (!end || *end != 0) return 0;
  return static_cast<std::uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

bool OnNetworkDrive(std::string_view dosName) {
  std::string host;
  // Resolved as for creation, so a name whose last component does not exist yet still gets a host
  // path.
  if (dos::ResolveName(dosName, true, host) != dos::kOk) return false;
  struct statfs fs;
  std::string probe = host;
  // A file not yet made lies on its directory's disk.
  if (statfs(probe.c_str(), &fs) != 0) {
    std::size_t slash = probe.find_last_of('/');
    // "/srv/bbs/NEW.DAT" is probed again as "/srv/bbs"; a file directly under the root as "/".
    probe = slash == std::string::npos || slash == 0 ? "/" : probe.substr(0, slash);
    if (statfs(probe.c_str(), &fs) != 0) return false;
  }
  return dos::NetworkFileSystemType(static_cast<unsigned long>(fs.f_type));
}

dos::DosError ReserveDiskSpace(dos::Handle handle, std::uint32_t bytes) {
  int fd = dos::HostDescriptor(handle);
  // Also refuses the NUL device, whose descriptor is -2. This comes before the zero test, so a bad
  // handle is reported even when no bytes are asked for.
  if (fd < 0) return dos::kInvalidHandle;
  if (bytes == 0) return dos::kOk;
  // Returns its error instead of setting errno. Existing contents are kept, but a file shorter
  // than the given size grows to it.
  int rc = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  // A file system that cannot reserve ahead has been written to already.
  if (rc == 0 || rc == EOPNOTSUPP || rc == EINVAL) return dos::kOk;
  return dos::kWriteFault;
}

}  // namespace platform::process
