// qv_INST: Quiver's installer. Started without arguments from the directory
// that holds INSTALL.QV0, it unpacks Quiver into its program directory
// (QUIVER\ below the BBS directory unless the sysop says otherwise), writes
// the BBS batch files that start Quiver's modes, QVPERSON.INI, the
// personalizer's logon check in SYSTEM.BAT, Quiver's commands in every
// node's door table, and on request Quiver's lines in LOGONALL.BAT and the
// Swift Logon files; then it runs the configuration upgrader, the settings
// upgrader, the personalizer's install mode and the sysop's set-up program.
//
// Every file it changes is written whole under a new name in the same
// directory first; when that cannot be done it stops with the old file as
// it was and says which.
#include <cstring>
#include <string>
#include <vector>

#include "common/utility.h"
#include "crunched_image.h"
#include "door_installer.h"
#include "extraction_front_end.h"
#include "file_upgrade.h"
#include "local_console.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/ansi_emulator.h"
#include "shrunk_program_runner.h"
#include "window_layer.h"

using namespace setup;

namespace {

// Carries an install from the first menu to the last program run, in one pass that ends in Halt.
// main picks the archive format, RunQuiverInstaller finds the BBS directory and saves the screens,
// and the two menus lead to the unpacking and then to ConfigureBbsFiles, which edits the BBS's
// files and starts the other programs. The stages share g_bbsDir and the numbered screen slots, so
// both must be filled before a menu opens. Fatal errors go through EndWithError, which needs the
// sysop's screen already in its slot.
constexpr std::size_t kMaxPath = 79;
// AdjustNodeFiles copies a node file byte for byte into the record, so the record's layout is the
// file format: a field added or padded differently makes existing node files fail the size test.
constexpr std::size_t kNodeConfigSize = sizeof(kit::NodeConfigRecord);
constexpr char kLine = '\xC4', kFieldFill = '\xB1';
// The arrow keys have values above 127, so they cannot be mistaken for Enter, Esc or a typed
// letter.
constexpr std::uint8_t kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kEnter = 13, kEsc = 27;

// Screen slots: the sysop's screen as found, the progress window over it,
// the install screen when Install is chosen, the shell window over the
// sysop's screen, and a screen under a warning.
constexpr int kFoundScreen = 1, kProgressScreen = 2, kInstallScreen = 3, kShellScreen = 4, kWarnedScreen = 5;

// Set once in RunQuiverInstaller and ended there with a '\', so the code below appends file names
// to it directly.
std::string g_bbsDir;

std::string Cut(std::string s) {
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

// An empty path becomes "\", the root of the current drive, so a caller for whom empty means "not
// set" has to test before calling.
std::string WithBackslash(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return Cut(s);
}

// ---- the pictures ---------------------------------------------------------------

constexpr std::uint8_t kWhiteOnBlue = 0x1F, kBlackOnCyan = 0x30, kWhiteOnCyan = 0x3F, kYellowOnBlue = 0x1E,
                       kGreyOnBlack = 0x07;

// Corners are cells of the picture, counted from 0 and inclusive. With left 0 and right 74, inner
// is 73, and the two corners make up the 75 columns of the title window.
void Frame(Picture& p, int left, int top, int right, int bottom) {
  const int inner = right - left - 1;
  PutText(p, left, top, "\xDA" + std::string(static_cast<std::size_t>(inner), kLine) + "\xBF");
  for (int row = top + 1; row < bottom; ++row) {
    PutText(p, left, row, "\xB3");
    PutText(p, right, row, "\xB3");
  }
  PutText(p, left, bottom, "\xC0" + std::string(static_cast<std::size_t>(inner), kLine) + "\xD9");
}

// An odd cell left over goes to the right: 20 characters in 75 columns start at column 27, with 28
// blank after them. The text must not be wider than the picture, or the column turns negative.
void Centred(Picture& p, int row, const std::string& text, std::uint8_t attr) {
  const int width = static_cast<int>(p[0].size());
  PutText(p, (width - static_cast<int>(text.size())) / 2, row, text, attr);
}

// The door's name in block letters, five rows of five columns a letter.
void Logo(Picture& p, int top) {
  static const char* const kLetters[6][5] = {
      {" ### ", "#   #", "# # #", "#  # ", " ## #"},  // Q
      {"#   #", "#   #", "#   #", "#   #", " ### "},  // U
      {"#####", "  #  ", "  #  ", "  #  ", "#####"},  // I
      {"#   #", "#   #", "#   #", " # # ", "  #  "},  // V
      {"#####", "#    ", "#### ", "#    ", "#####"},  // E
      {"#### ", "#   #", "#### ", "#  # ", "#   #"},  // R
  };
  // Six letters of 5 columns and five gaps of 3 take 45 columns. In the 75-column title window
  // that leaves 15 on each side, and the step of 8 below is one letter plus its gap.
  const int left = (static_cast<int>(p[0].size()) - (6 * 5 + 5 * 3)) / 2;
  for (int letter = 0; letter < 6; ++letter)
    for (int row = 0; row < 5; ++row) {
      std::string line = kLetters[letter][row];
      for (char& c : line) c = c == '#' ? '\xDB' : ' ';
      PutText(p, left + letter * 8, top + row, line, kYellowOnBlue);
    }
}

std::vector<std::uint8_t> MakeTitleWindow() {
  Picture p = BlankPicture(75, 19, kWhiteOnBlue);
  // The whole row is coloured, not just the cells under the title, so that the heading forms a bar
  // across the window.
  for (auto& cell : p[0]) cell.attr = kBlackOnCyan;
  Centred(p, 0, "Quiver Install v1.20", kBlackOnCyan);
  Logo(p, 3);
  Centred(p, 9, "\xDF The file tagger door for Halcyon \xDF", kWhiteOnBlue);
  Frame(p, 0, 11, 74, 18);
  return CrunchPicture(p);
}

std::vector<std::uint8_t> MakeErrorWindow() {
  Picture p = BlankPicture(52, 14, kWhiteOnBlue);
  PutText(p, 0, 0, " OOPS! You did something we didn't expect you to do ", kWhiteOnCyan);
  Frame(p, 1, 2, 50, 4);
  Centred(p, 6, "If you cannot keep this error from happening,", kWhiteOnBlue);
  Centred(p, 7, "unpack INSTALL.QV0 with lha into Quiver's own", kWhiteOnBlue);
  Centred(p, 8, "directory and install Quiver there by hand.", kWhiteOnBlue);
  Centred(p, 10, "We apologize for this inconvenience...(NOT!)", kWhiteOnBlue);
  Centred(p, 12, "hIT mE...", kWhiteOnBlue);
  return CrunchPicture(p);
}

std::vector<std::uint8_t> MakeShellWindow() {
  Picture p = BlankPicture(80, 9, kGreyOnBlack);
  for (auto& cell : p[0]) cell.attr = kWhiteOnCyan;
  PutText(p, 0, 0, "\xF0 Dos window", kWhiteOnCyan);
  Frame(p, 0, 1, 79, 8);
  return CrunchPicture(p);
}

std::vector<std::uint8_t> MakeClosingWindow() {
  Picture p = BlankPicture(76, 12, kWhiteOnBlue);
  Frame(p, 0, 0, 75, 11);
  PutText(p, 3, 0, " Finished! ");
  Centred(p, 3, "Quiver has been installed.", kWhiteOnBlue);
  Centred(p, 5, "Its commands are in the door table of every node, its batch", kWhiteOnBlue);
  Centred(p, 6, "files in the BBS directory. Run QVSETUP in Quiver's directory", kWhiteOnBlue);
  Centred(p, 7, "whenever you want to change its configuration.", kWhiteOnBlue);
  Centred(p, 9, "Press any key...", kWhiteOnBlue);
  return CrunchPicture(p);
}

void PaintTitleWindow() {
  // Built at the first painting and kept for later ones, as the menus paint this window again and
  // again. The other three painters work the same way.
  static const std::vector<std::uint8_t> image = MakeTitleWindow();
  PaintCrunchedImage(image, 3, 3);
}
void PaintErrorWindow() {
  static const std::vector<std::uint8_t> image = MakeErrorWindow();
  PaintCrunchedImage(image, 14, 4);
}
void PaintShellWindow() {
  static const std::vector<std::uint8_t> image = MakeShellWindow();
  PaintCrunchedImage(image, 1, 1);
}
void PaintClosingWindow() {
  static const std::vector<std::uint8_t> image = MakeClosingWindow();
  PaintCrunchedImage(image, 2, 2);
}

// ---- errors ------------------------------------------------------------------------

void ShowErrorText(const std::string& text) {
  PaintErrorWindow();
  // The window is painted at column 14, row 4, and its frame encloses row 3, columns 2 to 49 of
  // the picture. That puts the text at column 16, row 7, with 48 cells to fill.
  LocalGotoXY(16, 7);
  LocalWrite("|15|41" + kit::CenterText(text, 48, ' '));
  LocalReadKey();
}

// Ends the program on the sysop's screen as found.
[[noreturn]] void EndWithError(const std::string& text) {
  // Restored before the message, so that the error window lies over the sysop's screen and not
  // over a half-done install screen, and again afterwards to remove that window. The slot must
  // therefore survive a restore.
  RestoreScreen(kFoundScreen);
  ShowErrorText(text);
  RestoreScreen(kFoundScreen);
  kit::ShowCursor();
  platform::Halt(0);
}

// Returns only for code 0. The caller can go on to the BBS's files knowing that the extraction
// reported no error.
void ShowInstallError(std::uint8_t code) {
  if (code == 0) return;
  EndWithError(ExtractResultText(code));
}

// A condition that leaves one file alone and lets the installation go on.
void Warn(const std::string& text) {
  // Uses a slot of its own because the others are still needed later in the installation. It is
  // discarded at the end, so several node files can each raise a warning.
  SaveScreen(kWarnedScreen);
  ShowErrorText(text);
  RestoreScreen(kWarnedScreen);
  DiscardScreen(kWarnedScreen);
}

// ---- files -------------------------------------------------------------------------

// Name (a file of Dir) gets Bytes through NewName of the same directory;
// when that cannot be done the installation stops, Name as it was.
void Replace(const std::string& dir, const std::string& name, const std::string& newName, const std::string& bytes) {
  // Files replaced earlier in the run stay replaced; nothing is rolled back when a later one
  // fails.
  if (!utilities::ReplaceThroughNewFile(dir + name, dir + newName, bytes))
    EndWithError("Cannot write " + newName + ", " + name + " left as it was");
}

// The lines of an existing text file; the installation stops when it
// cannot be read (its lines would be lost).
std::vector<std::string> ReadLines(const std::string& dir, const std::string& name) {
  std::string bytes;
  if (!utilities::ReadWholeFile(dir + name, bytes)) EndWithError("Cannot read " + name);
  return TextLines(bytes);
}

// ---- the menus ---------------------------------------------------------------------

const char* const kMainItems[2] = {"Install or Upgrade Quiver", "          Exit           "};

// Items count from 1 and stand on rows 17 and 18. The previous item is drawn first, so a call with
// the same item twice, as at the menu's start, leaves it highlighted. Both texts are 25 characters
// long, so either bar covers the same cells.
void HighlightMenuItem(int previous, int chosen) {
  LocalGotoXY(27, static_cast<std::uint8_t>(16 + previous));
  LocalWrite(std::string("|15|41 ") + kMainItems[previous - 1] + " ");
  LocalGotoXY(27, static_cast<std::uint8_t>(16 + chosen));
  LocalWrite(std::string("|01|47 ") + kMainItems[chosen - 1] + " ");
}

void DrawInstallBar(int chosen) {
  static const char* const kBars[3] = {"|01|47 Install |15|41 Change path  Exit ",
                                       "|15|41 Install |01|47 Change path |15|41 Exit ",
                                       "|15|41 Install  Change path |01|47 Exit "};
  LocalGotoXY(42, 17);
  LocalWrite(kBars[chosen - 1]);
}

[[noreturn]] void ConfigureBbsFiles(const std::string& programDir);

// Returns only when Enter is pressed on Exit; Esc merely moves the bar there. A finished or failed
// installation ends the program instead of coming back here.
void InstallScreen() {
  PaintTitleWindow();
  const std::string batchDir = kit::UpperCaseText(g_bbsDir);
  std::string programDir = Cut(batchDir + "QUIVER\\");
  LocalGotoXY(10, 17);
  LocalWrite("|15|41" + kit::RepeatChar(kLine, 4) + "| Files |" + kit::RepeatChar(kLine, 4));
  LocalGotoXY(10, 18);
  LocalWrite("Batch Files" + kit::RepeatChar(kLine, 4) + "--: " + batchDir);
  LocalGotoXY(10, 19);
  LocalWrite("Program Files" + kit::RepeatChar(kLine, 2) + "--: " + programDir);
  int chosen = 1;
  DrawInstallBar(chosen);
  for (;;) {
    const std::uint8_t key = LocalReadKey();
    if (key == kLeft) {
      chosen = chosen == 1 ? 3 : chosen - 1;
    } else if (key == kRight) {
      chosen = chosen == 3 ? 1 : chosen + 1;
    } else if (key == kEsc) {
      chosen = 3;
    } else if (key == kEnter) {
      if (chosen == 1) {
        SaveScreen(kInstallScreen);
        SlideScreen(kProgressScreen, kSlideRight, 2, 3, 78, 22);
        // The archive is named without a directory, so the current directory must still be the one
        // the installer was started from. ConfigureBbsFiles changes it, but only after the
        // unpacking.
        ShowInstallError(ExtractArchives("INSTALL.QV0", "*.*", programDir));
        SlideScreen(kInstallScreen, kSlideLeft, 2, 3, 78, 22);
        ConfigureBbsFiles(programDir);
      }
      if (chosen == 3) return;
      // Reached for Change path only. Column 29 is where the path was first written: 10 plus the
      // 19 characters of label before it.
      LocalGotoXY(29, 19);
      kit::ShowCursor();
      LocalEditLine(programDir, 40, false, true, kFieldFill);
      programDir = WithBackslash(programDir);
      LocalGotoXY(29, 19);
      LocalWrite(programDir);
      kit::HideCursor();
    } else {
      continue;
    }
    DrawInstallBar(chosen);
  }
}

void InstallMainMenu() {
  for (;;) {
    PaintTitleWindow();
    for (int item = 1; item <= 2; ++item) {
      LocalGotoXY(28, static_cast<std::uint8_t>(16 + item));
      LocalWrite(std::string("|15|41") + kMainItems[item - 1]);
    }
    int chosen = 1;
    HighlightMenuItem(chosen, chosen);
    // Set when InstallScreen returns, because that screen has painted over the menu: the outer
    // loop then draws everything afresh. The continue after it skips HighlightMenuItem, which
    // would draw on the old screen.
    bool again = false;
    while (!again) {
      const std::uint8_t key = LocalReadKey();
      const int previous = chosen;
      if (key == kUp) {
        chosen = chosen == 1 ? 2 : 1;
      } else if (key == kDown) {
        chosen = chosen == 2 ? 1 : 2;
      } else if (key == kEsc) {
        chosen = 2;
      } else if (key == kEnter && chosen == 1) {
        InstallScreen();
        again = true;
        continue;
      } else if (key == kEnter) {
        RestoreScreen(kFoundScreen);
        kit::ShowCursor();
        LocalSetColour(7, 0);
        return;
      } else {
        continue;
      }
      HighlightMenuItem(previous, chosen);
    }
  }
}

// ---- the BBS's files ---------------------------------------------------------------

std::uint8_t AskLevel(std::uint8_t row, const std::string& prompt) {
  std::string level;
  do {
    LocalGotoXY(4, row);
    LocalWrite(prompt);
    LocalEditNumber(level, 3, true, '_');
  } while (level.empty() || EditorAborted);
  // A level is stored in one byte, so just the low eight bits are kept: 255 stays 255, while 300
  // would give 44.
  return static_cast<std::uint8_t>(kit::TextToInt(level) & 0xFF);
}

// Enter and Y are yes, N is no; other keys are ignored.
bool AskYes() {
  for (;;) {
    const std::uint8_t key = LocalReadKey();
    if (key == kEnter || key == 'Y' || key == 'y') {
      LocalWrite("Yes.");
      return true;
    }
    if (key == 'N' || key == 'n') {
      LocalWrite("No.");
      return false;
    }
  }
}

// The node number is the last character of the extension, hence 0 to 9. Missing nodes are passed
// over, and a wrong size or a full door table skips that node with a warning, but a file that
// cannot be read or written ends the installation.
void AdjustNodeFiles(std::uint8_t doorLevel, std::uint8_t nukeLevel) {
  for (int node = 0; node <= 9; ++node) {
    const std::string name = "BAYLINE.CF" + std::to_string(node);
    if (!kit::FileExists(g_bbsDir + name)) continue;
    if (node != 0) LocalWrite("-");
    LocalWrite(std::to_string(node));
    std::string bytes;
    if (!utilities::ReadWholeFile(g_bbsDir + name, bytes)) EndWithError("Cannot read " + name);
    // A file of another size is no node configuration this installer knows.
    if (bytes.size() != kNodeConfigSize) {
      Warn(name + " has the wrong size, left as it was");
      continue;
    }
    kit::NodeConfigRecord record;
    std::memcpy(&record, bytes.data(), kNodeConfigSize);
    // Works on the copy in record. When it fails, bytes and the file are untouched, and when it
    // succeeds the whole record goes back, so fields other than the door table keep their values.
    if (!RefillDoorTable(record.DoorTable, doorLevel, nukeLevel)) {
      Warn("No free door entries in " + name + ", left as it was");
      continue;
    }
    std::memcpy(bytes.data(), &record, kNodeConfigSize);
    Replace(g_bbsDir, name, "BAYLINE.NEW", bytes);
  }
}

// LOGONALL.BAT or a Swift Logon file with Quiver's lines on top.
void AdjustLogonFile(const std::string& dir, const std::string& name, const std::string& newName,
                     const std::string& programDir) {
  // The file must exist, since ReadLines ends the installation otherwise; both callers check
  // first.
  Replace(dir, name, newName, LogonFileText(programDir, ReadLines(dir, name)));
}

// RunShrunk's result is dropped, so a program that cannot be started does not keep the following
// ones from running.
void RunProgram(const char* command, bool viaComspec) { RunShrunk(command, viaComspec, IgnoreExecStage); }

// Expects the archive to be unpacked already and programDir to end in '\', as file names are
// appended to it. The programs come last because they run on the files written here.
[[noreturn]] void ConfigureBbsFiles(const std::string& programDir) {
  PaintTitleWindow();
  kit::ShowCursor();
  LocalGotoXY(4, 15);
  LocalWrite("|15|41Creating batch files" + kit::RepeatChar(kLine, 2) + "--: A");
  const auto& batchFiles = QuiverBatchFiles();
  for (std::size_t k = 0; k < batchFiles.size(); ++k) {
    Replace(g_bbsDir, batchFiles[k].name, "QVINST.NEW", BatchFileText(programDir, batchFiles[k].command));
    if (k + 1 < batchFiles.size()) {
      const std::string next = batchFiles[k + 1].name;
      // Shows the name of the file that the next round writes, without its extension; the first
      // name is already in the heading above.
      LocalWrite("-" + next.substr(0, next.find('.')));
    }
  }
  LocalWriteLn(" + updating SYSTEM.BAT.");

  Replace(programDir, "QVPERSON.INI", "QVPERSON.NEW", PersonalizerIniText(programDir));

  std::vector<std::string> system;
  const bool hasSystem = kit::FileExists(g_bbsDir + "SYSTEM.BAT");
  if (hasSystem) system = ReadLines(g_bbsDir, "SYSTEM.BAT");
  bool checked = false;
  for (const auto& line : system) checked = checked || LineIs(line, "QVPERSON C");
  // A SYSTEM.BAT that already has the check is not rewritten, so installing again adds no second
  // one. A missing file counts as one with no lines and is created.
  if (!checked) Replace(g_bbsDir, "SYSTEM.BAT", "SYSTEM.NEW", SystemBatText(programDir, system));

  const std::uint8_t doorLevel = AskLevel(16, "Security level a user must have to use Quiver: ");
  const std::uint8_t nukeLevel = AskLevel(17, "Security to use VEX-NuKE: ");

  LocalGotoXY(4, 18);
  LocalWrite("Ajusting Node file(s)" + kit::RepeatChar(kLine, 1) + "--:" + std::string(30, ' '));
  LocalGotoXY(30, 18);
  AdjustNodeFiles(doorLevel, nukeLevel);

  // Counts the question rows from row 19. Without a LOGONALL.BAT the Swift Logon question moves up
  // to row 19; otherwise it stands on row 20.
  std::uint8_t row = 1;
  if (kit::FileExists(g_bbsDir + "LOGONALL.BAT")) {
    row = 2;
    LocalGotoXY(4, 19);
    LocalWrite("Put Quiver's Global New File Scan in your LOGONALL.BAT? [Y/n] ");
    if (AskYes()) {
      LocalGotoXY(4, 19);
      // The 22 characters and 44 blanks make 66, exactly the length of the question plus the
      // answer "Yes.", so nothing of it remains on the row.
      LocalWrite("Adjusting LOGONALL.BAT" + std::string(44, ' '));
      AdjustLogonFile(g_bbsDir, "LOGONALL.BAT", "LOGONALL.QV", programDir);
    }
  }
  const std::uint8_t line = static_cast<std::uint8_t>(18 + row);
  LocalGotoXY(4, line);
  LocalWrite("Do you use Swift Logon? [Y/n] ");
  if (AskYes()) {
    std::string swiftDir = programDir;
    do {
      LocalGotoXY(4, line);
      LocalWrite("The Swift Logon Files" + kit::RepeatChar(kLine, 1) + "--: ");
      LocalEditLine(swiftDir, 30, false, true, kFieldFill);
    } while (swiftDir.empty() || EditorAborted);
    swiftDir = WithBackslash(swiftDir);
    LocalGotoXY(4, line);
    LocalWrite("Adjusting the Swift Logon files" + std::string(32, ' '));
    for (const char* name : {"SWFLOGON.FST", "SWFLOGON.SLW"})
      if (kit::FileExists(swiftDir + name)) AdjustLogonFile(swiftDir, name, "SWFLOGON.QV", programDir);
  }

  RestoreScreen(kFoundScreen);
  // The root keeps its '\': "C:" alone would be the drive's current directory.
  std::string dir = programDir;
  // "C:\BBS\QUIVER\" becomes "C:\BBS\QUIVER", while "C:\" and a lone "\" stay as they are.
  if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  // The programs below are started, and QVUSERS.EXE is deleted, by bare name, so Quiver's
  // directory has to be the current one from here on.
  platform::ChDir(dir);
  // Reading the result clears a pending error, as in Pascal, so that it does not show up at a
  // later file operation.
  platform::IoResult();

  PaintShellWindow();
  // The window is painted first just to get it into a slot; the sysop's screen is then put back so
  // that the window can slide down over it.
  SaveScreen(kShellScreen);
  RestoreScreen(kFoundScreen);
  SlideScreen(kShellScreen, kSlideDown, 1, 1, 80, 9);
  LocalSetColour(7, 0);
  RunProgram("QV2NEW.EXE -AUTO", true);

  // Clears away what the previous program wrote before the next one gets an empty shell window.
  RestoreScreen(kFoundScreen);
  PaintShellWindow();
  LocalSetColour(7, 0);
  RunProgram("QVUSERS.EXE -AUTO", true);
  kit::DeleteIfExists("QVUSERS.EXE");

  RestoreScreen(kFoundScreen);
  PaintShellWindow();
  LocalSetColour(7, 0);
  RunProgram("QVPERSON.EXE I", true);

  SlideScreen(kFoundScreen, kSlideUp, 1, 1, 80, 9);
  RestoreScreen(kFoundScreen);
  // Started directly, not through the command processor. RunShrunk does not search PATH, so this
  // relies on the change of directory above.
  RunProgram("QVSETUP.EXE", false);

  PaintClosingWindow();
  LocalReadKey();
  RestoreScreen(kFoundScreen);
  kit::ShowCursor();
  platform::Halt(0);
}

[[noreturn]] void RunQuiverInstaller() {
  g_bbsDir = Cut(platform::GetEnv("HALCYON"));
  // Has to come before WithBackslash, which would turn the empty value into "\" and make an unset
  // variable look like the root directory.
  if (g_bbsDir.empty()) {
    LocalWriteLn(" HALCYON Environment not set.");
    platform::Halt(0);
  }
  g_bbsDir = WithBackslash(g_bbsDir);
  kit::HideCursor();
  SaveScreen(kFoundScreen);
  // Painted ahead of time and kept in its slot, so that InstallScreen can slide it in when the
  // unpacking starts; the sysop's screen is put back at once.
  PaintProgressWindow();
  SaveScreen(kProgressScreen);
  RestoreScreen(kFoundScreen);
  SetBlink(true);
  InstallMainMenu();
  platform::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::ResetAnsiEmulator();
  // Must be set before the first call of ExtractArchives: INSTALL.QV0 is an LZH archive, the kind
  // lha unpacks.
  ExtractionFlavour = ArchiveFlavour::kLzh;
  RunQuiverInstaller();
}
