/*
 * Gives the serial layer a table that can be called without a driver: PortRegistryInit fills it
 * with entries that only set CommStatus, and a driver puts its own in their place. It must run
 * first, since until then the table holds null pointers. It also hooks CloseAllPorts into the exit
 * chain, where open ports are closed through their own CloseProc. ReportPortError is the default
 * reporter: it sets CommStatus, calls the port's hook and may strip the class.
 */
#include "serial/serial_core.h"

#include <new>

#include "machine/bios_machine.h"
#include "common/core_utilities.h"
#include "runtime/runtime.h"

namespace kit {

std::uint16_t CommStatus = 0;
DriverTable PortDriver{};
PortRecord* PortTable[kPortSlots + 1] = {};
std::uint8_t Ps2ComMode = 2;

namespace {

platform::ExitProcedure g_savedExit = nullptr;

// The entries below leave reference arguments as they were, so callers set their defaults before
// the call. The code goes in bare, without kCommClass and without calling an error hook.
void NoDriver() { CommStatus = kCommNoDriver; }

void NdOpen(PortRecord*&, std::uint8_t, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t,
            std::uint16_t, std::uint16_t, std::uint16_t) { NoDriver(); }
void NdOpenKeep(PortRecord*&, std::uint8_t, std::uint16_t, std::uint16_t) { NoDriver(); }
void NdClose(PortRecord*&) { NoDriver(); }
void NdSetLine(PortRecord*, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t) { NoDriver(); }
void NdGetLine(PortRecord*, std::int32_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&, bool) {
  NoDriver();
}
void NdSetModem(PortRecord*, bool, bool) { NoDriver(); }
void NdGetModem(PortRecord*, bool&, bool&) { NoDriver(); }
void NdReadChar(PortRecord*, std::uint8_t&) { NoDriver(); }
void NdPeekChar(PortRecord*, std::uint8_t&, std::uint16_t) { NoDriver(); }
void NdWriteChar(PortRecord*, std::uint8_t) { NoDriver(); }
void NdPort(PortRecord*) { NoDriver(); }
bool NdPortFalse(PortRecord*) {
  NoDriver();
  return false;
}
void NdPortBool(PortRecord*, bool) { NoDriver(); }
void NdSaveState(PortRecord*, void*) { NoDriver(); }
void NdRestoreState(PortRecord*, const void*) { NoDriver(); }
std::uint8_t NdPortByte(PortRecord*) {
  NoDriver();
  return 0;
}
void NdSetFlow(PortRecord*, bool, std::uint16_t, std::uint16_t, std::uint16_t) { NoDriver(); }
void NdFlowChars(PortRecord*, std::uint8_t, std::uint8_t, bool) { NoDriver(); }
void NdBufferStatus(PortRecord*, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&) {
  NoDriver();
}
void NdFlush(PortRecord*, bool, bool) { NoDriver(); }
void NdResources(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) { NoDriver(); }

}  // namespace

void InstallNoDriver() {
  // A reporter already in the table outlives the return to no driver; ReportPortError goes in only
  // when the entry is null, as at start-up.
  auto report = PortDriver.PortReportError;
  PortDriver.PortOpen = NdOpen;
  PortDriver.PortOpenKeep = NdOpenKeep;
  PortDriver.PortClose = NdClose;
  PortDriver.PortSetLine = NdSetLine;
  PortDriver.PortGetLine = NdGetLine;
  PortDriver.PortSetModem = NdSetModem;
  PortDriver.PortGetModem = NdGetModem;
  PortDriver.PortReadChar = NdReadChar;
  PortDriver.PortPeekChar = NdPeekChar;
  PortDriver.PortWriteChar = NdWriteChar;
  PortDriver.PortStartTransmit = NdPort;
  PortDriver.PortCharReady = NdPortFalse;
  PortDriver.PortTransmitReady = NdPortFalse;
  PortDriver.PortSendBreak = NdPort;
  PortDriver.PortActivate = NdPortBool;
  PortDriver.PortDeactivate = NdPortBool;
  PortDriver.PortSaveState = NdSaveState;
  PortDriver.PortRestoreState = NdRestoreState;
  PortDriver.PortReportError = report ? report : ReportPortError;
  PortDriver.PortLineStatus = NdPortByte;
  PortDriver.PortModemStatus = NdPortByte;
  PortDriver.PortSetHwFlow = NdSetFlow;
  PortDriver.PortHwFlowState = NdPortByte;
  PortDriver.PortSetSwFlow = NdSetFlow;
  PortDriver.PortSwFlowState = NdPortByte;
  PortDriver.PortSetSwFlowChars = NdFlowChars;
  PortDriver.PortBufferStatus = NdBufferStatus;
  PortDriver.PortFlush = NdFlush;
  PortDriver.PortSetResources = NdResources;
  PortDriver.PortWriteCharEntry = NdWriteChar;
}

void DefaultErrorProc(void*, std::uint16_t&) {}
bool NoAbort() { return false; }

void CloseAllPorts() {
  // Put back first, so that the exit chain goes on to the procedure installed before this one.
  platform::ExitProc = g_savedExit;
  for (int slot = 1; slot <= kPortSlots; ++slot) {
    // The close takes the slot itself as its variable and leaves it nil.
    if (PortTable[slot] && PortTable[slot]->CloseProc) PortTable[slot]->CloseProc(PortTable[slot]);
    PortTable[slot] = nullptr;
  }
}

void PortRegistryInit() {
  PortDriver.PortReportError = nullptr;
  InstallNoDriver();
  for (auto& slot : PortTable) slot = nullptr;
  // Once per program: a second start-up must not make the exit chain
  // lead back to this procedure.
  static bool installed = false;
  if (!installed) {
    installed = true;
    g_savedExit = platform::ExitProc;
    platform::ExitProc = CloseAllPorts;
  }
}

void ReportPortError(PortRecord* port, std::uint16_t code) {
  CommStatus = code;
  if (port && port->ErrorProc && port->ErrorProc != DefaultErrorProc) {
    std::uint16_t c = code;  // what the hook makes of it stays with the hook
    port->ErrorProc(port->ErrorProcData, c);
  }
  // Done last, so the hook gets the full code: 12923 reaches it whole, and 2923 is what stays in
  // CommStatus.
  if (port && port->StripClass) CommStatus = static_cast<std::uint16_t>(CommStatus % kCommClass);
}

bool IsPs2Machine() {
  if (platform::bios::MachineModel() > 0xFC) return false;
  const std::uint8_t* table = nullptr;
  if (!platform::bios::SystemConfiguration(table) || !table) return false;
  // Bytes 2 and 3 of the table, after its length word, are model and submodel. Model 0xF8 with
  // submodel 0 passes; 0xFC passes only with a submodel from 4 to 0x7F, so submodel 1 fails.
  const std::uint8_t model = table[2], submodel = table[3];
  if (submodel & 0x80) return false;
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

bool AllocPortRecord(PortRecord*& port) {
  void* block = nullptr;
  port = nullptr;
  if (!AllocChecked(block, static_cast<std::uint16_t>(sizeof(PortRecord)))) return false;
  // Built in place because the heap gives raw memory: without this the atomics and the defaults,
  // such as XonChar 0x11, would not be set.
  port = new (block) PortRecord{};
  return true;
}

void FreePortRecord(PortRecord*& port) {
  if (!port) return;
  // Only the record is released here; its ring buffers are not touched. The size given back must
  // equal the one asked for in AllocPortRecord.
  port->~PortRecord();
  void* block = port;
  FreeChecked(block, static_cast<std::uint16_t>(sizeof(PortRecord)));
  port = nullptr;
}

}  // namespace kit
