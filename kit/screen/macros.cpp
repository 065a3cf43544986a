/*
 * Replaces @NAME@ in a text with current values and plays prepared screen files to the local
 * screen and the caller. ExpandMacros takes the first at sign, asks MacroValue for the value and
 * splices it in, then searches again from the start. Some names act as well as yield text:
 * CONFNAME selects the caller's conference, the call statistics read BBS.DAT at each use, and CLS
 * clears the screen during the expansion. DisplayFile sends file characters directly, without
 * expansion, and uses the door's writers only for line ends and the More prompt.
 */
#include "screen/macros.h"

#include <string_view>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "screen/key_wait.h"
#include "runtime/pascal_files.h"
#include "serial/port_operations.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace kit {

namespace {

constexpr std::size_t kMaxText = 255;
// Counts the closing at sign, so a name can have at most 20 characters.
constexpr std::size_t kMaxCollected = 21;
constexpr int kBbsDataAttempts = 21;
constexpr int kDisplayAttempts = 101;
// A text can only grow to 255 characters, but a value that brings its own
// macro back would be expanded forever; this many replacements is far more
// than any text of 255 characters can hold.
constexpr int kMaxReplacements = 128;

std::string Num(long long v) { return std::to_string(v); }

bool ReadBbsData(BbsDataRecord& data) {
  SetShareMode(true, false);
  platform::FileVar f;
  platform::Assign(f, BbsDirectory + "BBS.DAT");
  // Each failed open is simply tried again; IoResult both reports and clears the error, so the
  // next Reset starts fresh. Only the first record is read, and after 21 failures data is left as
  // the caller set it.
  for (int i = 0; i < kBbsDataAttempts; ++i) {
    platform::Reset(f, sizeof(BbsDataRecord));
    if (platform::IoResult() == 0) {
      platform::ReadRecord(f, &data);
      platform::InOutCheck();
      platform::Close(f);
      platform::IoResult();
      return true;
    }
  }
  return false;
}

const char* RatioTypeText(unsigned type) {
  switch (type) {
    case 0: return "files+bytes";
    case 1: return "files only";
    case 2: return "bytes only";
    case 3: return "disabled";
    default: return "";
  }
}

// The value of a macro name (upper case, without its at signs); false when
// the name is no macro.
bool MacroValue(std::string_view name, std::string& value) {
  const DropFileRecord& d = DropFile;
  if (name == "USERNAME") value = d.UserName.str();
  else if (name == "LOCATION") value = d.Location.str();
  else if (name == "PHONENR") value = d.PhoneNumber.str();
  else if (name == "LASTTIME") value = d.LastCallTime.str();
  else if (name == "LASTDATE") value = d.LastCallDate.str();
  else if (name == "SECLEVELS") value = Num(d.SecurityLevel);
  else if (name == "LASTCONF") value = Num(d.LastConference);
  else if (name == "MPOSTED") value = Num(d.MessagesPosted);
  else if (name == "MRECIVED") value = Num(d.MessagesReceived);
  else if (name == "UPS") value = Num(d.Uploads);
  else if (name == "DOWNS") value = Num(d.Downloads);
  else if (name == "RATIO") value = Num(d.Ratio);
  else if (name == "RATIOTYPE") value = RatioTypeText(d.RatioType);
  else if (name == "COMPUTERTYPE") value = NodeConfig.ComputerTypeName(d.ComputerType);
  else if (name == "TIMEDAY") value = Num(d.TimePerDay);
  else if (name == "TOPUPCPS") value = Num(d.TopUploadCps);
  else if (name == "TOPDOWNCPS") value = Num(d.TopDownloadCps);
  else if (name == "DOWNBDAY") value = Num(d.DownloadBytesPerDay);
  else if (name == "UPK") value = Num(d.UploadedBytes);
  else if (name == "DOWNK") value = Num(d.DownloadedBytes);
  else if (name == "CALLS") value = Num(d.Calls);
  else if (name == "TIMELEFT") value = Num(StartMinutes);
  else if (name == "NODENR") value = Num(d.DropNodeNumber);
  else if (name == "BAUD") value = LocalMode ? "Local" : Num(d.BaudRate);
  else if (name == "CONFNAME") {
    // The name is read from KitConference, so the conference has to be selected first; it stays
    // selected afterwards.
    SelectConference(d.CurrentConference);
    value = KitConference.ConferenceName.str();
  } else if (name == "BOARDNAME") value = NodeConfig.BoardName.str();
  else if (name == "SYSOP") value = NodeConfig.SysOpName();
  else if (name == "BBSLOCATION") value = NodeConfig.BbsLocation.str();
  else if (name == "KITVERSION") value = "2.68";
  else if (name == "DATE") value = DateText('M');
  else if (name == "TIME") value = TimeText('H');
  else if (name == "TOTALSCALLS" || name == "TODAYCALLS") {
    // Without BBS.DAT there are no statistics to show: the macro vanishes.
    BbsDataRecord data{};
    if (ReadBbsData(data))
      value = name == "TOTALSCALLS" ? Num(data.TotalCalls) : Num(data.CallsToday);
    else
      value.clear();
  } else if (name == "MOREOFF" || name == "MOREON" || name == "CLS") value.clear();
  else return false;
  return true;
}

}  // namespace

void ExpandMacros(std::string& text) {
  for (int replaced = 0; replaced < kMaxReplacements; ++replaced) {
    std::size_t p = text.find('@');
    if (p == std::string::npos) return;
    std::string collected;
    std::size_t i = p + 1;
    while (i < text.size() && collected.size() < kMaxCollected) {
      char c = text[i++];
      collected.push_back(c);
      if (c == '@') break;
    }
    // Covers "@@", an at sign with nothing after it, and a name not closed within 21 characters.
    // The text is then left as it is from here on, later macros included.
    if (collected.size() < 2 || collected.back() != '@') return;
    std::string name = UpperCaseText(collected.substr(0, collected.size() - 1));
    std::string value;
    // An unknown name also ends the expansion. Skipping the return would find the same at sign
    // again on the next turn.
    if (!MacroValue(name, value)) return;
    // Happens while the text is still being prepared, so for "abc@CLS@def" the clear comes before
    // any of "abcdef" is written.
    if (name == "CLS") DoorClearScreen();
    // i stands just past the closing at sign. With 12 uploads, "Hi @UPS@!" has p = 3 and i = 8,
    // giving "Hi " + "12" + "!".
    text = text.substr(0, p) + value + text.substr(i);
    if (text.size() > kMaxText) text.resize(kMaxText);
  }
}

void DisplayFile(const std::string& nameIn, bool moreOn) {
  const std::string name = nameIn.substr(0, 79);
  std::string shown;
  // The name as given wins over both endings. The .ANS file is considered only with AnsiOn, and
  // .ASC serves everyone else or stands in when there is no .ANS; with no match nothing is shown.
  if (FileExists(name))
    shown = name;
  else if (AnsiOn && FileExists(name + ".ANS"))
    shown = name + ".ANS";
  else if (FileExists(name + ".ASC"))
    shown = name + ".ASC";
  else
    return;

  platform::TextVar t;
  AssignShared(t, shown, true, true);
  bool open = false;
  for (int i = 0; i < kDisplayAttempts && !open; ++i) {
    platform::Reset(t);
    open = platform::IoResult() == 0;
  }
  if (!open) return;

  int lines = 0;
  // Leaves one row for the prompt: 25 screen lines pause after every 24 lines shown.
  const int pageLines = static_cast<int>(DropFile.ScreenLines) - 1;
  while (!platform::Eof(t)) {
    // Leaves the loop rather than the function, so the file is still closed below.
    if (CarrierCheck && !CarrierPresent(DoorPort)) break;
    // Line ends are read off here and sent as DoorNewLine, which is also where lines are counted
    // for the pause.
    if (platform::Eoln(t)) {
      platform::ReadLn(t);
      platform::InOutCheck();
      DoorNewLine();
      if (++lines == pageLines && moreOn) {
        DoorSaveCursor();
        DoorWrite("More [Y/n] >");
        char key = static_cast<char>(DoorReadKey());
        if (key == 'N' || key == 'n') {
          DoorNewLine();
          platform::Close(t);
          platform::IoResult();
          DiscardInput();
          return;
        }
        DoorRestoreCursor();
        lines = 0;
      }
      continue;
    }
    char c;
    platform::ReadChar(t, c);
    platform::InOutCheck();
    const std::string one(1, c);
    // Goes around DoorWrite, so at signs and pipes in the file are not expanded; a local session
    // has no caller to send to.
    WriteLocal(one);
    if (!LocalMode) SendByte(static_cast<std::uint8_t>(c));
  }
  platform::Close(t);
  platform::IoResult();
}

}  // namespace kit
