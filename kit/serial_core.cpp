/*
 * Lets the rest of the program make serial calls when no hardware driver is present.
 * PortRegistryInit has to run first, because PortDriver starts with null entries; it fills the
 * table with stubs that set CommStatus and return, empties the port slots and links CloseAllPorts
 * into the exit chain. Calls then go through the table, and failures are read from CommStatus. At
 * program end CloseAllPorts walks the slots and lets each open port's own CloseProc shut it.
 */
#include "serial_core.h"

#include "runtime.h"

namespace kit {

std::uint16_t CommStatus = 0;
DriverTable PortDriver{};
PortRecord* PortTable[kPortSlots + 1] = {};

namespace {

platform::ExitProcedure g_savedExit = nullptr;

void NoDriver() { CommStatus = kCommNoDriver; }

// The stubs leave reference parameters as they were, so after a call the port pointer, character
// or counts still hold the caller's old values. CommStatus is the only sign that nothing happened.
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
// Serves both PortCharReady and PortTransmitReady, so a loop waiting for true needs another way
// out.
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

// Reports a code for a port as a driver does when no driver has put its
// own reporter in place.
void PlainReportError(PortRecord* port, std::uint16_t code) {
  CommStatus = code;
  if (port && port->ErrorProc && port->ErrorProc != DefaultErrorProc) {
    std::uint16_t c = code;
    port->ErrorProc(port->ErrorProcData, c);
  }
  // Comes after the handler, which therefore still sees the full code. A reported 18905 becomes
  // 8905 here, and a code below 10000 is unchanged.
  if (port && port->StripClass) CommStatus = static_cast<std::uint16_t>(CommStatus % 10000);
}

}  // namespace

void InstallNoDriver() {
  // A reporter already in the table survives the refill; PlainReportError goes in only when the
  // entry is null, as after PortRegistryInit clears it.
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
  PortDriver.PortReportError = report ? report : PlainReportError;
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
  // The earlier exit procedure is put back before any port is closed, so this routine is already
  // out of the chain while the CloseProcs run.
  platform::ExitProc = g_savedExit;
  for (int slot = 1; slot <= kPortSlots; ++slot) {
    if (PortTable[slot] && PortTable[slot]->CloseProc) PortTable[slot]->CloseProc(PortTable[slot]);
    PortTable[slot] = nullptr;
  }
}

void PortRegistryInit() {
  PortDriver.PortReportError = nullptr;
  InstallNoDriver();
  for (auto& slot : PortTable) slot = nullptr;
  // Must happen once only: a second run would save CloseAllPorts as its own predecessor and lose
  // the earlier exit procedure.
  g_savedExit = platform::ExitProc;
  platform::ExitProc = CloseAllPorts;
}

void InstallUartDriver() {}
void InstallFossilDriver() {}

std::uint8_t DetectUartKind(std::uint16_t) { return 0; }
bool FifoEnabled(std::uint16_t) { return false; }
void SetFifoTrigger(std::uint16_t, std::uint8_t) {}

std::uint16_t StandardBaseAddress(std::uint8_t index) {
  static const std::uint16_t kBases[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  // Index 1 gives 0x2F8; from 8 upward the result is 0, meaning no standard address.
  return index < 8 ? kBases[index] : 0;
}

}  // namespace kit
