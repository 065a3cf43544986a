// Running programs, batch files and the command processor as children:
// real host programs reached through drive C:'s folder.
#include "runner/program_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "call/caller_routines.h"
#include "dos_drive.h"
#include "runtime/heap.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Environment variables set for one test and put back after it.
class ScopedEnv {
 public:
  // A name saved as nullopt was not set before the test, so it is unset again rather than left
  // with an empty value.
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // The first Set of a name records its old value. A later Set in the same test must not
    // overwrite that record, or the test's own value would be put back at the end.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// What the pre-exec hook saw; its answer.
struct HookCall {
  // Both the target and the file's state are copied while the hook runs, because the swap file is
  // gone and the reservation cleared by the time RunProgram returns.
  std::uint16_t kind = 0;
  kit::SwapMethods methods = 0;
  std::string name, params;
  kit::SwapTargetRecord target;
  std::uintmax_t swapFileSize = 0;
  bool swapFileThere = false;
};
// These globals link the hook with the test bodies. SetUp resets them, so one test's answer or
// swap directory does not reach the next.
std::vector<HookCall> g_calls;
std::uint16_t g_hookAnswer = 0;
std::string g_swapHostDir;  // where a swap file lies on the host
bool g_removeSwapFile = false;

// Keeps what follows the last backslash, so C:\TMP\X.SWP becomes X.SWP in the host directory. A
// name without a backslash is kept whole, since npos + 1 is 0.
std::string HostOfSwapFile(const std::string& dosName) {
  return g_swapHostDir + "/" + dosName.substr(dosName.find_last_of('\\') + 1);
}

// Stands in for a program's own hook. It records the run as RunProgram has prepared it, then
// returns the answer the test chose: zero lets the child start, any other value becomes the result
// of the run.
std::uint16_t RecordingHook(std::uint16_t kind, kit::SwapMethods methods, const std::string& name,
                            const std::string& params) {
  HookCall call{kind, methods, name, params, kit::SwapTarget};
  // The file is looked for only when a swap file was chosen and the test has named its host
  // directory. The error_code forms keep a missing file from throwing inside the runner.
  if (kit::SwapTarget.method == kit::kSwapFile && !g_swapHostDir.empty()) {
    std::error_code ec;
    std::string host = HostOfSwapFile(kit::SwapTarget.fileName);
    call.swapFileThere = fs::exists(host, ec);
    if (call.swapFileThere) call.swapFileSize = fs::file_size(host, ec);
    // Removal comes after the measuring, so the record still shows the file that was there.
    if (g_removeSwapFile) fs::remove(host, ec);
  }
  g_calls.push_back(call);
  return g_hookAnswer;
}

class ProgramRunner : public testing::Test {
 protected:
  // The runner keeps state between runs, such as the command processor it has found, so it is
  // initialised before and after each test. The variables that steer its searches and its
  // simulated memory are cleared, so a test sees only the ones it sets itself.
  void SetUp() override {
    kit::KitSwapExecInit();
    g_calls.clear();
    g_hookAnswer = 0;
    g_swapHostDir.clear();
    g_removeSwapFile = false;
    env_.Set("COMSPEC", std::nullopt);
    env_.Set("TMP", std::nullopt);
    env_.Set("TEMP", std::nullopt);
    // Host directories only: a test that wants a DOS search path has to set one with a drive
    // letter.
    env_.Set("PATH", "/usr/bin:/bin");
    env_.Set("DOS_EMS_KB", std::nullopt);
    env_.Set("DOS_XMS_KB", std::nullopt);
    env_.Set("DOS_VERSION", std::nullopt);
    env_.Set("DOS_FREE_PARAGRAPHS", std::nullopt);
  }
  void TearDown() override { kit::KitSwapExecInit(); }

  // A host program in the drive: a shell script made executable.
  void Script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    drive_.Put(name, "#!/bin/sh\n" + body);
    fs::permissions(drive_.Host(name), perms);
  }
  // The parent directory is made first because creating a symbolic link does not create it.
  void Link(const std::string& name, const std::string& target) {
    fs::create_directories(drive_.Host(name).parent_path());
    fs::create_symlink(target, drive_.Host(name));
  }
  std::string Host(const std::string& name) const { return drive_.Host(name).string(); }
  void Hook(std::uint16_t answer) {
    g_hookAnswer = answer;
    kit::PreExecHook = RecordingHook;
  }

  // Members are destroyed in reverse order, so the drive goes first and the variables are put back
  // after it.
  ScopedEnv env_;
  testing_support::DosDriveC drive_;
};

// Asks for 0xFFFF paragraphs, so that swapping is attempted unless a test gives other methods. In
// the methods word 1 allows EMS, 2 XMS and 4 a swap file; the tests below use each of them alone.
std::uint16_t Exec(std::string_view name, std::string_view params = "", kit::SwapMethods methods = 0x207,
                  bool privateEnv = false) {
  return kit::RunProgram(name, params, methods, 0xFFFF, privateEnv);
}

// ---- the result word ------------------------------------------------------------

TEST_F(ProgramRunner, ResultHoldsTerminationTypeAndExitCode) {
  // The high byte of the result is the termination type, the low byte the exit code or signal
  // number. SIGINT is signal 2 and gives 0x0102; SIGTERM is 15 and gives 0x020F.
  Link("BIN/TRUE.EXE", "/bin/true");
  Link("BIN/FALSE.EXE", "/bin/false");
  Script("BIN/SEVEN.COM", "exit 7\n");
  Script("BIN/BREAK.COM", "kill -INT $$\n");
  Script("BIN/KILLED.COM", "kill -TERM $$\n");
  const struct {
    const char* name;
    std::uint16_t result;
  } cases[] = {
      {"C:\\BIN\\TRUE", 0x0000},   {"c:\\bin\\false.exe", 0x0001}, {"C:\\BIN\\SEVEN", 0x0007},
      {"C:\\BIN\\BREAK", 0x0102},  // Ctrl-C: type 1
      {"C:\\BIN\\KILLED", 0x020F}, // any other signal: type 2, its number
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, Exec(c.name)) << c.name;
}

TEST_F(ProgramRunner, ParametersReachTheChildAsArguments) {
  // printf repeats its format for each argument, so the bars show where one argument ends and the
  // next begins. An empty argument would show as two bars in a row.
  Script("BIN/ARGS.COM", "printf '%s|' \"$@\" > " + Host("ARGS.TXT") + "\n");
  // Runs of blanks and tabs separate arguments, and $(false) and ;x arrive unchanged, which shows
  // that no shell reads the parameters on the way.
  ASSERT_EQ(0, Exec("C:\\BIN\\ARGS", "one  two\t$(false) ;x"));
  EXPECT_EQ("one|two|$(false)|;x|", drive_.Get("ARGS.TXT"));
}

TEST_F(ProgramRunner, DosRefusesToStartTheChild) {
  // The file exists but has no execute permission. The result has 3 in the high byte and the DOS
  // error in the low one: 5 is access denied, 0x0B invalid format.
  Script("BIN/NOEXEC.COM", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  // Written with Put because Script would add the #! line and so make it a program the host can
  // start.
  drive_.Put("BIN/PLAIN.COM", "no program format at all\n");
  fs::permissions(drive_.Host("BIN/PLAIN.COM"), fs::perms::owner_all);
  EXPECT_EQ(0x305, Exec("C:\\BIN\\NOEXEC"));
  EXPECT_EQ(0x30B, Exec("C:\\BIN\\PLAIN"));
}

TEST_F(ProgramRunner, MethodsZeroEndsTheProgramWithTheChild) {
  Script("BIN/SEVEN.COM", "exit 7\n");
  // The statement runs in a process of its own, since with methods 0 RunProgram does not come
  // back: the process ends with the child's exit code, here 7.
  EXPECT_EXIT(kit::RunProgram("C:\\BIN\\SEVEN", "", 0, 0xFFFF, false), testing::ExitedWithCode(7), "");
}

// ---- names -------------------------------------------------------------------------

TEST_F(ProgramRunner, ExtensionsAreTriedComExeBatInTheCurrentDirectoryFirst) {
  // Kind 1 is a program and 2 a batch file. The fourth case shows that a batch file in the current
  // directory comes before a .COM file on PATH.
  const struct {
    std::vector<const char*> files;
    const char* found;
    std::uint16_t kind;
  } cases[] = {
      {{"WORK/TOOL.COM", "WORK/TOOL.EXE", "WORK/TOOL.BAT"}, "WORK/TOOL.COM", 1},
      {{"WORK/TOOL.EXE", "WORK/TOOL.BAT"}, "WORK/TOOL.EXE", 1},
      {{"WORK/TOOL.BAT"}, "WORK/TOOL.BAT", 2},
      {{"WORK/TOOL.BAT", "BIN/TOOL.COM"}, "WORK/TOOL.BAT", 2},
      {{"BIN/TOOL.EXE"}, "BIN/TOOL.EXE", 1},
  };
  // A host entry of PATH is no DOS directory and is passed over.
  env_.Set("PATH", "C:\\NOWHERE;/usr/bin:/bin;C:\\BIN");
  for (const auto& c : cases) {
    // Both directories are emptied for each case, so that files from the previous case cannot be
    // found instead.
    fs::remove_all(drive_.Host("WORK"));
    fs::remove_all(drive_.Host("BIN"));
    fs::create_directories(drive_.Host("WORK"));
    for (const char* f : c.files) Script(f, "exit 0\n");
    fs::current_path(drive_.Host("WORK"));
    std::string full, host;
    std::string dosName = "C:\\" + std::string(c.found);
    // The table's names hold a single slash, so replacing the first one is enough to make a DOS
    // name.
    dosName[dosName.find('/')] = '\\';
    EXPECT_EQ(c.kind, kit::FindProgram("tool", full, host)) << c.found;
    EXPECT_EQ(dosName, full);
    EXPECT_EQ(Host(c.found), host);
  }
  fs::current_path(drive_.path());
  // With a directory given, PATH is not searched.
  std::string full, host;
  // After the last case WORK is empty while BIN, still on PATH, holds TOOL.EXE. A search of PATH
  // would find it, so 0x200 proves that there was none.
  EXPECT_EQ(0x200, kit::FindProgram("C:\\WORK\\TOOL", full, host));
}

TEST_F(ProgramRunner, NotFoundAndInvalidNames) {
  fs::create_directories(drive_.Host("BIN"));
  Script("BIN/TOOL.COM", "exit 0\n");
  std::string longDir = "C:\\";
  for (int i = 0; i < 8; ++i) longDir += "DDDDDDDD\\";
  longDir += "TOOL";
  // The low byte tells what was wrong: 0 no such file, 1 no such drive, 2 no such directory, 3 a
  // bad or absent file name, 4 a bad drive letter, 5 too long.
  const struct {
    std::string name;
    std::uint16_t result;
  } cases[] = {
      {"C:\\BIN\\NOTHERE", 0x200}, {"NOTHERE.EXE", 0x200},  {"Q:\\TOOL", 0x201},
      {"C:\\NODIR\\TOOL", 0x202},  {"C:\\BIN\\TO|OL", 0x203}, {"C:\\BIN\\*.COM", 0x203},
      {"C:\\BIN\\", 0x203},        {"C:\\BIN", 0x203},       {"1:\\TOOL", 0x204},
      {longDir, 0x205},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, Exec(c.name)) << c.name;
  // The same directory does run an existing program, so the failures above come from the names and
  // not from the setup.
  EXPECT_EQ(0, Exec("C:\\BIN\\TOOL"));
}

TEST_F(ProgramRunner, PathCheckFlags) {
  Script("BIN/TOOL.EXE", "exit 0\n");
  kit::PathParts parts;
  // Read together, the cases show the bits: 0x2000 goes with an existing file, 0x1000 with an
  // existing directory, 0x30 with a drive and root, 0x08 with a directory, 0x06 with name and
  // extension, 0x01 with a wildcard. Parts come back in upper case.
  EXPECT_EQ(0x2000 | 0x3E, kit::SplitPath("c:\\bin\\tool.exe", parts));
  EXPECT_EQ("C:", parts.drive);
  EXPECT_EQ("\\BIN\\", parts.dir);
  EXPECT_EQ("TOOL", parts.name);
  EXPECT_EQ(".EXE", parts.ext);
  // An existing directory named as a file is the directory.
  EXPECT_EQ(0x1000 | 0x38, kit::SplitPath("C:\\BIN", parts));
  EXPECT_EQ("C:\\BIN\\", parts.Directory());
  EXPECT_TRUE(parts.name.empty());
  // A bare drive root counts as a directory; a name is cut to 8.3.
  EXPECT_EQ(0x1000 | 0x38, kit::SplitPath("C:\\", parts));
  EXPECT_EQ(0x0E, kit::SplitPath("BIN\\LONGERNAME.TEXT", parts));
  // LONGERNAME is cut to eight characters and TEXT to three. The relative BIN is completed from
  // the current directory, the root of C:.
  EXPECT_EQ("C:\\BIN\\LONGERNA.TEX", parts.Full());
  EXPECT_EQ(0x07, kit::SplitPath("*.EXE", parts));
}

TEST_F(ProgramRunner, NoCommandProcessor) {
  drive_.Put("RUN.BAT", "exit 0\n");
  // COMSPEC is unset and PATH holds host directories only, so neither way leads to a command
  // processor. RUN.BAT does exist, so its 0x207 is not about a missing file.
  EXPECT_EQ(0x207, Exec("", "/C exit 0"));
  EXPECT_EQ(0x207, Exec("RUN.BAT"));
  EXPECT_FALSE(kit::CommandProcessor.found);
}

TEST_F(ProgramRunner, CommandProcessorIsLookedForOnceAndKept) {
  // Leading blanks are dropped, the first word is the path and the rest is kept with a blank after
  // it, ready for the parameters of a run to follow.
  env_.Set("COMSPEC", "  C:\\SHELL\\COMMAND.COM -e");
  Link("SHELL/COMMAND.COM", "/bin/sh");
  EXPECT_TRUE(kit::FindCommandProcessor());
  EXPECT_EQ("C:\\SHELL\\COMMAND.COM", kit::CommandProcessor.path);
  EXPECT_EQ("-e ", kit::CommandProcessor.arguments);
  // Its own arguments come first: with -e the shell stops at the first
  // failing command.
  EXPECT_EQ(1, Exec("", "/C false; exit 9"));
  env_.Set("COMSPEC", "C:\\GONE.COM");
  EXPECT_EQ(1, Exec("", "/C false; exit 9"));  // still the one found first
}

TEST_F(ProgramRunner, CommandComOnThePathWhenComspecDoesNotResolve) {
  env_.Set("COMSPEC", "C:\\GONE\\COMMAND.COM");
  // COMSPEC names a file that does not exist, so the search goes on to PATH. No arguments are
  // kept, because none came with a path that was used.
  env_.Set("PATH", "C:\\DOS");
  Link("DOS/COMMAND.COM", "/bin/sh");
  EXPECT_EQ(9, Exec("", "/C exit 9"));
  EXPECT_EQ("C:\\DOS\\COMMAND.COM", kit::CommandProcessor.path);
  EXPECT_EQ("", kit::CommandProcessor.arguments);
}

// ---- batch files and the command processor ------------------------------------------

TEST_F(ProgramRunner, BatchFileRunsThroughTheCommandProcessor) {
  env_.Set("COMSPEC", "C:\\COMMAND.COM");
  // This command processor writes down the arguments it was given and then becomes the real shell
  // with the same ones, so both the call and its effect can be checked.
  Script("COMMAND.COM", "printf '%s|' \"$@\" > " + Host("CALL.TXT") + "\nexec /bin/sh \"$@\"\n");
  drive_.Put("BATS/RUN.BAT", "printf '%s+%s' \"$1\" \"$2\" > " + Host("OUT.TXT") + "\nexit 3\n");
  Hook(0);
  EXPECT_EQ(0x0003, Exec("C:\\BATS\\RUN", "a b"));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(2, g_calls[0].kind);
  EXPECT_EQ("C:\\COMMAND.COM", g_calls[0].name);
  // The hook sees the DOS form with /c and the full DOS name of the batch file, while the host
  // shell below is given the file's host path and no /c.
  EXPECT_EQ("/c C:\\BATS\\RUN.BAT a b", g_calls[0].params);
  EXPECT_EQ(Host("BATS/RUN.BAT") + "|a|b|", drive_.Get("CALL.TXT"));
  EXPECT_EQ("a+b", drive_.Get("OUT.TXT"));
}

TEST_F(ProgramRunner, ShellToDosRunsOneCommandOrAnInteractiveShell) {
  env_.Set("COMSPEC", "C:\\COMMAND.COM");
  Link("COMMAND.COM", "/bin/sh");
  EXPECT_EQ(0x0005, kit::ShellToDos("exit 5"));
  EXPECT_EQ(0, kit::ShellToDos("echo hi there > OUT.TXT"));
  EXPECT_EQ("hi there\n", drive_.Get("OUT.TXT"));
  // An empty command line is an interactive shell; here it reads its
  // commands from a redirected standard input.
  drive_.Put("CMDS.TXT", "echo from the shell > " + Host("SHELL.TXT") + "\nexit 4\n");
  // Once the redirection is cut off, nothing is left of the parameters, which makes this an
  // interactive shell.
  EXPECT_EQ(0x0004, Exec("", "< CMDS.TXT"));
  EXPECT_EQ("from the shell\n", drive_.Get("SHELL.TXT"));

  // A hook answer other than zero stands in for the run, so the two calls below are recorded
  // without starting a shell.
  Hook(1);
  kit::ShellToDos("dir /w");
  kit::ShellToDos("");
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(3, g_calls[0].kind);
  EXPECT_EQ("C:\\COMMAND.COM", g_calls[0].name);
  EXPECT_EQ("/C dir /w", g_calls[0].params);
  EXPECT_EQ(0x4287, g_calls[0].methods);  // 207h, unique swap name, environment kept
  EXPECT_EQ("", g_calls[1].params);
}

// ---- redirection ---------------------------------------------------------------------

TEST_F(ProgramRunner, RedirectionOfTheStandardHandles) {
  // Copies its first two arguments and one input line to standard output and a fixed word to
  // standard error, so one run shows all three handles.
  Script("BIN/ECHO.COM", "read line\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$line\"\nprintf 'oops\\n' >&2\n");
  drive_.Put("IN.TXT", "hello\n");
  EXPECT_EQ(0, Exec("C:\\BIN\\ECHO", "a b < in.txt > out.txt >&err.txt"));
  EXPECT_EQ("a|b|hello\n", drive_.Get("OUT.TXT"));
  EXPECT_EQ("oops\n", drive_.Get("ERR.TXT"));
  // Operators need no blanks around them. >> appends to the output file and >&> to the error file,
  // which is why both now hold the lines of two runs.
  EXPECT_EQ(0, Exec("C:\\BIN\\ECHO", "c<IN.TXT>>OUT.TXT >&> ERR.TXT"));
  EXPECT_EQ("a|b|hello\nc||hello\n", drive_.Get("OUT.TXT"));
  EXPECT_EQ("oops\noops\n", drive_.Get("ERR.TXT"));
  // NUL gives end of file at once, so the line read is empty, and >> creates a file that does not
  // exist yet.
  EXPECT_EQ(0, Exec("C:\\BIN\\ECHO", "x < NUL >> NEW.TXT >&NUL"));
  EXPECT_EQ("x||\n", drive_.Get("NEW.TXT"));

  // 0x600 marks a missing file name or a second redirection of the same handle. Otherwise the low
  // byte is the DOS error: 2 file not found, 3 path not found.
  const struct {
    const char* params;
    std::uint16_t result;
  } failures[] = {
      {"a >", 0x600},          {"a > OUT.TXT > TWO.TXT", 0x600}, {"a <", 0x600},
      {"< MISSING.TXT", 0x602}, {"> C:\\NODIR\\OUT.TXT", 0x603},
  };
  for (const auto& f : failures) EXPECT_EQ(f.result, Exec("C:\\BIN\\ECHO", f.params)) << f.params;
}

TEST_F(ProgramRunner, RedirectionsAreCutOffTheParameters) {
  // The first operator ends the parameters, and what follows belongs to redirections: after >>LOG
  // the words x y are dropped. A semicolon also ends a file name, as in E;rest.
  const struct {
    const char* params;
    const char* left;
    const char *input, *output, *error;
    bool appendOutput, appendError;
  } cases[] = {
      {"a b < in.txt > out.txt", "a b ", "in.txt", "out.txt", "", false, false},
      {">>LOG  x y", "", "", "LOG", "", true, false},
      {"/c dir >& E.TXT<I", "/c dir ", "I", "", "E.TXT", false, false},
      {">&>E;rest", "", "", "", "E", false, true},
  };
  for (const auto& c : cases) {
    // ParseRedirections shortens the string it is given, so it works on a copy.
    std::string params = c.params;
    kit::Redirections r;
    ASSERT_TRUE(kit::ParseRedirections(params, r)) << c.params;
    EXPECT_EQ(c.left, params);
    EXPECT_EQ(c.input, r.input);
    EXPECT_EQ(c.output, r.output);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(c.appendOutput, r.appendOutput);
    EXPECT_EQ(c.appendError, r.appendError);
  }
}

// ---- environment ----------------------------------------------------------------------

TEST_F(ProgramRunner, TheChildSeesThePrivateEnvironment) {
  env_.Set("ZOWN", "own");
  // The form ${NAME-unset} prints the word only for a variable that does not exist, so a removed
  // variable can be told from an empty one.
  Script("BIN/SHOWENV.COM", "printf '%s|%s' \"${ZOWN-unset}\" \"${ZTEST-unset}\"\n");
  // PutEnvironment changes the private copy: the name is stored in upper case, and an empty value
  // removes the variable. The second run, without the private environment, still sees the
  // process's own.
  kit::PutEnvironment("ztest=hello");
  kit::PutEnvironment("ZOWN=");
  EXPECT_EQ(0, Exec("C:\\BIN\\SHOWENV", "> PRIVATE.TXT", 0x207, true));
  EXPECT_EQ("unset|hello", drive_.Get("PRIVATE.TXT"));
  EXPECT_EQ(0, Exec("C:\\BIN\\SHOWENV", "> OWN.TXT", 0x207, false));
  EXPECT_EQ("own|unset", drive_.Get("OWN.TXT"));
}

TEST_F(ProgramRunner, NoHeapForThePrivateEnvironmentBlock) {
  Script("BIN/MARK.COM", "printf x > " + Host("RAN.TXT") + "\n");
  kit::PutEnvironment("ZTEST=hello");
  const platform::HeapErrorFunction saved = platform::HeapError;
  // An error function that returns 1 makes a failed GetMem give a null pointer instead of a
  // runtime error, so the heap can be used up on purpose.
  platform::HeapError = [](std::uint32_t) { return 1; };
  std::vector<std::pair<void*, std::uint32_t>> held;
  // Taking the largest free block until nothing is left also uses up the fragments, so even a
  // small environment block no longer fits.
  while (std::uint32_t n = platform::MaxAvail()) {
    void* p = platform::GetMem(n);
    if (!p) break;
    held.emplace_back(p, n);
  }
  EXPECT_EQ(0x400, Exec("C:\\BIN\\MARK", "", 0x207, true));
  // The blocks go back with the sizes they were taken with, and before the last run, which needs
  // the heap again to show that memory was the only obstacle.
  for (auto& [p, n] : held) platform::FreeMem(p, n);
  platform::HeapError = saved;
  EXPECT_FALSE(drive_.Has("RAN.TXT"));
  EXPECT_EQ(0, Exec("C:\\BIN\\MARK", "", 0x207, true));
}

// ---- the pre-exec hook -----------------------------------------------------------------

TEST_F(ProgramRunner, PreExecHookReplacesTheRun) {
  Script("BIN/MARK.COM", "printf x > " + Host("RAN.TXT") + "\nexit 2\n");
  Hook(0x1234);
  EXPECT_EQ(0x1234, Exec("C:\\BIN\\MARK", "p q"));
  EXPECT_FALSE(drive_.Has("RAN.TXT"));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(1, g_calls[0].kind);
  // The hook is given the resolved name with its extension, not the name the caller typed.
  EXPECT_EQ("C:\\BIN\\MARK.COM", g_calls[0].name);
  EXPECT_EQ("p q", g_calls[0].params);
  // An answer of zero lets the run go ahead, and the result is then the child's own exit code.
  Hook(0);
  EXPECT_EQ(2, Exec("C:\\BIN\\MARK"));
  EXPECT_TRUE(drive_.Has("RAN.TXT"));
}

// ---- swap targets -------------------------------------------------------------------------

TEST_F(ProgramRunner, SwapMethodChosenForTheRun) {
  Link("BIN/TRUE.EXE", "/bin/true");
  fs::create_directories(drive_.Host("TMP"));
  env_.Set("TMP", "C:\\TMP");
  g_swapHostDir = Host("TMP");
  Hook(0);
  // The heap in 16-byte paragraphs, rounded up so that a partly filled one counts: 100 bytes give
  // (100 + 15) / 16 = 7.
  const std::uint32_t paragraphs = (platform::HeapSize() + 15) / 16;
  const struct {
    std::optional<std::string> ems, xms;
    kit::SwapMethods methods;
    std::uint16_t method;
  } cases[] = {
      {std::nullopt, std::nullopt, 0x207, 2},  // the stand-in's XMS
      {"4096", std::nullopt, 0x207, 1},        // EMS before XMS
      {"4096", std::nullopt, 0x217, 2},        // XMS first
      {std::nullopt, "0", 0x207, 4},           // no EMS, no XMS: a swap file
      {"16", std::nullopt, 0x201, 0},          // too little EMS: nothing
  };
  for (const auto& c : cases) {
    env_.Set("DOS_EMS_KB", c.ems);
    env_.Set("DOS_XMS_KB", c.xms);
    g_calls.clear();
    std::uint16_t result = Exec("C:\\BIN\\TRUE", "", c.methods);
    // With no swap space the run ends with 0x101 before the hook is called, so there is no record
    // to look at.
    if (c.method == 0) {
      EXPECT_EQ(0x101, result);
      EXPECT_TRUE(g_calls.empty());
      continue;
    }
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(c.method, g_calls[0].target.method) << c.methods;
    EXPECT_EQ(c.methods | 0x4080, g_calls[0].methods);
    EXPECT_EQ(paragraphs, g_calls[0].target.paragraphs);
    // Afterwards the reservation is released, but the method stays readable in SwapTarget.
    EXPECT_FALSE(kit::SwapTarget.reserved);
    EXPECT_EQ(c.method, kit::SwapTarget.method);
  }
  // The swap file lies in TMP, pre-allocated, while the child runs, and is
  // gone afterwards.
  env_.Set("DOS_EMS_KB", std::nullopt);
  env_.Set("DOS_XMS_KB", "0");
  g_calls.clear();
  ASSERT_EQ(0, Exec("C:\\BIN\\TRUE", "", 0x207));
  ASSERT_EQ(1u, g_calls.size());
  // rfind with position 0 can match only at the start, so a result of 0 means that the name begins
  // with C:\TMP\.
  EXPECT_EQ(0, g_calls[0].target.fileName.rfind("C:\\TMP\\", 0)) << g_calls[0].target.fileName;
  EXPECT_TRUE(g_calls[0].swapFileThere);
  EXPECT_EQ(std::uintmax_t{paragraphs} * 16, g_calls[0].swapFileSize);
  EXPECT_TRUE(fs::is_empty(drive_.Host("TMP")));
  // No pre-allocation asked for.
  g_calls.clear();
  // 0x307 is 0x207 with 0x100 added, the bit that turns pre-allocation off, so the hook finds no
  // bytes in the file yet.
  ASSERT_EQ(0, Exec("C:\\BIN\\TRUE", "", 0x307));
  EXPECT_EQ(0u, g_calls[0].swapFileSize);
}

TEST_F(ProgramRunner, SwapFileNamesBeforeDos3) {
  Link("BIN/TRUE.EXE", "/bin/true");
  env_.Set("DOS_VERSION", "2.11");
  env_.Set("DOS_XMS_KB", "0");
  env_.Set("TEMP", "C:\\SWAP");
  g_swapHostDir = Host("SWAP");
  fs::create_directories(drive_.Host("SWAP"));
  Hook(0);
  ASSERT_EQ(0, Exec("C:\\BIN\\TRUE"));
  EXPECT_EQ("C:\\SWAP\\ZEPHYR.SWP", g_calls.back().target.fileName);
  EXPECT_EQ(0x4207, g_calls.back().methods);  // no unique name before DOS 3
  // An existing file of that name must not be overwritten, so the last letter moves on from R to
  // S.
  drive_.Put("SWAP/ZEPHYR.SWP", "");
  ASSERT_EQ(0, Exec("C:\\BIN\\TRUE"));
  EXPECT_EQ("C:\\SWAP\\ZEPHYS.SWP", g_calls.back().target.fileName);
  // With R to Z all taken, the last letter cannot go further and stays at Z, and the letter before
  // it moves from Y to Z, which gives ZEPHZZ.
  for (char c = 'S'; c <= 'Z'; ++c) drive_.Put(std::string("SWAP/ZEPHY") + c + ".SWP", "");
  ASSERT_EQ(0, Exec("C:\\BIN\\TRUE"));
  EXPECT_EQ("C:\\SWAP\\ZEPHZZ.SWP", g_calls.back().target.fileName);
}

TEST_F(ProgramRunner, NoSwappingWhenDosHasMemoryEnough) {
  Link("BIN/TRUE.EXE", "/bin/true");
  // 40000 free paragraphs cover the 0x1000 (4096) asked for first, so no target is chosen. They
  // fall short of 0xFFFF (65535), so the second run swaps.
  env_.Set("DOS_FREE_PARAGRAPHS", "40000");
  Hook(0);
  EXPECT_EQ(0, kit::RunProgram("C:\\BIN\\TRUE", "", 0x207, 0x1000, false));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(0, g_calls[0].target.method);
  EXPECT_EQ(0x207, g_calls[0].methods);
  EXPECT_EQ(0, kit::RunProgram("C:\\BIN\\TRUE", "", 0x207, 0xFFFF, false));
  EXPECT_EQ(2, g_calls[1].target.method);
}

TEST_F(ProgramRunner, NoSwapSpaceByAnyAllowedMethod) {
  Script("BIN/MARK.COM", "printf x > " + Host("RAN.TXT") + "\n");
  env_.Set("DOS_XMS_KB", "0");
  // Each run allows a single method whose resource is missing, so there is nothing to fall back
  // on.
  EXPECT_EQ(0x101, Exec("C:\\BIN\\MARK", "", 0x0001));  // no EMS driver
  EXPECT_EQ(0x101, Exec("C:\\BIN\\MARK", "", 0x0002));  // no XMS driver
  // A swap file alone, and no usable directory: TMP names none, and the
  // current directory lies on no drive.
  testing_support::TempDir elsewhere;
  env_.Set("TMP", "C:\\NOSUCH");
  fs::current_path(elsewhere.path());
  EXPECT_EQ(0x101, Exec("C:\\BIN\\MARK", "", 0x0004));
  // Back on drive C:, where the current directory takes the place of the unusable TMP. This also
  // leaves the temporary directory before it is destroyed.
  fs::current_path(drive_.path());
  EXPECT_FALSE(drive_.Has("RAN.TXT"));
  EXPECT_EQ(0, Exec("C:\\BIN\\MARK", "", 0x0004));  // the current directory serves
  EXPECT_TRUE(drive_.Has("RAN.TXT"));
}

TEST_F(ProgramRunner, SwapTargetGoneBeforeTheChildStarts) {
  Script("BIN/MARK.COM", "printf x > " + Host("RAN.TXT") + "\n");
  env_.Set("DOS_XMS_KB", "0");
  env_.Set("TMP", "C:\\TMP");
  fs::create_directories(drive_.Host("TMP"));
  g_swapHostDir = Host("TMP");
  g_removeSwapFile = true;  // another program cleans the directory
  Hook(0);
  // The file is reserved before the hook and checked again after it, so its removal in between
  // gives 0x500. The child does not run and the reservation is cleared.
  EXPECT_EQ(0x500, Exec("C:\\BIN\\MARK", "", 0x0004));
  EXPECT_FALSE(drive_.Has("RAN.TXT"));
  EXPECT_FALSE(kit::SwapTarget.reserved);
}

}  // namespace
