// Files made through DOS with a program's name (.COM, .EXE, .BAT) can be
// started, as DOS starts them; other files cannot.
#include <sys/stat.h>

#include "dos/dos_files.h"
#include "dos/process.h"
#include "drive_fixture.h"

namespace {

using platform_test::DriveFixture;
namespace dos = platform::dos;

// A file that is missing counts as not executable, and only the owner's execute bit is looked at.
bool Executable(const std::filesystem::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

class ProgramFileCreation : public DriveFixture {};

TEST_F(ProgramFileCreation, ProgramNamesAreMadeStartable) {
  struct Case {
    const char* name;
    bool startable;
  } const cases[] = {{"TOOL.EXE", true}, {"tool2.com", true}, {"RUN.Bat", true},
                     {"README.TXT", false}, {"EXE", false}, {"EXE.TXT", false}};
  for (const auto& c : cases) {
    dos::Handle h = 0;
    ASSERT_EQ(dos::Create(c.name, 0, h), dos::kOk) << c.name;
    // Every case gets this same runnable content, so the name alone decides the outcome; exit code
    // 7 shows that the script itself ran.
    const std::string script = "#!/bin/sh\nexit 7\n";
    std::uint32_t done = 0;
    ASSERT_EQ(dos::Write(h, script.data(), static_cast<std::uint32_t>(script.size()), done), dos::kOk);
    // The handle must be closed before the run: Linux can refuse to execute a file that is still
    // open for writing (ETXTBSY).
    ASSERT_EQ(dos::Close(h), dos::kOk);
    std::string host;
    ASSERT_EQ(dos::ResolveName(c.name, false, host), dos::kOk);
    EXPECT_EQ(Executable(host), c.startable) << c.name;
    platform::process::ChildRun run;
    run.program = host;
    const auto outcome = platform::process::RunChild(run);
    if (c.startable) {
      EXPECT_EQ(outcome.startError, 0) << c.name;
      EXPECT_EQ(outcome.exitCode, 7) << c.name;
    } else {
      // Without an execute bit the host refuses the start itself, so the error shows in startError
      // rather than in an exit code.
      EXPECT_NE(outcome.startError, 0) << c.name;
    }
  }
  // A read-only program file stays read-only.
  dos::Handle h = 0;
  ASSERT_EQ(dos::Create("LOCKED.EXE", dos::kReadOnly, h), dos::kOk);
  ASSERT_EQ(dos::Close(h), dos::kOk);
  std::string host;
  ASSERT_EQ(dos::ResolveName("LOCKED.EXE", false, host), dos::kOk);
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; all three must be off.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

}  // namespace
