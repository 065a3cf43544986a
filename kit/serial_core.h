// The serial layer's shared core: the one status word, the table of port
// operations that the active driver fills, the record of an open port and
// the table of open ports. With no driver in force every operation only
// reports 8905 (no driver), which is how a local call runs without any
// serial hardware.
#pragma once

#include <cstdint>

namespace kit {

// 0 or the code of the last failed serial operation; a code reported for
// one port carries 10000 more.
extern std::uint16_t CommStatus;

constexpr std::uint16_t kCommNoHeap = 8;
constexpr std::uint16_t kCommNoSlot = 2900;
constexpr std::uint16_t kCommNoDriver = 8905;

// Option bits of a port.
enum PortOptionBits : std::uint16_t {
  kOptTakeBuffered = 0x0001,
  kOptKeepDelimiter = 0x0002,
  kOptWriteNoRoomTest = 0x0004,
  kOptEitherCase = 0x0008,
  kOptRestoreAllAtClose = 0x0010,
  kOptDropLinesAtClose = 0x0020,
  kOptRaiseLinesAtOpen = 0x0040,
  kOptDriverInternal = 0x1000,
};

struct PortRecord;
using ErrorProcedure = void (*)(void* data, std::uint16_t& code);
using AbortFunction = bool (*)();
using CloseProcedure = void (*)(PortRecord*& port);

// One open port. The drivers keep their own fields behind these.
struct PortRecord {
  std::uint16_t BaseAddress = 0;
  std::uint16_t Options = 0;
  std::uint16_t RxSize = 0, RxCount = 0, TxSize = 0, TxCount = 0;
  std::uint32_t Baud = 0;
  std::uint8_t PortIndex = 0;
  std::uint8_t Slot = 0;
  std::uint8_t ModemStatusShadow = 0;
  std::uint8_t ModemControlShadow = 0;
  std::uint8_t LineStatusSeen = 0;
  bool OwnRings = false;
  bool StripClass = false;
  CloseProcedure CloseProc = nullptr;
  ErrorProcedure ErrorProc = nullptr;
  void* ErrorProcData = nullptr;
  AbortFunction AbortFunc = nullptr;
};

// The port operations of the driver in force.
struct DriverTable {
  void (*PortOpen)(PortRecord*& port, std::uint8_t index, std::int32_t baud, std::uint8_t parity,
                   std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t rxSize,
                   std::uint16_t txSize, std::uint16_t options);
  void (*PortOpenKeep)(PortRecord*& port, std::uint8_t index, std::uint16_t rxSize,
                       std::uint16_t txSize);
  void (*PortClose)(PortRecord*& port);
  void (*PortSetLine)(PortRecord* port, std::int32_t baud, std::uint8_t parity,
                      std::uint8_t dataBits, std::uint8_t stopBits);
  void (*PortGetLine)(PortRecord* port, std::int32_t& baud, std::uint8_t& parity,
                      std::uint8_t& dataBits, std::uint8_t& stopBits, bool fromDevice);
  void (*PortSetModem)(PortRecord* port, bool dtr, bool rts);
  void (*PortGetModem)(PortRecord* port, bool& dtr, bool& rts);
  void (*PortReadChar)(PortRecord* port, std::uint8_t& ch);
  void (*PortPeekChar)(PortRecord* port, std::uint8_t& ch, std::uint16_t n);
  void (*PortWriteChar)(PortRecord* port, std::uint8_t ch);
  void (*PortStartTransmit)(PortRecord* port);
  bool (*PortCharReady)(PortRecord* port);
  bool (*PortTransmitReady)(PortRecord* port);
  void (*PortSendBreak)(PortRecord* port);
  void (*PortActivate)(PortRecord* port, bool installVector);
  void (*PortDeactivate)(PortRecord* port, bool restoreVector);
  void (*PortSaveState)(PortRecord* port, void* state);
  void (*PortRestoreState)(PortRecord* port, const void* state);
  void (*PortReportError)(PortRecord* port, std::uint16_t code);
  std::uint8_t (*PortLineStatus)(PortRecord* port);
  std::uint8_t (*PortModemStatus)(PortRecord* port);
  void (*PortSetHwFlow)(PortRecord* port, bool enable, std::uint16_t fullMark,
                        std::uint16_t resumeMark, std::uint16_t lines);
  std::uint8_t (*PortHwFlowState)(PortRecord* port);
  void (*PortSetSwFlow)(PortRecord* port, bool enable, std::uint16_t fullMark,
                        std::uint16_t resumeMark, std::uint16_t mode);
  std::uint8_t (*PortSwFlowState)(PortRecord* port);
  void (*PortSetSwFlowChars)(PortRecord* port, std::uint8_t xonChar, std::uint8_t xoffChar,
                             bool resume);
  void (*PortBufferStatus)(PortRecord* port, std::uint16_t& rxFree, std::uint16_t& txFree,
                           std::uint16_t& rxUsed, std::uint16_t& txUsed);
  void (*PortFlush)(PortRecord* port, bool input, bool output);
  void (*PortSetResources)(std::uint8_t index, std::uint16_t baseAddress, std::uint8_t irq,
                           std::uint8_t vector);
  // The active driver's byte writer (the same routine as PortWriteChar).
  void (*PortWriteCharEntry)(PortRecord* port, std::uint8_t ch);
};

extern DriverTable PortDriver;

constexpr int kPortSlots = 36;
// Slots 1..36 (index 0 unused), nil when free.
extern PortRecord* PortTable[kPortSlots + 1];

// Fills every entry but PortReportError with the no-driver entries.
void InstallNoDriver();
// The serial layer's exit procedure: closes every port still open.
void CloseAllPorts();
void DefaultErrorProc(void* data, std::uint16_t& code);
bool NoAbort();
// The unit's start-up.
void PortRegistryInit();

// The hardware drivers. This build has none: installing one leaves the
// no-driver entries in force, so a remote call ends at its port open.
void InstallUartDriver();
void InstallFossilDriver();
// UART chip tests used by the kit's port open; without a UART at the
// address they find nothing.
std::uint8_t DetectUartKind(std::uint16_t baseAddress);
bool FifoEnabled(std::uint16_t baseAddress);
void SetFifoTrigger(std::uint16_t baseAddress, std::uint8_t fifoControl);
// The standard base address of a COM index (0 = COM1).
std::uint16_t StandardBaseAddress(std::uint8_t index);

}  // namespace kit
