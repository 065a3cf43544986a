/*
 * Drives serial ports through a resident FOSSIL driver by loading registers, calling interrupt 14h
 * and turning the answers into record fields and status codes. InstallFossilDriver puts the
 * functions into the PortDriver table, through which port calls then arrive. An open must come
 * first: it starts the resident driver, claims a PortTable slot and fills the PortRecord that
 * later calls work on, and FossilClose undoes this. With kOptDriverInternal set, received bytes
 * pass through a small local ring that read, peek, ready and flush all have to respect.
 */
#include "serial/fossil_driver.h"

#include <cstring>

#include "common/core_utilities.h"
#include "machine/int14_fossil.h"

namespace kit {

namespace {

using platform::fossil::Registers;

constexpr std::uint16_t kFossilRings = 65535;
constexpr std::uint16_t kReadAheadSize = 1024;
constexpr int kFirstFossilSlot = 9;

Registers Call(std::uint8_t function, const PortRecord* port, std::uint8_t al = 0) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(function << 8 | al);
  r.dx = port->PortIndex;
  platform::fossil::Int14(r);
  return r;
}

void Report(PortRecord* port, std::uint16_t code) { PortDriver.PortReportError(port, code); }

// The driver's information block (function 1Bh) into info; bytes the driver
// leaves unwritten stay 0xFF.
void DriverInfo(const PortRecord* port, std::uint8_t (&info)[21]) {
  // A word the driver does not fill reads as FFFFh, so FossilBufferStatus sees size equal to free
  // and a used count of 0.
  std::memset(info, 0xFF, sizeof info);
  Registers r;
  r.ax = 0x1B00;
  r.cx = sizeof info;
  r.dx = port->PortIndex;
  r.esdi = info;
  platform::fossil::Int14(r);
}

// Decides whether received bytes go through the local ring. The option must stay as it was at
// open, because the ring is allocated only then.
bool ReadAhead(const PortRecord* p) { return p->Options & kOptDriverInternal; }

// Function 03h answers with line status in AH and modem status in AL; both are kept in the record.
// Callers test the returned AH for 01h, byte waiting, or 20h, room to send.
std::uint8_t StatusHigh(PortRecord* p) {
  Registers r = Call(0x03, p);
  p->LineStatusSeen = static_cast<std::uint8_t>((r.ax >> 8) & 0xFF);
  p->ModemStatusShadow = static_cast<std::uint8_t>(r.ax & 0xFF);
  return static_cast<std::uint8_t>(r.ax >> 8);
}

// Fills the free part of the read-ahead ring from the driver (function 18h).
void Refill(PortRecord* p) {
  if (!(StatusHigh(p) & 0x01)) return;
  std::uint16_t room = static_cast<std::uint16_t>(kReadAheadSize - p->RxCount);
  while (room > 0) {
    // The driver fills one unbroken stretch per call, so a pass stops at the ring's end or at the
    // unread bytes. With head at offset 1000, tail at 200 and 800 bytes held, room is 224: one
    // pass asks for 24, the head wraps, the next asks for 200.
    std::uint8_t* stop = p->RxHead >= p->RxTail ? p->RxEnd : p->RxTail;
    std::uint16_t chunk = static_cast<std::uint16_t>(stop - p->RxHead);
    if (chunk > room) chunk = room;
    if (chunk == 0) break;
    Registers r;
    r.ax = 0x1800;
    r.cx = chunk;
    r.dx = p->PortIndex;
    r.esdi = p->RxHead;
    platform::fossil::Int14(r);
    if (r.ax == 0) break;
    p->RxHead += r.ax;
    if (p->RxHead == p->RxEnd) p->RxHead = p->RxBuffer;
    p->RxCount = static_cast<std::uint16_t>(p->RxCount + r.ax);
    room = static_cast<std::uint16_t>(room - r.ax);
    if (r.ax < chunk) break;
  }
}

// With fromDevice the record is first rewritten: the rate comes from the top three bits of info
// byte 18, so E3h gives index 7 and 9600, while the framing is assumed, not read. The rate table
// must match the codes of FossilBaudCode.
void FossilGetLine(PortRecord* p, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& dataBits,
                   std::uint8_t& stopBits, bool fromDevice) {
  if (fromDevice) {
    std::uint8_t info[21];
    DriverInfo(p, info);
    static const std::uint32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    p->Baud = kRates[(info[18] >> 5) & 7];
    p->Parity = 0;
    p->DataBits = 8;
    p->StopBits = 1;
  }
  baud = static_cast<std::int32_t>(p->Baud);
  parity = p->Parity;
  dataBits = p->DataBits;
  stopBits = p->StopBits;
}

void FossilSetModem(PortRecord* p, bool dtr, bool rts) {
  Call(0x06, p, dtr ? 1 : 0);
  p->ModemControlShadow = static_cast<std::uint8_t>((dtr ? 1 : 0) | (rts ? 2 : 0));
}

void FossilGetModem(PortRecord* p, bool& dtr, bool& rts) {
  Report(p, kCommClass + kCommNotSupported);
  dtr = rts = true;
}

// Shows the n-th waiting byte, counted from 1, without removing it. Through the ring n may go up
// to the count held after a refill; straight from the driver only n = 1 is possible.
void FossilPeekChar(PortRecord* p, std::uint8_t& ch, std::uint16_t n) {
  CommStatus = 0;
  if (ReadAhead(p)) {
    if (p->RxCount < n) Refill(p);
    if (n == 0 || p->RxCount < n) {
      ch = 255;
      Report(p, kCommClass + kCommBadArgument);
      return;
    }
    // With the tail at offset 1020, n = 6 gives 1025, which wraps to offset 1.
    const std::size_t offset = static_cast<std::size_t>(p->RxTail - p->RxBuffer) + n - 1;
    ch = p->RxBuffer[offset % kReadAheadSize];
    return;
  }
  if (n != 1) {
    ch = 255;
    Report(p, kCommClass + kCommBadArgument);
    return;
  }
  Registers r = Call(0x0C, p);
  if ((r.ax >> 8) == 0xFF) {
    Report(p, kCommClass + kCommNoByte);
    return;
  }
  ch = static_cast<std::uint8_t>(r.ax & 0xFF);
  p->LineStatusSeen = static_cast<std::uint8_t>(r.ax >> 8);
}

// With kOptFossilWaitSend, function 01h waits until the byte is taken and returns fresh status.
// Otherwise function 0Bh returns at once, and AX = 0 says the byte was not accepted.
void FossilWriteChar(PortRecord* p, std::uint8_t ch) {
  CommStatus = 0;
  if (p->Options & kOptFossilWaitSend) {
    Registers r = Call(0x01, p, ch);
    p->LineStatusSeen = static_cast<std::uint8_t>(r.ax >> 8);
    p->ModemStatusShadow = static_cast<std::uint8_t>(r.ax & 0xFF);
    return;
  }
  Registers r = Call(0x0B, p, ch);
  if (r.ax == 0) Report(p, kCommClass + kCommLostOrNoRoom);
}

bool FossilCharReady(PortRecord* p) {
  if (ReadAhead(p) && p->RxCount > 0) return true;
  return StatusHigh(p) & 0x01;
}

bool FossilTransmitReady(PortRecord* p) { return StatusHigh(p) & 0x20; }

void FossilSendBreak(PortRecord* p) { Report(p, kCommClass + kCommNotSupported); }
void FossilPortBool(PortRecord*, bool) {}
void FossilSaveState(PortRecord*, void*) {}
void FossilRestoreState(PortRecord*, const void*) {}

std::uint8_t FossilLineStatus(PortRecord* p) {
  StatusHigh(p);
  return p->LineStatusSeen;
}

std::uint8_t FossilModemStatus(PortRecord* p) {
  StatusHigh(p);
  return p->ModemStatusShadow;
}

// Function 0Fh replaces the whole flow control mask, so callers must pass hardware and software
// bits together, or setting one kind would switch off the other.
void SetFlow(PortRecord* p, std::uint8_t al) { Call(0x0F, p, al); }

void FossilSetHwFlow(PortRecord* p, bool enable, std::uint16_t, std::uint16_t, std::uint16_t lines) {
  CommStatus = 0;
  // Mode bit 2 becomes 01h and mode bit 1 becomes 08h, so mode 3 gives 09h, and 0Bh once hardware
  // flow is added.
  std::uint8_t al = static_cast<std::uint8_t>(((p->SwFlowMode & 2) ? 0x01 : 0) | ((p->SwFlowMode & 1) ? 0x08 : 0));
  if (enable) {
    if ((lines & 0x0A) != 0x0A) {
      Report(p, kCommBadArgument);
      return;
    }
    SetFlow(p, static_cast<std::uint8_t>(al | 0x02));
    p->HwOutputLines = 1;
  } else {
    SetFlow(p, al);
    p->HwOutputLines = 0;
  }
}

std::uint8_t FossilHwFlowState(PortRecord* p) { return p->HwOutputLines == 1 ? 1 : 0; }

void FossilSetSwFlow(PortRecord* p, bool enable, std::uint16_t, std::uint16_t, std::uint16_t mode) {
  CommStatus = 0;
  const std::uint8_t hw = p->HwOutputLines == 1 ? 0x02 : 0;
  if (enable) {
    SetFlow(p, static_cast<std::uint8_t>(((mode & 2) ? 0x01 : 0) | ((mode & 1) ? 0x08 : 0) | hw));
    p->SwFlowMode = static_cast<std::uint8_t>(mode);
  } else {
    SetFlow(p, hw);
    p->SwFlowMode = 0;
  }
}

std::uint8_t FossilSwFlowState(PortRecord* p) { return p->SwFlowMode != 0 ? 1 : 0; }

void FossilSetSwFlowChars(PortRecord* p, std::uint8_t, std::uint8_t, bool) {
  Report(p, kCommClass + kCommNotSupported);
}

void FossilBufferStatus(PortRecord* p, std::uint16_t& rxFree, std::uint16_t& txFree, std::uint16_t& rxUsed,
                        std::uint16_t& txUsed) {
  std::uint8_t info[21];
  DriverInfo(p, info);
  auto word = [&info](int at) { return static_cast<std::uint16_t>(info[at] | info[at + 1] << 8); };
  const std::uint16_t inSize = word(8), inFree = word(10), outSize = word(12), outFree = word(14);
  rxFree = inFree;
  rxUsed = static_cast<std::uint16_t>(inSize - inFree);
  txUsed = static_cast<std::uint16_t>(outSize - outFree);
  const bool lastByte = p->Options & kOptFossilLastByte;
  // Under kOptFossilLastByte a single byte left in the queue counts as already sent.
  if (lastByte && txUsed == 1) txUsed = 0;
  if (p->Options & kOptFossilExactFree) {
    txFree = (lastByte && outFree == outSize - 1) ? outSize : outFree;
  } else {
    // Without exact counts the answer is all or nothing. Of 1024 bytes, 932 free is 91 percent and
    // gives 65535, while 931 rounds down to 90 and gives 0. The size test prevents a division by
    // zero.
    txFree = outSize != 0 && static_cast<std::uint32_t>(outFree) * 100 / outSize > 90 ? 65535 : 0;
  }
}

void FossilFlush(PortRecord* p, bool input, bool output) {
  if (input) {
    Call(0x0A, p);
    if (ReadAhead(p)) {
      p->RxHead = p->RxTail = p->RxBuffer;
      p->RxCount = 0;
    }
  }
  if (output) Call(0x09, p);
}

void FossilSetResources(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) {
  CommStatus = kCommClass + kCommNotSupported;
}

// The record goes last because the earlier steps read their pointers, sizes and slot from it. Slot
// 0 means that no table entry was claimed.
void ReleaseRecord(PortRecord*& p) {
  if (p->RxBuffer) FreeChecked(p->RxBuffer, kReadAheadSize);
  if (p->SpareAllocated) FreeChecked(p->SpareBuffer, p->RxSize);
  if (p->Slot) PortTable[p->Slot] = nullptr;
  FreePortRecord(p);
}

}  // namespace

// Dividing by 10 ignores the last digit: 1205 becomes 120 and gets the code of 1200.
int FossilBaudCode(std::int32_t baud) {
  switch (baud / 10) {
    case 30: return 2;
    case 60: return 3;
    case 120: return 4;
    case 240: return 5;
    case 480: return 6;
    case 960: return 7;
    case 1920: return 0;
    case 3840: return 1;
    default: return -1;
  }
}

// Opens the port but leaves its line settings alone; both size arguments are ignored. A failure
// gives back what was already acquired and sets CommStatus, which callers must test before using
// port.
void FossilOpenKeep(PortRecord*& port, std::uint8_t portNumber, std::uint16_t, std::uint16_t) {
  CommStatus = 0;
  Registers r;
  r.ax = 0x0400;
  r.bx = 0;
  r.dx = portNumber;
  platform::fossil::Int14(r);
  if (r.ax != 0x1954) {
    CommStatus = kCommNoFossil;
    return;
  }
  auto releaseDriver = [portNumber] {
    Registers x;
    x.ax = 0x0500;
    x.dx = portNumber;
    platform::fossil::Int14(x);
  };
  PortRecord* p = nullptr;
  if (!AllocPortRecord(p)) {
    releaseDriver();
    port = nullptr;
    CommStatus = kCommNoHeap;
    return;
  }
  int slot = 0;
  for (int s = kFirstFossilSlot; s <= kPortSlots && !slot; ++s)
    if (!PortTable[s]) slot = s;
  if (!slot) {
    FreePortRecord(p);
    releaseDriver();
    port = nullptr;
    CommStatus = kCommNoSlot;
    return;
  }
  p->PortIndex = portNumber;
  p->ModemControlShadow = 0;
  p->XonChar = 0x11;
  p->XoffChar = 0x13;
  p->Options = kDefaultPortOptions | kOptFossilWaitSend | kOptFossilLastByte;
  p->OwnRings = false;
  p->TxIdle = true;
  p->TxBuffered = false;
  p->LineStatusSeen = 0;
  p->CloseProc = FossilClose;
  p->ErrorProc = DefaultErrorProc;
  p->ErrorProcData = nullptr;
  p->AbortFunc = NoAbort;
  p->RxSize = p->TxSize = kFossilRings;
  p->Slot = static_cast<std::uint8_t>(slot);
  // The slot is filled in before the ring is allocated, so that FossilClose can undo everything if
  // that allocation fails.
  PortTable[slot] = p;
  if (ReadAhead(p)) {
    std::uint8_t* ring = nullptr;
    if (!AllocChecked(ring, kReadAheadSize)) {
      FossilClose(p);
      port = nullptr;
      CommStatus = kCommNoHeap;
      return;
    }
    p->RxBuffer = p->RxHead = p->RxTail = ring;
    p->RxEnd = ring + kReadAheadSize;
  }
  std::int32_t baud;
  std::uint8_t parity, data, stop;
  // Called for what it writes into the record; the local copies are dropped.
  FossilGetLine(p, baud, parity, data, stop, true);
  port = p;
}

void FossilOpen(PortRecord*& port, std::uint8_t portNumber, std::int32_t baud, std::uint8_t parity,
                std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t rxSize, std::uint16_t txSize,
                std::uint16_t options) {
  FossilOpenKeep(port, portNumber, rxSize, txSize);
  if (CommStatus != 0) return;
  FossilSetLine(port, baud, parity, dataBits, stopBits);
  if (CommStatus != 0) {
    const std::uint16_t code = CommStatus;
    FossilClose(port);
    CommStatus = code;
    return;
  }
  // The caller's options replace the defaults, except kOptDriverInternal, which has to keep
  // matching whether a ring was allocated.
  port->Options = static_cast<std::uint16_t>((options & ~kOptDriverInternal) |
                                             (port->Options & kOptDriverInternal));
}

// The driver is closed first because that call needs the port index from the record freed next. A
// null port is ignored.
void FossilClose(PortRecord*& port) {
  if (!port) return;
  Call(0x05, port);
  ReleaseRecord(port);
  port = nullptr;
}

// Packs the settings into one byte for function 00h: 9600 with parity 0, 8 data bits and 1 stop
// bit is 7*32 + 0 + 0 + 3 = E3h. The record is updated only once the driver has accepted, so a
// refusal leaves it unchanged.
void FossilSetLine(PortRecord* p, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                   std::uint8_t stopBits) {
  CommStatus = 0;
  int code;
  // Rate 0 keeps the present rate; when the record's rate has no code, code 0 (19200) is sent.
  if (baud == 0) {
    code = FossilBaudCode(static_cast<std::int32_t>(p->Baud));
    if (code < 0) code = 0;
  } else {
    code = FossilBaudCode(baud);
    if (code < 0) {
      Report(p, kCommBadBaud);
      return;
    }
  }
  static const int kParityCode[5] = {0, 1, 3, -1, -1};
  if (parity > 4 || kParityCode[parity] < 0) {
    Report(p, kCommBadParity);
    return;
  }
  // Framing the FOSSIL call cannot carry is refused rather than folded.
  if (dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    Report(p, kCommClass + kCommBadArgument);
    return;
  }
  const std::uint8_t value = static_cast<std::uint8_t>(code * 32 + kParityCode[parity] * 8 +
                                                       (stopBits - 1) * 4 + (dataBits - 5));
  Registers r = Call(0x00, p, value);
  // An answer identical to the request, with AH still 0, is taken to mean that nothing was set.
  if (r.ax == value) {
    Report(p, kCommLineRefused);
    return;
  }
  if (baud != 0) p->Baud = static_cast<std::uint32_t>(baud);
  p->Parity = parity;
  p->DataBits = dataBits;
  p->StopBits = stopBits;
}

void FossilReadChar(PortRecord* p, std::uint8_t& ch) {
  CommStatus = 0;
  ch = 255;
  if (ReadAhead(p)) {
    if (p->RxCount == 0) Refill(p);
    if (p->RxCount == 0) {
      Report(p, kCommClass + kCommNoByte);
      return;
    }
    ch = *p->RxTail;
    if (++p->RxTail == p->RxEnd) p->RxTail = p->RxBuffer;
    --p->RxCount;
    return;
  }
  // Function 02h waits for a byte, so the status is checked first to keep an empty port from
  // blocking the caller.
  if (!(StatusHigh(p) & 0x01)) {
    Report(p, kCommClass + kCommNoByte);
    return;
  }
  Registers r = Call(0x02, p);
  const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  if ((ah & 0x07) == 0x07) {
    Report(p, kCommClass + kCommTimeOut);
    return;
  }
  ch = static_cast<std::uint8_t>(r.ax & 0xFF);
  p->LineStatusSeen = ah;
}

// Overwrites the one shared table, so port calls made through it afterwards land here, whichever
// driver filled it before.
void InstallFossilDriver() {
  PortDriver.PortOpen = FossilOpen;
  PortDriver.PortOpenKeep = FossilOpenKeep;
  PortDriver.PortClose = FossilClose;
  PortDriver.PortSetLine = FossilSetLine;
  PortDriver.PortGetLine = FossilGetLine;
  PortDriver.PortSetModem = FossilSetModem;
  PortDriver.PortGetModem = FossilGetModem;
  PortDriver.PortReadChar = FossilReadChar;
  PortDriver.PortPeekChar = FossilPeekChar;
  PortDriver.PortWriteChar = FossilWriteChar;
  // PortStartTransmit keeps the entry in force: nothing calls it for a
  // FOSSIL port, whose driver starts its own transmitter.
  PortDriver.PortCharReady = FossilCharReady;
  PortDriver.PortTransmitReady = FossilTransmitReady;
  PortDriver.PortSendBreak = FossilSendBreak;
  PortDriver.PortActivate = FossilPortBool;
  PortDriver.PortDeactivate = FossilPortBool;
  PortDriver.PortSaveState = FossilSaveState;
  PortDriver.PortRestoreState = FossilRestoreState;
  PortDriver.PortReportError = ReportPortError;
  PortDriver.PortLineStatus = FossilLineStatus;
  PortDriver.PortModemStatus = FossilModemStatus;
  PortDriver.PortSetHwFlow = FossilSetHwFlow;
  PortDriver.PortHwFlowState = FossilHwFlowState;
  PortDriver.PortSetSwFlow = FossilSetSwFlow;
  PortDriver.PortSwFlowState = FossilSwFlowState;
  PortDriver.PortSetSwFlowChars = FossilSetSwFlowChars;
  PortDriver.PortBufferStatus = FossilBufferStatus;
  PortDriver.PortFlush = FossilFlush;
  PortDriver.PortSetResources = FossilSetResources;
  PortDriver.PortWriteCharEntry = FossilWriteChar;
}

void FossilDriverInit() { InstallFossilDriver(); }

}  // namespace kit
