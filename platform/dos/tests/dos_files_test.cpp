/*
 * Checks the DOS file layer from both sides: the tests call it with DOS names and mode bytes and
 * look at the host tree under base_, or change that tree directly and see whether the layer
 * follows. Make and Slurp write and read host files without going through the layer. Where a
 * second process is needed, Holder forks a child, waits for its result and keeps its files and
 * locks in place until it is released. The share mode table drives two tests, one within a process
 * and one between two.
 */
#include "dos/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dos/tests/drive_fixture.h"

using namespace platform::dos;
namespace fs = std::filesystem;

namespace {

// Each test starts at the root of a fresh drive C:.
class DosFiles : public platform_test::DriveFixture {
 protected:
  // Missing parent directories are created and an existing file is overwritten. The name keeps the
  // case given here, which lets a test tell an existing host name from one the layer made in upper
  // case.
  void Make(const std::string& rel, const std::string& content = "") {
    fs::path p = base_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Slurp(const std::string& rel) {
    std::ifstream in(base_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Cwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }
};

// A child process that runs an action, reports its result and keeps what
// it opened until it is released (or destroyed).
class Holder {
 public:
  // Returns only once the action has finished, so the caller's next check meets files and locks
  // already in place. The pipe "up" carries one result byte to the parent; "down" carries no data,
  // and its closing is the signal to end. If a pipe cannot be made, no child starts and the result
  // stays 127.
  explicit Holder(const std::function<int()>& action) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      // While the child kept its own copy of this write end, its read below would never see the
      // end of the pipe.
      close(down[1]);
      // The result travels as a single char, so an action must return a code from 0 to 127.
      char r = static_cast<char>(action());
      if (write(up[1], &r, 1) != 1) _exit(1);
      char x;
      while (read(down[0], &x, 1) > 0) {
      }
      // The child never calls Close: its files and locks are let go by the process ending, as with
      // a program that stops without tidying up.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before reporting makes the read return 0
    // instead of blocking, and the result becomes 127.
    close(up[1]);
    close(down[0]);
    toChild_ = down[1];
    char r = 127;
    if (read(up[0], &r, 1) != 1) r = 127;
    result_ = r;
    close(up[0]);
  }
  ~Holder() { Release(); }
  int result() const { return result_; }
  // Waits for the child to end, so its open files and locks are gone on return. Setting pid_ to -1
  // makes a second call, such as the one from the destructor, do nothing.
  void Release() {
    if (pid_ <= 0) return;
    close(toChild_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int result_ = 127;
};

// The handle number is dropped, so a file opened with success stays open. That is what a Holder
// child needs; elsewhere it suits opens that are expected to fail.
int OpenIn(const std::string& name, std::uint8_t mode) {
  Handle h;
  return Open(name, mode, h);
}

// Opens a file and locks a range of it through the new handle.
int OpenAndLock(const std::string& name, std::uint8_t mode, std::uint32_t offset, std::uint32_t length) {
  Handle h;
  if (int e = Open(name, mode, h)) return e;
  return Lock(h, offset, length);
}

// ---- names --------------------------------------------------------------

TEST_F(DosFiles, NamesMapToHostPaths) {
  Make("c/Bbs/Users.dat", "u");
  Make("c/Bbs/Sub/keep");
  Make("c/Abcdefgh.txt");
  Make("d/Data/Files.lst");
  SetDrive('D', base_ / "d");
  // Out and OutDir lead out of drive C: and must be refused, even though their target lies on
  // drive D:. Link stays inside C: and is followed, and the host path returned keeps the link's
  // name, "c/Link/Users.dat".
  fs::create_symlink(base_ / "d/Data/Files.lst", base_ / "c/Out");
  fs::create_symlink(base_ / "d", base_ / "c/OutDir");
  fs::create_symlink(base_ / "c/Bbs", base_ / "c/Link");

  // With forCreate the last part of the name may be missing, but its directory may not. Names are
  // cut to eight and three characters: NEWLONGNAME.TEXT becomes NEWLONGN.TEX, and ABCDEFGHIJ.TXTX
  // finds Abcdefgh.txt. An existing file keeps its host case even with forCreate, so USERS.DAT
  // gives Users.dat.
  struct Case {
    const char* dos;
    bool forCreate;
    int error;
    const char* host;  // below the test directory
  } cases[] = {
      {"C:\\BBS\\USERS.DAT", false, kOk, "c/Bbs/Users.dat"},
      {"c:/bbs/users.dat", false, kOk, "c/Bbs/Users.dat"},
      {"C:\\BBS\\.\\SUB\\..\\USERS.DAT", false, kOk, "c/Bbs/Users.dat"},
      {"\\BBS\\USERS.DAT", false, kOk, "c/Bbs/Users.dat"},
      {"bbs\\users.dat", false, kOk, "c/Bbs/Users.dat"},
      {"C:\\", false, kOk, "c"},
      {"C:\\ABCDEFGHIJ.TXTX", false, kOk, "c/Abcdefgh.txt"},
      {"C:\\LINK\\USERS.DAT", false, kOk, "c/Link/Users.dat"},
      {"C:\\BBS\\new.txt", true, kOk, "c/Bbs/NEW.TXT"},
      {"C:\\BBS\\NEWLONGNAME.TEXT", true, kOk, "c/Bbs/NEWLONGN.TEX"},
      {"C:\\BBS\\USERS.DAT", true, kOk, "c/Bbs/Users.dat"},
      {"D:\\DATA\\FILES.LST", false, kOk, "d/Data/Files.lst"},
      {"C:\\BBS\\NEW.TXT", false, kFileNotFound, nullptr},
      {"C:\\NOPE\\NEW.TXT", true, kPathNotFound, nullptr},
      {"C:\\..\\X", true, kPathNotFound, nullptr},
      {"C:\\BBS\\..\\..\\C\\BBS", false, kPathNotFound, nullptr},
      {"..", false, kPathNotFound, nullptr},
      {"Q:\\X", false, kInvalidDrive, nullptr},
      {"C:\\BBS\\US*.DAT", false, kFileNotFound, nullptr},
      {"C:\\B?S\\USERS.DAT", false, kPathNotFound, nullptr},
      {"C:\\BBS\\A|B", true, kPathNotFound, nullptr},
      {"C:\\BBS\\USERS.DAT\\X", false, kPathNotFound, nullptr},
      {"C:\\BBS\\A.B.C", false, kFileNotFound, nullptr},
      {"C:\\OUT", false, kAccessDenied, nullptr},
      {"C:\\OUT", true, kAccessDenied, nullptr},
      {"C:\\OUTDIR\\DATA", false, kPathNotFound, nullptr},
  };
  // The error tells where a name went wrong. A wildcard in the last part gives kFileNotFound, in a
  // directory part kPathNotFound. Going above the root with ".." is refused even if the path would
  // come back into the drive, as C:\BBS\..\..\C\BBS does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string host;
    EXPECT_EQ(ResolveName(c.dos, c.forCreate, host), c.error);
    if (c.host) {
      EXPECT_EQ(host, (base_ / c.host).string());
    }
  }
}

// Only the new part of a name is put in upper case; the existing directory Bbs is matched without
// regard to case and keeps its spelling. Create, MakeDir and the target of Rename follow the same
// rule.
TEST_F(DosFiles, NewNamesAreUpperCase) {
  Make("c/Bbs/keep");
  Handle h;
  ASSERT_EQ(Create("c:\\bbs\\newfile.txt", 0, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_TRUE(fs::exists(base_ / "c/Bbs/NEWFILE.TXT"));
  ASSERT_EQ(MakeDir("c:\\bbs\\newdir"), kOk);
  EXPECT_TRUE(fs::is_directory(base_ / "c/Bbs/NEWDIR"));
  ASSERT_EQ(Rename("c:\\bbs\\newfile.txt", "bbs\\renamed.txt"), kOk);
  EXPECT_TRUE(fs::exists(base_ / "c/Bbs/RENAMED.TXT"));
}

// FullName works on the text and does not need the file to exist: neither Sub nor new.txt is
// there, yet "C:/Bbs/Sub/../new.txt" gives C:\BBS\NEW.TXT. In "c:bbs" the missing backslash means
// from the current directory of C:, here the root.
TEST_F(DosFiles, FullNamesUseDriveAndUpperCase) {
  Make("c/Bbs/Users.dat");
  struct Case {
    const char* dos;
    const char* full;
  } cases[] = {
      {"bbs\\users.dat", "C:\\BBS\\USERS.DAT"},
      {"C:/Bbs/Sub/../new.txt", "C:\\BBS\\NEW.TXT"},
      {"\\", "C:\\"},
      {"c:bbs", "C:\\BBS"},
  };
  for (const auto& c : cases) {
    std::string full;
    EXPECT_EQ(FullName(c.dos, full), kOk) << c.dos;
    EXPECT_EQ(full, c.full) << c.dos;
  }
  std::string full;
  EXPECT_EQ(FullName("Q:\\X", full), kInvalidDrive);
}

TEST_F(DosFiles, WorkingDirectoryOnNoDrive) {
  Make("c/Bbs/Users.dat");
  Make("loose.txt");
  // This directory lies above the root of C:, so no drive covers it and the current drive is '@',
  // the character before 'A'.
  ASSERT_EQ(chdir(base_.c_str()), 0);
  EXPECT_EQ(CurrentDrive(), '@');
  std::string host;
  // Relative names start from the host directory itself. A name with a leading backslash has no
  // drive root to start from and fails, and ".." may not climb above the starting directory: the
  // second one in C\..\..\LOOSE.TXT would.
  EXPECT_EQ(ResolveName("LOOSE.TXT", false, host), kOk);
  EXPECT_EQ(host, (base_ / "loose.txt").string());
  EXPECT_EQ(ResolveName("c\\bbs\\users.dat", false, host), kOk);
  EXPECT_EQ(host, (base_ / "c/Bbs/Users.dat").string());
  EXPECT_EQ(ResolveName("\\LOOSE.TXT", false, host), kPathNotFound);
  EXPECT_EQ(ResolveName("C\\..\\..\\LOOSE.TXT", false, host), kPathNotFound);
  std::string full, dir;
  // The file is reached without a drive but lies below the root of C:, so its full name is given
  // on that drive.
  EXPECT_EQ(FullName("c\\bbs\\users.dat", full), kOk);
  EXPECT_EQ(full, "C:\\BBS\\USERS.DAT");
  EXPECT_EQ(GetCurrentDir(0, dir), kInvalidDrive);
  EXPECT_EQ(DiskFree(0), -1);
  // A name with a drive still works.
  EXPECT_EQ(ResolveName("C:\\BBS\\USERS.DAT", false, host), kOk);
}

// The working directory c/Bbs/Sub lies below the roots of both C: and E:. The longer root wins,
// which gives E:\SUB; once E: is unset, the same host directory reads as C:\BBS\SUB without any
// change of directory.
TEST_F(DosFiles, CurrentDriveIsTheLongestRoot) {
  Make("c/Bbs/Sub/keep");
  SetDrive('E', base_ / "c/Bbs");
  ASSERT_EQ(chdir((base_ / "c/Bbs/Sub").c_str()), 0);
  EXPECT_EQ(CurrentDrive(), 'E');
  std::string dir;
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "E:\\SUB");
  unsetenv("DOS_DRIVE_E");
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "C:\\BBS\\SUB");
}

// A drive is given as a letter or a number, with 0 for the current one and 4 for D:. Only the
// current drive's directory is the host working directory; the others are remembered and become it
// when SetCurrentDrive switches to them.
TEST_F(DosFiles, CurrentDirectoriesPerDrive) {
  Make("c/Bbs/Sub/keep");
  Make("d/Data/Files.lst");
  SetDrive('D', base_ / "d");
  std::string dir, host;
  EXPECT_EQ(GetCurrentDir('C', dir), kOk);
  EXPECT_EQ(dir, "C:\\");
  ASSERT_EQ(ChangeDir("bbs/sub"), kOk);
  EXPECT_EQ(Cwd(), (base_ / "c/Bbs/Sub").string());
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "C:\\BBS\\SUB");
  // Another drive only remembers its directory.
  ASSERT_EQ(ChangeDir("D:\\data"), kOk);
  EXPECT_EQ(Cwd(), (base_ / "c/Bbs/Sub").string());
  EXPECT_EQ(GetCurrentDir(4, dir), kOk);
  EXPECT_EQ(dir, "D:\\DATA");
  // "D:FILES.LST" has no backslash after the colon, so it is looked up in D:'s remembered
  // directory \DATA, although C: is still current.
  EXPECT_EQ(ResolveName("D:FILES.LST", false, host), kOk);
  EXPECT_EQ(host, (base_ / "d/Data/Files.lst").string());
  ASSERT_EQ(SetCurrentDrive('D'), kOk);
  EXPECT_EQ(CurrentDrive(), 'D');
  EXPECT_EQ(Cwd(), (base_ / "d/Data").string());
  EXPECT_EQ(GetCurrentDir('C', dir), kOk);
  EXPECT_EQ(dir, "C:\\BBS\\SUB");
  ASSERT_EQ(SetCurrentDrive('c'), kOk);
  EXPECT_EQ(Cwd(), (base_ / "c/Bbs/Sub").string());

  EXPECT_EQ(SetCurrentDrive('Q'), kInvalidDrive);
  EXPECT_EQ(GetCurrentDir('Q', dir), kInvalidDrive);
  // ChangeDir reports an unknown drive as kPathNotFound, while the two calls above give
  // kInvalidDrive for the same letter.
  EXPECT_EQ(ChangeDir("Q:\\"), kPathNotFound);
  EXPECT_EQ(ChangeDir("C:\\NOPE"), kPathNotFound);
  EXPECT_EQ(ChangeDir("C:\\.."), kPathNotFound);
}

// RemoveDir has three kinds of refusal: kAccessDenied for a directory that is not empty,
// kPathNotFound for a missing one or a plain file, and kRemoveCurrentDir for a directory that is
// current on its drive.
TEST_F(DosFiles, MakeAndRemoveDirectories) {
  Make("c/Bbs/Users.dat");
  Make("d/keep");
  SetDrive('D', base_ / "d");
  EXPECT_EQ(MakeDir("C:\\BBS"), kAccessDenied);
  EXPECT_EQ(MakeDir("C:\\NOPE\\X"), kPathNotFound);
  ASSERT_EQ(MakeDir("newdir"), kOk);
  EXPECT_EQ(RemoveDir("C:\\BBS"), kAccessDenied);  // not empty
  EXPECT_EQ(RemoveDir("C:\\BBS\\USERS.DAT"), kPathNotFound);
  EXPECT_EQ(RemoveDir("C:\\NOPE"), kPathNotFound);
  ASSERT_EQ(ChangeDir("NEWDIR"), kOk);
  EXPECT_EQ(RemoveDir("C:\\NEWDIR"), kRemoveCurrentDir);
  // The directory must first stop being current, or the removal below would be refused again.
  ASSERT_EQ(ChangeDir("\\"), kOk);
  EXPECT_EQ(RemoveDir("newdir"), kOk);
  EXPECT_FALSE(fs::exists(base_ / "c/NEWDIR"));
  // The remembered directory of another drive is current too.
  ASSERT_EQ(MakeDir("D:\\EMPTY"), kOk);
  ASSERT_EQ(ChangeDir("D:\\EMPTY"), kOk);
  EXPECT_EQ(RemoveDir("D:\\EMPTY"), kRemoveCurrentDir);
}

// ---- handles --------------------------------------------------------------

TEST_F(DosFiles, OpenErrors) {
  Make("c/Bbs/Users.dat", "x");
  struct Case {
    const char* name;
    std::uint8_t mode;
    int error;
  } cases[] = {
      {"C:\\BBS\\USERS.DAT", 0x03, kInvalidAccessCode}, {"C:\\BBS\\USERS.DAT", 0x07, kInvalidAccessCode},
      {"C:\\BBS\\USERS.DAT", 0x50, kInvalidAccessCode}, {"C:\\BBS\\USERS.DAT", 0x72, kInvalidAccessCode},
      {"C:\\BBS", 0x00, kAccessDenied},                  {"C:\\BBS\\NONE.DAT", 0x00, kFileNotFound},
      {"C:\\NONE\\USERS.DAT", 0x00, kPathNotFound},     {"Q:\\USERS.DAT", 0x00, kPathNotFound},
      {"C:\\BBS\\*.DAT", 0x00, kFileNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenIn(c.name, c.mode), c.error) << c.name << " " << int(c.mode);
}

// Mode 0x40 denies nothing to others, so one file can be opened until the table is full. Handles 0
// to 4 are the standard DOS ones, hence the first is 5. The bound of 1000 only keeps the loop
// finite; reaching it leaves e at kOk and fails the next check.
TEST_F(DosFiles, HandlesStartAtFiveUntilTheTableIsFull) {
  Make("c/F.DAT");
  std::vector<Handle> handles;
  Handle h;
  int e;
  while ((e = Open("F.DAT", 0x40, h)) == kOk && handles.size() < 1000) handles.push_back(h);
  EXPECT_EQ(e, kTooManyOpenFiles);
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(handles.front(), 5);
  for (Handle x : handles) EXPECT_GE(x, 5);
  // The lowest free number comes back.
  ASSERT_EQ(Close(handles[3]), kOk);
  ASSERT_EQ(Open("F.DAT", 0x40, h), kOk);
  EXPECT_EQ(h, handles[3]);
  handles[3] = h;
  for (Handle x : handles) EXPECT_EQ(Close(x), kOk);
  EXPECT_EQ(Close(handles.front()), kInvalidHandle);
  std::uint32_t done;
  char b;
  EXPECT_EQ(Read(handles.front(), &b, 1, done), kInvalidHandle);
}

TEST_F(DosFiles, ReadWriteSeekAndTruncate) {
  Handle h;
  ASSERT_EQ(Create("DATA.BIN", 0, h), kOk);
  std::uint32_t done, pos;
  ASSERT_EQ(Write(h, "hello world", 11, done), kOk);
  EXPECT_EQ(done, 11u);
  // The file has 11 bytes, so 5 back from the end is 6. The read then asks for 16 bytes and gets
  // the 5 that are left, with no error.
  EXPECT_EQ(Seek(h, -5, 2, pos), kOk);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  EXPECT_EQ(Read(h, buf, 16, done), kOk);
  EXPECT_EQ(std::string(buf, done), "world");
  // The position is 11 after the read, so 12 back would be -1, before the start of the file.
  EXPECT_EQ(Seek(h, -12, 1, pos), kInvalidFunction);
  EXPECT_EQ(Seek(h, 0, 3, pos), kInvalidFunction);
  EXPECT_EQ(Seek(h, 5, 0, pos), kOk);
  EXPECT_EQ(Write(h, "", 0, done), kOk);  // cuts the file here
  EXPECT_EQ(Slurp("c/DATA.BIN"), "hello");
  // From 5, three further is 8. The empty write sets the size to the current position, so the file
  // grows to 8 bytes with zeros in the gap.
  EXPECT_EQ(Seek(h, 3, 1, pos), kOk);
  EXPECT_EQ(Write(h, "", 0, done), kOk);  // and extends it
  EXPECT_EQ(Slurp("c/DATA.BIN"), std::string("hello\0\0\0", 8));
  // Seeking past the end is allowed and does not change the size; a read there succeeds with a
  // count of 0.
  EXPECT_EQ(Seek(h, 100, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 4, done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosFiles, AccessIsEnforcedPerHandle) {
  Make("c/F.DAT", "abc");
  Handle r, w;
  ASSERT_EQ(Open("F.DAT", 0x40, r), kOk);
  ASSERT_EQ(Open("F.DAT", 0x41, w), kOk);
  std::uint32_t done;
  char b;
  std::uint8_t mode;
  EXPECT_EQ(Write(r, "x", 1, done), kAccessDenied);
  // An empty write would cut the file at the current position, so it needs write access just as a
  // write of data does.
  EXPECT_EQ(Write(r, "", 0, done), kAccessDenied);
  EXPECT_EQ(Read(w, &b, 1, done), kAccessDenied);
  EXPECT_EQ(Read(r, &b, 1, done), kOk);
  // The whole mode byte comes back, sharing digit included, not only the access.
  EXPECT_EQ(HandleMode(w, mode), kOk);
  EXPECT_EQ(mode, 0x41);
  EXPECT_FALSE(IsDevice(r));
  EXPECT_EQ(Close(r), kOk);
  EXPECT_EQ(Close(w), kOk);
  EXPECT_EQ(Slurp("c/F.DAT"), "abc");
}

// The layer does not keep every attribute it is given: kHidden is accepted and lost, and kArchive
// is reported for a file even where only kReadOnly was set. A read-only file refuses any mode that
// writes, a Create over it and a Delete, but still opens for reading.
TEST_F(DosFiles, ReadOnlyFiles) {
  Make("c/F.DAT", "abc");
  std::uint8_t attr;
  ASSERT_EQ(SetAttributes("f.dat", kReadOnly | kHidden), kOk);
  ASSERT_EQ(GetAttributes("F.DAT", attr), kOk);
  EXPECT_EQ(attr, kReadOnly | kArchive);
  Handle h;
  EXPECT_EQ(Open("F.DAT", 0x01, h), kAccessDenied);
  EXPECT_EQ(Open("F.DAT", 0x42, h), kAccessDenied);
  EXPECT_EQ(Create("F.DAT", 0, h), kAccessDenied);
  EXPECT_EQ(Delete("F.DAT"), kAccessDenied);
  ASSERT_EQ(Open("F.DAT", 0x00, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  // Setting attributes without kReadOnly makes the file writable again, as the open with mode 0x02
  // shows.
  ASSERT_EQ(SetAttributes("F.DAT", kArchive), kOk);
  ASSERT_EQ(GetAttributes("F.DAT", attr), kOk);
  EXPECT_EQ(attr, kArchive);
  ASSERT_EQ(Open("F.DAT", 0x02, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Slurp("c/F.DAT"), "abc");

  // The attribute holds for later opens, not for the handle that creates the file; otherwise a new
  // read-only file could never be filled.
  ASSERT_EQ(Create("RO.DAT", kReadOnly, h), kOk);
  std::uint32_t done;
  EXPECT_EQ(Write(h, "new", 3, done), kOk);  // the creating handle may still write
  EXPECT_EQ(Close(h), kOk);
  ASSERT_EQ(GetAttributes("RO.DAT", attr), kOk);
  EXPECT_EQ(attr, kReadOnly | kArchive);

  fs::create_directories(base_ / "c/Dir");
  ASSERT_EQ(GetAttributes("DIR", attr), kOk);
  EXPECT_EQ(attr, kDirectory);
  EXPECT_EQ(GetAttributes("NONE", attr), kFileNotFound);
  // kDirectory describes what an entry is and cannot be set on a file.
  EXPECT_EQ(SetAttributes("F.DAT", kDirectory), kAccessDenied);
}

TEST_F(DosFiles, CreateVariants) {
  Make("c/F.DAT", "old contents");
  Handle h, holder;
  // CreateNew refuses any existing name, matched without regard to case, where Create would empty
  // the file.
  EXPECT_EQ(CreateNew("f.dat", 0, h), kFileExists);
  ASSERT_EQ(CreateNew("NEW.DAT", 0, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  fs::create_directories(base_ / "c/Dir");
  EXPECT_EQ(Create("DIR", 0, h), kAccessDenied);
  EXPECT_EQ(Create("NONE\\X.DAT", 0, h), kPathNotFound);
  // A file held with deny write is neither opened nor truncated.
  ASSERT_EQ(Open("F.DAT", 0x20, holder), kOk);
  // The share check has to come before the truncation. In the other order the call would fail and
  // the holder's contents would be lost all the same.
  EXPECT_EQ(Create("F.DAT", 0, h), kSharingViolation);
  EXPECT_EQ(Slurp("c/F.DAT"), "old contents");
  EXPECT_EQ(Close(holder), kOk);
  ASSERT_EQ(Create("F.DAT", 0, h), kOk);
  std::uint8_t mode;
  EXPECT_EQ(HandleMode(h, mode), kOk);
  // Create takes no mode from the caller; its handle reads and writes, with the sharing digit 0.
  EXPECT_EQ(mode, kReadWriteAccess);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Slurp("c/F.DAT"), "");
  // A create with an open mode shares as an open does.
  ASSERT_EQ(CreateWithMode("F.DAT", 0, 0x21, h), kOk);
  // 0x21 writes and denies writing to others, so a second writer (0x41) is refused and a reader
  // (0x40) is let in.
  EXPECT_EQ(OpenIn("F.DAT", 0x41), kSharingViolation);
  EXPECT_EQ(OpenIn("F.DAT", 0x40), kOk);
  EXPECT_EQ(Close(h), kOk);
}

// ---- share modes ------------------------------------------------------------

struct ShareCase {
  std::uint8_t first, second;
  int expected;
};
// In {0x22, 0x20} the holder lets readers in, but the newcomer denies writing to a holder that
// writes, so it fails. {0x40, 0x22} works since the holder only reads and denies nothing. In
// {0x32, 0x41} only reading is denied, so a writer may join. Sharing digit 0 denies nothing in
// these rows, as 4 does.
const ShareCase kShareCases[] = {
    {0x12, 0x40, kSharingViolation}, {0x12, 0x00, kSharingViolation}, {0x40, 0x12, kSharingViolation},
    {0x00, 0x12, kSharingViolation}, {0x41, 0x12, kSharingViolation}, {0x22, 0x40, kOk},
    {0x22, 0x20, kSharingViolation},  // the holder writes: denying writers fails
    {0x20, 0x20, kOk},                {0x20, 0x40, kOk},
    {0x22, 0x41, kSharingViolation}, {0x22, 0x42, kSharingViolation}, {0x42, 0x42, kOk},
    {0x42, 0x22, kSharingViolation}, {0x40, 0x22, kOk},                {0x32, 0x41, kOk},
    {0x32, 0x40, kSharingViolation}, {0x40, 0x30, kSharingViolation}, {0x41, 0x30, kOk},
    {0x02, 0x02, kOk},                {0x02, 0x42, kOk},                {0x02, 0x22, kSharingViolation},
    {0x00, 0x20, kOk},
};

TEST_F(DosFiles, ShareModesBetweenHandles) {
  Make("c/SHARED.DAT", "data");
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " then " << int(c.second));
    Handle a, b;
    ASSERT_EQ(Open("SHARED.DAT", c.first, a), kOk);
    // The name is given in other case, so the share check has to go by the file and not by the
    // spelling.
    int e = Open("shared.dat", c.second, b);
    EXPECT_EQ(e, c.expected);
    if (e == kOk) {
      EXPECT_EQ(Close(b), kOk);
    }
    EXPECT_EQ(Close(a), kOk);
  }
}

TEST_F(DosFiles, ShareModesBetweenProcesses) {
  Make("c/SHARED.DAT", "data");
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " then " << int(c.second));
    Holder child([&] { return OpenIn("SHARED.DAT", c.first); });
    // The first mode must be in force in the child before the parent tries the second, or the row
    // would test nothing.
    ASSERT_EQ(child.result(), kOk);
    Handle b;
    int e = Open("SHARED.DAT", c.second, b);
    EXPECT_EQ(e, c.expected);
    if (e == kOk) {
      EXPECT_EQ(Close(b), kOk);
    }
    // The open after this must succeed for each row, even where it was just refused: a process
    // that ends without closing its files may leave no share mode behind.
    child.Release();
    // Once the other process has gone, the file is free.
    ASSERT_EQ(Open("SHARED.DAT", c.second, b), kOk);
    EXPECT_EQ(Close(b), kOk);
  }
}

// Mode 0x40 lets others read and write, but not delete or rename. The block ends the child, after
// which the parent's own handle is the only thing that stands in the way of the delete.
TEST_F(DosFiles, OpenFilesCannotBeDeletedOrRenamed) {
  Make("c/F.DAT", "x");
  Make("c/Dir/keep");
  {
    Holder child([&] { return OpenIn("F.DAT", 0x40); });
    ASSERT_EQ(child.result(), kOk);
    EXPECT_EQ(Delete("F.DAT"), kAccessDenied);
    EXPECT_EQ(Rename("F.DAT", "G.DAT"), kAccessDenied);
  }
  Handle h;
  ASSERT_EQ(Open("F.DAT", 0x42, h), kOk);
  EXPECT_EQ(Delete("F.DAT"), kAccessDenied);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Delete("DIR"), kAccessDenied);
  EXPECT_EQ(Delete("NONE.DAT"), kFileNotFound);
  EXPECT_EQ(Delete("NONE\\F.DAT"), kPathNotFound);
  // The same call that failed above works once no handle is open, again with the name in other
  // case.
  EXPECT_EQ(Delete("f.dat"), kOk);
  EXPECT_FALSE(fs::exists(base_ / "c/F.DAT"));
}

// Rename never replaces a file: b.dat matches the existing B.DAT and is refused. It does not move
// between drives either, although both lie on the host below the same test directory.
TEST_F(DosFiles, RenameRules) {
  Make("c/A.DAT", "a");
  Make("c/B.DAT", "b");
  Make("d/keep");
  SetDrive('D', base_ / "d");
  EXPECT_EQ(Rename("A.DAT", "b.dat"), kAccessDenied);
  EXPECT_EQ(Rename("A.DAT", "D:\\A.DAT"), kNotSameDevice);
  EXPECT_EQ(Rename("NONE.DAT", "X.DAT"), kFileNotFound);
  EXPECT_EQ(Rename("A.DAT", "NONE\\X.DAT"), kPathNotFound);
  ASSERT_EQ(Rename("a.dat", "C:\\c.dat"), kOk);
  EXPECT_EQ(Slurp("c/C.DAT"), "a");
  EXPECT_FALSE(fs::exists(base_ / "c/A.DAT"));
}

// ---- byte-range locks -----------------------------------------------------------

TEST_F(DosFiles, LocksBetweenProcesses) {
  Make("c/LOCKS.DAT", std::string(64, 'x'));
  Holder child([] { return OpenAndLock("LOCKS.DAT", 0x42, 10, 10); });
  ASSERT_EQ(child.result(), kOk);
  Handle h;
  ASSERT_EQ(Open("LOCKS.DAT", 0x42, h), kOk);
  struct Case {
    std::uint32_t offset, length;
    int error;
  } cases[] = {{15, 10, kLockViolation}, {5, 6, kLockViolation}, {19, 1, kLockViolation},
               {0, 10, kOk},             {20, 5, kOk},            {0, 64, kLockViolation}};
  for (const auto& c : cases) {
    EXPECT_EQ(Lock(h, c.offset, c.length), c.error) << c.offset << "+" << c.length;
    if (c.error == kOk) {
      // A range left locked here would make the later case 0+64 collide with the handle's own
      // lock, not only with the child's.
      EXPECT_EQ(Unlock(h, c.offset, c.length), kOk);
    }
  }
  std::uint32_t pos, done;
  char buf[16];
  // Reads and writes respect the lock without asking for one themselves: four bytes from 12 lie
  // inside it.
  ASSERT_EQ(Seek(h, 12, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 4, done), kLockViolation);
  EXPECT_EQ(Write(h, "yy", 2, done), kLockViolation);
  ASSERT_EQ(Seek(h, 0, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 10, done), kOk);  // ends just before the lock
  EXPECT_EQ(done, 10u);
  ASSERT_EQ(Seek(h, 0, 0, pos), kOk);
  // Eleven bytes from 0 reach byte 10, so one byte too many refuses the write.
  EXPECT_EQ(Write(h, buf, 11, done), kLockViolation);
  child.Release();
  EXPECT_EQ(Lock(h, 10, 10), kOk);
  EXPECT_EQ(Close(h), kOk);
}

// A read needs no look at others' locks while this process has done
// nothing another could answer; whatever it does that is seen (start a
// process, open or write a file, write to the screen) makes the next read
// look again.
TEST_F(DosFiles, ALockTakenAfterTheOpenStopsTheRead) {
  Make("c/LATE.DAT", std::string(64, 'x'));
  Handle h;
  ASSERT_EQ(Open("LATE.DAT", 0x40, h), kOk);
  std::uint32_t pos, done;
  char buf[8];
  // This first read happens with no lock on the file, so the handle may settle on not looking. The
  // lock taken next must still be noticed.
  ASSERT_EQ(Read(h, buf, 4, done), kOk);
  {
    Holder child([] { return OpenAndLock("LATE.DAT", 0x42, 10, 10); });
    ASSERT_EQ(child.result(), kOk);
    // Bytes 12 to 15 lie inside the child's range 10 to 19; the 8 bytes from 0 end at 7 and can be
    // read while the lock stands.
    ASSERT_EQ(Seek(h, 12, 0, pos), kOk);
    EXPECT_EQ(Read(h, buf, 4, done), kLockViolation);
    ASSERT_EQ(Seek(h, 0, 0, pos), kOk);
    EXPECT_EQ(Read(h, buf, 8, done), kOk);
  }
  // The child ended with the block above, and the read that was refused must now work through the
  // same handle.
  ASSERT_EQ(Seek(h, 12, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 4, done), kOk);
  EXPECT_EQ(Close(h), kOk);

  // The same when another process already holds the file open: every read
  // looks.
  Holder holder([] { return OpenAndLock("LATE.DAT", 0x40, 40, 4); });
  ASSERT_EQ(holder.result(), kOk);
  ASSERT_EQ(Open("LATE.DAT", 0x40, h), kOk);
  // The holder locks bytes 40 to 43. Reading 4 from 38 covers 38 to 41 and fails; 8 from 30 end at
  // 37 and pass.
  ASSERT_EQ(Seek(h, 38, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 4, done), kLockViolation);
  ASSERT_EQ(Seek(h, 30, 0, pos), kOk);
  EXPECT_EQ(Read(h, buf, 8, done), kOk);
  EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosFiles, LocksBetweenHandlesAndUnlockMustMatch) {
  Make("c/LOCKS.DAT", std::string(200, 'x'));
  Handle a, b;
  ASSERT_EQ(Open("LOCKS.DAT", 0x42, a), kOk);
  ASSERT_EQ(Open("LOCKS.DAT", 0x40, b), kOk);  // read-only: its locks still exclude
  ASSERT_EQ(Lock(a, 100, 20), kOk);
  EXPECT_EQ(Lock(a, 110, 20), kLockViolation);  // overlapping its own lock
  // The range 90+11 ends at 100, the first byte locked by the other handle. Both handles belong to
  // this process, so locks must be told apart by handle, not by process.
  EXPECT_EQ(Lock(b, 90, 11), kLockViolation);
  // A lock of no bytes is refused as a bad call and not as a conflict.
  EXPECT_EQ(Lock(a, 0, 0), kInvalidFunction);
  std::uint32_t pos, done;
  char buf[8];
  // The lock does not stop its own handle.
  ASSERT_EQ(Seek(a, 105, 0, pos), kOk);
  EXPECT_EQ(Read(a, buf, 8, done), kOk);
  EXPECT_EQ(Write(a, "zz", 2, done), kOk);
  ASSERT_EQ(Seek(b, 105, 0, pos), kOk);
  EXPECT_EQ(Read(b, buf, 8, done), kLockViolation);

  // An unlock must name the range exactly as it was locked, and through the handle that locked it.
  // Part of the range, a shifted range and the right range through the other handle all fail and
  // leave the lock in place.
  EXPECT_EQ(Unlock(a, 100, 10), kLockViolation);
  EXPECT_EQ(Unlock(a, 105, 20), kLockViolation);
  EXPECT_EQ(Unlock(b, 100, 20), kLockViolation);
  EXPECT_EQ(Unlock(a, 100, 20), kOk);
  // The first unlock has removed the range, so a second one finds nothing to match.
  EXPECT_EQ(Unlock(a, 100, 20), kLockViolation);
  EXPECT_EQ(Read(b, buf, 8, done), kOk);

  ASSERT_EQ(Lock(b, 0, 50), kOk);
  // Bytes 40 to 59 overlap b's lock on 0 to 49. The same call works after b is closed, with no
  // unlock in between.
  EXPECT_EQ(Lock(a, 40, 20), kLockViolation);
  EXPECT_EQ(Close(b), kOk);  // closing releases the handle's locks
  EXPECT_EQ(Lock(a, 40, 20), kOk);
  EXPECT_EQ(Close(a), kOk);
}

// ---- dates ------------------------------------------------------------------------

TEST_F(DosFiles, PackedDatesAndTimes) {
  EXPECT_EQ(PackDate(2024, 2, 29), (44 << 9) | (2 << 5) | 29);
  EXPECT_EQ(PackTime(23, 59, 58), (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(PackDate(1975, 6, 1), PackDate(1980, 1, 1));
  struct {
    int y, mo, d, h, mi, s;
  } moments[] = {{1980, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 58}, {2024, 2, 29, 12, 30, 14}, {2107, 12, 31, 1, 2, 4}};
  for (const auto& m : moments) {
    int y, mo, d, h, mi, s;
    UnpackDate(PackDate(m.y, m.mo, m.d), y, mo, d);
    UnpackTime(PackTime(m.h, m.mi, m.s), h, mi, s);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({m.y, m.mo, m.d, m.h, m.mi, m.s}));
  }
}

TEST_F(DosFiles, FileTimesRoundTrip) {
  Handle h;
  ASSERT_EQ(Create("T.DAT", 0, h), kOk);
  // The time set through the handle must also show in a directory search, so both ways of reading
  // it are compared with the same packed values.
  const std::uint16_t time = PackTime(13, 45, 30), date = PackDate(2001, 9, 8);
  ASSERT_EQ(SetFileTime(h, time, date), kOk);
  std::uint16_t t2 = 0, d2 = 0;
  ASSERT_EQ(GetFileTime(h, t2, d2), kOk);
  EXPECT_EQ(t2, time);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(Close(h), kOk);
  SearchRec rec;
  ASSERT_EQ(FindFirst("T.DAT", 0, rec), kOk);
  EXPECT_EQ(rec.time, time);
  EXPECT_EQ(rec.date, date);

  // Host times before 1980 show as the first DOS day.
  Make("c/OLD.DAT");
  std::tm tm{};
  // Years count from 1900 and months from 0, so this is 1 June 1975. The -1 below lets mktime work
  // out whether summer time applies.
  tm.tm_year = 75;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (base_ / "c/OLD.DAT").c_str(), times, 0), 0);
  ASSERT_EQ(Open("OLD.DAT", 0, h), kOk);
  ASSERT_EQ(GetFileTime(h, t2, d2), kOk);
  EXPECT_EQ(d2, PackDate(1980, 1, 1));
  EXPECT_EQ(t2, 0);
  EXPECT_EQ(Close(h), kOk);
}

// ---- directory searches --------------------------------------------------------------

TEST_F(DosFiles, FindPatterns) {
  for (const char* f : {"A.TXT", "abc.txt", "AB", "B.DAT", "DIR2.TXT", "LongFileName.txt", "two.dots.txt",
                        ".hidden", "ABCDEFGHI", "X.TEXT", "bad name.txt"})
    Make(std::string("c/Sub/") + f, "12345");
  fs::create_directories(base_ / "c/Sub/Dir1");

  // A "?" also matches no character at the end of a part, so AB? finds AB. Without a dot the
  // pattern wants an empty extension, so * finds only AB. kDirectory adds directories to the plain
  // files and does not filter to them; "." and ".." appear in SUB but not in the root.
  struct Case {
    const char* pattern;
    std::uint8_t attr;
    int first;
    std::vector<std::string> names;
  } cases[] = {
      {"SUB\\*.*", 0, kOk, {"A.TXT", "AB", "ABC.TXT", "B.DAT", "DIR2.TXT"}},
      {"SUB\\*.*", kDirectory, kOk, {".", "..", "A.TXT", "AB", "ABC.TXT", "B.DAT", "DIR1", "DIR2.TXT"}},
      {"c:/sub/*.txt", 0, kOk, {"A.TXT", "ABC.TXT", "DIR2.TXT"}},
      {"SUB\\DIR?.TXT", kAnyFile, kOk, {"DIR2.TXT"}},
      {"SUB\\AB?", 0, kOk, {"AB"}},
      {"SUB\\A?C", 0, kFileNotFound, {}},
      {"SUB\\*", 0, kOk, {"AB"}},
      {"SUB\\A*", 0, kOk, {"AB"}},
      {"SUB\\?.TXT", 0, kOk, {"A.TXT"}},
      {"SUB\\D*.*", kDirectory, kOk, {"DIR1", "DIR2.TXT"}},
      {"SUB\\DIR1", 0, kFileNotFound, {}},
      {"SUB\\ABCDEFGHI", 0, kFileNotFound, {}},
      {"SUB\\*.XYZ", 0, kFileNotFound, {}},
      {"SUB\\*.*", kVolumeLabel, kNoMoreFiles, {}},
      {"NOPE\\*.*", 0, kPathNotFound, {}},
      {"Q:\\*.*", 0, kPathNotFound, {}},
      {"C:\\*.*", kDirectory, kOk, {"SUB"}},
      {"\\S*", kDirectory, kOk, {"SUB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " attr " << int(c.attr));
    SearchRec rec;
    std::vector<std::string> names;
    // An existing directory with no match gives kFileNotFound, but a search for kVolumeLabel alone
    // gives kNoMoreFiles. A missing directory or drive is kPathNotFound.
    int e = FindFirst(c.pattern, c.attr, rec);
    EXPECT_EQ(e, c.first);
    while (e == kOk) {
      names.push_back(rec.name);
      e = FindNext(rec);
    }
    EXPECT_EQ(names, c.names);
    // The record stays usable after the end of a search and after a FindFirst that failed:
    // FindNext then answers kNoMoreFiles.
    EXPECT_EQ(FindNext(rec), kNoMoreFiles);
  }
}

TEST_F(DosFiles, FindReportsAttributesAndSizes) {
  Make("c/Data.Txt", "12345");
  Make("c/Ro.txt", "");
  fs::create_directories(base_ / "c/Dir");
  ASSERT_EQ(SetAttributes("RO.TXT", kReadOnly), kOk);
  SearchRec rec;
  std::vector<std::tuple<std::string, int, std::uint32_t>> seen;
  for (int e = FindFirst("*.*", kAnyFile, rec); e == kOk; e = FindNext(rec))
    seen.emplace_back(rec.name, rec.attr, rec.size);
  // The sizes are those of the host files, but a directory shows 0. The comparison covers the
  // order too.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, int, std::uint32_t>>{
                      {"DATA.TXT", kArchive, 5}, {"DIR", kDirectory, 0}, {"RO.TXT", kArchive | kReadOnly, 0}}));
}

TEST_F(DosFiles, DiskSpace) {
  EXPECT_GT(DiskSize(0), 0);
  // Drive 3 is C: and 0 the current drive. Number 17 is Q:, which is not set, and gives -1, so
  // that a full disk with 0 bytes free is not taken for an error.
  EXPECT_GE(DiskFree(3), 0);
  EXPECT_GE(DiskSize(3), DiskFree(3));
  EXPECT_EQ(DiskFree(17), -1);
  EXPECT_EQ(DiskSize(17), -1);
}

// The name nul is a device even with an extension, and no such file was made. Writes report the
// full count and keep nothing, and a read is at the end at once.
TEST_F(DosFiles, DevicesByName) {
  Handle h;
  ASSERT_EQ(Open("nul.txt", 0x02, h), kOk);
  EXPECT_TRUE(IsDevice(h));
  std::uint32_t done;
  char b;
  EXPECT_EQ(Write(h, "gone", 4, done), kOk);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(Read(h, &b, 1, done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(Close(h), kOk);
}

}  // namespace

// ---- what the layer keeps between calls ---------------------------------------
// Names, drives and the working directory are kept between calls; what other
// processes (or the host directly) change in the meantime is seen at once.

// Runs an action in another process and waits for it.
void InOtherProcess(const std::function<void()>& action) {
  Holder other([&] {
    action();
    return 0;
  });
  ASSERT_EQ(other.result(), 0);
}

// The marker text keeps a failed open apart from an empty file, which gives an empty string. At
// most 64 bytes are read, enough for the short contents used here.
std::string ReadThrough(const std::string& dosName) {
  Handle h;
  if (Open(dosName, 0x40, h) != kOk) return "<not opened>";
  char buf[64];
  std::uint32_t done = 0;
  std::string text;
  if (Read(h, buf, sizeof buf, done) == kOk) text.assign(buf, done);
  EXPECT_EQ(Close(h), kOk);
  return text;
}

TEST_F(DosFiles, NamesChangedByOtherProcessesAreSeen) {
  Make("c/Area/Old.dat", "old");
  Make("c/Area/Mixed.Txt", "mixed");
  Make("outside/Secret.dat", "secret");
  // These lookups come first so that the layer has names to keep; without them the later checks
  // could pass on a fresh look at the directory.
  ASSERT_EQ(ReadThrough("C:\\AREA\\OLD.DAT"), "old");
  ASSERT_EQ(ReadThrough("area\\mixed.txt"), "mixed");
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\AREA\\*.*", kAnyFile, rec), kOk);

  InOtherProcess([&] {
    std::ofstream(base_ / "c/Area/late.dat") << "late";
    fs::remove(base_ / "c/Area/Old.dat");
    // An exact twin comes before the name matched without regard to case.
    std::ofstream(base_ / "c/Area/MIXED.TXT") << "exact";
  });
  EXPECT_EQ(ReadThrough("C:\\AREA\\LATE.DAT"), "late");
  EXPECT_EQ(ReadThrough("C:\\AREA\\OLD.DAT"), "<not opened>");
  std::uint8_t attr;
  EXPECT_EQ(GetAttributes("C:\\AREA\\OLD.DAT", attr), kFileNotFound);
  EXPECT_EQ(FindFirst("C:\\AREA\\OLD.DAT", kAnyFile, rec), kFileNotFound);
  ASSERT_EQ(FindFirst("C:\\AREA\\LATE.DAT", kAnyFile, rec), kOk);
  EXPECT_EQ(rec.size, 4u);
  // Mixed.Txt is still there, but MIXED.TXT now matches exactly and wins. Asking in lower case
  // gives the same file, as the name is put in upper case before it is matched.
  EXPECT_EQ(ReadThrough("C:\\AREA\\MIXED.TXT"), "exact");
  EXPECT_EQ(ReadThrough("C:\\AREA\\mixed.txt"), "exact");

  // A directory renamed, and a link out of the drive put in its place.
  InOtherProcess([&] {
    fs::rename(base_ / "c/Area", base_ / "c/Moved");
    fs::create_directory_symlink(base_ / "outside", base_ / "c/Area");
  });
  EXPECT_EQ(ReadThrough("C:\\MOVED\\LATE.DAT"), "late");
  Handle h;
  // The file does exist behind the link, but the link leads out of the drive, so the directory
  // counts as not found. The names kept for the old AREA must not be used for it.
  EXPECT_EQ(Open("C:\\AREA\\SECRET.DAT", 0x40, h), kPathNotFound);
  EXPECT_NE(FindFirst("C:\\AREA\\SECRET.DAT", kAnyFile, rec), kOk);
  // A file replaced by a directory is no file to open.
  InOtherProcess([&] {
    fs::remove(base_ / "c/Moved/late.dat");
    fs::create_directory(base_ / "c/Moved/late.dat");
  });
  // The kept entry said file, but the name is now a directory, which gives kAccessDenied for
  // reading as for writing.
  EXPECT_EQ(Open("C:\\MOVED\\LATE.DAT", 0x40, h), kAccessDenied);
  EXPECT_EQ(Open("C:\\MOVED\\LATE.DAT", 0x42, h), kAccessDenied);
}

// A name looked up again and again is not looked up afresh each time: what
// it stood for must still follow every change made by others.
TEST_F(DosFiles, ANameLookedUpOftenFollowsChangesByOthers) {
  Make("c/Lists/Dir1.txt", "first");
  SearchRec rec;
  // Repeating the open and the search gives the layer reason to answer from what it keeps, before
  // the names change underneath it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadThrough("C:\\LISTS\\DIR1.TXT"), "first");
    ASSERT_EQ(FindFirst("C:\\LISTS\\DIR1.TXT", kAnyFile, rec), kOk);
    EXPECT_EQ(rec.size, 5u);
  }
  // The directory moved away and another of the same name in other case
  // made in its place.
  InOtherProcess([&] {
    fs::rename(base_ / "c/Lists", base_ / "c/Old");
    Make("c/LISTS/dir1.txt", "second");
  });
  EXPECT_EQ(ReadThrough("C:\\LISTS\\DIR1.TXT"), "second");
  ASSERT_EQ(FindFirst("C:\\LISTS\\DIR1.TXT", kAnyFile, rec), kOk);
  // "second" has 6 bytes and "first" 5, so the size alone shows which file the search found.
  EXPECT_EQ(rec.size, 6u);
  // And then a file where the directory was.
  InOtherProcess([&] {
    fs::remove_all(base_ / "c/LISTS");
    std::ofstream(base_ / "c/lists") << "file";
  });
  // LISTS is now a plain file in the middle of the path, which is a missing path and not a missing
  // file.
  EXPECT_EQ(FindFirst("C:\\LISTS\\DIR1.TXT", kAnyFile, rec), kPathNotFound);
  EXPECT_EQ(ReadThrough("C:\\LISTS\\DIR1.TXT"), "<not opened>");
}

TEST_F(DosFiles, ManyFilesMadeInOneDirectoryAreAllFound) {
  Make("c/Out/keep");
  Handle h;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "C:\\OUT\\F" + std::to_string(i) + ".TXT";
    SearchRec rec;
    // The search misses just before the create, so a kept listing is tested in both directions:
    // the name is absent now and must be found once made.
    ASSERT_EQ(FindFirst(name, kAnyFile, rec), kFileNotFound) << name;
    ASSERT_EQ(Create(name, 0, h), kOk) << name;
    ASSERT_EQ(Close(h), kOk);
    // Something else writes into the same directory meanwhile.
    if (i == 150) std::ofstream(base_ / "c/Out/f150.txt") << "theirs";
  }
  // Made again, an existing name keeps its case and loses its contents.
  ASSERT_EQ(Create("C:\\OUT\\F150.TXT", 0, h), kOk);
  ASSERT_EQ(Close(h), kOk);
  int files = 0;
  for (const auto& e : fs::directory_iterator(base_ / "c/Out")) files += e.path().filename() != "keep";
  // The 300 files made here plus the one written from outside; "keep" is not counted. A create
  // that made a new name instead of reusing F150.TXT would change the sum.
  EXPECT_EQ(files, 301);
  EXPECT_EQ(Slurp("c/Out/F150.TXT"), "");
  EXPECT_EQ(Slurp("c/Out/f150.txt"), "theirs");
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\OUT\\F299.TXT", kAnyFile, rec), kOk);
  EXPECT_EQ(rec.name, "F299.TXT");
}

// A directory of many names, most of them changing under the layer: names
// gone, new ones, twins in other case and long host names side by side.
TEST_F(DosFiles, ADirectoryOfManyChangingNamesIsLookedUpRight) {
  // For a lower-case name the letter moves up by 32, its distance in ASCII: 'F' with 7 gives
  // F0007.DAT or f0007.dat. The number has four digits, so the text fits the buffer for i up to
  // 9999.
  auto name = [](char c, int i, bool lower) {
    char buf[16];
    std::snprintf(buf, sizeof buf, lower ? "%c%04d.dat" : "%c%04d.DAT", lower ? c + 32 : c, i);
    return std::string(buf);
  };
  for (int i = 0; i < 1000; ++i) {
    // Even numbers are written in upper case and odd ones in lower case, so half the names match
    // exactly and half only without regard to case. The long names have no DOS form and must not
    // get in the way.
    Make("c/Big/" + name('F', i, i % 2 == 1), "f");
    Make("c/Big/a long host name, number " + std::to_string(i) + ".data", "long");
  }
  SearchRec rec;
  // Makes the layer read the directory before the other process changes it.
  ASSERT_EQ(FindFirst("C:\\BIG\\F0000.DAT", kAnyFile, rec), kOk);
  InOtherProcess([&] {
    for (int i = 0; i < 1000; i += 2) fs::remove(base_ / "c/Big" / name('F', i, false));
    for (int i = 0; i < 500; ++i) Make("c/Big/" + name('G', i, false), "g");
    // An upper-case twin of a lower-case name sorts first.
    Make("c/Big/" + name('F', 1, false), "twin");
  });
  for (int i = 0; i < 1000; ++i) {
    const std::string dos = "C:\\BIG\\" + name('F', i, false);
    // All even F names were removed and all odd ones stayed, so a stale entry or a lost one shows
    // up at its own number.
    ASSERT_EQ(FindFirst(dos, kAnyFile, rec), i % 2 ? kOk : kFileNotFound) << dos;
  }
  for (int i = 0; i < 500; ++i) ASSERT_EQ(FindFirst("C:\\BIG\\" + name('G', i, false), kAnyFile, rec), kOk) << i;
  ASSERT_EQ(FindFirst("C:\\BIG\\F0001.DAT", kAnyFile, rec), kOk);
  // The twin holds 4 bytes and the lower-case file 1, which tells the two apart.
  EXPECT_EQ(rec.size, 4u);
  EXPECT_EQ(ReadThrough("C:\\BIG\\F0001.DAT"), "twin");
  EXPECT_EQ(ReadThrough("C:\\BIG\\f0003.dat"), "f");
}

TEST_F(DosFiles, DrivesAndTheWorkingDirectoryChangedOutsideAreSeen) {
  Make("d1/File.dat", "one");
  Make("d2/File.dat", "two");
  Make("c/Sub/Here.dat", "here");
  SetDrive('D', base_ / "d1");
  EXPECT_EQ(ReadThrough("D:\\FILE.DAT"), "one");
  SetDrive('D', base_ / "d2");
  EXPECT_EQ(ReadThrough("D:\\FILE.DAT"), "two");
  unsetenv("DOS_DRIVE_D");
  EXPECT_EQ(ReadThrough("D:\\FILE.DAT"), "<not opened>");
  // A drive set before its directory exists is found once it does.
  SetDrive('D', base_ / "d1");
  fs::remove_all(base_ / "d3");
  // Set in the environment with no directory behind it; the failed lookup that follows must not be
  // remembered once d3 exists.
  setenv("DOS_DRIVE_D", (base_ / "d3").c_str(), 1);
  EXPECT_EQ(ReadThrough("D:\\FILE.DAT"), "<not opened>");
  Make("d3/File.dat", "three");
  EXPECT_EQ(ReadThrough("D:\\FILE.DAT"), "three");

  // The working directory is still the root of C:, where there is no such file. After the host
  // chdir the same name is found, so a relative name may not be tied to an earlier directory.
  EXPECT_EQ(ReadThrough("HERE.DAT"), "<not opened>");
  ASSERT_EQ(chdir((base_ / "c/Sub").c_str()), 0);
  EXPECT_EQ(ReadThrough("HERE.DAT"), "here");
  std::string dir;
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "C:\\SUB");
}

TEST_F(DosFiles, PositionsAndSizesKeptByTheHandle) {
  Make("c/Pos.dat");
  Handle h;
  std::uint32_t done = 0, pos = 0;
  // The modes differ in what others may do meanwhile: under 0x12 and 0x22 nobody else can open the
  // file for writing, under 0x42 somebody can. Sizes and positions must come out the same whether
  // or not the layer may rely on its own count.
  for (std::uint8_t mode : {0x12, 0x22, 0x42}) {
    SCOPED_TRACE(int(mode));
    ASSERT_EQ(Open("POS.DAT", mode, h), kOk);
    ASSERT_EQ(Write(h, "abcdef", 6, done), kOk);
    EXPECT_EQ(Seek(h, 0, 2, pos), kOk);
    EXPECT_EQ(pos, 6u);
    ASSERT_EQ(Seek(h, 3, 0, pos), kOk);
    ASSERT_EQ(Write(h, nullptr, 0, done), kOk);  // truncates at 3
    EXPECT_EQ(Seek(h, 0, 2, pos), kOk);
    EXPECT_EQ(pos, 3u);
    // The empty write left the size and the position at 3, so one back is 2, where the 'c' of
    // "abc" is.
    ASSERT_EQ(Seek(h, -1, 1, pos), kOk);
    char c = 0;
    ASSERT_EQ(Read(h, &c, 1, done), kOk);
    EXPECT_EQ(c, 'c');
    ASSERT_EQ(Seek(h, 0, 0, pos), kOk);
    // Empties the file, so that the next mode starts from nothing and the last part of the test
    // writes at 0.
    ASSERT_EQ(Write(h, nullptr, 0, done), kOk);
    EXPECT_EQ(Close(h), kOk);
  }
  // Given to a child as a host descriptor, the handle shares its position.
  ASSERT_EQ(Open("POS.DAT", 0x42, h), kOk);
  ASSERT_EQ(Write(h, "ab", 2, done), kOk);
  // A descriptor inherited through fork shares its offset with the parent's. The child must
  // therefore start at 2, after "ab", and its two bytes move the parent to 4.
  const int fd = HostDescriptor(h);
  ASSERT_GE(fd, 0);
  InOtherProcess([&] { EXPECT_EQ(write(fd, "cd", 2), 2); });
  // Asks for the position without moving it. A number kept from before the child's write would
  // give 2, and "ef" would then overwrite "cd".
  EXPECT_EQ(Seek(h, 0, 1, pos), kOk);
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(Write(h, "ef", 2, done), kOk);
  EXPECT_EQ(Seek(h, 0, 2, pos), kOk);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Slurp("c/Pos.dat"), "abcdef");
}

// A host write lock needs a descriptor open for writing, so exclusive locks through mode 0x40 are
// a case of their own. They must exclude both another process and another handle of the same one.
TEST_F(DosFiles, LocksThroughReadOnlyHandles) {
  Make("c/RO.DAT", std::string(64, 'x'));
  Holder child([] { return OpenAndLock("RO.DAT", 0x40, 10, 10); });
  ASSERT_EQ(child.result(), kOk);
  Handle a, b;
  ASSERT_EQ(Open("RO.DAT", 0x40, a), kOk);
  ASSERT_EQ(Open("RO.DAT", 0x40, b), kOk);
  // Byte 15 lies in the child's range 10 to 19. The next lock takes 30 and 31, and b's range from
  // 31 to 35 meets it in one byte.
  EXPECT_EQ(Lock(a, 15, 2), kLockViolation);
  EXPECT_EQ(Lock(a, 30, 2), kOk);
  EXPECT_EQ(Lock(b, 31, 5), kLockViolation);
  std::uint32_t pos, done;
  char buf[8];
  ASSERT_EQ(Seek(b, 12, 0, pos), kOk);
  EXPECT_EQ(Read(b, buf, 4, done), kLockViolation);
  child.Release();
  EXPECT_EQ(Lock(b, 10, 10), kOk);
  EXPECT_EQ(Close(a), kOk);
  EXPECT_EQ(Close(b), kOk);
}

TEST_F(DosFiles, AChildMadeByForkLeavesTheParentItsNotices) {
  Make("c/Area/keep");
  std::uint8_t attr;
  // Gets the layer to keep this directory, so that the file added next is a change it has to be
  // told about.
  ASSERT_EQ(GetAttributes("C:\\AREA\\KEEP", attr), kOk);
  // Written before the fork and with no call to the layer in between, so the news of it is still
  // waiting when the child is made.
  std::ofstream(base_ / "c/Area/fork.dat") << "seen";
  Holder child([] {
    std::uint8_t a;
    return GetAttributes("C:\\AREA\\KEEP", a) == kOk ? 0 : 1;
  });
  ASSERT_EQ(child.result(), 0);
  child.Release();
  // If the child's lookup had used up the waiting notice, the parent would go on with its older
  // names and not find FORK.DAT.
  EXPECT_EQ(ReadThrough("C:\\AREA\\FORK.DAT"), "seen");
}
