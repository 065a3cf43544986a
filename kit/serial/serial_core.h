// The serial layer's shared core: the one status word, the table of port
// operations that the active driver fills, the record of an open port and
// the table of open ports. With no driver in force every operation only
// reports 8905 (no driver), which is how a local call runs without any
// serial hardware.
#pragma once

#include <atomic>
#include <cstdint>

namespace kit {

// 0 or the code of the last failed serial operation; a code reported for
// one port carries 10000 more.
extern std::uint16_t CommStatus;

constexpr std::uint16_t kCommClass = 10000;
constexpr std::uint16_t kCommNoHeap = 8;
constexpr std::uint16_t kCommNoSlot = 2900;
constexpr std::uint16_t kCommOverrun = 2901;
constexpr std::uint16_t kCommParity = 2902;
constexpr std::uint16_t kCommFraming = 2903;
constexpr std::uint16_t kCommLostOrNoRoom = 2921;
constexpr std::uint16_t kCommNoByte = 2922;
constexpr std::uint16_t kCommTimeOut = 2923;
constexpr std::uint16_t kCommPartialItem = 2924;
constexpr std::uint16_t kCommItemTooLong = 2925;
constexpr std::uint16_t kCommAborted = 2926;
constexpr std::uint16_t kCommNoFossil = 2950;
constexpr std::uint16_t kCommLineRefused = 8900;
constexpr std::uint16_t kCommBadSize = 8901;
constexpr std::uint16_t kCommBadBaud = 8903;
constexpr std::uint16_t kCommBadArgument = 8904;
constexpr std::uint16_t kCommNoDriver = 8905;
constexpr std::uint16_t kCommNoUart = 8906;
constexpr std::uint16_t kCommBadParity = 8907;
constexpr std::uint16_t kCommNeedsRings = 8910;
constexpr std::uint16_t kCommNotSupported = 8911;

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
  kOptFossilWaitSend = 0x2000,
  kOptFossilExactFree = 0x4000,
  kOptFossilLastByte = 0x8000,
};
constexpr std::uint16_t kDefaultPortOptions = 0x0077;

struct PortRecord;
using ErrorProcedure = void (*)(void* data, std::uint16_t& code);
using AbortFunction = bool (*)();
using CloseProcedure = void (*)(PortRecord*& port);

// The chip state found at open: IER, MCR, LCR, divisor low and high, the
// FIFO state, two spare bytes and the interrupt vector installed before.
constexpr std::size_t kSavedStateSize = 12;

// One open port, a heap record made by a driver's open and freed by its
// close. The fields that the UART's interrupt handler changes while the
// foreground reads them are atomic; the foreground changes handler-owned
// fields only with interrupts disabled.
struct PortRecord {
  std::uint16_t BaseAddress = 0;
  std::uint16_t Options = 0;
  std::uint16_t RxSize = 0;
  std::atomic<std::uint16_t> RxCount{0};
  std::uint16_t TxSize = 0;
  std::atomic<std::uint16_t> TxCount{0};
  std::atomic<std::uint16_t> LostCount{0};
  std::uint16_t SwFullMark = 0, SwResumeMark = 0;
  std::uint16_t HwFullMark = 0, HwResumeMark = 0;
  std::uint32_t Baud = 0;
  std::uint8_t* RxBuffer = nullptr;
  std::uint8_t* RxHead = nullptr;
  std::uint8_t* RxTail = nullptr;
  std::uint8_t* RxEnd = nullptr;
  std::uint8_t* TxBuffer = nullptr;
  std::uint8_t* TxHead = nullptr;
  std::uint8_t* TxTail = nullptr;
  std::uint8_t* TxEnd = nullptr;
  std::uint8_t* SpareBuffer = nullptr;
  std::uint8_t* SpareHead = nullptr;
  std::uint8_t* SpareTail = nullptr;
  std::uint8_t PortIndex = 0;
  std::uint8_t Vector = 0;
  std::uint8_t Irq = 0;
  std::uint8_t IerShadow = 0;
  std::uint8_t Slot = 0;
  std::uint8_t IsrEntry = 0;
  std::atomic<std::uint8_t> ModemStatusShadow{0};
  std::atomic<std::uint8_t> ModemControlShadow{0};
  std::atomic<std::uint8_t> LineStatusSeen{0};
  std::uint8_t LineControlShadow = 0;
  std::uint8_t SwFlowMode = 0;
  std::atomic<bool> RemoteXoff{false};
  std::atomic<bool> XoffSent{false};
  std::uint8_t XonChar = 0x11;
  std::uint8_t XoffChar = 0x13;
  std::atomic<bool> BreakSeen{false};
  std::atomic<bool> TxIdle{true};
  bool TxBuffered = false;
  bool TxInterruptArmed = false;
  bool OwnRings = false;
  bool SpareAllocated = false;
  bool NoIerRearm = false;
  std::uint8_t Parity = 0, DataBits = 8, StopBits = 1;
  std::uint8_t LastReceived = 0;
  std::atomic<std::uint8_t> TxHold{0};
  std::uint8_t HwInputLevels = 0, HwInputMask = 0;
  std::uint8_t HwOutputLevels = 0, HwOutputLines = 0;
  std::atomic<bool> RxHeld{false};
  bool StripClass = false;
  CloseProcedure CloseProc = nullptr;
  ErrorProcedure ErrorProc = nullptr;
  void* ErrorProcData = nullptr;
  AbortFunction AbortFunc = nullptr;
  std::uint8_t SavedState[kSavedStateSize] = {};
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

// Decides the addresses of COM3 and COM4 at a UART open: 0 the PS/2 pair,
// 1 the standard pair, 2 the PS/2 pair on a PS/2 machine, 3 the table.
extern std::uint8_t Ps2ComMode;

// Fills every entry but PortReportError with the no-driver entries.
void InstallNoDriver();
// The serial layer's exit procedure: closes every port still open.
void CloseAllPorts();
bool IsPs2Machine();
void DefaultErrorProc(void* data, std::uint16_t& code);
bool NoAbort();
// The unit's start-up.
void PortRegistryInit();
// The reporter both drivers put in the table: CommStatus := code, the
// port's error hook, and the class stripped while StripClass is set.
void ReportPortError(PortRecord* port, std::uint16_t code);

// Makes and releases the heap record of a port (the kit's guarded
// allocation: a failure is a result, not a halt).
bool AllocPortRecord(PortRecord*& port);
void FreePortRecord(PortRecord*& port);

}  // namespace kit
