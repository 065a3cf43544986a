#include "runner/program_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/core_utilities.h"
#include "runtime/heap.h"
#include "runtime/overlays.h"
#include "dos/process.h"
#include "runtime/runtime.h"

namespace kit {

namespace dos = platform::dos;
namespace process = platform::process;

std::vector<std::string> PrivateEnvironment;
bool PrivateEnvironmentExists = false;
PreExecHookProc PreExecHook = nullptr;
CommandProcessorRecord CommandProcessor;
SwapTargetRecord SwapTarget;
std::string SwapFileBaseName = "ZEPHYR.SWP";

namespace {

// The paragraphs that stay resident while the child runs.
constexpr std::uint32_t kResidentParagraphs = 0x58;
constexpr std::size_t kProcessorArgumentsMax = 128;
constexpr std::size_t kSwapNameMax = 80;
constexpr std::size_t kDirectoryMax = 66;

// Where a program name, a COMSPEC name or a redirection file name ends.
bool IsSeparator(char c) { return std::strchr(";,=+/\"[]|<> \t", c) != nullptr && c != 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters no DOS name may hold ('*' and '?' are wildcards, told apart).
bool BadNameChar(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  return std::strchr("\"+,/:;<=>[\\]| ", c) != nullptr;
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The entry's name when it is Name followed by '='.
bool EntryNamed(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         UpperCaseFar(std::string_view(entry).substr(0, name.size())) == UpperCaseFar(name);
}

bool FileThere(const std::string& dosName, bool& isDirectory) {
  std::string host;
  std::uint8_t attr = 0;
  if (process::ProgramFile(dosName, host, attr) != dos::kOk) return false;
  isDirectory = (attr & dos::kDirectory) != 0;
  return true;
}

bool FileThere(const std::string& dosName) {
  bool dir = false;
  return FileThere(dosName, dir);
}

// The program file at Full (a name with its extension): its kind, or 0.
std::uint16_t ProgramAt(const std::string& full, std::string& fullName, std::string& hostPath) {
  std::string host;
  std::uint8_t attr = 0;
  if (process::ProgramFile(full, host, attr) != dos::kOk || (attr & dos::kDirectory)) return 0;
  fullName = full;
  hostPath = host;
  std::size_t dot = full.find_last_of(".\\:");
  bool batch = dot != std::string::npos && full[dot] == '.' && UpperCaseFar(full.substr(dot)) == ".BAT";
  return batch ? kBatchFile : kProgramFile;
}

// A program in the directory of Parts: with the extension given, that file;
// else .COM, .EXE and .BAT in this order.
std::uint16_t ProgramIn(const PathParts& parts, bool extensionGiven, std::string& fullName,
                        std::string& hostPath) {
  if (extensionGiven) {
    // "TOOL." names the file without an extension.
    std::string ext = parts.ext == "." ? "" : parts.ext;
    return ProgramAt(parts.Directory() + parts.name + ext, fullName, hostPath);
  }
  for (const char* ext : {".COM", ".EXE", ".BAT"})
    if (std::uint16_t kind = ProgramAt(parts.Directory() + parts.name + ext, fullName, hostPath)) return kind;
  return 0;
}

// ---- the environment block ------------------------------------------------------

struct EnvironmentBlock {
  char* bytes = nullptr;
  std::uint16_t size = 0;
  ~EnvironmentBlock() { FreeChecked(bytes, size); }
};

// All entries, deleted ones skipped, each ended by a 0 byte, and a final
// 0 byte, on the heap; false when the heap cannot hold it.
bool BuildEnvironmentBlock(EnvironmentBlock& block) {
  std::size_t size = 1;
  for (const auto& e : PrivateEnvironment)
    if (!e.empty()) size += e.size() + 1;
  if (size > 0xFFFF) return false;
  if (!AllocChecked(block.bytes, static_cast<std::uint16_t>(size))) return false;
  block.size = static_cast<std::uint16_t>(size);
  char* p = block.bytes;
  for (const auto& e : PrivateEnvironment) {
    if (e.empty()) continue;
    std::memcpy(p, e.data(), e.size());
    p += e.size();
    *p++ = 0;
  }
  *p = 0;
  return true;
}

// The size of the program's own environment block in bytes.
std::uint32_t OwnEnvironmentBytes() {
  std::uint32_t size = 1;
  for (char** e = environ; e && *e; ++e) size += static_cast<std::uint32_t>(std::strlen(*e) + 1);
  return size;
}

// ---- the swap target ---------------------------------------------------------------

// The first of TMP, TEMP, the current directory and the root that is an
// existing directory without the read-only attribute, with a trailing '\'.
bool ChooseSwapDirectory(std::string& dir) {
  for (std::string candidate : {GetEnvValue("TMP"), GetEnvValue("TEMP"), std::string("."), std::string("\\")}) {
    if (candidate.empty()) continue;
    PathParts parts;
    int flags = SplitPath(candidate, parts);
    if (flags < 0 || !(flags & kPathIsDirectory) || (flags & (dos::kReadOnly << 8)) || !parts.name.empty())
      continue;
    dir = parts.Directory();
    return true;
  }
  return false;
}

// DOS before 3.0: the directory and SwapFileBaseName, its last letter
// before the point counted up while a file of that name exists.
bool CountedSwapName(const std::string& dir, std::string& name) {
  std::string file = SwapFileBaseName;
  std::size_t dot = file.find('.');
  int pos = static_cast<int>(dot == std::string::npos ? file.size() : dot) - 1;
  if (pos < 0) return false;
  while (FileThere(dir + file)) {
    if (file[static_cast<std::size_t>(pos)] < 'Z') {
      ++file[static_cast<std::size_t>(pos)];
      continue;
    }
    do --pos;
    while (pos >= 0 && file[static_cast<std::size_t>(pos)] == '.');
    if (pos < 0) return false;
    if (file[static_cast<std::size_t>(pos)] < 'Z') ++file[static_cast<std::size_t>(pos)];
  }
  name = dir + file;
  return name.size() <= kSwapNameMax;
}

// DOS function 5Ah: a new file of a unique name in Dir.
int CreateUniqueFile(const std::string& dir, std::uint8_t attr, std::string& name, dos::Handle& handle) {
  std::uint32_t seed = static_cast<std::uint32_t>(platform::ClockMilliseconds()) ^
                       (static_cast<std::uint32_t>(getpid()) << 16);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", seed + static_cast<std::uint32_t>(attempt));
    std::string candidate = dir + text;
    int e = dos::CreateNew(candidate, attr, handle);
    if (e == dos::kFileExists) continue;
    if (e == dos::kOk) name = candidate;
    return e;
  }
  return dos::kFileExists;
}

// The EMS driver here hands out no handles: free pages enough for the
// program are the grant, and there is nothing to give back.
bool ReserveEms(std::uint32_t paragraphs) {
  if (!platform::EmsPresent()) return false;
  std::uint32_t pages = (paragraphs + 0x3FF) / 0x400;
  if (pages > 0xFFFF || platform::EmsFreeKb() / 16 < pages) return false;
  SwapTarget.emsPages = static_cast<std::uint16_t>(pages);
  SwapTarget.method = kSwapEms;
  return true;
}

bool ReserveXms(std::uint32_t paragraphs) {
  if (platform::XmsInstalledCheck() != 0x80) return false;
  std::uint16_t handle = platform::XmsAllocate((paragraphs + 0x3F) / 0x40);
  if (handle == 0) return false;
  SwapTarget.xmsHandle = handle;
  SwapTarget.method = kSwapXms;
  return true;
}

bool ReserveFile(SwapMethods methods, const std::string& swapName, std::uint32_t paragraphs) {
  std::uint8_t attr = (methods & kSwapFileHidden) ? dos::kHidden : 0;
  dos::Handle h = 0;
  std::string name = swapName;
  int e = (methods & kSwapUniqueName) ? CreateUniqueFile(swapName, attr, name, h) : dos::Create(swapName, attr, h);
  if (e != dos::kOk) return false;
  bool preallocate = !(methods & kSwapNoPreallocate) &&
                     !((methods & kSwapNoPreallocNetwork) && process::OnNetworkDrive(name));
  if (preallocate) {
    // One byte at the last position, and the disk made to hold all before
    // it, so that a full disk shows now.
    std::uint32_t bytes = paragraphs * 16, pos = 0, done = 0;
    const char byte = 0;
    bool ok = dos::Seek(h, static_cast<std::int32_t>(bytes - 1), 0, pos) == dos::kOk &&
              dos::Write(h, &byte, 1, done) == dos::kOk && done == 1 &&
              dos::Seek(h, 0, 1, pos) == dos::kOk && pos == bytes &&
              process::ReserveDiskSpace(h, bytes) == dos::kOk && dos::Seek(h, 0, 0, pos) == dos::kOk;
    if (!ok) {
      // The file could not be reserved: it goes, and its place is refused.
      static_cast<void>(dos::Close(h));
      static_cast<void>(dos::Delete(name));
      return false;
    }
  }
  SwapTarget.fileHandle = h;
  SwapTarget.fileOpen = true;
  SwapTarget.fileName = name;
  SwapTarget.method = kSwapFile;
  return true;
}

// Reserves the swap target: 1, 2 or 4, or -1 when nothing could be
// reserved. (The swapping code is part of the program itself here and
// always lies above the resident part, so the -2 of an overlap never
// comes.)
int ReserveSwapSpace(SwapMethods methods, const std::string& swapName) {
  SwapTarget = SwapTargetRecord{};
  // The program's block less its resident paragraphs is its heap here;
  // the environment block, unless it stays resident, is one further block
  // of 2 paragraphs more.
  std::uint32_t paragraphs = (platform::HeapSize() + 15) / 16;
  if (!(methods & kSwapKeepEnvironment)) {
    paragraphs += (OwnEnvironmentBytes() + 15) / 16 + 2;
    SwapTarget.furtherBlocks = 1;
  }
  SwapTarget.paragraphs = paragraphs;
  bool reserved = false;
  if (methods & kSwapXmsFirst) {
    reserved = ((methods & kSwapXms) && ReserveXms(paragraphs)) || ((methods & kSwapEms) && ReserveEms(paragraphs));
  } else {
    reserved = ((methods & kSwapEms) && ReserveEms(paragraphs)) || ((methods & kSwapXms) && ReserveXms(paragraphs));
  }
  if (!reserved && (methods & kSwapFile)) reserved = ReserveFile(methods, swapName, paragraphs);
  if (!reserved) {
    std::uint32_t kept = SwapTarget.paragraphs;
    SwapTarget = SwapTargetRecord{};
    SwapTarget.paragraphs = kept;
    return -1;
  }
  SwapTarget.reserved = true;
  return SwapTarget.method;
}

// Gives the target back: EMS pages, the XMS block, the swap file (closed
// and deleted).
void ReleaseSwapSpace() {
  if (!SwapTarget.reserved) return;
  switch (SwapTarget.method) {
    case kSwapXms: platform::XmsFree(SwapTarget.xmsHandle); break;
    case kSwapFile:
      // Releasing has no one to report to; a file left behind is retried
      // at the next reservation.
      if (SwapTarget.fileOpen) static_cast<void>(dos::Close(SwapTarget.fileHandle));
      SwapTarget.fileOpen = false;
      static_cast<void>(dos::Delete(SwapTarget.fileName));
      break;
    default: break;
  }
  SwapTarget.reserved = false;
}

// The target is still there: the XMS block, or the swap file, open and in
// its place (another program may have removed it).
bool SwapTargetPresent() {
  if (!SwapTarget.reserved) return false;
  if (SwapTarget.method == kSwapFile) {
    std::uint8_t mode = 0;
    return SwapTarget.fileOpen && dos::HandleMode(SwapTarget.fileHandle, mode) == dos::kOk &&
           FileThere(SwapTarget.fileName);
  }
  return true;
}

// ---- redirections -------------------------------------------------------------------

struct AppliedRedirections {
  int handles[3] = {-1, -1, -1};
  ~AppliedRedirections() {
    for (int h : handles)
      if (h >= 0) static_cast<void>(dos::Close(static_cast<dos::Handle>(h)));  // an undo: nothing to report
  }
};

int OpenRedirection(int which, const std::string& name, bool append, int& handle) {
  dos::Handle h = 0;
  if (which == 0) {
    if (int e = dos::Open(name, dos::kReadAccess, h)) return e;
  } else if (append) {
    int e = dos::Open(name, dos::kWriteAccess, h);
    if (e == dos::kFileNotFound) e = dos::Create(name, 0, h);
    if (e) return e;
    std::uint32_t pos = 0;
    if (int s = dos::Seek(h, 0, 2, pos)) {
      static_cast<void>(dos::Close(h));  // the seek's error is reported
      return s;
    }
  } else {
    if (int e = dos::Create(name, 0, h)) return e;
  }
  handle = h;
  return dos::kOk;
}

// Opens the redirection files in place of the standard handles: 0, or
// the DOS error of the first that failed (the others closed again).
int ApplyRedirections(const Redirections& r, AppliedRedirections& applied) {
  const std::string* names[3] = {&r.input, &r.output, &r.error};
  const bool append[3] = {false, r.appendOutput, r.appendError};
  for (int i = 0; i < 3; ++i) {
    if (names[i]->empty()) continue;
    if (int e = OpenRedirection(i, *names[i], append[i], applied.handles[i])) {
      for (int& h : applied.handles) {
        if (h >= 0) static_cast<void>(dos::Close(static_cast<dos::Handle>(h)));  // undone: e is reported
        h = -1;
      }
      return e;
    }
  }
  return dos::kOk;
}

// ---- the run ------------------------------------------------------------------------

struct RunPlan {
  std::uint16_t kind = 0;
  std::string name, host;       // what starts: the program or the command processor
  std::string batchHost;        // the batch file's host file
  std::string params;           // the command line, redirections cut off
  std::size_t ownArguments = 0; // the processor's own arguments at the front
  std::size_t userStart = 0;    // where the caller's parameters begin
};

std::vector<std::string> ChildArguments(const RunPlan& plan) {
  const std::string& p = plan.params;
  std::string own = p.substr(0, std::min(plan.ownArguments, p.size()));
  std::string user = p.size() > plan.userStart ? p.substr(plan.userStart) : "";
  switch (plan.kind) {
    case kBatchFile: return process::BatchArguments(own, plan.batchHost, user);
    case kCommandShell: return process::ShellArguments(own, user);
    default: return process::SplitWords(p);
  }
}

std::uint16_t DoSwapExec(SwapMethods methods, bool swapping, const RunPlan& plan, const EnvironmentBlock& env,
                         const Redirections& redirections) {
  if (swapping && !SwapTargetPresent()) return kRunNoSwapTarget;
  // Nothing of the program needs writing out; the swap file is closed as
  // after writing, and stays reserved on disk while the child runs.
  if (swapping && SwapTarget.method == kSwapFile && SwapTarget.fileOpen) {
    static_cast<void>(dos::Close(SwapTarget.fileHandle));  // an open handle of ours closes
    SwapTarget.fileOpen = false;
  }
  AppliedRedirections applied;
  if (int e = ApplyRedirections(redirections, applied)) return static_cast<std::uint16_t>(kRunBadRedirection + e);

  process::ChildRun run;
  run.program = plan.host;
  run.arguments = ChildArguments(plan);
  run.environmentBlock = env.bytes;
  for (int i = 0; i < 3; ++i) run.standardHandles[i] = applied.handles[i];
  process::ChildOutcome outcome = process::RunChild(run);

  if (methods == 0) {
    // The program ends with the child.
    int code = outcome.startError ? outcome.startError : outcome.exitCode;
    platform::Halt(code & 0xFF);
  }
  if (outcome.startError) return static_cast<std::uint16_t>(kRunStartFailed + outcome.startError);
  return static_cast<std::uint16_t>((outcome.terminationType << 8) | outcome.exitCode);
}

}  // namespace

// ---- environment ---------------------------------------------------------------------

std::string GetEnvValue(std::string_view name) {
  if (!PrivateEnvironmentExists) return platform::GetEnv(name);
  for (const auto& entry : PrivateEnvironment)
    if (!entry.empty() && EntryNamed(entry, name)) return entry.substr(name.size() + 1);
  return "";
}

void PutEnvironment(std::string_view entry) {
  auto eq = entry.find('=');
  if (eq == std::string_view::npos) return;
  if (!PrivateEnvironmentExists) {
    for (char** e = environ; e && *e; ++e) PrivateEnvironment.emplace_back(*e);
    PrivateEnvironmentExists = true;
  }
  std::string name = UpperCaseFar(entry.substr(0, eq));
  std::string value(entry.substr(eq + 1));
  std::string text = name + "=" + value;
  for (auto& existing : PrivateEnvironment) {
    if (!existing.empty() && EntryNamed(existing, name)) {
      // A deleted entry stays as an empty slot, as the list never shrinks.
      existing = value.empty() ? std::string() : text;
      return;
    }
  }
  if (!value.empty()) PrivateEnvironment.push_back(text);
}

// ---- the path check --------------------------------------------------------------------

int SplitPath(std::string_view path, PathParts& parts, bool nameMayBeDirectory) {
  parts = PathParts{};
  std::string p = UpperCaseFar(path);
  for (char& c : p)
    if (c == '/') c = '\\';
  int flags = 0;
  char drive = 0;
  if (p.size() >= 2 && p[1] == ':') {
    drive = p[0];
    if (drive < 'A' || drive > 'Z') return kPathBadDriveLetter;
    flags |= kPathDrive;
    p.erase(0, 2);
  } else {
    drive = dos::CurrentDrive();
  }
  std::string current;
  if (drive < 'A' || drive > 'Z' || dos::GetCurrentDir(drive, current) != dos::kOk) return kPathBadDrive;

  std::size_t cut = p.find_last_of('\\');
  std::string dir = cut == std::string::npos ? "" : p.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
  if (last == "." || last == "..") {
    dir += last + "\\";
    last.clear();
  }
  if (!dir.empty()) flags |= kPathDirectory;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(dir[i]);
    if (c != '\\' && (BadNameChar(c) || c == '*' || c == '?')) return kPathBadName;
    if (c == '\\' && i + 1 < dir.size() && dir[i + 1] == '\\') return kPathBadName;
  }

  std::size_t dot = last.find('.');
  std::string base = last.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : last.substr(dot);
  if (dot != std::string::npos) {
    flags |= kPathExtension;
    if (base.empty() || ext.find('.', 1) != std::string::npos) return kPathBadName;
  }
  for (char c : base + ext.substr(ext.empty() ? 0 : 1))
    if (BadNameChar(static_cast<unsigned char>(c))) return kPathBadName;
  if (HasWildcards(last)) flags |= kPathWildcards;
  base = base.substr(0, 8);
  ext = ext.substr(0, 4);
  if (!base.empty()) flags |= kPathName;

  std::string full;
  std::string query = std::string(1, drive) + ":" + (dir.empty() ? "." : dir);
  if (dos::FullName(query, full) != dos::kOk) return kPathNoDirectory;
  if (full.back() != '\\') full += '\\';
  if (full.size() > kDirectoryMax) return kPathTooLong;
  bool isDir = false;
  if (!FileThere(full, isDir) || !isDir) return kPathNoDirectory;

  parts.drive = full.substr(0, 2);
  parts.dir = full.substr(2);
  parts.name = base;
  parts.ext = ext;
  if (!(flags & kPathName)) return flags | kPathExists | kPathIsDirectory;
  if (flags & kPathWildcards) return flags;

  std::string host;
  std::uint8_t attr = 0;
  if (process::ProgramFile(parts.Full(), host, attr) != dos::kOk) return flags;
  flags |= kPathExists | (attr << 8);
  if ((attr & dos::kDirectory) && nameMayBeDirectory) {
    std::string asDir = parts.dir + base + ext + "\\";
    if (parts.drive.size() + asDir.size() > kDirectoryMax) return kPathTooLong;
    parts.dir = asDir;
    parts.name.clear();
    parts.ext.clear();
    flags = (flags & ~(kPathName | kPathExtension)) | kPathDirectory;
  }
  return flags;
}

// ---- program names ----------------------------------------------------------------------

std::uint16_t FindProgram(std::string_view name, std::string& fullName, std::string& hostPath) {
  if (name.empty()) {
    if (!CommandProcessor.found) return kRunNoProcessor;
    fullName = CommandProcessor.path;
    hostPath = CommandProcessor.hostPath;
    return kCommandShell;
  }
  PathParts parts;
  int flags = SplitPath(name, parts);
  if (flags < 0) return static_cast<std::uint16_t>(kRunNotFound - flags);
  if ((flags & kPathWildcards) || !(flags & kPathName)) return kRunNotFound + 3;
  bool extensionGiven = (flags & kPathExtension) != 0;
  if (std::uint16_t kind = ProgramIn(parts, extensionGiven, fullName, hostPath)) return kind;
  if (flags & (kPathDrive | kPathDirectory)) return kRunNotFound;

  std::string path = GetEnvValue("PATH");
  std::string file = parts.name + parts.ext;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find(';', i);
    if (j == std::string::npos) j = path.size();
    std::string entry = path.substr(i, j - i);
    i = j + 1;
    if (entry.empty()) continue;
    if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
    PathParts there;
    // An entry that is no DOS directory (a host entry such as
    // /usr/bin:/bin) is passed over.
    int f = SplitPath(entry + file, there);
    if (f < 0 || !(f & kPathName)) continue;
    if (std::uint16_t kind = ProgramIn(there, extensionGiven, fullName, hostPath)) return kind;
  }
  return kRunNotFound;
}

bool FindCommandProcessor() {
  if (CommandProcessor.searched) return CommandProcessor.found;
  CommandProcessor = CommandProcessorRecord{};
  CommandProcessor.searched = true;
  std::string comspec = GetEnvValue("COMSPEC");
  std::size_t start = 0;
  while (start < comspec.size() && IsBlank(comspec[start])) ++start;
  comspec.erase(0, start);
  std::size_t end = 0;
  while (end < comspec.size() && !IsSeparator(comspec[end])) ++end;
  std::string name = comspec.substr(0, end);
  std::string rest = comspec.substr(end);
  std::size_t restStart = 0;
  while (restStart < rest.size() && rest[restStart] == ' ') ++restStart;
  rest = rest.substr(restStart, kProcessorArgumentsMax);

  std::string full, host;
  if (!name.empty() && FindProgram(name, full, host) == kProgramFile) {
    CommandProcessor.arguments = rest.empty() ? "" : rest + " ";
  } else if (FindProgram("COMMAND.COM", full, host) != kProgramFile) {
    return false;
  }
  CommandProcessor.found = true;
  CommandProcessor.path = full;
  CommandProcessor.hostPath = host;
  return true;
}

// ---- redirections -------------------------------------------------------------------------

bool ParseRedirections(std::string& params, Redirections& r) {
  r = Redirections{};
  std::size_t first = params.find_first_of("<>");
  if (first == std::string::npos) return true;
  const std::string text = params.substr(first);
  params.erase(first);
  bool given[3] = {false, false, false};
  std::size_t i = 0, n = text.size();
  for (;;) {
    int which = 1;
    bool append = false;
    if (text[i] == '<') {
      which = 0;
      ++i;
    } else {
      ++i;
      if (i < n && text[i] == '>') {
        append = true;
        ++i;
      } else if (i < n && text[i] == '&') {
        which = 2;
        ++i;
        if (i < n && text[i] == '>') {
          append = true;
          ++i;
        }
      }
    }
    while (i < n && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < n && !IsSeparator(text[i])) ++i;
    std::string name = text.substr(start, i - start);
    if (name.empty() || given[which]) return false;
    given[which] = true;
    switch (which) {
      case 0: r.input = name; break;
      case 1: r.output = name; r.appendOutput = append; break;
      default: r.error = name; r.appendError = append; break;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n && (text[i] == '<' || text[i] == '>')) continue;
    return true;
  }
}

// ---- RunProgram ------------------------------------------------------------------------------

std::uint16_t RunProgram(std::string_view name, std::string_view params, SwapMethods methods,
                         std::uint16_t minFree, bool usePrivateEnv) {
  FindCommandProcessor();
  SwapTarget = SwapTargetRecord{};

  RunPlan plan;
  plan.kind = FindProgram(name, plan.name, plan.host);
  if (plan.kind >= kRunNotFound) return plan.kind;
  plan.params = std::string(params);
  if (plan.kind == kBatchFile || plan.kind == kCommandShell) {
    if (!CommandProcessor.found) return kRunNoProcessor;
    std::string front = CommandProcessor.arguments;
    plan.ownArguments = front.size();
    if (plan.kind == kBatchFile) {
      front += "/c " + plan.name + " ";
      plan.batchHost = plan.host;
    }
    plan.userStart = front.size();
    plan.params = front + plan.params;
    plan.name = CommandProcessor.path;
    plan.host = CommandProcessor.hostPath;
  }

  Redirections redirections;
  if (!ParseRedirections(plan.params, redirections)) return kRunBadRedirection;

  EnvironmentBlock env;
  if (usePrivateEnv && PrivateEnvironmentExists && !BuildEnvironmentBlock(env)) return kRunNoEnvironmentHeap;

  bool swapping = false;
  std::string swapName;
  if (methods != 0 && process::DosLargestFreeParagraphs() <= minFree) {
    swapping = true;
    if (methods & kSwapFile) {
      std::string dir;
      if (!ChooseSwapDirectory(dir)) {
        methods &= static_cast<SwapMethods>(~kSwapFile);
      } else if (platform::DosVersion().major < 3) {
        if (!CountedSwapName(dir, swapName)) methods &= static_cast<SwapMethods>(~kSwapFile);
      } else {
        methods |= kSwapUniqueName;
        swapName = dir;
      }
    }
  }
  if (swapping) {
    if (!env.bytes) methods |= kSwapKeepEnvironment;
    int reserved = ReserveSwapSpace(methods, swapName);
    if (reserved < 0) return static_cast<std::uint16_t>(0x100 - reserved);
  }

  std::uint16_t result = 0;
  if (PreExecHook) result = PreExecHook(plan.kind, methods, plan.name, plan.params);
  if (result == 0) result = DoSwapExec(methods, swapping, plan, env, redirections);
  ReleaseSwapSpace();
  return result;
}

void KitSwapExecInit() {
  PrivateEnvironment.clear();
  PrivateEnvironmentExists = false;
  PreExecHook = nullptr;
  CommandProcessor = CommandProcessorRecord{};
  SwapTarget = SwapTargetRecord{};
}

}  // namespace kit
