#include "dos/dos_files.h"

#include "dos/call_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/runtime.h"

namespace platform::dos {

namespace {

// Guards the handle table, the remembered directories of the drives and the
// listings of directory searches.
std::mutex g_mutex;

// ---- small string and path helpers ---------------------------------------

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string UpperString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Canonical(const std::string& path) {
  char* p = realpath(path.c_str(), nullptr);
  if (!p) return "";
  std::string s(p);
  std::free(p);
  return s;
}

// True when path is root or lies below it (both canonical).
bool IsWithin(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (root == "/") return path[0] == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The components of path below root (path lies within root).
std::vector<std::string> ComponentsBelow(const std::string& path, const std::string& root) {
  std::vector<std::string> comps;
  std::size_t i = root == "/" ? 1 : root.size() + 1;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) comps.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return comps;
}

std::string DosPath(char drive, const std::vector<std::string>& comps) {
  std::string s;
  s += drive;
  s += ":\\";
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i) s += '\\';
    s += UpperString(comps[i]);
  }
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS's read-only attribute is the absence of every write permission bit.
bool ReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

mode_t Umask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

int ErrnoToDos(int err, int notFound = kFileNotFound) {
  switch (err) {
    case ENOENT: return notFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOSPC: return kWriteFault;
    case EEXIST: return kFileExists;
    case EXDEV: return kNotSameDevice;
    default: return kAccessDenied;
  }
}

// ---- drives ---------------------------------------------------------------

char DriveLetter(char drive) {
  if (drive >= 1 && drive <= 26) return static_cast<char>('A' + drive - 1);
  char c = Upper(drive);
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// The canonical host directory of a drive, "" when it is not set or not a
// directory.
//
// Every name is resolved against the drives, so the canonical form of each
// drive's setting is kept while the setting stays the same: resolving it
// again costs a system call per component of the path.
std::string CanonicalRoot(char letter) {
  static std::mutex mutex;
  static std::map<char, std::pair<std::string, std::string>> known;  // raw setting, canonical
  std::string raw = DriveRoot(letter);
  if (raw.empty()) return "";
  std::string root;
  {
    std::lock_guard lock(mutex);
    auto it = known.find(letter);
    if (it != known.end() && it->second.first == raw) root = it->second.second;
  }
  // A drive whose folder goes away later is found out by the name's own
  // look-ups.
  if (root.empty()) {
    root = Canonical(raw);
    if (root.empty() || !IsDirectory(root)) return "";
    std::lock_guard lock(mutex);
    known[letter] = {raw, root};
  }
  return root;
}

// The kernel gives the working directory as a physical path already.
std::string CanonicalCwd() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}

// Where the process stands: its working directory and the drive holding it
// (the one with the longest root when drives are nested).
struct Place {
  char drive = 0;
  std::string root;
  std::string cwd;
};

Place CurrentPlace() {
  Place p;
  p.cwd = CanonicalCwd();
  if (p.cwd.empty()) return p;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = CanonicalRoot(letter);
    if (!root.empty() && IsWithin(p.cwd, root) && (p.drive == 0 || root.size() > p.root.size())) {
      p.drive = letter;
      p.root = root;
    }
  }
  return p;
}

// Each drive other than the current one keeps the directory a ChangeDir
// named for it, as components below its root. The root it was taken under is
// kept too, so that a drive moved elsewhere starts again at its root.
struct RememberedDir {
  std::string root;
  std::vector<std::string> comps;
};
std::map<char, RememberedDir> g_driveDirs;

std::vector<std::string> CurrentComponents(char letter, const std::string& root, const Place& place) {
  if (place.drive == letter && IsWithin(place.cwd, root)) return ComponentsBelow(place.cwd, root);
  std::vector<std::string> comps;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_driveDirs.find(letter);
    if (it == g_driveDirs.end() || it->second.root != root) return {};
    comps = it->second.comps;
  }
  std::string path = root;
  for (const auto& c : comps) path = JoinPath(path, c);
  std::string canonical = Canonical(path);
  if (canonical.empty() || !IsWithin(canonical, root) || !IsDirectory(canonical)) return {};
  return comps;
}

// ---- names ----------------------------------------------------------------

bool InvalidNameChar(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  return std::strchr("\"*+,/:;<=>?[\\]| ", c) != nullptr;
}

// A name component cut to 8.3 as DOS cuts it (name to 8 characters,
// extension to 3); false for a name DOS would refuse (wildcards, invalid
// characters, no name part, a second dot).
bool CutName(std::string_view comp, std::string& out) {
  std::size_t dot = comp.find('.');
  std::string_view name = comp.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : comp.substr(dot + 1);
  if (name.empty() || ext.find('.') != std::string_view::npos) return false;
  for (char c : comp)
    if (c != '.' && InvalidNameChar(static_cast<unsigned char>(c))) return false;
  out = std::string(name.substr(0, 8));
  if (!ext.empty()) out += "." + std::string(ext.substr(0, 3));
  return true;
}

// True for a host name that is a proper 8.3 name as it stands.
bool IsValid83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  for (char c : name)
    if (c != '.' && InvalidNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// The on-disk name in dir matching name without regard to case: the exact
// name first, else the first match in byte order.
// St is the entry's own status (lstat).
bool FindEntry(const std::string& dir, const std::string& name, std::string& found, struct stat& st) {
  if (lstat(JoinPath(dir, name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (EqualNoCase(n, name) && (!any || n < found)) {
      found = std::string(n);
      any = true;
    }
  }
  closedir(d);
  return any && lstat(JoinPath(dir, found).c_str(), &st) == 0;
}

// A resolved DOS name: the directory it may not leave (a drive's root, or
// the working directory when that is on no drive), the on-disk components
// below it and whether the last one exists.
struct Resolved {
  char drive = 0;  // 0: relative to a working directory on no drive
  std::string floor;
  std::vector<std::string> comps;
  bool exists = true;

  std::string Host() const {
    std::string path = floor;
    for (const auto& c : comps) path = JoinPath(path, c);
    return path;
  }
};

// With lenient, missing directories on the way are no error either: the
// rest of the name is taken as written (cut and upper-cased), as a full
// name is formed for a file not yet made.
int Resolve(std::string_view dosName, bool forCreate, Resolved& r, bool lenient = false) {
  r = Resolved{};
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name.empty()) return forCreate ? kPathNotFound : kFileNotFound;

  Place place = CurrentPlace();
  std::string_view rest = name;
  bool hasDrive = name.size() >= 2 && name[1] == ':';
  if (hasDrive) rest.remove_prefix(2);
  bool absolute = !rest.empty() && rest[0] == '\\';

  if (hasDrive) {
    char letter = Upper(name[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    std::string root = CanonicalRoot(letter);
    if (root.empty()) return kInvalidDrive;
    r.drive = letter;
    r.floor = root;
    if (!absolute) r.comps = CurrentComponents(letter, root, place);
  } else if (place.drive) {
    r.drive = place.drive;
    r.floor = place.root;
    if (!absolute) r.comps = ComponentsBelow(place.cwd, place.root);
  } else {
    // A working directory on no drive has no root to start from.
    if (absolute || place.cwd.empty()) return kPathNotFound;
    r.floor = place.cwd;
  }

  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < rest.size();) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }

  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (r.comps.empty()) return kPathNotFound;
      r.comps.pop_back();
      continue;
    }
    std::string cut;
    if (!CutName(part, cut)) return last && !forCreate ? kFileNotFound : kPathNotFound;
    if (!r.exists) {
      r.comps.push_back(UpperString(cut));
      continue;
    }
    std::string dir = r.Host();
    std::string found;
    struct stat st;
    if (!FindEntry(dir, cut, found, st)) {
      if (!last && lenient) {
        r.comps.push_back(UpperString(cut));
        r.exists = false;
        continue;
      }
      if (!last) return kPathNotFound;
      if (!forCreate) return kFileNotFound;
      r.comps.push_back(UpperString(cut));
      r.exists = false;
      return kOk;
    }
    std::string path = JoinPath(dir, found);
    bool directory = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      // A link may lead anywhere; only a target inside the floor is usable.
      std::string target = Canonical(path);
      if (target.empty() || !IsWithin(target, r.floor)) return last ? kAccessDenied : kPathNotFound;
      directory = IsDirectory(path);
    }
    if (!last && !directory) return kPathNotFound;
    r.comps.push_back(found);
  }
  return kOk;
}

// The drive and components of a resolved name; for one resolved from a
// working directory on no drive, the drive whose root holds it, if any.
bool DosLocation(const Resolved& r, char& drive, std::vector<std::string>& comps) {
  if (r.drive) {
    drive = r.drive;
    comps = r.comps;
    return true;
  }
  std::string host = r.Host();
  std::string best;
  drive = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = CanonicalRoot(letter);
    if (!root.empty() && IsWithin(host, root) && (drive == 0 || root.size() > best.size())) {
      drive = letter;
      best = root;
    }
  }
  if (!drive) return false;
  comps = ComponentsBelow(host, best);
  return true;
}

// Error numbers of a path that does not lead anywhere, as the calls that
// take a path report them.
int PathError(int e) { return e == kInvalidDrive ? kPathNotFound : e; }
int DirError(int e) { return e == kInvalidDrive || e == kFileNotFound ? kPathNotFound : e; }

// The device a name stands for: DOS finds NUL and CON in any directory and
// with any extension.
enum class Kind { File, StdIn, StdOut, StdErr, Null, Con };

Kind DeviceOfName(std::string_view dosName) {
  std::size_t slash = dosName.find_last_of("\\/:");
  std::string_view last = slash == std::string_view::npos ? dosName : dosName.substr(slash + 1);
  last = last.substr(0, last.find('.'));
  if (EqualNoCase(last, "NUL")) return Kind::Null;
  if (EqualNoCase(last, "CON")) return Kind::Con;
  return Kind::File;
}

// ---- share modes and locks --------------------------------------------------

// Share modes live as OFD locks on marker bytes far beyond any DOS file
// position (positions are 32-bit), so they never meet a program's own
// byte-range locks. Every open holds a shared lock on the marker of each
// access it has and each access it denies.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
enum Marker : off_t { kMutexMarker = 0, kReadMarker, kWriteMarker, kDenyReadMarker, kDenyWriteMarker };

bool SetOfdLock(int fd, int cmd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  int rc;
  do rc = fcntl(fd, cmd, &fl);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// True when an open file description other than fd's holds a lock on any
// byte of the range.
bool LockedByOthers(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool MarkerHeld(int fd, Marker m) { return LockedByOthers(fd, kMarkerBase + m, 1); }

// Checks an open's access and sharing against every other open of the file
// and, when it fits, takes its markers. Compatibility mode counts as deny
// none. The check and the taking are one step for writable descriptors
// (an exclusive lock on the mutex marker); a read-only descriptor cannot
// take that lock and relies on the check alone.
int TakeShare(int fd, bool fdRead, bool fdWrite, int access, int share) {
  bool wantRead = access != kWriteAccess, wantWrite = access != kReadAccess;
  bool denyRead = share == 1 || share == 3, denyWrite = share == 1 || share == 2;
  bool mutex = fdWrite && SetOfdLock(fd, F_OFD_SETLKW, F_WRLCK, kMarkerBase + kMutexMarker, 1);
  int result = kOk;
  if ((wantRead && MarkerHeld(fd, kDenyReadMarker)) || (wantWrite && MarkerHeld(fd, kDenyWriteMarker)) ||
      (denyRead && MarkerHeld(fd, kReadMarker)) || (denyWrite && MarkerHeld(fd, kWriteMarker))) {
    result = kSharingViolation;
  } else if (fdRead) {
    // Shared locks need a readable descriptor; a file the host lets us only
    // write is not seen by others' checks.
    auto take = [&](bool want, Marker m) {
      if (want) SetOfdLock(fd, F_OFD_SETLK, F_RDLCK, kMarkerBase + m, 1);
    };
    take(wantRead, kReadMarker);
    take(wantWrite, kWriteMarker);
    take(denyRead, kDenyReadMarker);
    take(denyWrite, kDenyWriteMarker);
  }
  if (mutex) SetOfdLock(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase + kMutexMarker, 1);
  return result;
}

// True when some open of the file exists (in this process or another).
bool OpenAnywhere(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = LockedByOthers(fd, kMarkerBase + kReadMarker, 2);
  close(fd);
  return held;
}

// ---- handles ----------------------------------------------------------------

struct Entry {
  Kind kind = Kind::File;
  int fd = -1;
  std::uint8_t mode = 0;
  bool fdRead = false, fdWrite = false;
  std::mutex lockMutex;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;  // offset, length

  ~Entry() {
    if (kind == Kind::File && fd >= 0) close(fd);
  }
  bool CanRead() const {
    if (kind == Kind::StdOut || kind == Kind::StdErr) return false;
    return (mode & 7) != kWriteAccess;
  }
  bool CanWrite() const {
    if (kind == Kind::StdIn) return false;
    return (mode & 7) != kReadAccess;
  }
};

// Handles 0-2 are the standard ones, 3 and 4 are kept for the auxiliary
// and printer devices DOS opens there; files get the lowest free number from
// 5 up to 254.
constexpr std::size_t kHandleCount = 255;
constexpr Handle kFirstFileHandle = 5;

std::array<std::shared_ptr<Entry>, kHandleCount>& Table() {
  static auto* table = [] {
    auto* t = new std::array<std::shared_ptr<Entry>, kHandleCount>;
    const Kind kinds[3] = {Kind::StdIn, Kind::StdOut, Kind::StdErr};
    for (int i = 0; i < 3; ++i) {
      auto e = std::make_shared<Entry>();
      e->kind = kinds[i];
      e->fd = i;
      e->mode = kReadWriteAccess;
      (*t)[static_cast<std::size_t>(i)] = e;
    }
    return t;
  }();
  return *table;
}

std::shared_ptr<Entry> Get(Handle h) {
  std::lock_guard lock(g_mutex);
  if (h >= kHandleCount) return nullptr;
  return Table()[h];
}

int Install(std::shared_ptr<Entry> e, Handle& handle) {
  std::lock_guard lock(g_mutex);
  auto& table = Table();
  for (std::size_t h = kFirstFileHandle; h < kHandleCount; ++h) {
    if (!table[h]) {
      table[h] = std::move(e);
      handle = static_cast<Handle>(h);
      return kOk;
    }
  }
  return kTooManyOpenFiles;
}

bool ValidMode(std::uint8_t mode) { return (mode & 7) <= 2 && ((mode >> 4) & 7) <= 4; }

int OpenDevice(Kind kind, std::uint8_t mode, Handle& handle) {
  auto e = std::make_shared<Entry>();
  e->kind = kind;
  e->mode = mode;
  e->fd = 0;
  return Install(std::move(e), handle);
}

// Opens the host file read/write whenever the host allows (OFD locks need
// it), else as the DOS access needs; DOS access is enforced by the layer.
int OpenHost(const std::string& host, int access, int extraFlags, int& fd, bool& fdRead, bool& fdWrite) {
  int flags = O_CLOEXEC | extraFlags;
  fd = open(host.c_str(), O_RDWR | flags, 0666);
  if (fd >= 0) {
    fdRead = fdWrite = true;
    return kOk;
  }
  int err = errno;
  if ((err != EACCES && err != EPERM && err != EROFS) || access == kReadWriteAccess)
    return ErrnoToDos(err);
  fd = open(host.c_str(), (access == kReadAccess ? O_RDONLY : O_WRONLY) | flags, 0666);
  if (fd < 0) return ErrnoToDos(errno);
  fdRead = access == kReadAccess;
  fdWrite = access == kWriteAccess;
  return kOk;
}

int CreateFile(std::string_view dosName, std::uint8_t attr, std::uint8_t mode, bool mustBeNew,
               Handle& handle) {
  if (!ValidMode(mode)) return kInvalidAccessCode;
  Kind device = DeviceOfName(dosName);
  if (device != Kind::File) return mustBeNew ? kFileExists : OpenDevice(device, mode, handle);
  Resolved r;
  if (int e = Resolve(dosName, true, r)) return DirError(e);
  std::string host = r.Host();
  if (r.exists) {
    if (mustBeNew) return kFileExists;
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode)))
      return kAccessDenied;
  }
  int fd;
  bool fdRead, fdWrite;
  if (int e = OpenHost(host, kReadWriteAccess, O_CREAT | (mustBeNew ? O_EXCL : 0), fd, fdRead, fdWrite))
    return e == kFileNotFound ? kPathNotFound : e;
  // Truncate only once the share check has passed: a file others hold must
  // keep its contents.
  if (int e = TakeShare(fd, fdRead, fdWrite, mode & 7, (mode >> 4) & 7)) {
    close(fd);
    return e;
  }
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return kAccessDenied;
  }
  if (attr & kReadOnly) {
    struct stat st;
    if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~0222 & 07777);
  }
  auto e = std::make_shared<Entry>();
  e->fd = fd;
  e->mode = mode;
  e->fdRead = fdRead;
  e->fdWrite = fdWrite;
  return Install(std::move(e), handle);
}

// ---- dates --------------------------------------------------------------------

void PackHostTime(time_t t, std::uint16_t& time, std::uint16_t& date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = PackDate(1980, 1, 1);
  } else if (year > 2107) {
    time = PackTime(23, 59, 58);
    date = PackDate(2107, 12, 31);
  } else {
    time = PackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
    date = PackDate(year, tm.tm_mon + 1, tm.tm_mday);
  }
}

// ---- directory searches ---------------------------------------------------------

// A DOS name or pattern in the 11-character form of a directory entry: name
// padded to 8, extension to 3, '*' filling the rest of its part with '?'.
std::string Fcb11(std::string_view pattern) {
  std::string fcb(11, ' ');
  std::size_t i = 0;
  auto part = [&](std::size_t from, std::size_t to) {
    std::size_t pos = from;
    while (i < pattern.size() && pattern[i] != '.') {
      if (pattern[i] == '*') {
        while (pos < to) fcb[pos++] = '?';
      } else if (pos < to) {
        fcb[pos++] = Upper(pattern[i]);
      }
      ++i;
    }
  };
  part(0, 8);
  if (i < pattern.size()) ++i;
  part(8, 11);
  return fcb;
}

bool FcbMatch(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

std::string DotFcb(std::string_view dots) {
  std::string fcb(11, ' ');
  for (std::size_t i = 0; i < dots.size(); ++i) fcb[i] = '.';
  return fcb;
}

bool IsDriveRoot(const std::string& dir) {
  std::string canonical = Canonical(dir);
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (!DriveRoot(letter).empty() && CanonicalRoot(letter) == canonical) return true;
  return false;
}

// The host names in dir whose DOS names match the pattern, "." and ".."
// first, the rest by DOS name; a DOS name given by two host names (differing
// in case) is seen once.
std::vector<std::string> ListMatches(const std::string& dir, const std::string& pattern11,
                                     std::uint8_t attr) {
  // A pattern without wildcards names one DOS name. When the host has it in
  // upper case, that is the name the listing would keep (it sorts before
  // its twins in other cases), so the directory need not be read: looking
  // up one file stays cheap in a directory of thousands.
  if (pattern11.find('?') == std::string::npos && pattern11[0] != '.') {
    std::string base = pattern11.substr(0, 8), ext = pattern11.substr(8);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    std::string name = ext.empty() ? base : base + "." + ext;
    struct stat st;
    if (IsValid83(name) && Fcb11(name) == pattern11 && lstat(JoinPath(dir, name).c_str(), &st) == 0) return {name};
  }
  std::vector<std::string> dots, names;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  bool root = IsDriveRoot(dir);
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") {
      if (!root && (attr & kDirectory) && FcbMatch(pattern11, DotFcb(n))) dots.emplace_back(n);
      continue;
    }
    if (IsValid83(n) && FcbMatch(pattern11, Fcb11(n))) names.emplace_back(n);
  }
  closedir(d);
  std::sort(dots.begin(), dots.end());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string ua = UpperString(a), ub = UpperString(b);
    return ua != ub ? ua < ub : a < b;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return EqualNoCase(a, b); }),
              names.end());
  dots.insert(dots.end(), names.begin(), names.end());
  return dots;
}

// Listings of the searches under way, so that FindNext does not read the
// directory again for every name.
struct Listing {
  std::string hostDir, pattern11;
  std::uint8_t attr = 0;
  std::vector<std::string> names;
};
std::deque<Listing> g_listings;
constexpr std::size_t kListingsKept = 16;

void StoreListing(Listing listing) {
  std::lock_guard lock(g_mutex);
  for (auto it = g_listings.begin(); it != g_listings.end(); ++it) {
    if (it->hostDir == listing.hostDir && it->pattern11 == listing.pattern11 && it->attr == listing.attr) {
      g_listings.erase(it);
      break;
    }
  }
  g_listings.push_front(std::move(listing));
  if (g_listings.size() > kListingsKept) g_listings.pop_back();
}

bool FindListing(const SearchRec& rec, std::vector<std::string>& names) {
  std::lock_guard lock(g_mutex);
  for (const auto& l : g_listings) {
    if (l.hostDir == rec.hostDir && l.pattern11 == rec.pattern11 && l.attr == rec.searchAttr) {
      names = l.names;
      return true;
    }
  }
  return false;
}

// The root a listed link must stay inside: the longest drive root holding
// the directory, else the directory itself.
std::string SearchFloor(const std::string& dir) {
  std::string canonical = Canonical(dir), best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = CanonicalRoot(letter);
    if (!root.empty() && IsWithin(canonical, root) && root.size() > best.size()) best = root;
  }
  return best.empty() ? canonical : best;
}

int NextMatch(SearchRec& rec) {
  if (!rec.active) return kNoMoreFiles;
  std::vector<std::string> names;
  if (!FindListing(rec, names)) {
    Listing l{rec.hostDir, rec.pattern11, rec.searchAttr, ListMatches(rec.hostDir, rec.pattern11, rec.searchAttr)};
    names = l.names;
    StoreListing(std::move(l));
  }
  std::string floor;
  while (rec.nextIndex < names.size()) {
    const std::string& n = names[rec.nextIndex++];
    std::string path = JoinPath(rec.hostDir, n);
    struct stat lst, st;
    if (lstat(path.c_str(), &lst) != 0 || stat(path.c_str(), &st) != 0) continue;
    bool dots = n == "." || n == "..";
    if (S_ISLNK(lst.st_mode) && !dots) {
      if (floor.empty()) floor = SearchFloor(rec.hostDir);
      if (!IsWithin(Canonical(path), floor)) continue;
    }
    bool dir = S_ISDIR(st.st_mode);
    if (dir && !(rec.searchAttr & kDirectory)) continue;
    if (!dir && !S_ISREG(st.st_mode)) continue;
    rec.attr = dir ? kDirectory : kArchive;
    if (!dir && ReadOnlyMode(st.st_mode)) rec.attr |= kReadOnly;
    rec.size = dir ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    PackHostTime(st.st_mtime, rec.time, rec.date);
    rec.name = UpperString(n);
    return kOk;
  }
  rec.active = false;
  return kNoMoreFiles;
}

}  // namespace

// ---- names ---------------------------------------------------------------------

std::string DriveRoot(char drive) {
  char letter = DriveLetter(drive);
  if (!letter) return "";
  std::string var = "DOS_DRIVE_";
  var += letter;
  const char* value = std::getenv(var.c_str());
  if (!value || !*value) return "";
  std::string root(value);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool FindHostEntry(const std::string& hostDir, const std::string& name, std::string& found) {
  struct stat st;
  return FindEntry(hostDir, name, found, st);
}

int ResolveName(std::string_view dosName, bool forCreate, std::string& hostPath) {
  Resolved r;
  if (int e = Resolve(dosName, forCreate, r)) return e;
  hostPath = r.Host();
  return kOk;
}

int FullName(std::string_view dosName, std::string& fullName) {
  Resolved r;
  if (int e = Resolve(dosName, true, r, true)) return e;
  char drive;
  std::vector<std::string> comps;
  if (!DosLocation(r, drive, comps)) return kPathNotFound;
  fullName = DosPath(drive, comps);
  return kOk;
}

// ---- current drive and directory --------------------------------------------------

char CurrentDrive() {
  char d = CurrentPlace().drive;
  return d ? d : '@';
}

int SetCurrentDrive(char drive) {
  char letter = DriveLetter(drive);
  if (!letter) return kInvalidDrive;
  std::string root = CanonicalRoot(letter);
  if (root.empty()) return kInvalidDrive;
  Place place = CurrentPlace();
  if (place.drive == letter) return kOk;
  std::vector<std::string> comps = CurrentComponents(letter, root, place);
  if (place.drive) {
    // The drive left keeps its directory for when it is chosen again.
    std::lock_guard lock(g_mutex);
    g_driveDirs[place.drive] = {place.root, ComponentsBelow(place.cwd, place.root)};
  }
  std::string path = root;
  for (const auto& c : comps) path = JoinPath(path, c);
  if (chdir(path.c_str()) != 0 && chdir(root.c_str()) != 0) return kInvalidDrive;
  return kOk;
}

int GetCurrentDir(char drive, std::string& dir) {
  Place place = CurrentPlace();
  char letter = drive == 0 ? place.drive : DriveLetter(drive);
  if (!letter) return kInvalidDrive;
  std::string root = CanonicalRoot(letter);
  if (root.empty()) return kInvalidDrive;
  dir = DosPath(letter, CurrentComponents(letter, root, place));
  return kOk;
}

int ChangeDir(std::string_view dosName) {
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return DirError(e);
  std::string host = r.Host();
  if (!IsDirectory(host)) return kPathNotFound;
  Place place = CurrentPlace();
  if (r.drive == 0 || r.drive == place.drive) {
    if (chdir(host.c_str()) != 0) return ErrnoToDos(errno, kPathNotFound);
    return kOk;
  }
  std::lock_guard lock(g_mutex);
  g_driveDirs[r.drive] = {r.floor, r.comps};
  return kOk;
}

int MakeDir(std::string_view dosName) {
  Resolved r;
  if (int e = Resolve(dosName, true, r)) return DirError(e);
  if (r.exists) return kAccessDenied;
  if (mkdir(r.Host().c_str(), 0777) != 0) {
    int e = ErrnoToDos(errno, kPathNotFound);
    return e == kFileExists ? kAccessDenied : e;
  }
  return kOk;
}

int RemoveDir(std::string_view dosName) {
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return DirError(e);
  std::string host = r.Host();
  if (!IsDirectory(host)) return kPathNotFound;
  std::string canonical = Canonical(host);
  Place place = CurrentPlace();
  if (canonical == place.cwd) return kRemoveCurrentDir;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == place.drive) continue;
    std::string root = CanonicalRoot(letter);
    if (root.empty()) continue;
    std::string path = root;
    for (const auto& c : CurrentComponents(letter, root, place)) path = JoinPath(path, c);
    if (path != root && Canonical(path) == canonical) return kRemoveCurrentDir;
  }
  if (r.comps.empty()) return kAccessDenied;  // a drive's root
  if (rmdir(host.c_str()) != 0) return errno == ENOENT ? kPathNotFound : kAccessDenied;
  return kOk;
}

// ---- handles ---------------------------------------------------------------------

int Open(std::string_view dosName, std::uint8_t mode, Handle& handle) {
  CountDosFileCall();
  if (!ValidMode(mode)) return kInvalidAccessCode;
  Kind device = DeviceOfName(dosName);
  if (device != Kind::File) return OpenDevice(device, mode, handle);
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return PathError(e);
  std::string host = r.Host();
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  int access = mode & 7;
  if (access != kReadAccess && ReadOnlyMode(st.st_mode)) return kAccessDenied;
  int fd;
  bool fdRead, fdWrite;
  if (int e = OpenHost(host, access, 0, fd, fdRead, fdWrite)) return e;
  if (int e = TakeShare(fd, fdRead, fdWrite, access, (mode >> 4) & 7)) {
    close(fd);
    return e;
  }
  auto e = std::make_shared<Entry>();
  e->fd = fd;
  e->mode = mode;
  e->fdRead = fdRead;
  e->fdWrite = fdWrite;
  int rc = Install(std::move(e), handle);
  return rc;
}

int Create(std::string_view dosName, std::uint8_t attr, Handle& handle) {
  CountDosFileCall();
  return CreateFile(dosName, attr, kReadWriteAccess, false, handle);
}

int CreateNew(std::string_view dosName, std::uint8_t attr, Handle& handle) {
  CountDosFileCall();
  return CreateFile(dosName, attr, kReadWriteAccess, true, handle);
}

int CreateWithMode(std::string_view dosName, std::uint8_t attr, std::uint8_t mode, Handle& handle) {
  CountDosFileCall();
  return CreateFile(dosName, attr, mode, false, handle);
}

int Close(Handle handle) {
  CountDosFileCall();
  std::shared_ptr<Entry> e;
  {
    std::lock_guard lock(g_mutex);
    if (handle >= kHandleCount || !Table()[handle]) return kInvalidHandle;
    // The standard handles stay: the host's streams outlive the program's
    // use of them.
    if (handle < kFirstFileHandle) return kOk;
    e = std::move(Table()[handle]);
  }
  return kOk;  // the descriptor, and with it every lock, goes with the entry
}

int Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  CountDosFileCall();
  done = 0;
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (!e->CanRead()) return kAccessDenied;
  if (count == 0 || e->kind == Kind::Null) return kOk;
  auto* p = static_cast<char*>(buffer);
  if (e->kind != Kind::File) {
    // A device gives what it has (a line from a terminal).
    ssize_t n;
    do n = read(STDIN_FILENO, p, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) return kReadFault;
    done = static_cast<std::uint32_t>(n);
    return kOk;
  }
  off_t pos = lseek(e->fd, 0, SEEK_CUR);
  if (pos < 0) return kReadFault;
  if (LockedByOthers(e->fd, pos, count)) return kLockViolation;
  while (done < count) {
    ssize_t n = read(e->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? kOk : kReadFault;
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

int Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  CountDosFileCall();
  done = 0;
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (!e->CanWrite()) return kAccessDenied;
  const auto* p = static_cast<const char*>(buffer);
  switch (e->kind) {
    case Kind::Null:
      done = count;
      return kOk;
    case Kind::StdOut:
    case Kind::Con:
      // Through the run time's standard output, which shows the PC
      // character set on a terminal and keeps order with its other output.
      if (count) StdWrite(std::string_view(p, count));
      StdFlush();
      done = count;
      return kOk;
    case Kind::StdErr:
      StdFlush();
      while (done < count) {
        ssize_t n = write(STDERR_FILENO, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::uint32_t>(n);
      }
      return kOk;
    case Kind::StdIn:
    case Kind::File:
      break;
  }
  off_t pos = lseek(e->fd, 0, SEEK_CUR);
  if (pos < 0) return kWriteFault;
  if (count == 0) return ftruncate(e->fd, pos) == 0 ? kOk : kAccessDenied;
  if (LockedByOthers(e->fd, pos, count)) return kLockViolation;
  while (done < count) {
    ssize_t n = write(e->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short write, as DOS reports it.
    if (n < 0) return done || errno == ENOSPC ? kOk : kWriteFault;
    done += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

int Seek(Handle handle, std::int32_t offset, int whence, std::uint32_t& position) {
  CountDosFileCall();
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (whence < 0 || whence > 2) return kInvalidFunction;
  if (e->kind != Kind::File) {
    position = 0;
    return kOk;
  }
  off_t base = 0;
  if (whence == 1) base = lseek(e->fd, 0, SEEK_CUR);
  if (whence == 2) {
    struct stat st;
    base = fstat(e->fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return kInvalidHandle;
  off_t target = base + offset;
  // Positions are 32-bit and never before the start.
  if (target < 0 || target > 0xFFFFFFFFLL) return kInvalidFunction;
  if (lseek(e->fd, target, SEEK_SET) < 0) return kInvalidFunction;
  position = static_cast<std::uint32_t>(target);
  return kOk;
}

// A lock of length 0 is refused with error 1: the host would read it as
// "to the end of the file".
int Lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind != Kind::File || length == 0) return kInvalidFunction;
  std::lock_guard lock(e->lockMutex);
  for (const auto& [o, l] : e->locks)
    if (std::uint64_t{offset} < std::uint64_t{o} + l && std::uint64_t{o} < std::uint64_t{offset} + length)
      return kLockViolation;
  // A read-only descriptor can take only a shared lock, which would not
  // conflict with another shared one; the test covers that case.
  if (LockedByOthers(e->fd, offset, length)) return kLockViolation;
  short type = e->fdWrite ? F_WRLCK : F_RDLCK;
  if (!SetOfdLock(e->fd, F_OFD_SETLK, type, offset, length))
    return errno == EAGAIN || errno == EACCES ? kLockViolation : kInvalidFunction;
  e->locks.emplace_back(offset, length);
  return kOk;
}

int Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind != Kind::File || length == 0) return kInvalidFunction;
  std::lock_guard lock(e->lockMutex);
  auto it = std::find(e->locks.begin(), e->locks.end(), std::make_pair(offset, length));
  if (it == e->locks.end()) return kLockViolation;
  SetOfdLock(e->fd, F_OFD_SETLK, F_UNLCK, offset, length);
  e->locks.erase(it);
  return kOk;
}

int GetFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind == Kind::Null || e->kind == Kind::Con) {
    PackHostTime(std::time(nullptr), time, date);
    return kOk;
  }
  struct stat st;
  if (fstat(e->fd, &st) != 0) return kInvalidHandle;
  PackHostTime(st.st_mtime, time, date);
  return kOk;
}

int SetFileTime(Handle handle, std::uint16_t time, std::uint16_t date) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind != Kind::File) return kOk;
  std::tm tm{};
  int y, mo, d, h, mi, s;
  UnpackDate(date, y, mo, d);
  UnpackTime(time, h, mi, s);
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = mktime(&tm);
  times[1].tv_nsec = 0;
  if (futimens(e->fd, times) != 0) return kAccessDenied;
  return kOk;
}

bool IsDevice(Handle handle) {
  auto e = Get(handle);
  if (!e) return false;
  switch (e->kind) {
    case Kind::File: return false;
    case Kind::Null:
    case Kind::Con: return true;
    default: return isatty(e->fd) == 1;
  }
}

int HandleMode(Handle handle, std::uint8_t& mode) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  mode = e->mode;
  return kOk;
}

int HostDescriptor(Handle handle) {
  auto e = Get(handle);
  if (!e) return -1;
  switch (e->kind) {
    case Kind::File: return e->fd;
    case Kind::Null: return -2;
    case Kind::Con: return (e->mode & 7) == kReadAccess ? STDIN_FILENO : STDOUT_FILENO;
    case Kind::StdIn: return STDIN_FILENO;
    case Kind::StdOut: return STDOUT_FILENO;
    case Kind::StdErr: return STDERR_FILENO;
  }
  return -1;
}

// ---- names of files -------------------------------------------------------------

// A file open anywhere (any handle, any process) cannot be deleted or
// renamed: access denied, as DOS answers under SHARE.
int Delete(std::string_view dosName) {
  CountDosFileCall();
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return PathError(e);
  std::string host = r.Host();
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode)) return kAccessDenied;
  if (OpenAnywhere(host)) return kAccessDenied;
  if (unlink(host.c_str()) != 0) return ErrnoToDos(errno);
  return kOk;
}

int Rename(std::string_view oldName, std::string_view newName) {
  CountDosFileCall();
  Resolved from, to;
  if (int e = Resolve(oldName, false, from)) return PathError(e);
  if (int e = Resolve(newName, true, to)) return DirError(e);
  if (from.drive != to.drive || (from.drive == 0 && from.floor != to.floor)) return kNotSameDevice;
  if (to.exists) return kAccessDenied;
  std::string host = from.Host();
  if (!IsDirectory(host) && OpenAnywhere(host)) return kAccessDenied;
  if (rename(host.c_str(), to.Host().c_str()) != 0) return ErrnoToDos(errno, kPathNotFound);
  return kOk;
}

int GetAttributes(std::string_view dosName, std::uint8_t& attr) {
  CountDosFileCall();
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return PathError(e);
  struct stat st;
  if (stat(r.Host().c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode))
    attr = kDirectory;
  else
    attr = static_cast<std::uint8_t>(kArchive | (ReadOnlyMode(st.st_mode) ? kReadOnly : 0));
  return kOk;
}

// Only read-only is kept: hidden and system have no host form, archive is
// always on for files, and a directory's attributes stay as they are.
int SetAttributes(std::string_view dosName, std::uint8_t attr) {
  CountDosFileCall();
  Resolved r;
  if (int e = Resolve(dosName, false, r)) return PathError(e);
  if (attr & (kVolumeLabel | kDirectory)) return kAccessDenied;
  std::string host = r.Host();
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode)) return kOk;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attr & kReadOnly) ? (mode & ~0222) : ReadOnlyMode(mode) ? (mode | (0222 & ~Umask()) | S_IWUSR) : mode;
  if (wanted != mode && chmod(host.c_str(), wanted) != 0) return kAccessDenied;
  return kOk;
}

// ---- disks ------------------------------------------------------------------------

namespace {
bool DriveStats(std::uint8_t drive, struct statvfs& sv) {
  char letter = drive == 0 ? CurrentPlace().drive : drive <= 26 ? static_cast<char>('A' + drive - 1) : 0;
  if (!letter) return false;
  std::string root = CanonicalRoot(letter);
  return !root.empty() && statvfs(root.c_str(), &sv) == 0;
}
}  // namespace

std::int64_t DiskFree(std::uint8_t drive) {
  struct statvfs sv;
  if (!DriveStats(drive, sv)) return -1;
  return static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
}

std::int64_t DiskSize(std::uint8_t drive) {
  struct statvfs sv;
  if (!DriveStats(drive, sv)) return -1;
  return static_cast<std::int64_t>(sv.f_blocks) * static_cast<std::int64_t>(sv.f_frsize);
}

// ---- directory searches --------------------------------------------------------------

int FindFirst(std::string_view dosPattern, std::uint8_t attr, SearchRec& rec) {
  CountDosFileCall();
  rec.active = false;
  if (attr == kVolumeLabel) return kNoMoreFiles;  // no volume labels here
  std::string pattern(dosPattern);
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  std::size_t cut = pattern.find_last_of('\\');
  if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string dirPart = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  std::string namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  Resolved r;
  if (int e = Resolve(dirPart, false, r)) return DirError(e);
  std::string hostDir = r.Host();
  if (!IsDirectory(hostDir)) return kPathNotFound;
  if (namePart.empty()) return kFileNotFound;
  rec.hostDir = hostDir;
  rec.pattern11 = Fcb11(namePart);
  rec.searchAttr = attr;
  rec.nextIndex = 0;
  rec.active = true;
  StoreListing({rec.hostDir, rec.pattern11, attr, ListMatches(rec.hostDir, rec.pattern11, attr)});
  if (NextMatch(rec) != kOk) return kFileNotFound;
  return kOk;
}

int FindNext(SearchRec& rec) {
  CountDosFileCall(); return NextMatch(rec); }

// ---- DOS packed dates ------------------------------------------------------------------

std::uint16_t PackDate(int year, int month, int day) {
  if (year < 1980) return static_cast<std::uint16_t>(1 << 5 | 1);
  return static_cast<std::uint16_t>((year - 1980) << 9 | (month & 15) << 5 | (day & 31));
}

std::uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour & 31) << 11 | (minute & 63) << 5 | ((second / 2) & 31));
}

void UnpackDate(std::uint16_t date, int& year, int& month, int& day) {
  year = 1980 + (date >> 9);
  month = (date >> 5) & 15;
  day = date & 31;
}

void UnpackTime(std::uint16_t time, int& hour, int& minute, int& second) {
  hour = time >> 11;
  minute = (time >> 5) & 63;
  second = (time & 31) * 2;
}

}  // namespace platform::dos
