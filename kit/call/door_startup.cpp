/*
 * Takes a door from its command line to a working session and back out again. KitStartUp hooks
 * KitExitProc into the exit chain, has ParseKitSwitches read the switches and the node's two
 * record files, and opens the serial port unless the session is local. The settings and both
 * records are globals that these steps fill and the exit steps read. KitExitProc writes the loaded
 * records back, closes the port and restores the screen. Switch and port errors end in Halt and so
 * reach it as well, which means it must cope with a start-up that is only half done.
 */
#include "call/door_startup.h"


#include "call/caller_routines.h"
#include "common/case_map.h"
#include "common/core_utilities.h"
#include "serial/file_transfer.h"
#include "serial/fossil_driver.h"
#include "serial/modem_layer.h"
#include "serial/port_operations.h"
#include "runner/program_runner.h"
#include "screen/sysop_console.h"
#include "screen/text_output.h"
#include "serial/uart_driver.h"
#include "common/utility.h"
#include "console/video.h"

namespace kit {

std::uint8_t NodeNumber = 0;
std::uint8_t FirstSwitchParam = 1;
bool ErrorReportOn = true;
bool ParseSwitches = true;
std::uint16_t PortBufferIn = 5000, PortBufferOut = 5000;

bool MacrosOn = true;
bool PipeCodesOn = true;
bool XCodesOn = true;
bool SysOpKeysOff = false;
bool TimeLimitOn = true;
bool AnsiOn = false;
std::uint16_t InactivityLimit = 180, InactivityWarning = 120;
std::uint8_t BarTextColour = 0, BarHighlightColour = 4, BarBackColour = 15;
std::uint8_t StatusPage = 0;
bool StatusBarShown = false;

std::string BbsDirectory;
DropFileRecord DropFile{};
NodeConfigRecord NodeConfig{};
bool DropFileLoaded = false, NodeConfigLoaded = false;
// True until a drop file has been read, so an exit during the first switch pass skips the port
// steps.
bool LocalMode = true;
bool CarrierCheck = true;
bool QuietMode = false;
bool InternalAnsi = false;
bool MonoScreen = false;
bool ExtendedLines = false, RemoteKey = false, EditorAborted = false;
bool TwoMinuteWarned = false;
// The starting point for MinutesLeft, taken together with StartHour and StartMinute when the drop
// file is read.
std::int16_t StartMinutes = 0;
std::uint16_t StartHour = 0, StartMinute = 0;
PortRecord* DoorPort = nullptr;
ModemObject* DoorModem = nullptr;
bool UartInUse = false;
std::uint8_t SavedTextAttr = 7, SavedTextMode = 3;
platform::ExitProcedure SavedExitProc = nullptr;

namespace {

constexpr int kRecordOpenAttempts = 21;
constexpr std::uint8_t kBadSwitch = 2;

void Out(const std::string& text) { platform::StdWriteLn(text); }

// Opens an existing record file for reading and writing in the share mode
// already set, retrying while another node holds it.
bool OpenRecordFile(platform::FileVar& f, const std::string& name, std::uint16_t recordSize) {
  platform::Assign(f, name);
  for (int attempt = 0; attempt < kRecordOpenAttempts; ++attempt) {
    platform::Reset(f, recordSize);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

// Reads the one record of a per-node file. A file shorter than its record
// counts as not read: a part record would be taken for the caller's data
// and, at exit, written back over the BBS's file at full length.
template <typename Record>
bool LoadRecord(const std::string& name, bool (*open)(platform::FileVar&), Record& record) {
  if (!FileExists(name)) return false;
  platform::FileVar f;
  platform::Assign(f, name);
  if (!open(f)) return false;
  // Read into a scratch record first, so that a failed or short read leaves the caller's record
  // with its earlier values.
  Record read{};
  std::uint32_t done = 0;
  // The open function has set the block size to the whole record, so a count of 1 means every byte
  // arrived.
  platform::BlockRead(f, &read, 1, &done);
  bool whole = platform::IoResult() == 0 && done == 1;
  platform::Close(f);
  // Fetching the result discards an error from the close, which would otherwise stay pending for
  // the next check.
  platform::IoResult();
  if (whole) record = read;
  return whole;
}

// Writes a record back over the first record of its file, opened exclusive.
template <typename Record>
void WriteRecordBack(const std::string& name, const Record& record) {
  SetShareMode(false, false);
  platform::FileVar f;
  // A file still held after the last attempt is left as it is, and the exit steps carry on.
  if (!OpenRecordFile(f, name, sizeof(Record))) return;
  platform::BlockWrite(f, &record, 1);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

std::string ColourString(std::uint8_t colour) { return AnsiForeground(colour) + "m"; }

char SwitchLetter(const std::string& param) {
  // A switch needs '-' or '/' and a letter: "-n3" and "/N3" both give 'N'. SwitchError ends the
  // program, so param[1] is read only when it exists.
  if (param.size() < 2 || (param[0] != '-' && param[0] != '/')) SwitchError(kBadSwitch, "");
  return UpCaseChar(param[1]);
}

const char* RuntimeErrorKind(std::uint8_t code) {
  if (code >= 1 && code <= 99) return "DOS ERROR";
  if (code >= 100 && code <= 149) return "I/O ERROR";
  if (code >= 150 && code <= 199) return "CRITICAL ERROR";
  if (code >= 200 && code <= 249) return "FATAL ERROR";
  return "UNKNOWN ERROR";
}

// Texts for the Pascal runtime's error codes. A code without its own text, such as 1, still gets
// its class from RuntimeErrorKind, which goes by range alone.
const char* RuntimeErrorText(std::uint8_t code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Bad file handle";
    case 12: return "Bad file access code";
    case 15: return "Bad drive number";
    case 16: return "Can't remove current dir";
    case 17: return "Can't rename across drives";
    case 100: return "Disk read error, read past eof on Typed File";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Bad numeric format";
    case 150: return "Disk is write-protected";
    case 151: return "Unknown diskette unit";
    case 152: return "Drive not ready";
    case 153: return "Unknown command";
    case 154: return "CRC error in data";
    case 155: return "Bad drive request structure length";
    case 156: return "Disk seek error";
    case 157: return "Unknown diskette type";
    case 158: return "Sector not found";
    case 159: return "Printer out of paper";
    case 160: return "Device write fault";
    case 161: return "Device read fault";
    case 162: return "Hardware failure";
    case 200: return "Division by zero";
    case 201: return "Range check";
    case 202: return "Stack overflow";
    case 203: return "Heap overflow (Not enough memory to run)";
    case 204: return "Bad pointer operation";
    case 205: return "Floating point overflow";
    case 206: return "Floating point underflow";
    case 207: return "Bad floating point operation";
    default: return "Unkown.";
  }
}

void RuntimeErrorReport(std::uint8_t code) {
  SendColour(7, 0);
  DoorClearScreen();
  DoorNewLine();
  DoorNewLine();
  DoorNewLine();
  DoorWriteLn("  * Zephyr has trapped a runtime error.");
  DoorNewLine();
  DoorWriteLn("  This is NOT a Zephyr error, Zephyr is just reporting the error so");
  DoorWriteLn("  you may inform the author of the error or take precautions not to");
  DoorWriteLn("  let an error in a door ruine your bbs.");
  DoorNewLine();
  // 7 dashes, 21 characters of title and 37 dashes make 65, the width of the closing line below.
  DoorWriteLn("  " + RepeatChar('\xC4', 7) + "[ ERROR INFORMATION ]" + RepeatChar('\xC4', 37));
  DescribeRuntimeError(code);
  DoorWriteLn("  " + RepeatChar('\xC4', 65));
  DoorNewLine();
  DoorNewLine();
}

}  // namespace

// The interrupt vector of a PC hardware interrupt: the first controller's lines start at 0x08, the
// second's at 0x70. IRQ 4 gives 0x0C and IRQ 10 gives 0x72. IRQ 0, IRQ 1 and anything above 15
// give 0.
std::uint8_t IrqVector(std::uint8_t irq) {
  if (irq >= 2 && irq <= 7) return static_cast<std::uint8_t>(0x08 + irq);
  if (irq >= 8 && irq <= 15) return static_cast<std::uint8_t>(0x70 + irq - 8);
  return 0;
}

// Both file names end in the node number, so NodeNumber must be settled before either is built:
// node 3 reads HCNDOOR.DA3.
std::string DropFileName() { return BbsDirectory + "HCNDOOR.DA" + std::to_string(NodeNumber); }
std::string NodeConfigName() { return BbsDirectory + "BAYLINE.CF" + std::to_string(NodeNumber); }

void KitCoreInit() { TwoMinuteWarned = false; }

void KitUnitsInit() {
  CaseMapInit();
  KitUtilitiesInit();
  KitUtilInit();
  PortRegistryInit();
  FossilDriverInit();
  UartDriverInit();
  TransferProtocolInit();
  SysOpConsoleInit();
  KitCoreInit();
}

void KitStartUp() {
  // Hooked in before the switches are parsed, because parsing may already halt the program. The
  // previous procedure is kept so that KitExitProc can put it back.
  SavedExitProc = platform::ExitProc;
  platform::ExitProc = KitExitProc;
  // From here on SIGHUP and SIGTERM end the call through the exit steps.
  platform::CatchEndSignals();
  // The screen state is taken before the switches or the door can change it; KitExitProc restores
  // these values.
  SavedTextAttr = platform::TextAttr;
  SavedTextMode = platform::bios::GetVideoMode();
  // Mode 7 is the PC's monochrome text mode.
  if (SavedTextMode == 7) MonoScreen = true;

  ParseKitSwitches();

  if (MonoScreen) {
    BarTextColour = 0;
    BarHighlightColour = 0;
    BarBackColour = 15;
  }
  // A remote session needs both records: the drop file names the port and driver, the
  // configuration any custom IRQ and base address. If either is absent the session runs locally,
  // whatever the drop file's LocalFlag said.
  if (!DropFileLoaded || !NodeConfigLoaded) {
    LocalMode = true;
    CarrierCheck = false;
  }
  if (LocalMode)
    CarrierCheck = false;
  else
    OpenDoorPort();

  // These defaults live in memory only: NodeConfigLoaded stays false, so the exit steps don't
  // write them to the BBS's file.
  if (!NodeConfigLoaded) {
    NodeConfig.NodeColour1 = ColourString(7);
    NodeConfig.NodeColour2 = ColourString(9);
    NodeConfig.NodeColour3 = ColourString(15);
    NodeConfig.NodeColour4 = ColourString(1);
    NodeConfig.ChatColourSysOp = ColourString(14);
    NodeConfig.ChatColourCaller = ColourString(11);
  }
}

// The switches are scanned twice, around the reading of the record files. -N has to come first
// because it selects the files. -A, -L and -T have to come after, because ReadDropFile sets
// AnsiOn, LocalMode and TimeLimitOn and would undo them: with -L, a drop file for a remote caller
// still gives a local session.
void ParseKitSwitches() {
  const bool scan = ParseSwitches && FirstSwitchParam <= platform::ParamCount();
  if (scan) {
    for (int i = FirstSwitchParam; i <= platform::ParamCount(); ++i) {
      std::string param = platform::ParamStr(i);
      switch (SwitchLetter(param)) {
        // No break is needed, as ShowSwitchHelp halts the program.
        case '?': ShowSwitchHelp();
        case 'D': platform::DirectVideo = false; break;
        case 'N': ParseNodeSwitch(param); break;
        case 'Q': QuietMode = true; break;
        // The second pass's letters land here too, so an unknown letter is passed over without an
        // error.
        default: break;
      }
    }
  }

  std::string dir = GetEnvValue("HALCYON").substr(0, 79);
  // File names are appended directly to this directory, so it needs its trailing backslash. An
  // empty value gets none, which makes the names relative to the current directory.
  if (!dir.empty() && dir.back() != '\\') dir = (dir + "\\").substr(0, 79);
  BbsDirectory = dir;

  ReadDropFile();
  ReadNodeConfig();

  if (scan) {
    for (int i = FirstSwitchParam; i <= platform::ParamCount(); ++i) {
      switch (SwitchLetter(platform::ParamStr(i))) {
        case 'A': AnsiOn = false; break;
        case 'C': CarrierCheck = false; break;
        case 'L': LocalMode = true; break;
        case 'T': TimeLimitOn = false; break;
        case 'I':
          InternalAnsi = true;
          CloseAnsiConsole();
          break;
        default: break;
      }
    }
  }
}

void ParseNodeSwitch(const std::string& param) {
  // Exactly three characters, so the node is a single one: "-N3" passes "3" on and gives node 3.
  if (param.size() != 3) SwitchError(kBadSwitch, "");
  NodeNumber = static_cast<std::uint8_t>(TextToInt(param.substr(2, 1)));
}

bool OpenDropFile(platform::FileVar& f) {
  // The share mode has to be set before the open, since it takes effect when Reset opens the file.
  SetShareMode(true, false);
  return OpenRecordFile(f, DropFileName(), sizeof(DropFileRecord));
}

bool OpenNodeConfig(platform::FileVar& f) {
  SetShareMode(true, false);
  return OpenRecordFile(f, NodeConfigName(), sizeof(NodeConfigRecord));
}

void ReadDropFile() {
  // When the read fails nothing changes: the defaults stand, and with DropFileLoaded still false
  // the exit steps write no drop file.
  if (!LoadRecord(DropFileName(), OpenDropFile, DropFile)) return;
  AnsiOn = DropFile.AnsiFlag != 0;
  LocalMode = DropFile.LocalFlag != 0;
  StartMinutes = DropFile.TimeLeft;
  TimeLimitOn = true;
  // The clock is read right after the minutes are taken over, so that MinutesLeft charges the
  // caller from this moment on.
  platform::DateTime now = platform::Now();
  StartHour = now.hour;
  StartMinute = now.minute;
  DropFileLoaded = true;
}

void ReadNodeConfig() {
  if (LoadRecord(NodeConfigName(), OpenNodeConfig, NodeConfig)) NodeConfigLoaded = true;
}

void ShowSwitchHelp() {
  Out("");
  Out(" Valid command line switches for all doors written with Zephyr Version 2.68");
  Out("");
  Out(" -A  Force no ANSI color switch");
  Out(" -C  Force no carrier checking switch");
  Out(" -D  Force no direct screen writes switch");
  Out(" -L  Force local mode switch");
  Out(" -I  Force internal ansi emulation switch");
  Out(" -N  Node number switch");
  Out(" -T  Time limit override switch");
  Out(" -Q  Local quiet mode switch");
  Out(" -?  This help screen switch");
  Out("");
  Out(RepeatChar('\xC4', 79));
  platform::Halt(0);
}

void SwitchError(std::uint8_t number, const std::string& text) {
  Out("");
  Out("Zephyr 2.68: Abnormal termination.");
  // Written without a line end, so that a given text follows the number on the same line. The
  // number also becomes the program's exit code.
  platform::StdWrite("ERROR #" + std::to_string(number) + " ");
  if (!text.empty()) Out(text);
  switch (number) {
    case 1: Out("Unknown or incorrect argument on command line."); break;
    case 2: Out("Invalid or missing value in -N:x. \"x\" should be 0..9"); break;
    case 3: Out("Invalid or missing value in -N:x. \"x\" should be 1..9"); break;
    default: break;
  }
  Out("");
  Out("Use /? or -? for help with command line switches...");
  Out("");
  platform::Halt(number);
}

void OpenDoorPort() {
  DoorPort = nullptr;
  // The driver is chosen before anything else, because the PortDriver calls below go through the
  // one installed here.
  if (DropFile.DriverType == 3) {
    InstallFossilDriver();
    UartInUse = false;
  } else {
    InstallUartDriver();
    UartInUse = true;
  }
  CarrierCheck = true;
  // The drop file counts ports from 1, the driver from 0: ComPort 1 is index 0.
  const std::uint8_t index = static_cast<std::uint8_t>(DropFile.ComPort - 1);
  // Passed on before the open, so that the port is opened on the node's own hardware settings.
  if (UartInUse && NodeConfig.CustomIrq != 0 && NodeConfig.CustomBase != 0)
    PortDriver.PortSetResources(index, NodeConfig.CustomBase, NodeConfig.CustomIrq,
                                IrqVector(NodeConfig.CustomIrq));
  if (UartInUse) {
    // The port's base address is the node's own only when the node gave
    // both its IRQ and its base; otherwise the standard one of the index.
    const bool custom = NodeConfig.CustomIrq != 0 && NodeConfig.CustomBase != 0;
    std::uint16_t base = custom ? NodeConfig.CustomBase : StandardBaseAddress(index);
    DetectUartKind(base);
    // A FIFO that is already on keeps its present trigger level.
    if (!FifoEnabled(base)) SetFifoTrigger(base, true, 8);
  }
  PortDriver.PortOpenKeep(DoorPort, index, PortBufferIn, PortBufferOut);
  // The exit code is one byte, so only the low byte of the status is kept: 2000 would be reported
  // as 208.
  if (CommStatus != 0) FatalPortError("Failed to open port...", static_cast<std::uint8_t>(CommStatus % 256));
  // The carrier can be tested only once the port is open. Halting here still closes the port,
  // since DoorPort is set by then.
  if (CarrierCheck && !CarrierPresent(DoorPort)) FatalPortError("No carrier...", 99);
  if (!UartInUse) SetPortOption(DoorPort, 0xA000);
  SetDtrLine(DoorPort, true);
  SetRtsLine(DoorPort, true);
  EnableHwFlow(DoorPort, 4000, 500, 0x0A);
  ModemInit(DoorModem, DoorPort);
  // With this option left on, closing the port at exit would drop the modem lines and could hang
  // up on a caller who is going back to the BBS.
  if (PortOptionOn(DoorPort, kOptDropLinesAtClose)) ClearPortOption(DoorPort, kOptDropLinesAtClose);
}

void CloseDoorPort() {
  PortDriver.PortClose(DoorPort);
  CarrierCheck = false;
}

// Does not return. Halt runs KitExitProc, which skips the draining and closing if DoorPort is
// still null.
void FatalPortError(const std::string& text, std::uint8_t code) {
  platform::StdWrite("\r\n" + text + "\a");
  Out("");
  Out("Error code: " + std::to_string(code));
  platform::Halt(code);
}

void KitExitProc() {
  // Unhooked first, so that an error in the steps below goes on to the previous exit procedure
  // instead of entering this one again.
  platform::ExitProc = SavedExitProc;

  if (DropFileLoaded) {
    // With the time limit off, TimeLeft goes back as it was read and the caller is not charged for
    // the session.
    if (TimeLimitOn) DropFile.TimeLeft = MinutesLeft();
    WriteRecordBack(DropFileName(), DropFile);
  }
  if (NodeConfigLoaded) WriteRecordBack(NodeConfigName(), NodeConfig);

  // The report goes out through the door's own output, so it has to come before the port is
  // closed.
  if (ErrorReportOn && platform::ErrorAddrSet) {
    RuntimeErrorReport(static_cast<std::uint8_t>(platform::ExitCode));
    // Clearing the code and the address marks the error as handled: the runtime prints no message
    // of its own and the program ends with code 0.
    platform::ExitCode = 0;
    platform::ErrorAddrSet = false;
  }

  if (!LocalMode) {
    // A port that failed to open (or a switch error before the open) leaves
    // no port behind: there is nothing to drain or close then.
    if (DoorPort != nullptr) {
      // The transmitter may stand idle for a moment (or held by flow
      // control) while the ring still holds the door's last output.
      if (CarrierPresent(DoorPort) && (!TransmitterEmpty(DoorPort) || OutCount(DoorPort) > 0))
        WaitOutputEmpty(DoorPort, 10);
      FlushInput(DoorPort);
      CloseDoorPort();
    }
    // Repeated for the case without a port, where CloseDoorPort did not run.
    CarrierCheck = false;
    ModemDone(DoorModem);
  }

  if (AnsiConsoleOpen()) CloseAnsiConsole();

  // 2 is Pascal's default mode, plain read and write, without the sharing bits used for the record
  // files.
  platform::FileMode = 2;
  // Only on a difference, because setting a video mode normally clears the screen, even when the
  // mode is the same.
  if (platform::bios::GetVideoMode() != SavedTextMode) platform::bios::SetVideoMode(SavedTextMode);
  platform::TextAttr = SavedTextAttr;
  platform::StdFlush();
  ShowCursor();
}

// Code 200 gives "  FATAL ERROR: Division by zero at " followed by the segment, a colon and the
// offset in hex.
std::string RuntimeErrorLine(std::uint8_t code, std::uint16_t segment, std::uint16_t offset) {
  return std::string("  ") + RuntimeErrorKind(code) + ": " + RuntimeErrorText(code) + " at " +
         HexWordStr(segment) + ":" + HexWordStr(offset);
}

void DescribeRuntimeError(std::uint8_t code) {
  DoorWriteLn(RuntimeErrorLine(code, platform::ErrorSegment, platform::ErrorOffset));
}

}  // namespace kit
