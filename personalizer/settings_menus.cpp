/*
 * Runs the door from command line to exit: it checks the environment, reads the configuration,
 * then either synchronises the settings file or works on the caller's own record. Three menus
 * share one key loop, which tracks the current item and hands Enter and the side arrows to a
 * handler for each menu. Edits change CallerSettings in memory. The colour menu works on an array
 * of numbers and the animation menu on a file name, and both put their result into the record when
 * they end. Save & Exit then writes the record and the node's configuration.
 */
#include "settings_menus.h"

#include <array>
#include <cstring>

#include "call/bbs_records.h"
#include "call/door_startup.h"
#include "common/utility.h"
#include "common/core_utilities.h"
#include "dos/dos_files.h"
#include "runtime/heap.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "screen/text_output.h"
#include "settings_files.h"

namespace personalizer {

namespace {

// The cursor keys lie above the ASCII range, so neither the upper-casing in ReadUpperKey nor the
// digit test in MenuLoop can catch them.
constexpr std::uint8_t kBackspace = 8, kEnter = 13, kEsc = 27;
constexpr std::uint8_t kUp = 200, kLeft = 203, kRight = 205, kDown = 208;
const char* const kBoxSecondLine = "Personal settings";
const char* const kBadCommandLine = "|07Incorrect command line, see documentation for more info.";
const char* const kHelpLine = "   (LArrow,RArrow=Change Selection) (UArrow,DArrow=Move Selection)";
const char* const kChoicePrompt = "   Your choice\xC4\xC4--: ";

// Counts from 1 like the INI lines, so C(5) is MenuColours[4] and n must be 1 to 5. A missing or
// short INI line leaves an empty string, and the text then goes out without a colour code of its
// own.
const std::string& C(int n) { return MenuColours[n - 1]; }
std::string NN(int n) { return kit::ZeroPadTwo(n); }
// Blanks up to Width; a longer text stays whole.
std::string Pad(const std::string& s, int width) {
  return s.size() >= static_cast<std::size_t>(width) ? s : kit::PadText(s, static_cast<std::uint8_t>(width));
}
void At(int column, int row) { kit::DoorGotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)); }

std::uint8_t ReadUpperKey() {
  std::uint8_t key = kit::DoorReadKey();
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  return key;
}

// Writes with ANSI on whatever the caller's terminal said: the start-up
// messages and the title box.
class ForcedAnsi {
 public:
  // The old value comes back at the end of the scope, so nested uses unwind in order.
  ForcedAnsi() : saved_(kit::AnsiOn) { kit::AnsiOn = true; }
  ~ForcedAnsi() { kit::AnsiOn = saved_; }

 private:
  bool saved_;
};

void TitleBox() {
  ForcedAnsi ansi;
  kit::ShowBoxedMessage(kPersonalizerTitle, kBoxSecondLine);
}

[[noreturn]] void EndWith(const std::string& text) {
  TitleBox();
  {
    // TitleBox has already restored AnsiOn, so the message needs a scope of its own. The braces
    // end it before Halt, from which control does not come back.
    ForcedAnsi ansi;
    kit::DoorWriteLn(text);
  }
  platform::Halt(0);
}

// ---- the caller's record ----------------------------------------------------

std::int32_t CallerRecordNumber() { return kit::DropFile.UserNumber > 1 ? kit::DropFile.UserNumber - 1 : 0; }

// Reads the caller's record; false when USERS.QV has none for the caller's
// number (a caller the user file does not hold).
bool ReadCallerRecord() {
  CheckUserSettingsSize();
  bool read = false;
  // With 10 records, user 11 gives record 10, which does not exist, and is reported as not read.
  // The file was left open by CheckUserSettingsSize and is closed below in both cases.
  if (CallerRecordNumber() < platform::FileSize(SettingsFile)) {
    platform::Seek(SettingsFile, CallerRecordNumber());
    platform::ReadRecord(SettingsFile, &CallerSettings);
    platform::InOutCheck();
    read = true;
  }
  platform::Close(SettingsFile);
  platform::InOutCheck();
  return read;
}

// Accepts the record only when its name matches the drop file's, ignoring case. The first miss
// synchronises the file and tries again. A second miss ends the program with code 1, so a caller
// whom USERS.DAT does not hold cannot keep it looping. settingsMode changes only what is printed.
void FetchCallerRecord(bool settingsMode) {
  for (int pass = 0;; ++pass) {
    if (ReadCallerRecord() && kit::UpperCaseText(kit::DropFile.UserName.str()) ==
                                  kit::UpperCaseText(CallerSettings.UserName.str()))
      return;
    if (pass == 1) {
      kit::DoorNewLine();
      kit::DoorWriteLn("Abnormal loop in program detected, aborting...");
      if (settingsMode) kit::DoorWriteLn("Please contact sysop.");
      platform::Halt(1);
    }
    SyncUserSettingsFile(true);
    if (settingsMode) kit::DoorNewLine();
  }
}

// Stores the caller's record with the first-run question answered.
void StoreCallerRecord() {
  OpenUserSettingsFile();
  platform::Seek(SettingsFile, CallerRecordNumber());
  // Cleared before the write, so that LogonSettingsCheck does not ask again at the next logon.
  CallerSettings.FirstRun = 0;
  platform::WriteRecord(SettingsFile, &CallerSettings);
  platform::InOutCheck();
  platform::Close(SettingsFile);
  platform::InOutCheck();
}

// ---- the settings menu ---------------------------------------------------------

constexpr int kSettingsItems = 18;
const char* const kSettingsLabels[kSettingsItems] = {
    "Missing String",    "Color Setup",         "Animation File",        "Animation Speed",
    "Use Line",          "Use New Page",        "FileList Animation",    "ReverseList Animation",
    "ZippySearch Animation", "NewScan Animation", "LogonScan Animation", "Download Enabled",
    "Recover in download", "Allow ZModem8k",    "Support for Telix",     "Scan Upload Only",
    "Save & Exit",       "Exit (No Save)"};

// The option byte an item toggles, nullptr for the others.
std::uint8_t* OptionOf(int item) {
  quiver::UserSettingsRecord& r = CallerSettings;
  switch (item) {
    case 5: return &r.UseLine;
    case 6: return &r.UseNewPage;
    case 7: return &r.FileListAnimation;
    case 8: return &r.ReverseListAnimation;
    case 9: return &r.ZippySearchAnimation;
    case 10: return &r.NewScanAnimation;
    case 11: return &r.LogonScanAnimation;
    case 13: return &r.RecoverInDownload;
    case 14: return &r.AllowZModem8k;
    case 15: return &r.SupportForTelix;
    case 16: return &r.ScanUploadOnly;
    // Item 12, Download Enabled, ends here too: it is shown from PersonConfig and a caller cannot
    // change it.
    default: return nullptr;
  }
}

void WriteSettingsValue(int item) {
  kit::DoorWrite(C(5));
  if (item == 1) {
    kit::DoorWriteLn(CallerSettings.MissingString.str());
  } else if (item == 2 || item == 3) {
    // These two items open menus of their own and have no value to show.
    kit::DoorWriteLn("->");
  } else if (item == 4) {
    kit::DoorWriteLn(std::to_string(CallerSettings.AnimationSpeed));
  } else if (item == 12) {
    kit::DoorWriteLn(PersonConfig.DownloadEnabled ? "YES" : "NO");
  } else if (std::uint8_t* option = OptionOf(item)) {
    WriteYesNo(*option);
  }
}

void ChangeSettingsValue(int item, std::uint8_t key) {
  // The other items have nothing for the side arrows to change. The test also guarantees that
  // OptionOf gives a pointer below, where it is used without a check.
  if (!((item >= 4 && item <= 11) || (item >= 13 && item <= 16))) return;
  kit::DoorSaveCursor();
  // These places follow from DrawSettingsMenu. On the left 3 blanks, [NN], 2 blanks and a 22-wide
  // label end at column 31, so the value starts at 32. On the right it is 45 + 4 + 2 + 20 = 71. A
  // new label width must be carried over here.
  if (item <= 9) At(32, item + 4);
  else At(71, item - 5);
  kit::DoorWrite(C(5));
  if (item == 4) {
    std::uint8_t& speed = CallerSettings.AnimationSpeed;
    if (key == kLeft && speed > 1) --speed;
    if (key == kRight && speed < 99) ++speed;
    // The blank wipes the second digit left behind when the speed drops from 10 to 9.
    kit::DoorWrite(std::to_string(speed) + " ");
  } else {
    std::uint8_t* option = OptionOf(item);
    *option = *option ? 0 : 1;
    WriteYesNo(*option);
  }
  kit::DoorRestoreCursor();
}

// The key loop the three menus share: cursor keys and typed numbers move
// the marker; Key answers every other key and ends the loop by returning
// true.
template <typename Mark, typename Other>
void MenuLoop(int items, bool typedChoice, Mark mark, Other other) {
  int current = 1;
  // The number as typed so far. It is set to the current item after each redraw, so typing
  // continues from the item on screen: on item 1, a 7 leads to 17.
  std::string choice = "1";
  mark(current, current);
  for (;;) {
    std::uint8_t key = ReadUpperKey();
    int previous = current;
    if (key == kUp) {
      current = current <= 1 ? items : current - 1;
    } else if (key == kDown) {
      current = current >= items ? 1 : current + 1;
    } else if (key == kEsc) {
      // Esc only moves to the last item, which is the way out in all three menus. Enter is still
      // needed to leave.
      current = items;
    } else if (key >= '0' && key <= '9') {
      if (typedChoice) {
        choice = TypeMenuDigit(choice, static_cast<char>(key), items);
        current = kit::TextToInt(choice);
      } else if (key >= '1' && key - '0' <= items) {
        current = key - '0';
      }
    } else if (key == kBackspace && typedChoice) {
      // Backspace turns 17 into 1, and a single digit falls back to 1, so the number is never left
      // empty.
      if (choice.empty() || choice == "1") continue;
      choice.pop_back();
      if (choice.empty()) choice = "1";
      current = kit::TextToInt(choice);
    } else {
      // The handler gets the current item and ends the loop by returning true. Otherwise the
      // redraw below is skipped, so a handler that repaints the menu has to set the marker again
      // itself.
      if (other(key, current)) return;
      continue;
    }
    if (current != previous || key == kEsc || (key >= '0' && key <= '9') || key == kBackspace) {
      mark(current, previous);
      choice = std::to_string(current);
    }
  }
}

// The marker's two texts at an item's place.
void WriteMarker(int column, int row, int item, bool current) {
  // Both texts are six columns wide, so one covers the other exactly. The selected one then steps
  // back onto its closing <.
  At(column, row);
  if (current) {
    kit::DoorWrite(C(4) + ">" + C(2) + "[" + C(1) + NN(item) + C(2) + "]" + C(4) + "<\x1b[1D");
  } else {
    kit::DoorWrite(C(2) + " [" + C(1) + NN(item) + C(2) + "] ");
  }
}

void WriteTypedChoice(int row, int current) {
  // kChoicePrompt fills columns 1 to 20, so the number starts at 21. Item 5 is written as 5_ with
  // the cursor moved back onto the underscore, while 12 fills both places.
  At(21, row);
  std::string number = std::to_string(current);
  kit::DoorWrite(C(1) + number + std::string(2 - std::min<std::size_t>(2, number.size()), '_'));
  if (current < 10) kit::DoorWrite("\x1b[1D");
}

// ---- colours ------------------------------------------------------------------

const char* const kColourNames[16] = {"Black       ", "Dark Blue   ", "Dark Green  ", "Cyan        ",
                                      "Dark Red    ", "Dark Purple ", "Brown       ", "Light Gray  ",
                                      "Dark Gray   ", "Light Blue  ", "Light Green ", "Light Cyan  ",
                                      "Light Red   ", "Light Purple", "Yellow      ", "Bright White"};

// The colour menu's working copy as plain numbers. DefaultColours has the same order, so a reset
// can copy index by index. Menu items are ordered differently: item 1 is index 4, item 2 index 0
// and item 6 index 5.
std::array<int, 9> g_colours{};  // record order: Foreground #1-#4, BackGround, Filelist #1-#4

// Skips the leading bar, so |15 gives 15, and an empty code gives 0. CodeText goes the other way
// and pads to two digits: 9 becomes |09.
int CodeNumber(const std::string& code) { return code.empty() ? 0 : kit::TextToInt(code.substr(1)); }
std::string CodeText(int n) { return "|" + kit::ZeroPadTwo(n); }

// The colour an item of the colour menu sets: item 1 the background,
// 2 to 5 the foregrounds, 6 to 9 the file-list colours.
int& ColourOfItem(int item) { return item == 1 ? g_colours[4] : item <= 5 ? g_colours[item - 2] : g_colours[item - 1]; }

void WriteColourName(int item) {
  // Column 24 is 4 + 4 + 2 + 14: the start column, [NN], two blanks and the label as
  // DrawColourMenu writes them. Column 64 is the same sum from 44.
  if (item <= 6) At(24, item + 4);
  else At(64, item - 2);
  kit::DoorWrite(C(5) + ColourName(ColourOfItem(item)));
}

const char* const kColourLabels[12] = {"BackGround",    "Foreground #1", "Foreground #2",  "Foreground #3",
                                       "Foreground #4", "Filelist   #1", "Filelist   #2",  "Filelist   #3",
                                       "Filelist   #4", "Reset Colours", "Redraw Preview", "Return to Main Menu"};

// ---- animations ------------------------------------------------------------------

std::string g_animationFile;            // with ".QVS"
// The trailing blank is part of the mark for an empty slot, and RunAnimationMenu compares against
// the whole text.
std::array<std::string, 5> g_slots;     // names found, "N/A " when none

std::string WithoutExtension(const std::string& name) {
  // Cuts the last four characters whatever they are: SPIN.QVS gives SPIN. A name of fewer than
  // four gives an empty string.
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

}  // namespace

// ---- public helpers -----------------------------------------------------------------

std::string ColourName(int number) {
  // The names are padded to twelve characters, so a short one written in place covers a longer
  // one. Backgrounds 40 to 47 reuse the first eight names, so 41 gives Dark Blue. A number outside
  // both ranges gives an empty string.
  if (number >= 0 && number <= 15) return kColourNames[number];
  if (number >= 40 && number <= 47) return kColourNames[number - 40];
  return "";
}

// Adds the digit while the number stays within the menu, otherwise starts over with it. With 18
// items, 1 then 7 gives 17, but 1 then 9 gives 9 because 19 is too high. A zero that cannot be
// added changes nothing. The lone digit is not compared with items, so items must be at least 9;
// the menus that use this have 18 and 12.
std::string TypeMenuDigit(const std::string& choice, char digit, int items) {
  if (choice.size() < 2) {
    std::string longer = choice + digit;
    if (kit::TextToInt(longer) <= items && kit::TextToInt(longer) >= 1) return longer;
  }
  if (digit == '0') return choice;
  return std::string(1, digit);
}

void WriteYesNo(std::uint8_t option) { kit::DoorWriteLn(option ? "YES/no" : "yes/NO"); }

// ---- the settings menu ---------------------------------------------------------------

void DrawSettingsMenu(bool withTitle) {
  // Without the title, rows 1 to 3 are taken to be still on the screen, as they are after a
  // submenu, which clears from row 4 down.
  if (withTitle) {
    kit::DoorClearScreen();
    kit::DoorNewLine();
    kit::DoorWriteLn("   " + C(1) + kPersonalizerTitle + C(2) + " - " + C(3) + "Personal Settings for Quiver");
    kit::DoorWriteLn(C(4) + "  -" + std::string(72, '\xC4') + "--");
    kit::DoorNewLine();
  }
  for (int item = 1; item <= kSettingsItems; ++item) {
    std::string frame = C(2) + "[" + C(1) + NN(item) + C(2) + "]" + C(3) + "  ";
    // Items 1 to 9 take rows 5 to 13 on the left and items 10 to 18 the same rows on the right.
    // From row 13, the two line breaks after the loop lead to the help line on row 15 and the
    // prompt on row 16, the row MarkMenuItem uses for the number.
    if (item <= 9) {
      At(1, item + 4);
      kit::DoorWrite("   " + frame + Pad(kSettingsLabels[item - 1], 22));
    } else {
      At(45, item - 5);
      kit::DoorWrite(frame + Pad(kSettingsLabels[item - 1], 20));
    }
    if (item < 17) WriteSettingsValue(item);
  }
  kit::DoorNewLine();
  kit::DoorNewLine();
  kit::DoorWriteLn(C(3) + kHelpLine);
  kit::DoorWrite(C(2) + kChoicePrompt);
}

void MarkMenuItem(int current, int previous) {
  auto place = [](int item, bool mark) {
    // Columns 3 and 44 are one to the left of the drawn frames, since the marker text has a
    // character in front of the bracket.
    if (item <= 9) WriteMarker(3, item + 4, item, mark);
    else WriteMarker(44, item - 5, item, mark);
  };
  // The old marker goes first. When both arguments name the same item, as on the first draw, the
  // second call must win or the item would end up unmarked.
  place(previous, false);
  place(current, true);
  WriteTypedChoice(16, current);
}

void RunSettingsMenu() {
  FetchCallerRecord(true);
  DrawSettingsMenu(true);
  bool save = false;
  MenuLoop(kSettingsItems, true, MarkMenuItem, [&](std::uint8_t key, int& current) {
    if (key == kLeft || key == kRight) {
      ChangeSettingsValue(current, key);
      return false;
    }
    if (key != kEnter) return false;
    switch (current) {
      case 1: {
        kit::DoorSaveCursor();
        // The place where item 1's value stands, so the text is edited where it is shown.
        At(32, 5);
        kit::DoorWrite(C(5));
        kit::EditLine(CallerSettings.MissingString, 9, false, false, '_');
        kit::DoorRestoreCursor();
        return false;
      }
      case 2:
      case 3:
        if (current == 2) RunColourSetup();
        else RunAnimationMenu();
        // The submenu has cleared the screen from row 4 down. DrawSettingsMenu draws the items
        // without a marker and MenuLoop does not redraw after a handler, so the marker is set
        // here.
        At(1, 5);
        DrawSettingsMenu(false);
        MarkMenuItem(current, current);
        return false;
      case 17: save = true; return true;
      case 18: return true;
      default: return false;
    }
  });
  if (save) {
    StoreCallerRecord();
    WriteNodeConfig(CallerSettings);
    // Leaving the loop takes Enter on item 17 or 18, so the cursor stands behind a two-digit
    // number. Two columns back puts the message over it.
    kit::DoorWriteLn("\x1b[2DSaved...Returning to BBS.");
  } else {
    kit::DoorWriteLn("\x1b[2DExiting...");
  }
}

// ---- the colour set-up ------------------------------------------------------------------

void DrawColourPreview() {
  const std::string f1 = CodeText(g_colours[0]), f2 = CodeText(g_colours[1]), f3 = CodeText(g_colours[2]),
                    f4 = CodeText(g_colours[3]), bg = CodeText(g_colours[4]);
  const std::string l1 = CodeText(g_colours[5]), l2 = CodeText(g_colours[6]), l3 = CodeText(g_colours[7]),
                    l4 = CodeText(g_colours[8]);
  kit::DoorWriteLn(l1 + "QUIVER.ZIP  " + l2 + "P   " + l3 + "76412 " + l4 + "28-12-75 " + l1 +
                   "\"The Final Tagger for Halcyon!\"");
  // Builds one prompt word such as [N]o, with brackets, letter and rest in three foregrounds and
  // the background code repeated after each change.
  auto command = [&](const std::string& letter, const std::string& rest) {
    return f3 + bg + "[" + f2 + bg + letter + f3 + bg + "]" + f1 + bg + rest;
  };
  // In pieces: one write takes at most 255 characters, codes included.
  kit::DoorWrite(f4 + bg + " Quiver v1.00" + "\xE2\xC4\xC4" + ": ");
  kit::DoorWrite(command("N", "o ") + command("S", "top ") + command("T", "ag "));
  kit::DoorWrite(f1 + bg + "[B]ack [D]L ");
  kit::DoorWrite(command("G", "et Dir ") + command("I", "nfo "));
  kit::DoorWrite(f3 + bg + "[" + f2 + bg + "?" + f3 + bg + "] ");
  kit::DoorWrite("    [" + f2 + bg + "100%" + f3 + bg + "] ");
  kit::DoorWrite(f4 + bg + " File Number(s)" + "\xC4" + ": ");
  kit::DoorWrite(f1 + bg + std::string(50, '_') + " ");
  kit::DoorWrite(f2 + bg + "  0" + f3 + bg + " Tagged ");
  // Colour codes aside, the two prompt rows above are 80 columns wide each, so the cursor has run
  // on to the row below. One up, right to column 80 and 61 back gives column 19, the first
  // underscore behind the 18 characters of the file number prompt. Changed texts have to keep
  // these sums.
  kit::DoorWrite("\x1b[A\x1b[79C\x1b[61D");
}

void DrawColourMenu() {
  for (int item = 1; item <= 12; ++item) {
    if (item <= 6) At(4, item + 4);
    else At(44, item - 2);
    // Padding to 14 lines up the colour names. The last label is longer, but no name follows it.
    kit::DoorWrite(C(2) + "[" + C(1) + NN(item) + C(2) + "]" + C(3) + "  " + Pad(kColourLabels[item - 1], 14) + C(5));
    if (item <= 9) kit::DoorWriteLn(ColourName(ColourOfItem(item)));
  }
  At(1, 12);
  kit::DoorWriteLn(C(3) + kHelpLine);
  kit::DoorWrite(C(2) + kChoicePrompt);
  // Holds the place behind the prompt on row 13 while the preview is drawn further down.
  kit::DoorSaveCursor();
  At(1, 15);
  // The heading's 11 characters and 69 line characters fill the 80 columns, so the preview starts
  // on row 16 without a line break. Redraw Preview goes to that same row.
  kit::DoorWrite(C(3) + "\xC4\xC4[PREViEW]" + std::string(69, '\xC4'));
  DrawColourPreview();
  // The preview leaves the cursor inside its last row, so a single line break reaches the row for
  // the closing line.
  kit::DoorNewLine();
  kit::DoorWrite("|07" + std::string(80, '\xC4'));
  kit::DoorRestoreCursor();
}

void MarkColourItem(int current, int previous) {
  auto place = [](int item, bool mark) {
    if (item <= 6) WriteMarker(3, item + 4, item, mark);
    else WriteMarker(43, item - 2, item, mark);
  };
  place(previous, false);
  place(current, true);
  WriteTypedChoice(13, current);
}

void RunColourSetup() {
  At(1, 4);
  kit::DoorWrite("\x1b[0J");
  kit::DoorNewLine();
  for (int k = 0; k < 4; ++k) g_colours[k] = CodeNumber(CallerSettings.Foreground[k].str());
  g_colours[4] = CodeNumber(CallerSettings.BackGround.str());
  for (int k = 0; k < 4; ++k) g_colours[5 + k] = CodeNumber(CallerSettings.FileList[k].str());
  DrawColourMenu();
  MenuLoop(12, true, MarkColourItem, [&](std::uint8_t key, int& current) {
    if ((key == kLeft || key == kRight) && current >= 1 && current <= 9) {
      int& colour = ColourOfItem(current);
      // The background runs through 40 to 47 and the other colours through 1 to 15, wrapping at
      // both ends: left from 40 gives 47. A value outside its range, such as the 0 of an empty
      // code, goes to the high end on left and to the low end on right.
      const int low = current == 1 ? 40 : 1, high = current == 1 ? 47 : 15;
      if (key == kLeft) colour = colour <= low || colour > high ? high : colour - 1;
      else colour = colour >= high || colour < low ? low : colour + 1;
      kit::DoorSaveCursor();
      WriteColourName(current);
      kit::DoorRestoreCursor();
      return false;
    }
    if (key != kEnter) return false;
    if (current == 10) {
      // Only the numbers and the names beside the items change. The preview keeps its old colours
      // until item 11 draws it again.
      for (int k = 0; k < 9; ++k) g_colours[k] = CodeNumber(DefaultColours[k]);
      kit::DoorSaveCursor();
      for (int item = 1; item <= 9; ++item) WriteColourName(item);
      kit::DoorRestoreCursor();
    } else if (current == 11) {
      kit::DoorSaveCursor();
      At(1, 16);
      DrawColourPreview();
      kit::DoorRestoreCursor();
    }
    return current == 12;
  });
  // Item 12 is the one way out of the loop, so the colours reach the record whenever the menu
  // ends. This changes memory only; the file is written by Save & Exit.
  for (int k = 0; k < 4; ++k) CallerSettings.Foreground[k] = CodeText(g_colours[k]);
  CallerSettings.BackGround = CodeText(g_colours[4]);
  for (int k = 0; k < 4; ++k) CallerSettings.FileList[k] = CodeText(g_colours[5 + k]);
  At(1, 4);
  kit::DoorWrite("\x1b[0J");
}

// ---- the animation picker ---------------------------------------------------------------------

void ShowCurrentAnimation() {
  At(35, 5);
  kit::DoorWrite(C(3) + "Current Animation File " + C(2) + "(" + C(1) + Pad(WithoutExtension(g_animationFile), 8) +
                 C(2) + ")");
}

void MarkAnimationItem(int current, int previous) {
  WriteMarker(3, previous + 4, previous, false);
  WriteMarker(3, current + 4, current, true);
  // Goes back to the place RunAnimationMenu saved behind the prompt. One digit is enough for seven
  // items, and stepping back over it leaves the cursor at that same place.
  kit::DoorRestoreCursor();
  kit::DoorWrite(C(1) + std::to_string(current) + "\x1b[1D");
}

void PlayAnimation() {
  // This stores the same place behind the prompt again, so MarkAnimationItem can still return to
  // it afterwards.
  kit::DoorSaveCursor();
  if (!kit::FileExists(g_animationFile)) return;
  platform::TextVar f;
  platform::Assign(f, g_animationFile);
  bool open = false;
  for (int attempt = 0; attempt < 20 && !open; ++attempt) {
    platform::Reset(f);
    open = platform::IoResult() == 0;
  }
  if (!open) return;
  // A frame is a length byte and up to 80 characters, so 60 frames take 4860 bytes. Later lines of
  // the file are not played.
  constexpr std::uint32_t kFrameBytes = 81, kFrames = 60;
  char* buffer = static_cast<char*>(platform::GetMem(kFrames * kFrameBytes));
  std::string line;
  platform::ReadLn(f, line, 80);
  // The file's first line is the number of columns to step back after each frame. With 5 there,
  // frames of five characters are drawn over one another.
  const std::string back = std::to_string(kit::TextToInt(line));
  std::uint32_t frames = 0;
  while (frames < kFrames && !platform::Eof(f)) {
    platform::ReadLn(f, line, 80);
    char* frame = buffer + frames * kFrameBytes;
    frame[0] = static_cast<char>(line.size());
    std::memcpy(frame + 1, line.data(), line.size());
    ++frames;
  }
  platform::IoResult();
  platform::Close(f);
  platform::IoResult();
  // A file without frames gets a single one of length 0, which keeps the remainder below from
  // dividing by zero.
  if (frames == 0) buffer[0] = 0, frames = 1;
  At(4, 16);
  kit::DoorWriteLn(C(3) + "Press a key to stop the animation.");
  kit::DoorWrite("   ");
  std::uint32_t next = 0;
  do {
    const char* frame = buffer + next * kFrameBytes;
    kit::DoorWrite(std::string(frame + 1, static_cast<std::uint8_t>(frame[0])) + "\x1b[" + back + "D");
    next = (next + 1) % frames;
    kit::PauseMs(40);
  } while (!kit::KeyAvailable());
  // Takes the key that stopped the animation, so that MenuLoop does not act on it.
  kit::DoorReadKey();
  // Clears the message and the animation from row 15 down, leaving the prompt on row 14.
  At(4, 15);
  kit::SendColour(7, 0);
  kit::DoorWrite("\x1b[0J");
  kit::DoorRestoreCursor();
  platform::FreeMem(buffer, kFrames * kFrameBytes);
}

void RunAnimationMenu() {
  g_animationFile = CallerSettings.AnimationFile.str() + ".QVS";
  g_slots.fill("N/A ");
  platform::dos::SearchRec found;
  int slots = 0;
  // Takes the first five names in the order the search gives them. A non-zero result ends the
  // search early, and the slots left over keep N/A.
  for (int e = platform::dos::FindFirst("*.QVS", platform::dos::kArchive, found); e == 0 && slots < 5;
       e = platform::dos::FindNext(found))
    g_slots[slots++] = found.name;
  At(1, 4);
  kit::DoorWrite("\x1b[0J");
  kit::DoorNewLine();
  for (int item = 1; item <= 7; ++item) {
    At(4, item + 4);
    std::string text = item <= 5 ? C(5) + (g_slots[item - 1] == "N/A " ? g_slots[item - 1]
                                                                       : WithoutExtension(g_slots[item - 1]))
                                 : C(3) + (item == 6 ? "  Show current animation" : "  Return to Main Menu");
    kit::DoorWrite(C(2) + "[" + C(1) + NN(item) + C(2) + "]" + (item <= 5 ? C(3) + "  " : "") + text);
  }
  At(1, 13);
  kit::DoorWriteLn(C(3) + "   (UArrow,DArrow=Move Selection)");
  kit::DoorWrite(C(2) + kChoicePrompt);
  // MarkAnimationItem and the handler below return to this place. Code that saves the cursor while
  // the menu runs must save the same one.
  kit::DoorSaveCursor();
  ShowCurrentAnimation();
  MenuLoop(7, false, MarkAnimationItem, [&](std::uint8_t key, int& current) {
    if (key != kEnter) return false;
    // Enter on an empty slot does nothing. A choice changes only g_animationFile; the record gets
    // it when the menu ends.
    if (current <= 5 && g_slots[current - 1] != "N/A ") {
      g_animationFile = g_slots[current - 1];
      ShowCurrentAnimation();
      kit::DoorRestoreCursor();
    } else if (current == 6) {
      PlayAnimation();
    }
    return current == 7;
  });
  // The record holds the name without its extension, cut to 12 characters. The .QVS is put back on
  // the next entry.
  CallerSettings.AnimationFile = WithoutExtension(g_animationFile).substr(0, 12);
  At(1, 4);
  kit::DoorWrite("\x1b[0J");
}

// ---- the logon check --------------------------------------------------------------------------

void LogonSettingsCheck() {
  kit::DoorNewLine();
  FetchCallerRecord(false);
  const std::string f1 = CallerSettings.Foreground[0].str(), f4 = CallerSettings.Foreground[3].str();
  kit::DoorWriteLn(f4 + "Quiver Personalizer " + f4 + "1.20" + f1 + " -" + f1 + "- " + f4 + "Retrieve Settings|07");
  // The flag stays set until StoreCallerRecord runs. Answering No or leaving by Save & Exit clears
  // it, while Exit (No Save) leaves the question to be asked at the next logon.
  if (CallerSettings.FirstRun) {
    kit::DoorWrite("You have not run Quiver Personalizer before, run it now? [Y/n]: ");
    for (;;) {
      std::uint8_t key = ReadUpperKey();
      if (key == kEnter || key == 'Y') {
        kit::DoorWriteLn("Yes");
        RunSettingsMenu();
        break;
      }
      if (key == kEsc || key == 'N') {
        kit::DoorWriteLn("No");
        StoreCallerRecord();
        break;
      }
    }
  }
  WriteNodeConfig(CallerSettings);
}

// ---- the program --------------------------------------------------------------------------------

void PersonalizerMain() {
  // Parameter 1 is the mode letter read below, so switches start at parameter 2. This has to be
  // set before KitStartUp runs.
  kit::FirstSwitchParam = 2;
  kit::KitStartUp();
  kit::ErrorReportOn = false;
  {
    ForcedAnsi ansi;
    kit::SendColour(7, 0);
  }
  // EndWith does not return, so each step may rely on the checks before it: the BBS directory is
  // known before a path is built from it, and QVPERSON.INI exists before ReadPersonIni opens it.
  if (kit::BbsDirectory.empty()) EndWith("|15\xFE |07Halcyon environment not set.");
  if (!kit::FileExists(kit::BbsDirectory + "USERS.DAT")) EndWith("|15\xFE |07USER.DAT not found.");
  if (!kit::FileExists("QVPERSON.INI")) EndWith("|15\xFE |07QVPERSON.INI not found.");
  if (platform::ParamCount() < 1) EndWith(kBadCommandLine);
  ReadPersonIni();
  ReadQuiverConfigDefaults();
  const std::string mode = kit::UpperCaseText(platform::ParamStr(1).substr(0, 1));
  if (mode == "I") {
    kit::SendColour(7, 0);
    At(3, 3);
    kit::DoorWriteLn(kPersonalizerTitle);
    At(3, 4);
    SyncUserSettingsFile(true);
  } else if (mode == "C") {
    TitleBox();
    kit::SendColour(7, 0);
    SyncUserSettingsFile(true);
  } else if (mode == "U" || mode == "L") {
    if (!kit::DropFileLoaded) EndWith("|07 No Dropfile!");
    if (mode == "U") RunSettingsMenu();
    else LogonSettingsCheck();
  } else {
    EndWith(kBadCommandLine);
  }
}

void PersonalizerEntry(int argc, char** argv) {
  // The runtime gets the arguments first, because PersonalizerMain reads them through ParamCount
  // and ParamStr. Error paths halt inside it; a normal run returns here and ends with code 0.
  platform::InitProgram(argc, argv);
  kit::KitUnitsInit();
  PersonalizerMain();
  platform::Halt(0);
}

}  // namespace personalizer
