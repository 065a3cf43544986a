#include "dos/dos_files.h"

#include "dos/call_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/file_descriptor.h"
#include "host/outside_input.h"
#include "runtime/runtime.h"

namespace platform::dos {

namespace {

// The layer's tables are looked at by nearly every call and held for a
// moment: a lock of one atomic exchange, which waits by giving up the
// processor.
class QuickLock {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  void unlock() { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

// Guards the remembered directories of the drives and the listings of
// directory searches.
std::mutex g_mutex;

// Counts every change the layer learns of that can change what a name
// resolves to: a drive table made again, a name taken into or out of a
// directory's index (by a notice or by this process), an index dropped.
// Resolutions kept for reuse are good while it stands.
std::atomic<std::uint64_t> g_nameChanges{0};
void NamesChanged() { g_nameChanges.fetch_add(1, std::memory_order_relaxed); }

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
  std::string path;
  path.reserve(dir.size() + name.size() + 1);
  if (dir != "/") path = dir;
  path += '/';
  path += name;
  return path;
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

DosError ErrnoToDos(int err, DosError notFound = kFileNotFound) {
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

// The type of a host entry in the form of a directory entry's d_type.
unsigned char EntryType(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// ---- drives ---------------------------------------------------------------

char DriveLetter(char drive) {
  if (drive >= 1 && drive <= 26) return static_cast<char>('A' + drive - 1);
  char c = Upper(drive);
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// Every name is resolved against the drives, so their settings and the
// canonical directories they name are kept in a table. The environment is
// looked over (in memory, no system call) for each use: a setting that
// changed, or one whose directory was not there yet, is resolved again.
struct DriveTable {
  std::array<std::string, 26> setting;  // as set, without trailing '/'
  std::array<std::string, 26> root;     // canonical; "" when not a directory
};
QuickLock g_driveMutex;

std::string_view TrimSetting(std::string_view value) {
  while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
  return value;
}

// The table as the environment stands now. The caller holds g_driveMutex.
// setenv puts a new string in place of the one it changes, unsetenv moves
// the strings after the one it takes out, and a new setting goes at the end:
// so while the array is the same, with the same last string at the same
// place and the drive settings' strings where they were, the table stands.
// (A string given to putenv and then altered in place would not be seen.)
const DriveTable& Drives() {
  static DriveTable table;
  static char** seenArray = nullptr;  // the environment the table was made from
  static std::size_t seenCount = 0;
  static std::vector<std::pair<std::size_t, char*>> seenDrives;  // where the settings were
  static bool pending = true;  // a drive set to a directory not there yet
  if (!pending && environ && environ == seenArray && seenCount > 0 && environ[seenCount] == nullptr &&
      environ[seenCount - 1] != nullptr) {
    bool same = true;
    for (const auto& [at, text] : seenDrives)
      if (environ[at] != text) same = false;
    if (same) return table;
  }
  std::size_t count = 0;
  if (environ)
    while (environ[count]) ++count;
  seenArray = environ;
  seenCount = count;
  seenDrives.clear();
  if (count > 0) seenDrives.emplace_back(count - 1, environ[count - 1]);
  for (std::size_t i = 0; i < count; ++i)
    if (std::strncmp(environ[i], "DOS_DRIVE_", 10) == 0) seenDrives.emplace_back(i, environ[i]);
  pending = false;
  NamesChanged();
  std::array<const char*, 26> now{};
  for (char** e = environ; e && *e; ++e) {
    const char* s = *e;
    if (s[0] != 'D' || std::strncmp(s, "DOS_DRIVE_", 10) != 0 || s[10] < 'A' || s[10] > 'Z' || s[11] != '=')
      continue;
    // The first of two settings of one name is the one getenv gives.
    if (!now[s[10] - 'A']) now[s[10] - 'A'] = s + 12;
  }
  for (std::size_t i = 0; i < 26; ++i) {
    std::string_view value = TrimSetting(now[i] ? now[i] : "");
    if (table.setting[i] == value && (value.empty() || !table.root[i].empty())) continue;
    table.setting[i] = std::string(value);
    table.root[i].clear();
    // A drive whose folder goes away later is found out by the name's own
    // look-ups.
    if (!value.empty()) {
      std::string canonical = Canonical(table.setting[i]);
      if (!canonical.empty() && IsDirectory(canonical)) table.root[i] = canonical;
      if (table.root[i].empty()) pending = true;
    }
  }
  return table;
}

// The canonical host directory of a drive, "" when it is not set or not a
// directory.
std::string CanonicalRoot(char letter) {
  if (letter < 'A' || letter > 'Z') return "";
  std::lock_guard lock(g_driveMutex);
  return Drives().root[static_cast<std::size_t>(letter - 'A')];
}

// The drive whose root holds path (canonical), the one with the longest
// root when drives are nested; 0 when none does.
char DriveHolding(const std::string& path, std::string* rootOut = nullptr) {
  std::lock_guard lock(g_driveMutex);
  const DriveTable& drives = Drives();
  char drive = 0;
  std::size_t best = 0;
  for (std::size_t i = 0; i < 26; ++i) {
    const std::string& root = drives.root[i];
    if (!root.empty() && IsWithin(path, root) && (drive == 0 || root.size() > best)) {
      drive = static_cast<char>('A' + i);
      best = root.size();
      if (rootOut) *rootOut = root;
    }
  }
  return drive;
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
  if (!p.cwd.empty()) p.drive = DriveHolding(p.cwd, &p.root);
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
  static constexpr auto kInvalid = [] {
    std::array<bool, 256> invalid{};
    for (int i = 0; i < 0x20; ++i) invalid[static_cast<std::size_t>(i)] = true;
    invalid[0x7F] = true;
    for (char ch : std::string_view("\"*+,/:;<=>?[\\]| ")) invalid[static_cast<unsigned char>(ch)] = true;
    return invalid;
  }();
  return kInvalid[c];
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
  out.assign(name.substr(0, 8));
  if (!ext.empty()) {
    out += '.';
    out.append(ext.substr(0, 3));
  }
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

// Reads the names of a host directory, "." and ".." left out.
template <typename Each>
bool ReadDirectory(const std::string& dir, Each each) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return false;
  while (dirent* e = readdir(d.get())) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") each(n, e->d_type);
  }
  return true;
}

// File systems whose other clients change directories without the kernel
// here hearing of it.
bool RemoteFileSystem(unsigned long type) {
  switch (type) {
    case 0x65735546UL:  // FUSE (sshfs and the like)
      return true;
    default:
      return NetworkFileSystemType(type);
  }
}

// How a name is matched without regard to case among its twins (names that
// differ only in case): a name to resolve takes the exact name first, else
// the first in byte order; a listing shows the first in byte order.
enum class Pick { ExactFirst, Lowest };

// The names of one directory, found by their upper-case form. One open
// table of slots, each with the hash of a name's upper-case form and the
// name itself when it is short (as 8.3 names are): a look-up mostly reads
// one slot, so that a directory of thousands of names costs it no more than
// one of ten. Twins (names that differ only in case) lie along one run of
// slots; longer names are kept beside the table.
class NameTable {
 public:
  // Calls each(std::string_view name, unsigned char type) for every name
  // equal to name but for case.
  template <typename Each>
  void ForEachTwin(std::string_view name, Each each) const {
    if (slots_.empty()) return;
    const std::uint32_t hash = HashUpper(name);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = slots_[i];
      if (slot.index == kEmpty) return;
      if (slot.index == kGone || slot.hash != hash) continue;
      const std::string_view n = NameOf(slot);
      if (EqualNoCase(n, name)) each(n, slot.type);
    }
  }

  // A name taken in; one already there keeps its place, and a notice of it
  // says only whether it is a directory.
  void Add(std::string_view name, unsigned char type) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const std::uint32_t hash = HashUpper(name);
    std::size_t free = kNone;
    std::size_t i = hash & Mask();
    for (;; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (slot.index == kEmpty) break;
      if (slot.index == kGone) {
        if (free == kNone) free = i;
        continue;
      }
      if (slot.hash == hash && NameOf(slot) == name) {
        if (type == DT_DIR || slot.type == DT_DIR) slot.type = type;
        return;
      }
    }
    if (free == kNone) {
      free = i;
      ++used_;
    }
    Slot slot{};
    slot.hash = hash;
    slot.type = type;
    if (name.size() <= kInline) {
      slot.index = kInlineName;
      slot.length = static_cast<std::uint8_t>(name.size());
      std::memcpy(slot.text, name.data(), name.size());
    } else if (!spare_.empty()) {
      slot.index = spare_.back();
      spare_.pop_back();
      long_[slot.index] = std::string(name);
    } else {
      slot.index = static_cast<std::uint32_t>(long_.size());
      long_.emplace_back(name);
    }
    slots_[free] = slot;
    ++live_;
  }

  void Remove(std::string_view name) {
    if (slots_.empty()) return;
    const std::uint32_t hash = HashUpper(name);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (slot.index == kEmpty) return;
      if (slot.index != kGone && slot.hash == hash && NameOf(slot) == name) {
        if (slot.index != kInlineName) {
          long_[slot.index].clear();
          spare_.push_back(slot.index);
        }
        slot.index = kGone;
        --live_;
        return;
      }
    }
  }

 private:
  static constexpr std::size_t kInline = 14;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t index;  // into long_, or one of the marks
    std::uint8_t length;  // of an inline name
    unsigned char type;
    char text[kInline];
  };
  static_assert(sizeof(Slot) == 24);
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu, kGone = 0xFFFFFFFEu, kInlineName = 0xFFFFFFFDu;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::string_view NameOf(const Slot& slot) const {
    if (slot.index == kInlineName) return std::string_view(slot.text, slot.length);
    return long_[slot.index];
  }

  static std::uint32_t HashUpper(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(Upper(c))) * 16777619u;
    return h;
  }
  std::size_t Mask() const { return slots_.size() - 1; }

  // Room for twice the names there are, the slots of removed ones freed.
  void Grow() {
    std::size_t size = 16;
    while (size < (live_ + 1) * 4) size *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{0, kEmpty, 0, 0, {}});
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty || slot.index == kGone) continue;
      std::size_t i = slot.hash & Mask();
      while (slots_[i].index != kEmpty) i = (i + 1) & Mask();
      slots_[i] = slot;
      ++used_;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> long_;     // names too long for a slot
  std::vector<std::uint32_t> spare_;  // places in long_ of removed names
  std::size_t used_ = 0;              // slots not empty (names and removed ones)
  std::size_t live_ = 0;              // names held
};

// Looking a name up without regard to case means reading its directory. A
// directory read once is kept as an index of its names, kept exact by the
// kernel's notices (inotify) of every entry created, deleted or renamed in
// it, by this process or any other; the notices pending are taken in before
// an index is trusted (one read, which finds none in the common case), so
// that creating many files in one directory reads it once. Directories on
// file systems whose other clients give no notice, and every directory when
// the host gives no notices, are read for each look-up that misses.
class NameIndex {
 public:
  // Takes in the notices that have come since the last time.
  void Refresh() {
    std::lock_guard lock(mutex_);
    if (notices_.IsOpen() && !dirs_.empty()) TakeNotices();
  }

  // The entry of dir named like name; false when there is none. type is the
  // entry's d_type (DT_UNKNOWN when not known).
  // indexed tells whether the answer came from an index (one that notices
  // keep exact) or from the directory as it stood.
  bool Find(const std::string& dir, const std::string& name, Pick pick, std::string& found, unsigned char& type,
            bool* indexed = nullptr) {
    if (indexed) *indexed = false;
    {
      std::lock_guard lock(mutex_);
      if (const Directory* index = IndexOf(dir)) {
        if (indexed) *indexed = true;
        // The exact name, when asked for first, else the lowest in byte order.
        std::string_view chosen;
        bool any = false, exact = false;
        index->names.ForEachTwin(name, [&](std::string_view n, unsigned char t) {
          if (exact) return;
          if (pick == Pick::ExactFirst && n == name) {
            exact = true;
          } else if (any && n >= chosen) {
            return;
          }
          chosen = n;
          type = t;
          any = true;
        });
        if (!any) return false;
        found.assign(chosen);
        return true;
      }
    }
    return FindUnindexed(dir, name, pick, found, type);
  }

  // What this process changed, taken in at once; the notices of it confirm
  // it later.
  void Added(const std::string& dir, const std::string& name, unsigned char type) {
    std::lock_guard lock(mutex_);
    NamesChanged();
    if (auto it = dirs_.find(dir); it != dirs_.end()) Add(it->second, name, type);
  }
  void Removed(const std::string& dir, const std::string& name) {
    std::lock_guard lock(mutex_);
    NamesChanged();
    if (auto it = dirs_.find(dir); it != dirs_.end()) Remove(dir, it->second, name);
  }

  // In a child made by fork (one thread, nothing held).
  void AfterFork() {
    NamesChanged();
    notices_.Reset();
    opened_ = false;
    last_ = nullptr;
    dirs_.clear();
    watched_.clear();
  }

 private:
  struct Directory {
    int watch = -1;
    NameTable names;
  };
  static constexpr std::size_t kMostDirectories = 256;
  static constexpr std::uint32_t kNotices =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  static bool FindUnindexed(const std::string& dir, const std::string& name, Pick pick, std::string& found,
                            unsigned char& type) {
    struct stat st;
    // The upper-case name sorts before its twins in other cases.
    const std::string first = pick == Pick::ExactFirst ? name : UpperString(name);
    if (lstat(JoinPath(dir, first).c_str(), &st) == 0) {
      found = first;
      type = EntryType(st.st_mode);
      return true;
    }
    bool any = false;
    ReadDirectory(dir, [&](std::string_view n, unsigned char t) {
      if (EqualNoCase(n, name) && (!any || n < found)) {
        found = std::string(n);
        type = t;
        any = true;
      }
    });
    return any;
  }

  static void Add(Directory& d, std::string_view name, unsigned char type) { d.names.Add(name, type); }

  void Remove(const std::string& dir, Directory& d, const std::string& name) {
    d.names.Remove(name);
    DropBelow(JoinPath(dir, name));
  }

  // Forgets the indexes of path and of every directory below it.
  void DropBelow(const std::string& path) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      const std::string& p = it->first;
      if (p.compare(0, path.size(), path) == 0 && (p.size() == path.size() || p[path.size()] == '/'))
        it = Drop(it);
      else
        ++it;
    }
  }

  std::unordered_map<std::string, Directory>::iterator Drop(std::unordered_map<std::string, Directory>::iterator it) {
    NamesChanged();
    last_ = nullptr;
    int watch = it->second.watch;
    auto& paths = watched_[watch];
    paths.erase(std::remove(paths.begin(), paths.end(), it->first), paths.end());
    if (paths.empty()) {
      watched_.erase(watch);
      inotify_rm_watch(notices_.Get(), watch);
    }
    return dirs_.erase(it);
  }

  void DropAll() {
    for (auto it = dirs_.begin(); it != dirs_.end();) it = Drop(it);
  }

  // The index of dir, read now if need be; nullptr when dir is not indexed.
  const Directory* IndexOf(const std::string& dir) {
    // The same directory is mostly asked for again and again.
    if (last_ && last_->first == dir) return &last_->second;
    if (auto it = dirs_.find(dir); it != dirs_.end()) {
      last_ = &*it;
      return &it->second;
    }
    if (!opened_) {
      opened_ = true;
      notices_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    }
    if (!notices_.IsOpen() || remote_.count(dir)) return nullptr;
    if (remote_.size() > kMostDirectories) remote_.clear();
    if (dirs_.size() >= kMostDirectories) DropAll();
    // Watched before it is read: what changes while it is read comes as a
    // notice too, and taking one in twice changes nothing.
    int watch = inotify_add_watch(notices_.Get(), dir.c_str(), kNotices);
    if (watch < 0) return nullptr;
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0 || RemoteFileSystem(static_cast<unsigned long>(fs.f_type))) {
      if (watched_.find(watch) == watched_.end()) inotify_rm_watch(notices_.Get(), watch);
      remote_.insert(dir);
      return nullptr;
    }
    Directory d;
    d.watch = watch;
    if (!ReadDirectory(dir, [&](std::string_view n, unsigned char t) { Add(d, n, t); })) {
      if (watched_.find(watch) == watched_.end()) inotify_rm_watch(notices_.Get(), watch);
      return nullptr;
    }
    watched_[watch].push_back(dir);
    last_ = &*dirs_.emplace(dir, std::move(d)).first;
    return &last_->second;
  }

  void TakeNotices() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = read(notices_.Get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + ev->len;
        Take(*ev);
      }
      // A read that left room took in all that had come by then; what
      // comes later is for the next look.
      if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) return;
    }
  }

  void Take(const inotify_event& ev) {
    NamesChanged();
    if (ev.mask & IN_Q_OVERFLOW) {
      DropAll();
      return;
    }
    auto w = watched_.find(ev.wd);
    if (w == watched_.end()) return;
    const std::vector<std::string> paths = w->second;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      for (const auto& path : paths) DropBelow(path);
      return;
    }
    if (ev.len == 0) return;
    const std::string name(ev.name);
    for (const auto& path : paths) {
      auto it = dirs_.find(path);
      if (it == dirs_.end()) continue;
      if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        Remove(path, it->second, name);
      } else if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        // A directory moved in may stand where another one was.
        if (ev.mask & IN_MOVED_TO) DropBelow(JoinPath(path, name));
        if (auto again = dirs_.find(path); again != dirs_.end())
          Add(again->second, name, (ev.mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN);
      }
    }
  }

  QuickLock mutex_;
  bool opened_ = false;
  FileDescriptor notices_;
  std::unordered_map<std::string, Directory> dirs_;
  std::pair<const std::string, Directory>* last_ = nullptr;  // the one found last
  std::unordered_map<int, std::vector<std::string>> watched_;
  std::unordered_set<std::string> remote_;
};

NameIndex& Index() {
  static auto* index = [] {
    auto* made = new NameIndex;
    // A child made by fork shares the parent's notices: what it read, the
    // parent would miss. It starts afresh with its own.
    pthread_atfork(nullptr, nullptr, [] { Index().AfterFork(); });
    return made;
  }();
  return *index;
}

// The entry of dir named like name, with its type found out when the index
// does not know it; false when there is none.
bool FindEntry(const std::string& dir, const std::string& name, Pick pick, std::string& found, unsigned char& type,
               bool* indexed = nullptr) {
  if (!Index().Find(dir, name, pick, found, type, indexed)) return false;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (lstat(JoinPath(dir, found).c_str(), &st) != 0) return false;
    type = EntryType(st.st_mode);
  }
  return true;
}

// A resolved DOS name: the directory it may not leave (a drive's root, or
// the working directory when that is on no drive), the on-disk components
// below it and whether the last one exists (and is a directory).
struct Resolved {
  char drive = 0;  // 0: relative to a working directory on no drive
  std::string floor;
  std::vector<std::string> comps;
  bool exists = true;
  bool isDirectory = true;

  std::string Host() const { return Join(comps.size()); }
  std::string HostDir() const { return Join(comps.empty() ? 0 : comps.size() - 1); }

 private:
  std::string Join(std::size_t parts) const {
    std::size_t size = floor.size();
    for (std::size_t i = 0; i < parts; ++i) size += comps[i].size() + 1;
    std::string path;
    path.reserve(size);
    path = floor;
    for (std::size_t i = 0; i < parts; ++i) {
      if (path != "/") path += '/';
      path += comps[i];
    }
    return path;
  }
};

// A DOS name taken apart: where it starts (floor and the components below
// it) and the parts that follow, "." and ".." still among them.
struct NameParts {
  Resolved start;
  std::string name;  // the parts point into it
  std::vector<std::string_view> parts;
};

DosError SplitName(std::string_view dosName, bool forCreate, NameParts& n) {
  n.name = std::string(dosName);
  std::replace(n.name.begin(), n.name.end(), '/', '\\');
  if (n.name.empty()) return forCreate ? kPathNotFound : kFileNotFound;
  Resolved& r = n.start;
  std::string_view rest = n.name;
  bool hasDrive = n.name.size() >= 2 && n.name[1] == ':';
  if (hasDrive) rest.remove_prefix(2);
  bool absolute = !rest.empty() && rest[0] == '\\';

  // The working directory is asked for only by names that start from it.
  if (hasDrive) {
    char letter = Upper(n.name[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    std::string root = CanonicalRoot(letter);
    if (root.empty()) return kInvalidDrive;
    r.drive = letter;
    if (!absolute) r.comps = CurrentComponents(letter, root, CurrentPlace());
    r.floor = std::move(root);
  } else {
    Place place = CurrentPlace();
    if (place.drive) {
      r.drive = place.drive;
      r.floor = place.root;
      if (!absolute) r.comps = ComponentsBelow(place.cwd, place.root);
    } else {
      // A working directory on no drive has no root to start from.
      if (absolute || place.cwd.empty()) return kPathNotFound;
      r.floor = place.cwd;
    }
  }
  for (std::size_t i = 0; i < rest.size();) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) n.parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return kOk;
}

// The host path of an existing name taken exactly as written (each part cut
// to 8.3): where that path exists without a link on the way, it is the one
// resolving finds, since an exact name comes before its twins. False when
// the name needs resolving.
bool WrittenPathNow(std::string_view dosName, std::string& host) {
  NameParts n;
  if (SplitName(dosName, false, n) != kOk) return false;
  Resolved& r = n.start;
  for (std::string_view part : n.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (r.comps.empty()) return false;
      r.comps.pop_back();
      continue;
    }
    std::string cut;
    if (!CutName(part, cut)) return false;
    r.comps.push_back(std::move(cut));
  }
  if (r.comps.empty()) return false;
  host = r.Host();
  return true;
}

// A name that starts at a drive's root ("C:\BBS\USERS.DAT") means the same
// while the drive table and the names the layer knows stand: what is made
// of it may be kept for the next time.
bool KeepableName(std::string_view dosName) {
  return dosName.size() >= 3 && dosName[1] == ':' && (dosName[2] == '\\' || dosName[2] == '/');
}

// The count of changes now, the drive table looked over first.
std::uint64_t NameChangesNow() {
  {
    std::lock_guard lock(g_driveMutex);
    Drives();
  }
  return g_nameChanges.load(std::memory_order_relaxed);
}

// Answers kept for names read again and again (a BBS opens the same few
// files for every entry of a list), each with the count of changes it was
// made under.
template <typename Answer>
class KeptAnswers {
 public:
  bool Find(const std::string& key, std::uint64_t changes, Answer& answer) {
    return FindWith(key, changes, [&](const Answer& kept) { answer = kept; });
  }
  // Hands the kept answer to use, so that a caller copies only what it needs.
  template <typename Use>
  bool FindWith(const std::string& key, std::uint64_t changes, Use use) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (it == kept_.end() || it->second.first != changes) return false;
    use(it->second.second);
    return true;
  }
  void Keep(std::string key, std::uint64_t changes, const Answer& answer) {
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kMost) kept_.clear();
    kept_[std::move(key)] = {changes, answer};
  }

 private:
  static constexpr std::size_t kMost = 64;
  QuickLock mutex_;
  std::unordered_map<std::string, std::pair<std::uint64_t, Answer>> kept_;
};

bool WrittenPath(std::string_view dosName, std::string& host) {
  if (!KeepableName(dosName)) return WrittenPathNow(dosName, host);
  static auto* kept = new KeptAnswers<std::string>;
  const std::uint64_t changes = NameChangesNow();
  thread_local std::string key;
  key.assign(dosName);
  if (kept->Find(key, changes, host)) return true;
  if (!WrittenPathNow(dosName, host)) return false;
  kept->Keep(key, changes, host);
  return true;
}

// With lenient, missing directories on the way are no error either: the
// rest of the name is taken as written (cut and upper-cased), as a full
// name is formed for a file not yet made.
// keepable is cleared when the answer rests on something no notice tells
// of: a directory read without an index, or a link.
DosError ResolveNow(std::string_view dosName, bool forCreate, Resolved& r, bool lenient, bool refreshed,
                    bool& keepable) {
  NameParts n;
  if (DosError e = SplitName(dosName, forCreate, n)) {
    r = Resolved{};
    return e;
  }
  r = std::move(n.start);
  if (!refreshed) Index().Refresh();
  for (std::size_t i = 0; i < n.parts.size(); ++i) {
    bool last = i + 1 == n.parts.size();
    std::string_view part = n.parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (r.comps.empty()) return kPathNotFound;
      r.comps.pop_back();
      r.isDirectory = true;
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
    unsigned char type = DT_UNKNOWN;
    bool indexed = false;
    const bool entryFound = FindEntry(dir, cut, Pick::ExactFirst, found, type, &indexed);
    if (!indexed) keepable = false;
    if (!entryFound) {
      if (!last && lenient) {
        r.comps.push_back(UpperString(cut));
        r.exists = false;
        r.isDirectory = false;
        continue;
      }
      if (!last) return kPathNotFound;
      if (!forCreate) return kFileNotFound;
      r.comps.push_back(UpperString(cut));
      r.exists = false;
      r.isDirectory = false;
      return kOk;
    }
    std::string path = JoinPath(dir, found);
    bool directory = type == DT_DIR;
    if (type == DT_LNK) {
      keepable = false;
      // A link may lead anywhere; only a target inside the floor is usable.
      std::string target = Canonical(path);
      if (target.empty() || !IsWithin(target, r.floor)) return last ? kAccessDenied : kPathNotFound;
      directory = IsDirectory(path);
    }
    if (!last && !directory) return kPathNotFound;
    r.comps.push_back(found);
    r.isDirectory = directory;
  }
  return kOk;
}

// A resolution kept for reuse, with its host path made once.
struct KeptResolution {
  Resolved r;
  std::string host;
};

// Resolves a name and hands the resolution to use (on success only).
template <typename Use>
DosError ResolveWith(std::string_view dosName, bool forCreate, bool lenient, Use use) {
  bool keepable = KeepableName(dosName);
  KeptResolution made;
  if (!keepable) {
    const DosError e = ResolveNow(dosName, forCreate, made.r, lenient, false, keepable);
    if (e == kOk) {
      made.host = made.r.Host();
      use(made);
    }
    return e;
  }
  static auto* kept = new KeptAnswers<KeptResolution>;
  // The notices are taken in first: a change they tell of makes the kept
  // answers old.
  Index().Refresh();
  const std::uint64_t changes = NameChangesNow();
  thread_local std::string key;
  key.assign(dosName);
  key += forCreate ? '\1' : '\0';
  key += lenient ? '\1' : '\0';
  if (kept->FindWith(key, changes, use)) return kOk;
  const DosError e = ResolveNow(dosName, forCreate, made.r, lenient, true, keepable);
  if (e != kOk) return e;
  made.host = made.r.Host();
  use(made);
  if (keepable) kept->Keep(key, changes, made);
  return kOk;
}

// On failure r holds nothing of use.
DosError Resolve(std::string_view dosName, bool forCreate, Resolved& r, bool lenient = false) {
  if (bool keepable = false; !KeepableName(dosName)) return ResolveNow(dosName, forCreate, r, lenient, false, keepable);
  return ResolveWith(dosName, forCreate, lenient, [&](const KeptResolution& k) { r = k.r; });
}

// The host path of a name and whether it is a directory, without the rest
// of its resolution.
DosError ResolveHost(std::string_view dosName, std::string& host, bool& isDirectory) {
  return ResolveWith(dosName, false, false, [&](const KeptResolution& k) {
    host = k.host;
    isDirectory = k.r.isDirectory;
  });
}

// The drive and components of a resolved name; for one resolved from a
// working directory on no drive, the drive whose root holds it, if any.
bool DosLocation(const Resolved& r, char& drive, std::vector<std::string>& comps) {
  if (r.drive) {
    drive = r.drive;
    comps = r.comps;
    return true;
  }
  std::string host = r.Host(), root;
  drive = DriveHolding(host, &root);
  if (!drive) return false;
  comps = ComponentsBelow(host, root);
  return true;
}

// Error numbers of a path that does not lead anywhere, as the calls that
// take a path report them.
DosError PathError(DosError e) { return e == kInvalidDrive ? kPathNotFound : e; }
DosError DirError(DosError e) { return e == kInvalidDrive || e == kFileNotFound ? kPathNotFound : e; }

// The device a name stands for: DOS finds NUL and CON in any directory and
// with any extension.
enum class Kind { File, StdIn, StdOut, StdErr, Null, Con };

Kind DeviceOfName(std::string_view dosName) {
  std::size_t start = dosName.size();
  while (start > 0 && dosName[start - 1] != '\\' && dosName[start - 1] != '/' && dosName[start - 1] != ':') --start;
  std::size_t end = start;
  while (end < dosName.size() && dosName[end] != '.') ++end;
  if (end - start != 3) return Kind::File;
  const std::string_view last = dosName.substr(start, 3);
  if (EqualNoCase(last, "NUL")) return Kind::Null;
  if (EqualNoCase(last, "CON")) return Kind::Con;
  return Kind::File;
}

// Every file call but a Seek and a Read (which count what they take in
// once they have it) takes in news of the files outside.
void FileCall() {
  CountDosFileCall();
  CountOutsideInput();
}

// ---- share modes and locks --------------------------------------------------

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

// The first lock an open file description other than fd's holds on a byte
// of the range, as [first, last]; false when there is none.
bool LockOfOthers(int fd, off_t start, off_t length, off_t& first, off_t& last) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  first = fl.l_start;
  last = fl.l_len == 0 ? std::numeric_limits<off_t>::max() : fl.l_start + fl.l_len - 1;
  return true;
}

// True when an open file description other than fd's holds a lock on any
// byte of the range.
bool LockedByOthers(int fd, off_t start, off_t length) {
  off_t first, last;
  return LockOfOthers(fd, start, length, first, last);
}

// The host's whole-file lock of one open file description, held while it
// lives: it makes the check and the taking of share markers one step among
// the opens that need it. It works on descriptors of any access.
class FileMutex {
 public:
  explicit FileMutex(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileMutex() { flock(fd_, LOCK_UN); }
  FileMutex(const FileMutex&) = delete;
  FileMutex& operator=(const FileMutex&) = delete;

 private:
  int fd_;
};

// Share modes live as OFD locks on marker bytes far beyond any DOS file
// position (positions are 32-bit), so they never meet a program's own
// byte-range locks. An open holds a shared lock on the one byte that stands
// for its class (the access it has and what it denies), so one lock call
// takes it in every mode; the classes are laid out so that those the common
// modes conflict with lie together and one look covers them.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
struct ShareClass {
  int access;  // kReadAccess, kWriteAccess or kReadWriteAccess
  bool denyRead, denyWrite;
  constexpr bool Reads() const { return access != kWriteAccess; }
  constexpr bool Writes() const { return access != kReadAccess; }
};
constexpr int kShareClasses = 12;
constexpr ShareClass kClasses[kShareClasses] = {
    {kReadAccess, false, false},     {kReadAccess, false, true},       {kWriteAccess, false, false},
    {kReadWriteAccess, false, false}, {kWriteAccess, false, true},      {kReadWriteAccess, false, true},
    {kReadAccess, true, false},      {kWriteAccess, true, false},      {kReadWriteAccess, true, false},
    {kReadAccess, true, true},       {kWriteAccess, true, true},       {kReadWriteAccess, true, true},
};

// The class byte of an open: compatibility mode counts as deny none.
int ClassOf(int access, int share) {
  bool denyRead = share == 1 || share == 3, denyWrite = share == 1 || share == 2;
  for (int i = 0; i < kShareClasses; ++i)
    if (kClasses[i].access == access && kClasses[i].denyRead == denyRead && kClasses[i].denyWrite == denyWrite)
      return i;
  return 0;
}

constexpr bool Conflict(const ShareClass& a, const ShareClass& b) {
  return (a.Reads() && b.denyRead) || (a.Writes() && b.denyWrite) || (b.Reads() && a.denyRead) ||
         (b.Writes() && a.denyWrite);
}

// True when an open of another file description holds a class that
// conflicts with cls. One look covers the span of conflicting classes; a
// class found there that fits is looked past.
bool ConflictHeld(int fd, int cls) {
  static constexpr auto kConflicts = [] {
    std::array<std::array<bool, kShareClasses>, kShareClasses> table{};
    for (int a = 0; a < kShareClasses; ++a)
      for (int b = 0; b < kShareClasses; ++b) table[a][b] = Conflict(kClasses[a], kClasses[b]);
    return table;
  }();
  const auto& conflicting = kConflicts[static_cast<std::size_t>(cls)];
  // Each look splits a span in two at most, and spans never overlap.
  std::array<std::pair<int, int>, kShareClasses + 1> spans;
  std::size_t count = 0;
  spans[count++] = {0, kShareClasses - 1};
  while (count > 0) {
    auto [lo, hi] = spans[--count];
    while (lo <= hi && !conflicting[static_cast<std::size_t>(lo)]) ++lo;
    while (hi >= lo && !conflicting[static_cast<std::size_t>(hi)]) --hi;
    if (lo > hi) continue;
    off_t first, last;
    if (!LockOfOthers(fd, kMarkerBase + lo, hi - lo + 1, first, last)) continue;
    int a = static_cast<int>(std::max<off_t>(first - kMarkerBase, lo));
    int b = static_cast<int>(std::min<off_t>(last - kMarkerBase, hi));
    for (int i = a; i <= b; ++i)
      if (conflicting[static_cast<std::size_t>(i)]) return true;
    if (a - 1 >= lo) spans[count++] = {lo, a - 1};
    if (hi >= b + 1) spans[count++] = {b + 1, hi};
  }
  return false;
}

// Checks an open's access and sharing against every other open of the file
// and, when it fits, takes its marker. Each open takes its marker before it
// looks for conflicting ones, so of two opens that conflict at least one
// sees the other; one that sees a conflict gives its marker back and tries
// once more under the file's mutex, so that of two such one still wins. A
// descriptor the host lets us only write cannot hold a shared lock: it
// checks under the mutex and is not seen by others' checks.
// The first look covers the whole file: when no other open holds a lock on
// any byte of it, marker or range, *clear says so (and no finer look is
// needed); otherwise the conflicting markers are looked for one by one.
DosError TakeShare(int fd, bool fdRead, int access, int share, bool* clear = nullptr) {
  if (clear) *clear = false;
  const int cls = ClassOf(access, share);
  const off_t marker = kMarkerBase + cls;
  if (!fdRead) {
    FileMutex mutex(fd);
    return ConflictHeld(fd, cls) ? kSharingViolation : kOk;
  }
  bool held = SetOfdLock(fd, F_OFD_SETLK, F_RDLCK, marker, 1);
  if (held && !LockedByOthers(fd, 0, kMarkerBase + kShareClasses)) {
    if (clear) *clear = true;
    return kOk;
  }
  if (!ConflictHeld(fd, cls)) return kOk;
  if (held) SetOfdLock(fd, F_OFD_SETLK, F_UNLCK, marker, 1);
  FileMutex mutex(fd);
  held = SetOfdLock(fd, F_OFD_SETLK, F_RDLCK, marker, 1);
  if (!ConflictHeld(fd, cls)) return kOk;
  if (held) SetOfdLock(fd, F_OFD_SETLK, F_UNLCK, marker, 1);
  return kSharingViolation;
}

// True when some open of the file exists (in this process or another).
bool OpenAnywhere(const std::string& host) {
  FileDescriptor fd(open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return fd && LockedByOthers(fd.Get(), kMarkerBase, kShareClasses);
}

// ---- handles ----------------------------------------------------------------

struct Entry {
  Kind kind = Kind::File;
  FileDescriptor file;  // a file's own descriptor
  std::uint8_t mode = 0;
  bool fdRead = false, fdWrite = false;
  // The DOS position, kept here and used with pread/pwrite, until the
  // descriptor is given to a child process: from then on the position is
  // the descriptor's own, which the child moves.
  off_t position = 0;
  bool sharedPosition = false;
  // The file's size while no other open may write it (this one denies
  // writing), kept up by this handle's own writes; -1 when it must be asked.
  off_t knownSize = -1;
  // The count of outside news at which no other open held a lock on any
  // byte of the file (kNoneKnown: not known): while the count stands, a
  // read needs no look at others' locks.
  static constexpr std::uint64_t kNoneKnown = ~std::uint64_t{0};
  std::uint64_t clearAt = kNoneKnown;
  std::mutex lockMutex;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;  // offset, length

  // The host descriptor: the file's, or the standard stream's.
  int Fd() const {
    switch (kind) {
      case Kind::File: return file.Get();
      case Kind::StdOut: return STDOUT_FILENO;
      case Kind::StdErr: return STDERR_FILENO;
      default: return STDIN_FILENO;
    }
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

QuickLock g_tableLock;  // the handle table

std::array<std::shared_ptr<Entry>, kHandleCount>& Table() {
  static auto* table = [] {
    auto* t = new std::array<std::shared_ptr<Entry>, kHandleCount>;
    const Kind kinds[3] = {Kind::StdIn, Kind::StdOut, Kind::StdErr};
    for (int i = 0; i < 3; ++i) {
      auto e = std::make_shared<Entry>();
      e->kind = kinds[i];
      e->mode = kReadWriteAccess;
      (*t)[static_cast<std::size_t>(i)] = e;
    }
    return t;
  }();
  return *table;
}

std::shared_ptr<Entry> Get(Handle h) {
  std::lock_guard lock(g_tableLock);
  if (h >= kHandleCount) return nullptr;
  return Table()[h];
}

DosError Install(std::shared_ptr<Entry> e, Handle& handle) {
  std::lock_guard lock(g_tableLock);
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

// Deny all or deny write: no other open can write the file meanwhile.
bool DeniesWrite(std::uint8_t mode) {
  const int share = (mode >> 4) & 7;
  return share == 1 || share == 2;
}

DosError OpenDevice(Kind kind, std::uint8_t mode, Handle& handle) {
  auto e = std::make_shared<Entry>();
  e->kind = kind;
  e->mode = mode;
  return Install(std::move(e), handle);
}

// open(2) that refuses to follow a link anywhere on the path (ELOOP); ENOSYS
// where the host cannot.
int OpenWithoutLinks(const std::string& path, int flags) {
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) unsupported.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

// Opens the host file for the DOS access: read-only for reading, else
// read/write whenever the host allows (a shared marker needs a readable
// descriptor), else write-only; DOS access is enforced by the layer.
// withoutLinks refuses links on the way (see WrittenPath).
DosError OpenHost(const std::string& host, int access, int extraFlags, FileDescriptor& fd, bool& fdRead, bool& fdWrite,
             bool withoutLinks = false, mode_t createMode = 0666) {
  auto openIt = [&](int flags) {
    return withoutLinks ? OpenWithoutLinks(host, flags) : open(host.c_str(), flags, createMode);
  };
  int flags = O_CLOEXEC | extraFlags;
  if (access == kReadAccess) {
    // Non-blocking, so that a FIFO where a file was expected does not hang
    // the open; a regular file reads the same.
    fd.Reset(openIt(O_RDONLY | O_NONBLOCK | flags));
    if (!fd) return ErrnoToDos(errno);
    fdRead = true;
    fdWrite = false;
    return kOk;
  }
  fd.Reset(openIt(O_RDWR | flags));
  if (fd) {
    fdRead = fdWrite = true;
    return kOk;
  }
  int err = errno;
  if ((err != EACCES && err != EPERM && err != EROFS) || access == kReadWriteAccess) return ErrnoToDos(err);
  fd.Reset(openIt(O_WRONLY | flags));
  if (!fd) return ErrnoToDos(errno);
  fdRead = false;
  fdWrite = true;
  return kOk;
}

// Opens an existing file for a DOS open. A name whose written path exists
// without links is opened at once; any other is resolved first.
DosError OpenExisting(std::string_view dosName, int access, FileDescriptor& fd, bool& fdRead, bool& fdWrite,
                 struct stat& st) {
  std::string host;
  auto opened = [&] {
    if (fstat(fd.Get(), &st) != 0) return false;
    // Only a regular file reads the same without blocking.
    if (!S_ISREG(st.st_mode) && access == kReadAccess) {
      int flags = fcntl(fd.Get(), F_GETFL);
      if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    }
    return true;
  };
  if (WrittenPath(dosName, host) && OpenHost(host, access, 0, fd, fdRead, fdWrite, true) == kOk && opened())
    return kOk;
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return PathError(e);
  if (r.isDirectory) return kAccessDenied;
  if (DosError e = OpenHost(r.Host(), access, 0, fd, fdRead, fdWrite)) return e;
  return opened() ? kOk : kAccessDenied;
}

// DOS starts any file named .COM, .EXE or .BAT; such a file made here can be
// started too (an unpacked program, a batch file written by an installer).
bool ProgramFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == "COM" || ext == "EXE" || ext == "BAT";
}

DosError CreateFile(std::string_view dosName, std::uint8_t attr, std::uint8_t mode, bool mustBeNew,
               Handle& handle) {
  if (!ValidMode(mode)) return kInvalidAccessCode;
  Kind device = DeviceOfName(dosName);
  if (device != Kind::File) return mustBeNew ? kFileExists : OpenDevice(device, mode, handle);
  Resolved r;
  if (DosError e = Resolve(dosName, true, r)) return DirError(e);
  std::string host = r.Host();
  if (r.exists) {
    if (mustBeNew) return kFileExists;
    struct stat st;
    if (r.isDirectory || (stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode))))
      return kAccessDenied;
  }
  FileDescriptor fd;
  bool fdRead, fdWrite;
  // A name found missing is made exclusively, so that a file made in the
  // meantime is truncated only as an existing one is.
  bool fresh = !r.exists;
  const mode_t createMode = ProgramFileName(r.comps.back()) ? 0777 : 0666;
  DosError e = OpenHost(host, kReadWriteAccess, O_CREAT | (fresh ? O_EXCL : 0), fd, fdRead, fdWrite, false, createMode);
  if (e == kFileExists && fresh && !mustBeNew) {
    fresh = false;
    e = OpenHost(host, kReadWriteAccess, O_CREAT, fd, fdRead, fdWrite, false, createMode);
  }
  if (e) return e == kFileNotFound ? kPathNotFound : e;
  if (fresh) Index().Added(r.HostDir(), r.comps.back(), DT_REG);
  // Truncate only once the share check has passed: a file others hold must
  // keep its contents.
  if (DosError s = TakeShare(fd.Get(), fdRead, mode & 7, (mode >> 4) & 7)) return s;
  if (!fresh && ftruncate(fd.Get(), 0) != 0) return kAccessDenied;
  if (attr & kReadOnly) {
    struct stat st;
    // Made and shared already: a host that keeps the write bits leaves a
    // writable file, as before.
    if (fstat(fd.Get(), &st) == 0 && fchmod(fd.Get(), st.st_mode & ~0222 & 07777) != 0) {
    }
  }
  auto entry = std::make_shared<Entry>();
  entry->file = std::move(fd);
  entry->mode = mode;
  entry->fdRead = fdRead;
  entry->fdWrite = fdWrite;
  if (DeniesWrite(mode)) entry->knownSize = 0;
  return Install(std::move(entry), handle);
}

// ---- dates --------------------------------------------------------------------

// The host time of a local DOS date and time. The last one is kept: files
// made together mostly share it, and the C library looks at the time zone
// file again for every conversion.
time_t LocalTime(std::uint16_t date, std::uint16_t time, std::tm& tm) {
  static std::mutex mutex;
  static std::uint32_t lastKey = 0;
  static std::optional<std::string> lastZone;
  static time_t last = 0;
  const char* tz = std::getenv("TZ");
  const std::optional<std::string> zone = tz ? std::optional<std::string>(tz) : std::nullopt;
  const std::uint32_t key = std::uint32_t{date} << 16 | time;
  std::lock_guard lock(mutex);
  if (key != 0 && key == lastKey && lastZone == zone) return last;
  last = mktime(&tm);
  lastKey = key;
  lastZone = zone;
  return last;
}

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
  std::string canonical = Canonical(dir), root;
  return DriveHolding(canonical, &root) && root == canonical;
}

// The one DOS name a pattern without wildcards names; false for any other
// pattern.
bool OneName(const std::string& pattern11, std::string& name) {
  std::size_t baseEnd = 8, extEnd = 11;
  while (baseEnd > 0 && pattern11[baseEnd - 1] == ' ') --baseEnd;
  while (extEnd > 8 && pattern11[extEnd - 1] == ' ') --extEnd;
  if (baseEnd == 0) return false;
  // A proper 8.3 name: no wildcard, dot, blank or other character a name
  // may not hold.
  auto proper = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const unsigned char c = static_cast<unsigned char>(pattern11[i]);
      if (c == '?' || c == '.' || InvalidNameChar(c)) return false;
    }
    return true;
  };
  if (!proper(0, baseEnd) || !proper(8, extEnd)) return false;
  name.assign(pattern11, 0, baseEnd);
  if (extEnd > 8) {
    name += '.';
    name.append(pattern11, 8, extEnd - 8);
  }
  return true;
}

// The host names in dir whose DOS names match the pattern, "." and ".."
// first, the rest by DOS name; a DOS name given by two host names (differing
// in case) is seen once.
std::vector<std::string> ListMatches(const std::string& dir, const std::string& pattern11,
                                     std::uint8_t attr) {
  // A pattern without wildcards names one DOS name: the directory's index
  // gives it (the first of its twins in byte order, as the listing would
  // keep), so looking up one file stays cheap in a directory of thousands.
  if (std::string name; OneName(pattern11, name)) {
    std::string found;
    unsigned char type;
    if (Index().Find(dir, name, Pick::Lowest, found, type)) return {found};
    return {};
  }
  std::vector<std::string> dots, names;
  bool root = IsDriveRoot(dir);
  bool read = ReadDirectory(dir, [&](std::string_view n, unsigned char) {
    if (IsValid83(n) && FcbMatch(pattern11, Fcb11(n))) names.emplace_back(n);
  });
  if (!read) return {};
  if (!root && (attr & kDirectory)) {
    for (std::string_view n : {".", ".."})
      if (FcbMatch(pattern11, DotFcb(n))) dots.emplace_back(n);
  }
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
  std::string canonical = Canonical(dir), root;
  return DriveHolding(canonical, &root) ? root : canonical;
}

// Takes the listed name n as the search's match; false when it is not one
// the search takes (gone, a link leading out, a directory not asked for, no
// regular file). floor is the search's link floor, found when first needed.
bool TakeMatch(SearchRec& rec, const std::string& n, std::string& floor) {
  thread_local std::string path;
  if (rec.hostDir.size() == 1 && rec.hostDir[0] == '/')
    path.clear();
  else
    path.assign(rec.hostDir);
  path += '/';
  path += n;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  const bool dots = !n.empty() && n.size() <= 2 && n[0] == '.' && n.back() == '.';
  if (S_ISLNK(st.st_mode)) {
    if (stat(path.c_str(), &st) != 0) return false;
    if (!dots) {
      if (floor.empty()) floor = SearchFloor(rec.hostDir);
      if (!IsWithin(Canonical(path), floor)) return false;
    }
  }
  bool dir = S_ISDIR(st.st_mode);
  if (dir && !(rec.searchAttr & kDirectory)) return false;
  if (!dir && !S_ISREG(st.st_mode)) return false;
  rec.attr = dir ? kDirectory : kArchive;
  if (!dir && ReadOnlyMode(st.st_mode)) rec.attr |= kReadOnly;
  rec.size = dir ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  PackHostTime(st.st_mtime, rec.time, rec.date);
  rec.name.resize(n.size());
  for (std::size_t i = 0; i < n.size(); ++i) rec.name[i] = Upper(n[i]);
  return true;
}

// The next match of a search among names, the listing of its directory.
DosError NextMatchIn(SearchRec& rec, const std::vector<std::string>& names) {
  std::string floor;
  while (rec.nextIndex < names.size())
    if (TakeMatch(rec, names[rec.nextIndex++], floor)) return kOk;
  rec.active = false;
  return kNoMoreFiles;
}

DosError NextMatch(SearchRec& rec) {
  if (!rec.active) return kNoMoreFiles;
  std::vector<std::string> names;
  if (!FindListing(rec, names)) {
    names = ListMatches(rec.hostDir, rec.pattern11, rec.searchAttr);
    StoreListing({rec.hostDir, rec.pattern11, rec.searchAttr, names});
  }
  return NextMatchIn(rec, names);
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
  CountOutsideInput();
  Index().Refresh();
  unsigned char type;
  return FindEntry(hostDir, name, Pick::ExactFirst, found, type);
}

bool NetworkFileSystemType(unsigned long type) {
  switch (type) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x5346414FUL:  // AFS
    case 0x01021997UL:  // 9P
    case 0x73757245UL:  // Coda
      return true;
    default:
      return false;
  }
}

DosError ResolveName(std::string_view dosName, bool forCreate, std::string& hostPath) {
  CountOutsideInput();
  Resolved r;
  if (DosError e = Resolve(dosName, forCreate, r)) return e;
  hostPath = r.Host();
  return kOk;
}

DosError FullName(std::string_view dosName, std::string& fullName) {
  CountOutsideInput();
  Resolved r;
  if (DosError e = Resolve(dosName, true, r, true)) return e;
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

DosError SetCurrentDrive(char drive) {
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

DosError GetCurrentDir(char drive, std::string& dir) {
  Place place = CurrentPlace();
  char letter = drive == 0 ? place.drive : DriveLetter(drive);
  if (!letter) return kInvalidDrive;
  std::string root = CanonicalRoot(letter);
  if (root.empty()) return kInvalidDrive;
  dir = DosPath(letter, CurrentComponents(letter, root, place));
  return kOk;
}

DosError ChangeDir(std::string_view dosName) {
  CountOutsideInput();
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return DirError(e);
  std::string host = r.Host();
  if (!r.isDirectory) return kPathNotFound;
  Place place = CurrentPlace();
  if (r.drive == 0 || r.drive == place.drive) {
    if (chdir(host.c_str()) != 0) return ErrnoToDos(errno, kPathNotFound);
    return kOk;
  }
  std::lock_guard lock(g_mutex);
  g_driveDirs[r.drive] = {r.floor, r.comps};
  return kOk;
}

DosError MakeDir(std::string_view dosName) {
  CountOutsideInput();
  Resolved r;
  if (DosError e = Resolve(dosName, true, r)) return DirError(e);
  if (r.exists) return kAccessDenied;
  if (mkdir(r.Host().c_str(), 0777) != 0) {
    DosError e = ErrnoToDos(errno, kPathNotFound);
    return e == kFileExists ? kAccessDenied : e;
  }
  Index().Added(r.HostDir(), r.comps.back(), DT_DIR);
  return kOk;
}

DosError RemoveDir(std::string_view dosName) {
  CountOutsideInput();
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return DirError(e);
  std::string host = r.Host();
  if (!r.isDirectory) return kPathNotFound;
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
  Index().Removed(r.HostDir(), r.comps.back());
  return kOk;
}

// ---- handles ---------------------------------------------------------------------

DosError Open(std::string_view dosName, std::uint8_t mode, Handle& handle) {
  FileCall();
  if (!ValidMode(mode)) return kInvalidAccessCode;
  Kind device = DeviceOfName(dosName);
  if (device != Kind::File) return OpenDevice(device, mode, handle);
  int access = mode & 7;
  FileDescriptor fd;
  bool fdRead, fdWrite;
  struct stat st;
  if (DosError e = OpenExisting(dosName, access, fd, fdRead, fdWrite, st)) return e;
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (access != kReadAccess && ReadOnlyMode(st.st_mode)) return kAccessDenied;
  const std::uint64_t seen = OutsideInputs();
  bool clear = false;
  if (DosError e = TakeShare(fd.Get(), fdRead, access, (mode >> 4) & 7, &clear)) return e;
  auto e = std::make_shared<Entry>();
  e->file = std::move(fd);
  e->mode = mode;
  e->fdRead = fdRead;
  e->fdWrite = fdWrite;
  if (DeniesWrite(mode)) e->knownSize = st.st_size;
  if (clear) {
    // A child made by fork may answer through what it was given, out of the
    // layer's sight: its start counts as news.
    static const bool forkCounted = pthread_atfork([] { CountOutsideInput(); }, nullptr, nullptr) == 0;
    if (forkCounted) e->clearAt = seen;
  }
  return Install(std::move(e), handle);
}

DosError Create(std::string_view dosName, std::uint8_t attr, Handle& handle) {
  FileCall();
  return CreateFile(dosName, attr, kReadWriteAccess, false, handle);
}

DosError CreateNew(std::string_view dosName, std::uint8_t attr, Handle& handle) {
  FileCall();
  return CreateFile(dosName, attr, kReadWriteAccess, true, handle);
}

DosError CreateWithMode(std::string_view dosName, std::uint8_t attr, std::uint8_t mode, Handle& handle) {
  FileCall();
  return CreateFile(dosName, attr, mode, false, handle);
}

DosError Close(Handle handle) {
  FileCall();
  std::shared_ptr<Entry> e;
  {
    std::lock_guard lock(g_tableLock);
    if (handle >= kHandleCount || !Table()[handle]) return kInvalidHandle;
    // The standard handles stay: the host's streams outlive the program's
    // use of them.
    if (handle < kFirstFileHandle) return kOk;
    e = std::move(Table()[handle]);
  }
  return kOk;  // the descriptor, and with it every lock, goes with the entry
}

DosError Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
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
    CountOutsideInput();
    if (n < 0) return kReadFault;
    done = static_cast<std::uint32_t>(n);
    return kOk;
  }
  const int fd = e->Fd();
  off_t pos = e->sharedPosition ? lseek(fd, 0, SEEK_CUR) : e->position;
  if (pos < 0) return kReadFault;
  if (e->clearAt != OutsideInputs() && LockedByOthers(fd, pos, count)) return kLockViolation;
  DosError result = kOk;
  while (done < count) {
    ssize_t n = e->sharedPosition ? read(fd, p + done, count - done) : pread(fd, p + done, count - done, pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (!done) result = kReadFault;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  if (!e->sharedPosition) e->position = pos + done;
  CountOutsideInput();
  return result;
}

DosError Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  FileCall();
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
  const int fd = e->Fd();
  off_t pos = e->sharedPosition ? lseek(fd, 0, SEEK_CUR) : e->position;
  if (pos < 0) return kWriteFault;
  if (count == 0) {
    if (ftruncate(fd, pos) != 0) return kAccessDenied;
    if (e->knownSize >= 0) e->knownSize = pos;
    return kOk;
  }
  if (LockedByOthers(fd, pos, count)) return kLockViolation;
  DosError result = kOk;
  while (done < count) {
    ssize_t n = e->sharedPosition ? write(fd, p + done, count - done) : pwrite(fd, p + done, count - done, pos + done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short write, as DOS reports it.
    if (n < 0) {
      if (!done && errno != ENOSPC) result = kWriteFault;
      break;
    }
    done += static_cast<std::uint32_t>(n);
  }
  if (!e->sharedPosition) e->position = pos + done;
  if (e->knownSize >= 0) e->knownSize = std::max<off_t>(e->knownSize, pos + done);
  return result;
}

DosError Seek(Handle handle, std::int32_t offset, int whence, std::uint32_t& position) {
  CountDosFileCall();
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (whence < 0 || whence > 2) return kInvalidFunction;
  if (e->kind != Kind::File) {
    position = 0;
    return kOk;
  }
  const int fd = e->Fd();
  off_t base = 0;
  if (whence == 1) base = e->sharedPosition ? lseek(fd, 0, SEEK_CUR) : e->position;
  if (whence == 2) {
    struct stat st;
    if (e->knownSize < 0) CountOutsideInput();
    base = e->knownSize >= 0 ? e->knownSize : fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return kInvalidHandle;
  off_t target = base + offset;
  // Positions are 32-bit and never before the start.
  if (target < 0 || target > 0xFFFFFFFFLL) return kInvalidFunction;
  if (e->sharedPosition && lseek(fd, target, SEEK_SET) < 0) return kInvalidFunction;
  e->position = target;
  position = static_cast<std::uint32_t>(target);
  return kOk;
}

// A lock of length 0 is refused with error 1: the host would read it as
// "to the end of the file".
DosError Lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  CountOutsideInput();
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind != Kind::File || length == 0) return kInvalidFunction;
  std::lock_guard lock(e->lockMutex);
  for (const auto& [o, l] : e->locks)
    if (std::uint64_t{offset} < std::uint64_t{o} + l && std::uint64_t{o} < std::uint64_t{offset} + length)
      return kLockViolation;
  // A read-only descriptor can take only a shared lock, which would not
  // conflict with another shared one: its test and its lock are made one
  // step under the file's mutex.
  const int fd = e->Fd();
  std::optional<FileMutex> mutex;
  if (!e->fdWrite) mutex.emplace(fd);
  if (LockedByOthers(fd, offset, length)) return kLockViolation;
  short type = e->fdWrite ? F_WRLCK : F_RDLCK;
  if (!SetOfdLock(fd, F_OFD_SETLK, type, offset, length))
    return errno == EAGAIN || errno == EACCES ? kLockViolation : kInvalidFunction;
  e->locks.emplace_back(offset, length);
  return kOk;
}

DosError Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  CountOutsideInput();
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind != Kind::File || length == 0) return kInvalidFunction;
  std::lock_guard lock(e->lockMutex);
  auto it = std::find(e->locks.begin(), e->locks.end(), std::make_pair(offset, length));
  if (it == e->locks.end()) return kLockViolation;
  SetOfdLock(e->Fd(), F_OFD_SETLK, F_UNLCK, offset, length);
  e->locks.erase(it);
  return kOk;
}

DosError GetFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date) {
  CountOutsideInput();
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  if (e->kind == Kind::Null || e->kind == Kind::Con) {
    PackHostTime(std::time(nullptr), time, date);
    return kOk;
  }
  struct stat st;
  if (fstat(e->Fd(), &st) != 0) return kInvalidHandle;
  PackHostTime(st.st_mtime, time, date);
  return kOk;
}

DosError SetFileTime(Handle handle, std::uint16_t time, std::uint16_t date) {
  CountOutsideInput();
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
  times[1].tv_sec = LocalTime(date, time, tm);
  times[1].tv_nsec = 0;
  if (futimens(e->Fd(), times) != 0) return kAccessDenied;
  return kOk;
}

bool IsDevice(Handle handle) {
  auto e = Get(handle);
  if (!e) return false;
  switch (e->kind) {
    case Kind::File: return false;
    case Kind::Null:
    case Kind::Con: return true;
    default: return isatty(e->Fd()) == 1;
  }
}

DosError HandleMode(Handle handle, std::uint8_t& mode) {
  auto e = Get(handle);
  if (!e) return kInvalidHandle;
  mode = e->mode;
  return kOk;
}

int HostDescriptor(Handle handle) {
  CountOutsideInput();
  auto e = Get(handle);
  if (!e) return -1;
  switch (e->kind) {
    case Kind::File:
      // From now on the descriptor's own position is the handle's, so that
      // a child writing to it moves it as DOS's shared handle would.
      if (!e->sharedPosition) {
        e->sharedPosition = true;
        e->knownSize = -1;  // the child may write through it
        if (lseek(e->Fd(), e->position, SEEK_SET) < 0) return -1;
      }
      return e->Fd();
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
DosError Delete(std::string_view dosName) {
  FileCall();
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return PathError(e);
  std::string host = r.Host();
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode)) return kAccessDenied;
  if (OpenAnywhere(host)) return kAccessDenied;
  if (unlink(host.c_str()) != 0) return ErrnoToDos(errno);
  Index().Removed(r.HostDir(), r.comps.back());
  return kOk;
}

DosError Rename(std::string_view oldName, std::string_view newName) {
  FileCall();
  Resolved from, to;
  if (DosError e = Resolve(oldName, false, from)) return PathError(e);
  if (DosError e = Resolve(newName, true, to)) return DirError(e);
  if (from.drive != to.drive || (from.drive == 0 && from.floor != to.floor)) return kNotSameDevice;
  if (to.exists) return kAccessDenied;
  std::string host = from.Host();
  if (!from.isDirectory && OpenAnywhere(host)) return kAccessDenied;
  if (rename(host.c_str(), to.Host().c_str()) != 0) return ErrnoToDos(errno, kPathNotFound);
  if (!from.comps.empty()) Index().Removed(from.HostDir(), from.comps.back());
  if (!to.comps.empty()) Index().Added(to.HostDir(), to.comps.back(), from.isDirectory ? DT_DIR : DT_UNKNOWN);
  return kOk;
}

DosError GetAttributes(std::string_view dosName, std::uint8_t& attr) {
  FileCall();
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return PathError(e);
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
DosError SetAttributes(std::string_view dosName, std::uint8_t attr) {
  FileCall();
  Resolved r;
  if (DosError e = Resolve(dosName, false, r)) return PathError(e);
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

DosError FindFirst(std::string_view dosPattern, std::uint8_t attr, SearchRec& rec) {
  FileCall();
  rec.active = false;
  if (attr == kVolumeLabel) return kNoMoreFiles;  // no volume labels here
  std::size_t cut = dosPattern.size();
  while (cut > 0 && dosPattern[cut - 1] != '\\' && dosPattern[cut - 1] != '/') --cut;
  cut = cut == 0 ? std::string_view::npos : cut - 1;
  if (cut == std::string_view::npos && dosPattern.size() >= 2 && dosPattern[1] == ':') cut = 1;
  const std::string_view dirPart = cut == std::string_view::npos ? "." : dosPattern.substr(0, cut + 1);
  const std::string_view namePart = cut == std::string_view::npos ? dosPattern : dosPattern.substr(cut + 1);
  std::string hostDir;
  bool isDirectory = false;
  if (DosError e = ResolveHost(dirPart, hostDir, isDirectory)) return DirError(e);
  if (!isDirectory) return kPathNotFound;
  if (namePart.empty()) return kFileNotFound;
  rec.hostDir = std::move(hostDir);
  rec.pattern11 = Fcb11(namePart);
  rec.searchAttr = attr;
  rec.nextIndex = 0;
  rec.active = true;
  // One name: the index answers, and no listing is kept for FindNext.
  if (std::string name; OneName(rec.pattern11, name)) {
    rec.active = false;
    std::string found, floor;
    unsigned char type;
    if (!Index().Find(rec.hostDir, name, Pick::Lowest, found, type) || !TakeMatch(rec, found, floor))
      return kFileNotFound;
    return kOk;
  }
  std::vector<std::string> names = ListMatches(rec.hostDir, rec.pattern11, attr);
  // One name found is all a search for one name can find: no listing is
  // kept for FindNext to go on with.
  if (names.size() > 1 || rec.pattern11.find('?') != std::string::npos) StoreListing({rec.hostDir, rec.pattern11, attr, names});
  if (NextMatchIn(rec, names) != kOk) return kFileNotFound;
  if (names.size() <= 1 && rec.pattern11.find('?') == std::string::npos) rec.active = false;
  return kOk;
}

DosError FindNext(SearchRec& rec) {
  FileCall();
  return NextMatch(rec);
}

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
