// A door call set up in-process for the door's units: drive C: in a fresh
// directory holding the BBS, a local caller on node 1, the default
// configuration and its colour codes, and the page buffer.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screen/ansi_emulator.h"
#include "call/bbs_records.h"
#include "door_config.h"
#include "dos/call_limit.h"
#include "call/door_startup.h"
#include "dos_drive.h"
#include "file_lists/file_list_reader.h"
#include "console/keyboard.h"
#include "page_buffer.h"
#include "run_program.h"
#include "tag_database.h"
#include "tmux_session.h"
#include "screen/text_output.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace door_test {

inline std::string Bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// Everything the screen shows, row by row, trailing blanks cut.
inline std::string ScreenText() {
  std::string all;
  for (int r = 0; r < platform::screen::Rows(); ++r) {
    std::string row = platform::screen::RowText(r);
    row.erase(row.find_last_not_of(' ') + 1);
    all += row + "\n";
  }
  return all;
}

inline std::string Row(int row1) { return platform::screen::RowText(row1 - 1); }

// A text with its @X colour codes taken out.
inline std::string Visible(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (kit::IsXColourCode(text, i)) {
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline kit::FileListEntry MakeEntry(const std::string& name, const std::string& ext, std::int32_t size,
                                    const std::string& date, int lines, bool exists = true) {
  kit::FileListEntry e{};
  e.FileName = name;
  e.FileExt = ext;
  e.FileSize = exists ? size : 0;
  e.FileExists = exists;
  e.FileDate = date;
  for (int i = 0; i < lines && i < kit::kMaxDescriptionLines; ++i)
    e.Description[i] = " Description line " + std::to_string(i + 1);
  return e;
}

// Runs body in a child process whose DOS file calls end it after limit of
// them (no limit when negative); the child's exit code.
inline int RunChildWithCallLimit(long limit, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (limit >= 0)
      setenv("DOS_FAIL_AFTER_CALLS", std::to_string(limit).c_str(), 1);
    else
      unsetenv("DOS_FAIL_AFTER_CALLS");
    platform::dos::ResetDosCallLimit();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- a door program on a terminal ------------------------------------------------

// One step of a call: wait until the screen shows the text, then type keys.
struct Step {
  std::string shown;
  std::vector<std::string> keys;
};

// The shell line that starts program with its arguments from dir/QUIVER on
// the terminal, as the BBS's batch files do: the test's own DOS_KEYBOARD,
// DOS_KEYS and DOS_SCREEN taken out (and the variables in unset), drive C:
// at dir, the BBS at C:\BBS, the settings ("NAME=value", quoted for the
// shell) added, and the exit code written into status.
inline std::string TerminalDoorLine(const std::filesystem::path& dir, const std::string& program,
                                    const std::string& args, const std::vector<std::string>& unset,
                                    const std::vector<std::string>& settings, const std::filesystem::path& status) {
  using testing_support::ShellQuoted;
  std::string env = "env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN";
  for (const std::string& name : unset) env += " -u " + name;
  env += " DOS_DRIVE_C=" + ShellQuoted(dir.string()) + " HALCYON='C:\\BBS'";
  for (const std::string& setting : settings) env += " " + setting;
  return "cd " + ShellQuoted((dir / "QUIVER").string()) + " && " + env + " " + ShellQuoted(program) + " " + args +
         "; echo $? > " + ShellQuoted(status.string()) + "; exec sleep 600";
}

// The settings of a call on node 2 of the BBS under dir from a caller on
// COM2, the line given in DOS_COM2's form; the local screen and keyboard
// headless, the clock at the sample's day.
inline std::map<std::string, std::string> RemoteCallEnv(const std::filesystem::path& dir, const std::string& com2) {
  return {{"DOS_DRIVE_C", dir.string()}, {"HALCYON", "C:\\BBS"},         {"DOS_CLOCK", "1996-06-15 12:00:00"},
          {"DOS_SCREEN", "headless"},   {"DOS_KEYBOARD", "headless"}, {"DOS_COM2", com2}};
}

// Waits for each step's text and types its keys; the screen at each step
// is kept in screens.
inline void PlaySteps(testing_support::TmuxSession& tmux, const std::vector<Step>& steps,
                      std::vector<std::string>& screens) {
  for (const Step& step : steps) {
    EXPECT_TRUE(tmux.WaitFor(step.shown)) << "waiting for " << step.shown << "\n" << tmux.Pane();
    screens.push_back(tmux.Pane());
    tmux.SendKeys(step.keys);
  }
}

// The exit code the door line wrote into status, or -1 when none comes.
inline int ExitCodeIn(const std::filesystem::path& status) {
  if (!testing_support::WaitForFile(status)) return -1;
  return std::stoi(testing_support::ReadFileBytes(status));
}

class DoorCall : public testing::Test {
 protected:
  void SetUp() override {
    kit::BbsDirectory = "C:\\";
    kit::NodeNumber = 1;
    kit::DropFile = {};
    kit::DropFile.ScreenLines = 25;
    kit::DropFile.SecurityLevel = 255;
    kit::LocalMode = true;
    kit::CarrierCheck = false;
    kit::TimeLimitOn = false;
    kit::AnsiOn = true;
    kit::MacrosOn = false;
    kit::PipeCodesOn = false;
    kit::XCodesOn = true;
    kit::LocalOutputMode = 0;
    platform::TextAttr = 7;
    platform::screen::SetRows(25);
    platform::screen::Reset(7);
    kit::ResetAnsiEmulator();
    platform::keyboard::Clear();
    quiver::QuiverConfig = quiver::DefaultQuiverConfig();
    quiver::DoorColourCodes = {};
    quiver::BlackColourCodes = {};
    quiver::BuildColourCodes();
    kit::ConferenceRecord main{};
    main.ConferenceName = "Main";
    main.ConferenceDir() = "C:\\MAIN\\";
    drive_.Put("CONFER.CFG", Bytes(&main, sizeof main));
    quiver::PageBuffer = &page_;
    std::memset(static_cast<void*>(&page_), 0, sizeof page_);
    quiver::TaggedCount = 0;
    quiver::ResetListing(1);
  }
  void TearDown() override { quiver::PageBuffer = nullptr; }

  testing_support::DosDriveC drive_;
  quiver::PageRecord page_;
};

// The same call on the sample BBS, written into the drive: C:\BBS is the
// BBS directory, for the kit and for the file-list reader.
class SampleBbsCall : public DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, drive_.path()).exitCode);
    kit::BbsDirectory = "C:\\BBS\\";
    kit::SetReaderBbsDirectory("C:\\BBS\\");
    quiver::ResetListing(1);
  }
};

}  // namespace door_test
