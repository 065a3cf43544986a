// DOS file services over POSIX files: drive letters mapped to directories,
// case-insensitive 8.3 names, file handles with DOS open and share modes
// enforced between processes, byte-range locks, directory searches with DOS
// attributes and packed dates, file times, free space and current
// directories. Every call answers a DOS error number (0 for success).
//
// Drive X: is the directory named by the environment variable DOS_DRIVE_X
// (for example DOS_DRIVE_C=/srv/bbs). A drive that is not set does not
// exist (error 15, or 3 inside a path); no name ever reaches a host
// directory outside its drive's directory ('..' past a drive's root is
// error 3). The current drive is the one whose directory holds the process's
// working directory; relative names without a drive resolve against the
// working directory.
//
// Between calls the layer keeps the drive table (while the environment keeps
// the settings), an index of names per directory it has read (kept exact by
// the kernel's notices of every change, by any process) and each handle's
// position (read and written with pread/pwrite); what another process or
// the host changes is seen by the next call. Share modes are shared locks
// on marker bytes of the file, one per open, and hold between processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dos {

// DOS error numbers. Every call that answers one must be looked at: a
// result left unread is a compile-time warning.
enum [[nodiscard]] DosError : int {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kRemoveCurrentDir = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteFault = 29,
  kReadFault = 30,
  kSharingViolation = 32,
  kLockViolation = 33,
  kFileExists = 80,
};

// File attributes.
enum Attribute : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  kAnyFile = 0x3F,
};

// Open modes: access in bits 0-2, sharing in bits 4-6.
enum OpenAccess : std::uint8_t { kReadAccess = 0, kWriteAccess = 1, kReadWriteAccess = 2 };
enum ShareBits : std::uint8_t {
  kShareCompat = 0x00,     // compatibility mode (treated as deny none)
  kDenyAll = 0x10,         // exclusive
  kDenyWrite = 0x20,       // others may read
  kDenyRead = 0x30,        // others may write
  kDenyNone = 0x40,        // others may read and write
};

using Handle = std::uint16_t;
// Handles 0, 1 and 2 are standard input, output and error.
constexpr Handle kStdIn = 0, kStdOut = 1, kStdErr = 2;

// ---- names --------------------------------------------------------------
// The host path of a DOS name. Existing components are found without regard
// to case; with forCreate the last component may be missing and is then
// named in upper case. Error 3 when a directory on the way is missing or
// the name leaves its drive, 15 for a drive that is not set, 2 when the last
// component is missing and forCreate is false.
DosError ResolveName(std::string_view dosName, bool forCreate, std::string& hostPath);
// The full DOS name ("C:\BBS\USERS.DAT") of a DOS name, in upper case.
DosError FullName(std::string_view dosName, std::string& fullName);
// The host directory of a drive letter ('C'), "" when the drive is not set.
std::string DriveRoot(char drive);

// ---- current drive and directory -----------------------------------------
// 'A'..'Z'; '@' when the working directory lies on no drive.
char CurrentDrive();
DosError SetCurrentDrive(char drive);
// drive 0 = current; the directory as "C:\BBS" (no trailing '\' but at the root "C:\").
DosError GetCurrentDir(char drive, std::string& dir);
DosError ChangeDir(std::string_view dosName);
DosError MakeDir(std::string_view dosName);
DosError RemoveDir(std::string_view dosName);

// ---- handles ------------------------------------------------------------
// DOS 3Dh: opens an existing file with an open mode (access | sharing).
// A sharing conflict with any other open of the file, in this or another
// process, is error 32; a read-only file opened for writing, error 5.
DosError Open(std::string_view dosName, std::uint8_t mode, Handle& handle);
// DOS 3Ch: creates or truncates a file, open for reading and writing in
// compatibility mode. attr kReadOnly makes the new file read-only. A new
// file named .COM, .EXE or .BAT may be started (execute permission), as DOS
// starts any file of those names.
DosError Create(std::string_view dosName, std::uint8_t attr, Handle& handle);
// DOS 5Bh: as Create, but error 80 when the file exists.
DosError CreateNew(std::string_view dosName, std::uint8_t attr, Handle& handle);
// As Create, but the handle gets the given open mode (access | sharing), so
// that a file being rewritten can be shared as an open would share it. The
// truncation happens only once the sharing check has passed.
DosError CreateWithMode(std::string_view dosName, std::uint8_t attr, std::uint8_t mode, Handle& handle);
DosError Close(Handle handle);
// DOS 3Fh / 40h. A write of 0 bytes truncates (or extends) the file at the
// current position. A range locked through another handle is error 33.
DosError Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
DosError Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done);
// DOS 42h: whence 0 start, 1 current, 2 end.
DosError Seek(Handle handle, std::int32_t offset, int whence, std::uint32_t& position);
// DOS 5Ch: lock or unlock a byte range. Locking a range that overlaps one
// locked through another handle (of any process) is error 33; unlocking
// needs a range locked through this handle with exactly that offset and
// length, else error 33. Closing a handle releases its locks.
DosError Lock(Handle handle, std::uint32_t offset, std::uint32_t length);
DosError Unlock(Handle handle, std::uint32_t offset, std::uint32_t length);
// DOS 57h: the file's time and date in DOS packed form.
DosError GetFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date);
DosError SetFileTime(Handle handle, std::uint16_t time, std::uint16_t date);
// DOS 44h/00h: true when the handle is a character device (a terminal).
bool IsDevice(Handle handle);
// The open mode the handle was opened with.
DosError HandleMode(Handle handle, std::uint8_t& mode);
// The host descriptor behind a handle, so that a child process can be given
// the file as one of its standard handles: the file's own descriptor; for
// the standard handles and the CON device the descriptor of the standard
// stream they stand for (CON: input when opened for reading, else output);
// -2 for the NUL device, which has none; -1 for a handle that is not open.
// From then on the handle's position is the descriptor's own, so that a
// child moves it as it writes.
int HostDescriptor(Handle handle);
// The entry of a host directory named Name without regard to case, as DOS
// names are matched: the exact name first, else the first match in byte
// order. For code that must look at what a name stands for on disk itself
// (a program file may be a link out of its drive).
bool FindHostEntry(const std::string& hostDir, const std::string& name, std::string& found);
// True for the statfs type of a file system shared over a network.
bool NetworkFileSystemType(unsigned long type);

// ---- names of files -----------------------------------------------------
DosError Delete(std::string_view dosName);
// Same drive only (error 17 otherwise); error 5 when the new name exists.
DosError Rename(std::string_view oldName, std::string_view newName);
DosError GetAttributes(std::string_view dosName, std::uint8_t& attr);
DosError SetAttributes(std::string_view dosName, std::uint8_t attr);

// ---- disks --------------------------------------------------------------
// drive 0 = current, 1 = A: ...; -1 for a drive that is not set.
std::int64_t DiskFree(std::uint8_t drive);
std::int64_t DiskSize(std::uint8_t drive);

// ---- directory searches -------------------------------------------------
// The result of DOS 4Eh/4Fh. Patterns use DOS wildcards over the 8.3 name
// ('*' fills the rest of the name or the extension, '?' any one character
// or none at the end of a part). Host names that are no valid 8.3 name are
// not seen. Directories, hidden and system files are found only when attr
// asks for them; names are reported in upper case.
struct SearchRec {
  std::uint8_t attr = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  std::string name;
  // search state
  std::string hostDir;
  std::string pattern11;
  std::uint8_t searchAttr = 0;
  std::size_t nextIndex = 0;
  bool active = false;
};
DosError FindFirst(std::string_view dosPattern, std::uint8_t attr, SearchRec& rec);
DosError FindNext(SearchRec& rec);

// ---- DOS packed dates ---------------------------------------------------
std::uint16_t PackDate(int year, int month, int day);
std::uint16_t PackTime(int hour, int minute, int second);
void UnpackDate(std::uint16_t date, int& year, int& month, int& day);
void UnpackTime(std::uint16_t time, int& hour, int& minute, int& second);

}  // namespace platform::dos
