/*
 * Drives the PC's serial chips through port I/O, moving bytes between each chip and two rings held
 * in the port's record. The interrupt handler fills the receive ring and empties the transmit
 * ring, while foreground calls take from the first and add to the second. Callers reach the
 * functions through the PortDriver table, which has to be installed before a port is opened,
 * because opening needs the handler addresses loaded with it. The two sides share the record's
 * counts, flags and register shadows, so compound changes to them are made with interrupts off.
 * Results go to CommStatus or through the error report in PortDriver.
 */
#include "serial/uart_driver.h"

#include <cstring>

#include "common/core_utilities.h"
#include "machine/cpu_interrupts.h"
#include "machine/port_io.h"
#include "machine/uart_registers.h"
#include "runtime/runtime.h"

namespace kit {

using platform::io::inb;
using platform::io::outb;
namespace cpu = platform::cpu;
using namespace platform::uart;

namespace {

// Every interrupt but the transmitter's: the port at rest.
constexpr std::uint8_t kIerAtRest = kIerReceived | kIerLineStatus | kIerModemStatus;
// The change bits a new modem status reading keeps from the one before.
constexpr std::uint8_t kMsrKeptDeltas = kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd;
// What the scratch test writes.
constexpr std::uint8_t kScratchPattern = 0xF0;

// Entries are numbered from 1, so the arrays below have one spare element and 0 can mean that none
// was found.
constexpr int kEntries = 8;
// Both ends are allowed. The flow control marks have the same lower limit of 10, so even the
// smallest ring has a valid mark.
constexpr std::uint16_t kMinRing = 10, kMaxRing = 65521;
// None, odd, even, mark, space.
constexpr std::uint8_t kParityBits[5] = {0, kLcrParity, kLcrParity | kLcrEvenParity, kLcrParity | kLcrStickParity,
                                         kLcrParity | kLcrEvenParity | kLcrStickParity};
// Indexed by dataBits - 5, so 8 data bits give code 3.
constexpr std::uint8_t kDataBits[4] = {0, 1, 2, 3};
constexpr std::uint8_t kStopBits[2] = {0, kLcrTwoStopBits};

// UartDriverInit copies these rows over ComTables, which undoes changes made by UartSetResources
// or by an open.
const ComTableRow kInitialTables[8] = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B}, {0x4228, 3, 0x0B}, {0x5220, 3, 0x0B}, {0x5228, 3, 0x0B},
};
// The two rows an open may choose for indexes 2 and 3, addressed as index - 2.
const ComTableRow kPs2Pair[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
const ComTableRow kStandardPair[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

// An entry is claimed in UartOpenKeep and given back in ForgetPort.
bool g_entryInUse[kEntries + 1] = {};
cpu::FarPointer g_entryAddress[kEntries + 1] = {};
platform::ExitProcedure g_savedExit = nullptr;

void Report(PortRecord* port, std::uint16_t code) { PortDriver.PortReportError(port, code); }

std::uint8_t Read(const PortRecord* p, std::uint16_t reg) {
  return inb(static_cast<std::uint16_t>(p->BaseAddress + reg));
}
void Write(const PortRecord* p, std::uint16_t reg, std::uint8_t v) {
  outb(static_cast<std::uint16_t>(p->BaseAddress + reg), v);
}

// A field the handler owns is changed only with interrupts disabled (in the
// handler, or by the foreground in a section with interrupts off), so no
// two changes ever meet: a plain store publishes it, and a reader without
// a lock sees the old value or the new.
template <typename T, typename V>
void Set(std::atomic<T>& field, V value) {
  field.store(static_cast<T>(value), std::memory_order_release);
}
// Status bits collected into a field: it is only written when they add
// something.
void Collect(std::atomic<std::uint8_t>& field, std::uint8_t bits) {
  if (bits & ~field.load(std::memory_order_relaxed)) field |= bits;
}

// ---- the transmit steps (interrupts disabled) ----------------------------

void SendNow(PortRecord* p, std::uint8_t ch) {
  // With the transmit interrupt armed, the chip will announce when this byte has left, and the
  // handler then sets TxIdle again. Unarmed, no such interrupt would come and the flag would stay
  // false, so it is left alone.
  if (p->TxInterruptArmed) Set(p->TxIdle, false);
  // A byte written before the holding register is empty would overwrite the one still waiting
  // there.
  while (!(Read(p, kLsr) & kLsrThrEmpty)) {
  }
  Write(p, kThr, ch);
}

// Sends the byte at the ring's tail, or records in TxHold why it may not: 1 for the modem inputs,
// 2 for a received XOFF. It does not test for an empty ring, so callers must know that TxCount is
// above zero and have interrupts off.
void TransmitNext(PortRecord* p) {
  // XOR marks the inputs that differ from the level that permits sending, and the mask drops the
  // unwatched ones. With CTS in both mask and levels, a low CTS leaves its bit set and holds the
  // byte.
  if (((p->ModemStatusShadow ^ p->HwInputLevels) & p->HwInputMask) != 0) {
    p->TxHold = 1;
    return;
  }
  if ((p->SwFlowMode & 2) && p->RemoteXoff) {
    p->TxHold = 2;
    return;
  }
  // The interrupt is armed before SendNow, which clears TxIdle only when it finds TxInterruptArmed
  // set.
  p->IerShadow = kIerAll;
  Write(p, kIer, kIerAll);
  p->TxInterruptArmed = true;
  SendNow(p, *p->TxTail);
  Set(p->TxHold, 0);
  Set(p->TxCount, p->TxCount.load(std::memory_order_relaxed) - 1);
  if (++p->TxTail == p->TxEnd) p->TxTail = p->TxBuffer;
}

// ---- the interrupt handler -------------------------------------------------

void ReceivedData(PortRecord* p, std::uint8_t iir) {
  for (;;) {
    const std::uint8_t b = Read(p, kRbr);
    p->LastReceived = b;
    bool store = true;
    if (p->SwFlowMode & 2) {
      // With mode bit 2 on, the two flow characters are obeyed and kept out of the ring.
      if (b == p->XoffChar) {
        p->RemoteXoff = true;
        store = false;
      } else if (b == p->XonChar) {
        p->RemoteXoff = false;
        // RemoteXoff is already clear here, or TransmitNext would hold again. A held transmitter
        // has no byte under way to bring the next interrupt, so sending is restarted by hand.
        if (p->TxCount > 0) TransmitNext(p);
        store = false;
      }
    }
    // The count does not yet include the byte in hand: with a mark of 100, XOFF goes out when a
    // byte arrives while 100 are waiting. XoffSent keeps later bytes from repeating it.
    if ((p->SwFlowMode & 1) && p->RxCount >= p->SwFullMark && !p->XoffSent) {
      p->XoffSent = true;
      SendNow(p, p->XoffChar);
    }
    if (p->HwOutputLines != 0 && p->RxCount >= p->HwFullMark && !p->RxHeld) {
      // XOR turns the lines from their go level to their stop level. RxHeld remembers the flip,
      // because a second one would let the sender go again.
      p->ModemControlShadow ^= p->HwOutputLines;
      Write(p, kMcr, p->ModemControlShadow);
      p->RxHeld = true;
    }
    if (store) {
      if (p->RxCount < p->RxSize) {
        *p->RxHead = b;
        ++p->RxCount;
        if (++p->RxHead == p->RxEnd) p->RxHead = p->RxBuffer;
      } else {
        // A full ring keeps its old bytes and drops the new one. UartReadChar reports the loss
        // later.
        ++p->LostCount;
        return;
      }
    }
    // Without a FIFO there is one byte for each interrupt. With one, the loop goes on until the
    // chip has no more data ready.
    if (!(iir & kIirFifoBits)) return;
    const std::uint8_t lsr = Read(p, kLsr);
    // Reading the line status clears its error bits in the chip, so they are gathered here for
    // UartReadChar to report.
    Collect(p->LineStatusSeen, lsr);
    if (!(lsr & kLsrDataReady)) return;
  }
}

void UartInterrupt(int entry) {
  PortRecord* p = PortTable[entry];
  if (p && p->IsrEntry == entry) {
    std::uint8_t iir = Read(p, kIir);
    // The interrupt controller reacts to an edge, and the chip keeps its line raised while a cause
    // is pending. All causes are served before leaving, so that the next one can make a new edge.
    while (!(iir & kIirNoInterrupt)) {
      // The FIFO's time-out comes as received data.
      switch (iir & kIirSource) {
        case kIirLineStatus: {
          const std::uint8_t lsr = Read(p, kLsr);
          Collect(p->LineStatusSeen, lsr);
          if (lsr & kLsrBreak) p->BreakSeen = true;
          break;
        }
        case kIirReceived:
          ReceivedData(p, iir);
          break;
        case kIirTransmitEmpty:
          // Set before TransmitNext, which clears it again through SendNow if another byte goes
          // out.
          Set(p->TxIdle, true);
          Collect(p->LineStatusSeen, Read(p, kLsr));
          if (p->TxCount > 0 && p->TxHold == 0) {
            TransmitNext(p);
          } else {
            // With nothing to send, or sending held, the transmit interrupt is switched off.
            // TransmitNext arms it again with the next byte.
            p->IerShadow = kIerAtRest;
            Write(p, kIer, kIerAtRest);
            p->TxInterruptArmed = false;
          }
          break;
        case kIirModemStatus: {
          const std::uint8_t msr = Read(p, kMsr);
          // The levels come from the new reading. That reading cleared the chip's change bits, so
          // the earlier ones are carried over from the shadow.
          p->ModemStatusShadow = static_cast<std::uint8_t>(msr | (p->ModemStatusShadow & kMsrKeptDeltas));
          // A changed input may have ended a hold; TransmitNext tests the new levels itself and
          // either sends or holds.
          if (p->TxCount > 0) TransmitNext(p);
          break;
        }
      }
      iir = Read(p, kIir);
    }
  }
  // An interrupt from the second controller passes through the first as well, so both need the
  // end-of-interrupt command 0x20.
  if (p && (p->Options & kOptDriverInternal)) outb(0xA0, 0x20);
  outb(0x20, 0x20);
  if (p && !p->NoIerRearm) {
    // A condition still pending raises a new edge.
    const std::uint8_t ier = Read(p, kIer);
    Write(p, kIer, 0);
    Write(p, kIer, ier);
  }
}

// A handler is called without arguments, so each entry gets a function of its own that carries its
// number as a constant.
template <int K>
void UartEntry() {
  UartInterrupt(K);
}
constexpr cpu::InterruptHandler kEntryCode[kEntries + 1] = {
    nullptr, UartEntry<1>, UartEntry<2>, UartEntry<3>, UartEntry<4>,
    UartEntry<5>, UartEntry<6>, UartEntry<7>, UartEntry<8>};

// ---- the table's remaining entries ----------------------------------------

void UartGetLine(PortRecord* p, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& dataBits,
                 std::uint8_t& stopBits, bool fromDevice) {
  // Without fromDevice, the values last stored in the record are returned and the chip is not
  // touched.
  if (fromDevice) {
    cpu::InterruptsOff off;
    // Waits for bytes under way to leave, but only for 30000 tries, so a transmitter that never
    // empties cannot hang the call.
    for (int i = 0; i < 30000 && !(Read(p, kLsr) & kLsrTransmitterEmpty); ++i) {
    }
    const std::uint8_t lcr = Read(p, kLcr);
    // While DLAB is set, the data and interrupt enable registers are replaced by the two divisor
    // halves. Interrupts stay off until LCR is restored, or the handler would take a divisor byte
    // for received data.
    Write(p, kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
    const unsigned divisor = Read(p, kDll) | static_cast<unsigned>(Read(p, kDlm)) << 8;
    Write(p, kLcr, lcr);
    // A divisor of 0 is treated as 1 to avoid dividing by zero.
    p->Baud = divisor ? kDivisorClock / divisor : kDivisorClock;
    p->DataBits = static_cast<std::uint8_t>((lcr & kLcrWordLength) + 5);
    p->StopBits = (lcr & kLcrTwoStopBits) ? 2 : 1;
    // Bits 3 to 5 hold parity on, even and stick. An LCR of 0x1B gives (0x1B >> 3) & 7 = 3, which
    // is even parity, stored as 2; its low bits, 3 + 5, give 8 data bits.
    switch ((lcr >> 3) & 7) {
      case 1: p->Parity = 1; break;
      case 3: p->Parity = 2; break;
      case 5: p->Parity = 3; break;
      case 7: p->Parity = 4; break;
      default: p->Parity = 0; break;
    }
  }
  baud = static_cast<std::int32_t>(p->Baud);
  parity = p->Parity;
  dataBits = p->DataBits;
  stopBits = p->StopBits;
}

void UartSetModem(PortRecord* p, bool dtr, bool rts) {
  cpu::InterruptsOff off;
  // The whole register is rewritten, so OUT2 has to be included: on a PC it gates the chip's
  // interrupt line, and without it the handler would no longer be called.
  const std::uint8_t mcr = static_cast<std::uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  Write(p, kMcr, mcr);
  p->ModemControlShadow = mcr;
}

void UartGetModem(PortRecord* p, bool& dtr, bool& rts) {
  const std::uint8_t mcr = Read(p, kMcr);
  dtr = mcr & kMcrDtr;
  rts = mcr & kMcrRts;
  // The shadow is brought up to date because flow control flips its lines in the shadow and writes
  // the result back.
  p->ModemControlShadow = mcr;
}

void UartPeekChar(PortRecord* p, std::uint8_t& ch, std::uint16_t n) {
  CommStatus = 0;
  if (n > p->RxCount) {
    ch = 255;
    Report(p, kCommClass + kCommNoByte);
    CommStatus = kCommNoByte;
    return;
  }
  if (n > p->RxSize || n == 0) {
    Report(p, kCommClass + kCommBadArgument);
    return;
  }
  // n counts from 1, the next byte to be read. With a ring of 16, the tail at offset 14 and n = 4,
  // the sum is 17 and the byte is at offset 1. Tail and count do not move.
  const std::size_t offset = static_cast<std::size_t>(p->RxTail - p->RxBuffer) + n - 1;
  ch = p->RxBuffer[offset % p->RxSize];
}

void UartStartTransmit(PortRecord* p) {
  cpu::InterruptsOff off;
  // If the transmitter is busy, its next interrupt carries on with the ring and nothing needs
  // starting.
  if (p->TxIdle && p->TxCount > 0) TransmitNext(p);
}

bool UartCharReady(PortRecord* p) { return p->RxCount > 0; }

bool UartTransmitReady(PortRecord* p) {
  // Buffered sending needs room in the ring; unbuffered sending needs the chip's holding register
  // free.
  if (p->TxBuffered) return p->TxCount < p->TxSize;
  return Read(p, kLsr) & kLsrThrEmpty;
}

void UartSendBreak(PortRecord* p) {
  const std::uint8_t lcr = Read(p, kLcr);
  // The chip times the break. A zero byte is loaded, the break bit is set once that byte has moved
  // to the shift register, and the break ends when the transmitter is empty. Interrupts stay off
  // so that no ring byte gets in between.
  cpu::InterruptsOff off;
  while (!(Read(p, kLsr) & kLsrThrEmpty)) {
  }
  Write(p, kThr, 0);
  while (!(Read(p, kLsr) & kLsrThrEmpty)) {
  }
  Write(p, kLcr, static_cast<std::uint8_t>(lcr | kLcrBreak));
  while (!(Read(p, kLsr) & kLsrTransmitterEmpty)) {
  }
  Write(p, kLcr, lcr);
}

void UartSaveState(PortRecord* p, void* state) { SaveUartState(p->BaseAddress, static_cast<std::uint8_t*>(state)); }

void UartRestoreState(PortRecord* p, const void* state) {
  RestoreUartState(static_cast<const std::uint8_t*>(state), p->BaseAddress);
  cpu::InterruptsOff off;
  // These four reads clear conditions still pending in the chip and start the shadows from its
  // present state.
  p->LineStatusSeen = Read(p, kLsr);
  p->ModemStatusShadow = Read(p, kMsr);
  Read(p, kRbr);
  Read(p, kIir);
}

std::uint8_t UartLineStatus(PortRecord* p) {
  const std::uint8_t lsr = Read(p, kLsr);
  p->LineStatusSeen = lsr;
  return lsr;
}

// Answers from the shadow, since reading the chip would clear its change bits.
std::uint8_t UartModemStatus(PortRecord* p) { return p->ModemStatusShadow; }

// Returns 0 for no flow control, 1 for both directions free, 2 for sending held, 3 for receiving
// held and 4 for both. UartSwFlowState uses the same numbers.
std::uint8_t UartHwFlowState(PortRecord* p) {
  if (p->HwOutputLines == 0 && p->HwInputMask == 0) return 0;
  if (p->RxHeld && p->TxHold == 1) return 4;
  if (p->TxHold == 1) return 2;
  if (p->RxHeld) return 3;
  return 1;
}

std::uint8_t UartSwFlowState(PortRecord* p) {
  if (p->SwFlowMode == 0) return 0;
  if (p->XoffSent && p->RemoteXoff) return 4;
  if (p->XoffSent) return 3;
  if (p->RemoteXoff) return 2;
  return 1;
}

void UartSetSwFlowChars(PortRecord* p, std::uint8_t xonChar, std::uint8_t xoffChar, bool resume) {
  cpu::InterruptsOff off;
  if (resume && p->RemoteXoff) {
    p->RemoteXoff = false;
    if (p->TxCount > 0) UartStartTransmit(p);
  }
  // Equal characters are ignored: the handler tests for XOFF first, so XON would never be
  // recognised.
  if (xonChar != xoffChar) {
    p->XonChar = xonChar;
    p->XoffChar = xoffChar;
  }
}

void UartBufferStatus(PortRecord* p, std::uint16_t& rxFree, std::uint16_t& txFree, std::uint16_t& rxUsed,
                      std::uint16_t& txUsed) {
  // Each count is read once, so free and used add up to the ring size even if the handler changes
  // the count meanwhile.
  const std::uint16_t rx = p->RxCount, tx = p->TxCount;
  rxFree = static_cast<std::uint16_t>(p->RxSize - rx);
  txFree = static_cast<std::uint16_t>(p->TxSize - tx);
  rxUsed = rx;
  txUsed = tx;
}

void UartFlush(PortRecord* p, bool input, bool output) {
  if (input) {
    {
      cpu::InterruptsOff off;
      // The handler moves the head and the count, so the ring is emptied with interrupts off.
      p->RxTail = p->RxHead;
      p->RxCount = 0;
    }
    // A stopped sender has to be released here: UartReadChar returns early on an empty ring and
    // never reaches its own release.
    if (p->RxHeld) {
      cpu::InterruptsOff off;
      p->RxHeld = false;
      const std::uint8_t mcr = p->ModemControlShadow;
      bool dtr = mcr & kMcrDtr, rts = mcr & kMcrRts;
      // Lines under flow control go back to their go level; the others keep the state in the
      // shadow.
      if (p->HwOutputLines & kMcrDtr) dtr = p->HwOutputLevels & kMcrDtr;
      if (p->HwOutputLines & kMcrRts) rts = p->HwOutputLevels & kMcrRts;
      UartSetModem(p, dtr, rts);
    }
    if (p->SwFlowMode != 0 && p->XoffSent) {
      {
        cpu::InterruptsOff off;
        p->XoffSent = false;
      }
      UartWriteChar(p, p->XonChar);
    }
  }
  if (output) {
    cpu::InterruptsOff off;
    p->TxHead = p->TxTail;
    p->TxCount = 0;
  }
}

// Also used when an allocation failed part way, so some of the pointers may still be null.
void ReleaseOpen(PortRecord*& p, std::uint8_t*& rx, std::uint16_t rxSize, std::uint8_t*& tx,
                 std::uint16_t txSize) {
  FreeChecked(rx, rxSize);
  FreeChecked(tx, txSize);
  FreePortRecord(p);
}

void UartExitProc() { platform::ExitProc = g_savedExit; }

}  // namespace

// The live table. Opening may replace rows 2 and 3, UartSetResources edits it, and UartActivate
// looks up the IRQ in it.
ComTableRow ComTables[8] = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B}, {0x4228, 3, 0x0B}, {0x5220, 3, 0x0B}, {0x5228, 3, 0x0B},
};
const char* const ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};

const char* UartKindName(std::uint8_t kind) {
  static const char* const kNames[5] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
  return kind < 5 ? kNames[kind] : "No UART";
}

std::uint16_t StandardBaseAddress(std::uint8_t index) { return index < 8 ? ComTables[index].BaseAddress : 0; }

// ---- chip tests -------------------------------------------------------------

std::uint8_t DetectUartKind(std::uint16_t base, bool checkPresence) {
  auto in = [base](std::uint16_t r) { return inb(static_cast<std::uint16_t>(base + r)); };
  auto out = [base](std::uint16_t r, std::uint8_t v) { outb(static_cast<std::uint16_t>(base + r), v); };
  if (checkPresence) {
    // Bits the chip does not use read as zero. A one in any of them, as from an address where
    // nothing answers, means no chip.
    if ((in(kIer) & kIerUnused) || (in(kIir) & kIirUnused) || (in(kMcr) & kMcrUnused)) return kNoUart;
    const std::uint8_t ier = in(kIer);
    // A real interrupt enable register must hold the zero written to it; its old value is put back
    // either way.
    out(kIer, 0);
    const bool zero = in(kIer) == 0;
    out(kIer, ier);
    if (!zero) return kNoUart;
  }
  const std::uint8_t scr = in(kScr);
  out(kScr, kScratchPattern);
  // The 8250B has no scratch register, so the pattern does not come back.
  if (in(kScr) != kScratchPattern) return kUart8250B;
  out(kScr, scr);
  const std::uint8_t saved = in(kIir);
  // FIFOs are switched on as a test, since only then do the top two bits of IIR show which kind
  // the chip has.
  out(kFcr, kFcrEnable | kFcrTrigger14);
  const std::uint8_t after = in(kIir);
  // FIFOs that were off before the test are switched off again.
  if ((saved & kIirFifoBits) != kIirFifoBits) {
    out(kFcr, kFcrEnable);
    out(kFcr, 0);
  }
  // An IIR of 0xC1 gives 3, a 16550A; 0x01 gives 0, a chip without FIFOs.
  switch (after >> 6) {
    case 0: return kUart16450;
    case 2: return kUart16550;
    case 3: return kUart16550A;
    default: return kUart16450;  // bits 6-7 = 01: no FIFO that works
  }
}

bool FifoEnabled(std::uint16_t base) {
  return (inb(static_cast<std::uint16_t>(base + kIir)) & kIirFifoBits) == kIirFifoBits;
}

void SetFifoTrigger(std::uint16_t base, bool enable, std::uint8_t level) {
  const std::uint16_t fcr = static_cast<std::uint16_t>(base + kFcr);
  outb(fcr, kFcrEnable);
  if (!enable) {
    outb(fcr, 0);
    return;
  }
  // Levels are rounded down to one the chip offers: 13 gives 8, and 14 or more gives 14.
  const std::uint8_t trigger = level < 4    ? kFcrTrigger1
                               : level < 8  ? kFcrTrigger4
                               : level < 14 ? kFcrTrigger8
                                            : kFcrTrigger14;
  outb(fcr, static_cast<std::uint8_t>(kFcrEnable | trigger));
}

void SaveUartState(std::uint16_t base, std::uint8_t* state) {
  auto in = [base](std::uint16_t r) { return inb(static_cast<std::uint16_t>(base + r)); };
  // Bytes 0 to 5 hold IER, MCR, LCR, the two divisor halves and IIR, and the interrupt vector
  // starts at byte 8. UartClose and UartDeactivate read the vector from there directly, so the
  // layout must stay in step with them.
  std::memset(state, 0, kSavedStateSize);
  state[0] = in(kIer);
  state[1] = in(kMcr);
  state[2] = in(kLcr);
  {
    cpu::InterruptsOff off;
    outb(static_cast<std::uint16_t>(base + kLcr), static_cast<std::uint8_t>(state[2] | kLcrDlab));
    state[3] = in(kDll);
    state[4] = in(kDlm);
    outb(static_cast<std::uint16_t>(base + kLcr), state[2]);
  }
  if (DetectUartKind(base, false) == kUart16550A) state[5] = in(kIir);
  cpu::FarPointer vector = 0;
  for (const ComTableRow& row : ComTables) {
    if (row.BaseAddress == base) {
      vector = cpu::GetIntVec(row.Vector);
      break;
    }
  }
  std::memcpy(state + 8, &vector, sizeof vector);
}

void RestoreUartState(const std::uint8_t* state, std::uint16_t base) {
  auto out = [base](std::uint16_t r, std::uint8_t v) { outb(static_cast<std::uint16_t>(base + r), v); };
  out(kIer, state[0]);
  out(kMcr, state[1]);
  {
    cpu::InterruptsOff off;
    out(kLcr, static_cast<std::uint8_t>(state[2] | kLcrDlab));
    out(kDll, state[3]);
    out(kDlm, state[4]);
    out(kLcr, state[2]);
  }
  // The chip's FIFO control register cannot be read, so the old trigger level is unknown and
  // restored FIFOs get level 8.
  if (DetectUartKind(base, false) == kUart16550A) SetFifoTrigger(base, (state[5] & kIirFifoBits) == kIirFifoBits, 8);
  cpu::FarPointer vector = 0;
  std::memcpy(&vector, state + 8, sizeof vector);
  for (const ComTableRow& row : ComTables)
    if (row.BaseAddress == base) cpu::SetIntVec(row.Vector, vector);
}

// ---- open and close -----------------------------------------------------------

void UartOpenKeep(PortRecord*& port, std::uint8_t index, std::uint16_t rxSize, std::uint16_t txSize) {
  CommStatus = 0;
  // The caller's pointer stays null until the open has succeeded. A failure frees what was
  // allocated and leaves its reason in CommStatus.
  port = nullptr;
  if (rxSize < kMinRing || rxSize > kMaxRing || txSize < kMinRing || txSize > kMaxRing) {
    CommStatus = kCommBadSize;
    return;
  }
  PortRecord* p = nullptr;
  std::uint8_t* rx = nullptr;
  std::uint8_t* tx = nullptr;
  if (!AllocPortRecord(p) || !AllocChecked(rx, rxSize) || !AllocChecked(tx, txSize)) {
    ReleaseOpen(p, rx, rxSize, tx, txSize);
    CommStatus = kCommNoHeap;
    return;
  }
  // The drop file names COM1 to COM8; anything else has no chip to find.
  if (index >= 8) {
    ReleaseOpen(p, rx, rxSize, tx, txSize);
    CommStatus = kCommNoUart;
    return;
  }
  if (index == 2 || index == 3) {
    // Mode 0 takes the PS/2 pair, mode 2 takes it if the machine is a PS/2, and mode 3 leaves the
    // table as it is.
    const bool ps2 = Ps2ComMode == 0 || (Ps2ComMode == 2 && IsPs2Machine());
    if (Ps2ComMode != 3) ComTables[index] = ps2 ? kPs2Pair[index - 2] : kStandardPair[index - 2];
  }
  const ComTableRow row = ComTables[index];
  p->BaseAddress = row.BaseAddress;
  p->Vector = row.Vector;
  p->PortIndex = index;
  if (DetectUartKind(p->BaseAddress, true) == kNoUart) {
    ReleaseOpen(p, rx, rxSize, tx, txSize);
    CommStatus = kCommNoUart;
    return;
  }
  // Taken before activation changes the registers and the vector, since closing restores from this
  // copy.
  SaveUartState(p->BaseAddress, p->SavedState);

  int slot = 0, entry = 0;
  for (int s = 1; s <= kPortSlots && !slot; ++s)
    if (!PortTable[s]) slot = s;
  for (int e = 1; e <= kEntries && !entry; ++e)
    if (!g_entryInUse[e]) entry = e;
  // Nothing has been claimed yet, so freeing the memory is enough to undo the open.
  if (!slot || !entry) {
    ReleaseOpen(p, rx, rxSize, tx, txSize);
    CommStatus = kCommNoSlot;
    return;
  }
  g_entryInUse[entry] = true;
  p->IsrEntry = static_cast<std::uint8_t>(entry);
  p->Slot = static_cast<std::uint8_t>(slot);

  p->RxSize = rxSize;
  p->TxSize = txSize;
  // Head and tail start together. They also meet when a ring is full, so it is the count that
  // tells full from empty.
  p->RxBuffer = p->RxHead = p->RxTail = rx;
  p->RxEnd = rx + rxSize;
  p->TxBuffer = p->TxHead = p->TxTail = tx;
  p->TxEnd = tx + txSize;
  p->SwFlowMode = 0;
  p->XonChar = 0x11;
  p->XoffChar = 0x13;
  p->OwnRings = true;
  p->Options = kDefaultPortOptions;
  p->TxIdle = true;
  p->TxBuffered = true;
  p->CloseProc = UartClose;
  p->ErrorProc = DefaultErrorProc;
  p->ErrorProcData = nullptr;
  p->AbortFunc = NoAbort;
  p->NoIerRearm = DetectUartKind(p->BaseAddress, false) == kUart8250B;
  // From here the handler can find the record through PortTable, so the fields it uses are filled
  // in first.
  PortTable[slot] = p;

  std::int32_t baud;
  std::uint8_t parity, data, stop;
  UartGetLine(p, baud, parity, data, stop, true);
  p->LineControlShadow = 0;
  bool dtr, rts;
  UartGetModem(p, dtr, rts);
  // UartDeactivate masks this IRQ at the controller, so it has to be known before that call.
  p->Irq = row.Irq;
  UartDeactivate(p, false);
  UartActivate(p, true);
  port = p;
}

// Gives back a closed port's interrupt entry, its slot in the port table
// and its memory.
static void ForgetPort(PortRecord*& port) {
  PortRecord* p = port;
  g_entryInUse[p->IsrEntry] = false;
  // The slot is cleared before the memory is freed, so the table never points to a released
  // record.
  PortTable[p->Slot] = nullptr;
  const std::uint16_t rxSize = p->RxSize, txSize = p->TxSize;
  std::uint8_t* rx = p->RxBuffer;
  std::uint8_t* tx = p->TxBuffer;
  ReleaseOpen(p, rx, rxSize, tx, txSize);
  port = nullptr;
}

void UartOpen(PortRecord*& port, std::uint8_t index, std::int32_t baud, std::uint8_t parity,
              std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t rxSize, std::uint16_t txSize,
              std::uint16_t options) {
  UartOpenKeep(port, index, rxSize, txSize);
  if (CommStatus != 0) return;
  UartSetLine(port, baud, parity, dataBits, stopBits);
  if (CommStatus != 0) {
    // The code is kept across the clean-up and set again afterwards, so the caller sees why the
    // line settings were refused.
    const std::uint16_t code = CommStatus;
    PortRecord* p = port;
    UartDeactivate(p, true);
    ForgetPort(port);
    CommStatus = code;
    return;
  }
  {
    // The handler reads the options (which controllers to acknowledge).
    cpu::InterruptsOff off;
    // UartActivate derived the internal bit from the IRQ, so it is kept whatever the caller
    // passes.
    port->Options = static_cast<std::uint16_t>((options & ~kOptDriverInternal) |
                                               (port->Options & kOptDriverInternal));
  }
  const bool up = options & kOptRaiseLinesAtOpen;
  UartSetModem(port, up, up);
}

void UartClose(PortRecord*& port) {
  if (!port) return;
  PortRecord* p = port;
  // The vector is left alone here because both branches below put it back.
  UartDeactivate(p, false);
  if (p->Options & kOptRestoreAllAtClose) {
    RestoreUartState(p->SavedState, p->BaseAddress);
  } else {
    cpu::FarPointer vector = 0;
    std::memcpy(&vector, p->SavedState + 8, sizeof vector);
    cpu::SetIntVec(p->Vector, vector);
    Write(p, kMcr, static_cast<std::uint8_t>(Read(p, kMcr) & ~kMcrOut2));
  }
  // Done after the restore, which would otherwise raise the lines again from the saved MCR.
  if (p->Options & kOptDropLinesAtClose) Write(p, kMcr, 0);
  Read(p, kLsr);
  Read(p, kMsr);
  Read(p, kRbr);
  Read(p, kIir);
  if (p->SpareAllocated) FreeChecked(p->SpareBuffer, p->RxSize);
  ForgetPort(port);
}

// ---- activation -----------------------------------------------------------------

void UartActivate(PortRecord* p, bool installVector) {
  cpu::InterruptsOff off;
  p->IerShadow = kIerAtRest;
  Write(p, kIer, 0);
  Write(p, kIer, kIerAtRest);
  p->LineStatusSeen = Read(p, kLsr);
  p->ModemStatusShadow = Read(p, kMsr);
  Read(p, kRbr);
  Read(p, kIir);
  p->Irq = ComTables[p->PortIndex].Irq;
  if (p->Irq < 8)
    p->Options = static_cast<std::uint16_t>(p->Options & ~kOptDriverInternal);
  else
    p->Options = static_cast<std::uint16_t>(p->Options | kOptDriverInternal);
  // The vector is in place before the IRQ is unmasked below, so a first interrupt already finds
  // this handler.
  if (installVector) cpu::SetIntVec(p->Vector, g_entryAddress[p->IsrEntry]);
  if (p->Irq < 8) {
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~(1u << p->Irq)));
  } else {
    // IRQ 10 clears bit 2 at 0xA1. Bit 2 at 0x21 is the line that joins the second controller to
    // the first and must be open too.
    outb(0xA1, static_cast<std::uint8_t>(inb(0xA1) & ~(1u << (p->Irq - 8))));
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~0x04));
  }
  p->ModemControlShadow = static_cast<std::uint8_t>(Read(p, kMcr) | kMcrOut2);
  Write(p, kMcr, p->ModemControlShadow);
  p->TxIdle = true;
  p->TxInterruptArmed = false;
}

void UartDeactivate(PortRecord* p, bool restoreVector) {
  cpu::InterruptsOff off;
  p->ModemControlShadow = static_cast<std::uint8_t>(p->ModemControlShadow & ~kMcrOut2);
  Write(p, kMcr, static_cast<std::uint8_t>(Read(p, kMcr) & ~kMcrOut2));
  Write(p, kIer, 0);
  Read(p, kLsr);
  Read(p, kMsr);
  Read(p, kRbr);
  Read(p, kIir);
  // The joining line on the first controller stays open, as other devices on the second may need
  // it.
  if (p->Irq < 8)
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) | (1u << p->Irq)));
  else
    outb(0xA1, static_cast<std::uint8_t>(inb(0xA1) | (1u << (p->Irq - 8))));
  if (restoreVector) {
    cpu::FarPointer vector = 0;
    std::memcpy(&vector, p->SavedState + 8, sizeof vector);
    cpu::SetIntVec(p->Vector, vector);
  }
}

// ---- line, reading, writing, flow ---------------------------------------------

void UartSetLine(PortRecord* p, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                 std::uint8_t stopBits) {
  CommStatus = 0;
  // A baud of 0 keeps the present speed and changes only the framing. The upper limit keeps the
  // divisor from becoming 0.
  if (baud != 0 && (baud < 10 || baud > static_cast<std::int32_t>(kDivisorClock))) {
    Report(p, kCommClass + kCommBadBaud);
    return;
  }
  // Framing outside the tables is refused rather than read past them.
  if (parity > 4 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    Report(p, kCommClass + kCommBadArgument);
    return;
  }
  if (baud != 0) {
    const std::uint16_t divisor = static_cast<std::uint16_t>(kDivisorClock / baud);
    cpu::InterruptsOff off;
    Write(p, kLcr, kLcrDlab);
    Write(p, kDll, static_cast<std::uint8_t>(divisor & 0xFF));
    Write(p, kDlm, static_cast<std::uint8_t>(divisor >> 8));
    // Writing the shadow clears DLAB, so the data register is back before interrupts are allowed
    // again.
    Write(p, kLcr, p->LineControlShadow);
    p->Baud = static_cast<std::uint32_t>(baud);
  }
  // Even parity (2), 8 data bits and 1 stop bit give 0x18 | 3 | 0 = 0x1B, the reverse of the
  // decoding in UartGetLine.
  const std::uint8_t lcr =
      static_cast<std::uint8_t>(kParityBits[parity] | kDataBits[dataBits - 5] | kStopBits[stopBits - 1]);
  Write(p, kLcr, lcr);
  p->LineControlShadow = lcr;
  p->Parity = parity;
  p->DataBits = dataBits;
  p->StopBits = stopBits;
  if (baud != 0) {
    cpu::InterruptsOff off;
    p->LineStatusSeen = Read(p, kLsr);
    p->ModemStatusShadow = Read(p, kMsr);
    Read(p, kRbr);
    Read(p, kIir);
  }
}

void UartReadChar(PortRecord* p, std::uint8_t& ch) {
  CommStatus = 0;
  if (p->RxCount == 0) {
    ch = 255;
    Report(p, kCommClass + kCommNoByte);
    CommStatus = kCommNoByte;
    return;
  }
  // The foreground owns the tail: taking a byte needs no lock, only the
  // one indivisible decrement of the count.
  ch = *p->RxTail;
  if (++p->RxTail == p->RxEnd) p->RxTail = p->RxBuffer;
  --p->RxCount;

  std::uint16_t code = 0;
  // Errors are kept for the port, not for each byte, so the one reported may belong to a byte
  // still in the ring. Only the gravest is reported, overrun before parity before framing, and all
  // three are cleared. Lost bytes wait for a read that finds no line error.
  const std::uint8_t seen = p->LineStatusSeen;
  constexpr std::uint8_t kReported = kLsrOverrun | kLsrParityError | kLsrFramingError;
  if (seen & kReported) {
    code = (seen & kLsrOverrun) ? kCommOverrun : (seen & kLsrParityError) ? kCommParity : kCommFraming;
    cpu::InterruptsOff off;
    p->LineStatusSeen &= static_cast<std::uint8_t>(~kReported);
  } else if (p->LostCount > 0) {
    code = kCommLostOrNoRoom;
    cpu::InterruptsOff off;
    p->LostCount = 0;
  }
  if (code) Report(p, static_cast<std::uint16_t>(kCommClass + code));

  // The gap between the marks keeps the lines from toggling at every byte: with marks of 100 and
  // 20, the sender is released when a read leaves 19.
  if (p->HwOutputLines != 0 && p->RxHeld && p->RxCount < p->HwResumeMark) {
    cpu::InterruptsOff off;
    if (p->RxHeld) {
      p->ModemControlShadow ^= p->HwOutputLines;
      Write(p, kMcr, p->ModemControlShadow);
      p->RxHeld = false;
    }
  }
  if (p->SwFlowMode != 0 && p->XoffSent && p->RxCount < p->SwResumeMark) {
    cpu::InterruptsOff off;
    if (p->XoffSent) {
      p->XoffSent = false;
      // XON goes straight to the chip, ahead of whatever waits in the transmit ring.
      SendNow(p, p->XonChar);
    }
  }
}

void UartWriteChar(PortRecord* p, std::uint8_t ch) {
  CommStatus = 0;
  if (p->TxBuffered) {
    // Tested with interrupts on, because the handler can only lower TxCount and room found here
    // cannot vanish.
    if (p->TxCount < p->TxSize) {
      cpu::InterruptsOff off;
      *p->TxHead = ch;
      ++p->TxCount;
      if (++p->TxHead == p->TxEnd) p->TxHead = p->TxBuffer;
      // An idle transmitter will raise no interrupt by itself, so the first byte is sent here and
      // the handler continues from there.
      if (p->TxIdle) TransmitNext(p);
    } else {
      Report(p, kCommClass + kCommLostOrNoRoom);
    }
    return;
  }
  if (Read(p, kLsr) & kLsrThrEmpty)
    Write(p, kThr, ch);
  else
    Report(p, kCommClass + kCommLostOrNoRoom);
}

void UartSetHwFlow(PortRecord* p, bool enable, std::uint16_t fullMark, std::uint16_t resumeMark,
                   std::uint16_t lines) {
  CommStatus = 0;
  if (!enable) {
    cpu::InterruptsOff off;
    p->HwOutputLines = 0;
    p->HwInputMask = 0;
    return;
  }
  if (lines == 0) {
    Report(p, kCommClass + kCommBadArgument);
    return;
  }
  // The marks matter only when DTR or RTS is used to stop the sender, so they are not checked for
  // inputs alone.
  if ((lines & 3) && (fullMark < 10 || fullMark > p->RxSize || resumeMark < 10 || resumeMark > fullMark)) {
    Report(p, kCommClass + kCommBadSize);
    return;
  }
  // Bits 1, 2, 4 and 8 choose DTR, RTS, DSR and CTS; 0x10 to 0x80 make the same lines active low.
  // For example, 0x0A uses RTS and CTS with high as go, and 0x8A expects CTS low instead.
  std::uint8_t inLevels = 0, inMask = 0, outLevels = 0, outLines = 0;
  if (lines & 4) {
    inMask |= kMsrDsr;
    if (!(lines & 0x40)) inLevels |= kMsrDsr;
  }
  if (lines & 8) {
    inMask |= kMsrCts;
    if (!(lines & 0x80)) inLevels |= kMsrCts;
  }
  if (lines & 1) {
    outLines |= kMcrDtr;
    if (!(lines & 0x10)) outLevels |= kMcrDtr;
  }
  if (lines & 2) {
    outLines |= kMcrRts;
    if (!(lines & 0x20)) outLevels |= kMcrRts;
  }
  cpu::InterruptsOff off;
  p->HwInputLevels = inLevels;
  p->HwInputMask = inMask;
  p->HwOutputLevels = outLevels;
  p->HwOutputLines = outLines;
  p->HwFullMark = fullMark;
  p->HwResumeMark = resumeMark;
}

void UartSetSwFlow(PortRecord* p, bool enable, std::uint16_t fullMark, std::uint16_t resumeMark,
                   std::uint16_t mode) {
  CommStatus = 0;
  if (!enable) {
    cpu::InterruptsOff off;
    p->SwFlowMode = 0;
    return;
  }
  // Only mode bit 1, which sends XOFF to the other side, uses the marks. Bit 2 obeys an XOFF
  // received and needs none.
  if ((mode & 1) && (fullMark < 10 || fullMark > p->RxSize || resumeMark < 10 || resumeMark > fullMark)) {
    Report(p, kCommClass + kCommBadSize);
    return;
  }
  cpu::InterruptsOff off;
  p->SwFlowMode = static_cast<std::uint8_t>(mode);
  p->SwFullMark = fullMark;
  p->SwResumeMark = resumeMark;
  p->RemoteXoff = false;
  p->XoffSent = false;
}

void UartSetResources(std::uint8_t index, std::uint16_t baseAddress, std::uint8_t irq, std::uint8_t vector) {
  CommStatus = 0;
  if (index >= 8) return;
  ComTableRow& row = ComTables[index];
  // A zero argument leaves its setting alone, except that an IRQ or vector given alone determines
  // the other: IRQ 4 gives vector 0x0C, and IRQ 10 gives 0x72.
  if (baseAddress != 0) row.BaseAddress = baseAddress;
  if (irq != 0) {
    row.Irq = irq;
    if (vector == 0) row.Vector = static_cast<std::uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  }
  if (vector != 0) {
    row.Vector = vector;
    if (irq == 0) row.Irq = static_cast<std::uint8_t>(vector <= 0x0F ? vector - 8 : vector - 0x68);
  }
  // Mode 3 stops the next open from replacing these two rows with a standard or PS/2 pair.
  if (index == 2 || index == 3) Ps2ComMode = 3;
}

// ---- installation -----------------------------------------------------------------

void InstallUartDriver() {
  // Entry 1 stands for all of them, since the addresses are loaded together. UartActivate writes
  // one into the interrupt vector.
  if (g_entryAddress[1] == 0)
    for (int e = 1; e <= kEntries; ++e) g_entryAddress[e] = cpu::HandlerAddress(kEntryCode[e]);
  PortDriver.PortOpen = UartOpen;
  PortDriver.PortOpenKeep = UartOpenKeep;
  PortDriver.PortClose = UartClose;
  PortDriver.PortSetLine = UartSetLine;
  PortDriver.PortGetLine = UartGetLine;
  PortDriver.PortSetModem = UartSetModem;
  PortDriver.PortGetModem = UartGetModem;
  PortDriver.PortReadChar = UartReadChar;
  PortDriver.PortPeekChar = UartPeekChar;
  PortDriver.PortWriteChar = UartWriteChar;
  PortDriver.PortStartTransmit = UartStartTransmit;
  PortDriver.PortCharReady = UartCharReady;
  PortDriver.PortTransmitReady = UartTransmitReady;
  PortDriver.PortSendBreak = UartSendBreak;
  PortDriver.PortActivate = UartActivate;
  PortDriver.PortDeactivate = UartDeactivate;
  PortDriver.PortSaveState = UartSaveState;
  PortDriver.PortRestoreState = UartRestoreState;
  PortDriver.PortReportError = ReportPortError;
  PortDriver.PortLineStatus = UartLineStatus;
  PortDriver.PortModemStatus = UartModemStatus;
  PortDriver.PortSetHwFlow = UartSetHwFlow;
  PortDriver.PortHwFlowState = UartHwFlowState;
  PortDriver.PortSetSwFlow = UartSetSwFlow;
  PortDriver.PortSwFlowState = UartSwFlowState;
  PortDriver.PortSetSwFlowChars = UartSetSwFlowChars;
  PortDriver.PortBufferStatus = UartBufferStatus;
  PortDriver.PortFlush = UartFlush;
  PortDriver.PortSetResources = UartSetResources;
  PortDriver.PortWriteCharEntry = UartWriteChar;
}

void UartDriverInit() {
  InstallUartDriver();
  static bool chained = false;
  // Chaining twice would save UartExitProc as its own predecessor, and the exit chain would never
  // get past it.
  if (!chained) {
    chained = true;
    g_savedExit = platform::ExitProc;
    platform::ExitProc = UartExitProc;
  }
  // All entries are marked free, even those of open ports, so this belongs before the first open.
  for (int e = 1; e <= kEntries; ++e) {
    g_entryAddress[e] = cpu::HandlerAddress(kEntryCode[e]);
    g_entryInUse[e] = false;
  }
  for (int i = 0; i < 8; ++i) ComTables[i] = kInitialTables[i];
}

}  // namespace kit
