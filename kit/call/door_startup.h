// The start and end of every door's call: the kit's command-line switches,
// the BBS directory, the caller's drop file and the node configuration, the
// node's serial port, and the exit procedure that writes both records back
// for the BBS.
#pragma once

#include <cstdint>
#include <string>

#include "call/bbs_records.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "serial/serial_core.h"

namespace kit {

struct ModemObject;

// ---- settings a door program gives before KitStartUp ----------------------
extern std::uint8_t NodeNumber;
extern std::uint8_t FirstSwitchParam;
extern bool ErrorReportOn;
extern bool ParseSwitches;
extern std::uint16_t PortBufferIn, PortBufferOut;

// ---- settings a door program may change after KitStartUp -----------------
extern bool MacrosOn;
extern bool PipeCodesOn;
extern bool XCodesOn;
extern bool SysOpKeysOff;
extern bool TimeLimitOn;
extern bool AnsiOn;
extern std::uint16_t InactivityLimit, InactivityWarning;
extern std::uint8_t BarTextColour, BarHighlightColour, BarBackColour;
extern std::uint8_t StatusPage;
extern bool StatusBarShown;

// ---- the call's state ------------------------------------------------------
extern std::string BbsDirectory;  // with a trailing '\', at most 79 characters
extern DropFileRecord DropFile;
extern NodeConfigRecord NodeConfig;
extern bool DropFileLoaded, NodeConfigLoaded;
extern bool LocalMode;
extern bool CarrierCheck;
extern bool QuietMode;
extern bool InternalAnsi;
extern bool MonoScreen;
extern bool ExtendedLines, RemoteKey, EditorAborted;
extern bool TwoMinuteWarned;
extern std::int16_t StartMinutes;
extern std::uint16_t StartHour, StartMinute;
extern PortRecord* DoorPort;
extern ModemObject* DoorModem;
extern bool UartInUse;
extern std::uint8_t SavedTextAttr, SavedTextMode;
extern platform::ExitProcedure SavedExitProc;

// The interrupt vector of an IRQ line (2 to 15), 0 for any other.
std::uint8_t IrqVector(std::uint8_t irq);

// Runs the start-up of every kit unit, in link order.
void KitUnitsInit();
void KitCoreInit();

// Never returns on help, a switch error, a port failure or no carrier.
void KitStartUp();
void ParseKitSwitches();
void ReadDropFile();
void ReadNodeConfig();
bool OpenDropFile(platform::FileVar& f);
bool OpenNodeConfig(platform::FileVar& f);
void ParseNodeSwitch(const std::string& param);
[[noreturn]] void ShowSwitchHelp();
[[noreturn]] void SwitchError(std::uint8_t number, const std::string& text);
void OpenDoorPort();
void CloseDoorPort();
[[noreturn]] void FatalPortError(const std::string& text, std::uint8_t code);
void KitExitProc();
// The line naming run-time error Code and where it occurred.
std::string RuntimeErrorLine(std::uint8_t code, std::uint16_t segment, std::uint16_t offset);
void DescribeRuntimeError(std::uint8_t code);

// The per-node names of the two records.
std::string DropFileName();
std::string NodeConfigName();

}  // namespace kit
