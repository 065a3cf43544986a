/*
 * Serves INT 14h calls by running each UART from an interrupt handler, with a receive and a
 * transmit ring between the handler and the caller. Int14 sends AH=04h or 1Ch to Init, which hooks
 * the vector and opens the IRQ; Release undoes this, and the other functions need a port that Init
 * made active. Service moves bytes between the UART and the rings, while the calls fill or empty
 * the rings and restart the transmitter. Both sides share g_ports, so the foreground touches the
 * rings with interrupts off, and its waits turn them on again before sleeping.
 */
#include "machine/int14_fossil.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "machine/cpu_interrupts.h"
#include "machine/port_io.h"
#include "machine/uart_16550.h"
#include "machine/uart_registers.h"
#include "runtime/runtime.h"

namespace platform::fossil {

using namespace platform::uart;

namespace {

constexpr int kPorts = 8;
constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;
// How long the release of a port waits for its output to go out.
constexpr int kDrainMs = 5000;

// head equals tail both when the ring is empty and when it is full, so count tells the two apart.
// Put and Take check nothing: callers test Full or Empty first, with interrupts off or inside the
// handler.
struct Ring {
  std::array<std::uint8_t, kBufferSize> bytes{};
  std::size_t head = 0, tail = 0, count = 0;
  bool Full() const { return count == bytes.size(); }
  bool Empty() const { return count == 0; }
  void Put(std::uint8_t b) {
    bytes[head] = b;
    head = (head + 1) % bytes.size();
    ++count;
  }
  std::uint8_t Take() {
    std::uint8_t b = bytes[tail];
    tail = (tail + 1) % bytes.size();
    --count;
    return b;
  }
  std::uint8_t Peek() const { return bytes[tail]; }
  void Clear() { head = tail = count = 0; }
};

struct Port {
  bool active = false;
  std::uint16_t base = 0;
  int irq = 0;
  std::uint8_t vector = 0;
  cpu::FarPointer savedVector = 0;
  bool wasMasked = true;
  Ring in, out;
  bool obeyXoff = false, ctsRts = false, sendXoff = false;
  bool held = false;       // the remote sent XOFF
  bool xoffSent = false;   // we sent XOFF
  bool rtsDropped = false;
  bool overrun = false;
  // Reading the line status register clears its error bits in the chip, so they gather here until
  // Status reports them.
  std::uint8_t lineSeen = 0;
  std::uint8_t modem = 0;
  // A copy of the interrupt enable register, which lets the transmitter be switched without
  // reading the chip and lets SetLine write the value back.
  std::uint8_t ier = 0;
  bool fifo = false;
  std::uint8_t lineCode = 0;  // the last function 00h value
};

Port g_ports[kPorts];

bool Loaded() {
  static const bool loaded = GetEnv("DOS_FOSSIL") != "none";
  return loaded;
}

std::uint8_t In(const Port& p, int reg) { return io::inb(static_cast<std::uint16_t>(p.base + reg)); }
void Out(const Port& p, int reg, std::uint8_t v) { io::outb(static_cast<std::uint16_t>(p.base + reg), v); }

// Transmission goes on while the transmitter interrupt is enabled; with
// nothing to send (or held by flow control) it is switched off.
void StartTransmitter(Port& p) {
  if (!(p.ier & kIerTransmitEmpty)) {
    p.ier |= kIerTransmitEmpty;
    Out(p, kIer, p.ier);
  }
}

void StopTransmitter(Port& p) {
  if (p.ier & kIerTransmitEmpty) {
    p.ier = static_cast<std::uint8_t>(p.ier & ~kIerTransmitEmpty);
    Out(p, kIer, p.ier);
  }
}

// CTS comes from the stored modem status, not from the chip; the modem status interrupt keeps it
// current.
bool TransmitHeld(const Port& p) { return (p.ctsRts && !(p.modem & kMsrCts)) || (p.obeyXoff && p.held); }

// The receive buffer's fill paces the caller: RTS and XOFF at three
// quarters, RTS and XON again below a quarter.
void PaceRemote(Port& p) {
  // With 4096 bytes the marks are 3072 and 1024. Between them nothing changes, so the remote isn't
  // stopped and started for every few bytes. Callers have interrupts off, or are the handler
  // itself.
  const std::size_t high = kBufferSize * 3 / 4, low = kBufferSize / 4;
  if (p.in.count >= high) {
    if (p.ctsRts && !p.rtsDropped) {
      p.rtsDropped = true;
      Out(p, kMcr, static_cast<std::uint8_t>(In(p, kMcr) & ~kMcrRts));
    }
    if (p.sendXoff && !p.xoffSent) {
      p.xoffSent = true;
      // The flow control byte goes straight to the chip, ahead of everything waiting in the
      // transmit ring, so the holding register must be free first.
      while (!(In(p, kLsr) & kLsrThrEmpty)) {
      }
      Out(p, kThr, kXoff);
    }
  } else if (p.in.count < low) {
    if (p.rtsDropped) {
      p.rtsDropped = false;
      Out(p, kMcr, static_cast<std::uint8_t>(In(p, kMcr) | kMcrRts));
    }
    if (p.xoffSent) {
      p.xoffSent = false;
      while (!(In(p, kLsr) & kLsrThrEmpty)) {
      }
      Out(p, kThr, kXon);
    }
  }
}

void Service(int index) {
  Port& p = g_ports[index];
  if (p.active) {
    // The interrupt controller latches only a rising edge. Sources are therefore served until the
    // UART reports none and its line drops; one left pending would hold the line high and bring no
    // new interrupt. The guard limits this to 64 rounds.
    for (int guard = 0; guard < 64; ++guard) {
      const std::uint8_t iir = In(p, kIir);
      if (iir & kIirNoInterrupt) break;
      switch (iir & kIirSource) {
        case kIirLineStatus:
          p.lineSeen |= In(p, kLsr);
          break;
        case kIirReceived:
          for (;;) {
            const std::uint8_t lsr = In(p, kLsr);
            p.lineSeen |= static_cast<std::uint8_t>(lsr & kLsrErrors);
            if (!(lsr & kLsrDataReady)) break;
            const std::uint8_t b = In(p, kRbr);
            if (p.obeyXoff && b == kXoff) {
              p.held = true;
              continue;
            }
            if (p.obeyXoff && b == kXon) {
              p.held = false;
              // A hold had switched the transmitter interrupt off, so it needs a new start here.
              // If CTS still holds the line, the next transmit interrupt switches it off again.
              if (!p.out.Empty()) StartTransmitter(p);
              continue;
            }
            if (p.in.Full())
              p.overrun = true;
            else
              p.in.Put(b);
          }
          PaceRemote(p);
          break;
        case kIirTransmitEmpty:
          if (p.out.Empty() || TransmitHeld(p)) {
            StopTransmitter(p);
          } else {
            // This interrupt means the transmitter's FIFO is empty, so 16 bytes fit without asking
            // again; a chip without a FIFO takes one.
            for (int n = p.fifo ? 16 : 1; n > 0 && !p.out.Empty(); --n) Out(p, kThr, p.out.Take());
          }
          break;
        case kIirModemStatus:
          p.modem = In(p, kMsr);
          if (!p.out.Empty() && !TransmitHeld(p)) StartTransmitter(p);
          break;
      }
    }
  }
  // An IRQ from 8 up is in service at both controllers, so both need the EOI. It is sent even for
  // an inactive port, or lower priorities would stay blocked.
  if (p.irq >= 8) io::outb(0xA0, 0x20);
  io::outb(0x20, 0x20);
}

// A handler gets no argument, so each port has its own instance with the port number built in.
template <int N>
void Isr() {
  Service(N);
}
constexpr cpu::InterruptHandler kIsr[kPorts] = {Isr<0>, Isr<1>, Isr<2>, Isr<3>,
                                                Isr<4>, Isr<5>, Isr<6>, Isr<7>};

// Overrun and line errors are reported once, then cleared. An idle port with room to send, all
// output gone and CTS, DSR and carrier up gives 60B8h.
std::uint16_t Status(Port& p) {
  cpu::InterruptsOff off;
  std::uint8_t ah = 0;
  if (!p.in.Empty()) ah |= 0x01;
  if (p.overrun) ah |= 0x02;
  ah |= static_cast<std::uint8_t>(p.lineSeen & (kLsrParityError | kLsrFramingError | kLsrBreak));
  if (!p.out.Full()) ah |= 0x20;
  if (p.out.Empty() && (In(p, kLsr) & kLsrTransmitterEmpty)) ah |= 0x40;
  p.overrun = false;
  p.lineSeen = 0;
  p.modem = static_cast<std::uint8_t>((p.modem & kMsrDeltas) | (In(p, kMsr) & ~kMsrDeltas));
  // The FOSSIL interface sets bit 3 of the modem status always.
  return static_cast<std::uint16_t>(ah << 8 | (p.modem & 0xF0) | 0x08);
}

bool Queue(Port& p, std::uint8_t b) {
  cpu::InterruptsOff off;
  if (p.out.Full()) return false;
  p.out.Put(b);
  if (!TransmitHeld(p)) StartTransmitter(p);
  return true;
}

void Sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::uint8_t CurrentModem(Port& p) {
  cpu::InterruptsOff off;
  p.modem = static_cast<std::uint8_t>((p.modem & kMsrDeltas) | (In(p, kMsr) & ~kMsrDeltas));
  return p.modem;
}

// The top three bits of AL pick the rate: E3h gives index 7, 9600 baud, with 8 data bits, no
// parity and one stop bit.
void SetLine(Port& p, std::uint8_t al) {
  static const std::uint32_t kBaud[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  const std::uint16_t divisor = static_cast<std::uint16_t>(kDivisorClock / kBaud[al >> 5]);
  std::uint8_t lcr = static_cast<std::uint8_t>(al & kLcrWordLength);
  if (al & 0x04) lcr |= kLcrTwoStopBits;
  switch ((al >> 3) & 3) {
    case 1: lcr |= kLcrParity; break;                   // odd
    case 3: lcr |= kLcrParity | kLcrEvenParity; break;  // even
    default: break;                                     // none
  }
  // While DLAB is set, the data and interrupt enable addresses reach the divisor instead. A
  // handler running in between would read a divisor byte as received data.
  cpu::InterruptsOff off;
  Out(p, kLcr, kLcrDlab);
  Out(p, kDll, static_cast<std::uint8_t>(divisor & 0xFF));
  Out(p, kDlm, static_cast<std::uint8_t>(divisor >> 8));
  Out(p, kLcr, lcr);
  Out(p, kIer, p.ier);
  p.lineCode = al;
}

bool Init(int index, Registers& r) {
  if (index < 0 || index >= kPorts) return false;
  com::Uart16550* uart = com::Port(index + 1);
  if (!uart) return false;
  Port& p = g_ports[index];
  // A second call must not hook again: the saved vector would then be our own handler, and Release
  // could not restore the program's.
  if (p.active) return true;
  p = Port{};
  p.base = com::PortAddress(index + 1);
  p.irq = uart->Irq();
  // IRQ 4 gives vector 0Ch, IRQ 10 gives 72h.
  p.vector = static_cast<std::uint8_t>(p.irq < 8 ? 0x08 + p.irq : 0x70 + p.irq - 8);
  cpu::InterruptsOff off;
  p.savedVector = cpu::GetIntVec(p.vector);
  cpu::SetIntVec(p.vector, cpu::HandlerAddress(kIsr[index]));
  Out(p, kFcr, kFcrEnable | kFcrResetReceive | kFcrResetTransmit | kFcrTrigger8);
  p.fifo = (In(p, kIir) & kIirFifoBits) == kIirFifoBits;
  In(p, kLsr);
  In(p, kRbr);
  p.modem = In(p, kMsr);
  // The rate the port runs at, as a FOSSIL baud code (a rate above 38400
  // is reported as 38400, the highest the codes name).
  {
    const std::uint8_t lcr = In(p, kLcr);
    Out(p, kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
    const unsigned divisor = In(p, kDll) | static_cast<unsigned>(In(p, kDlm)) << 8;
    Out(p, kLcr, lcr);
    const unsigned rate = divisor ? kDivisorClock / divisor : kDivisorClock;
    static const unsigned kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    // Code 1, 38400, stays when the table has no match: 115200 with 8 data bits and one stop bit
    // is recorded as 23h.
    std::uint8_t code = 1;
    for (std::uint8_t c = 0; c < 8; ++c)
      if (kRates[c] == rate) code = c;
    p.lineCode = static_cast<std::uint8_t>(code << 5 | (lcr & (kLcrWordLength | kLcrTwoStopBits)));
  }
  p.ier = kIerReceived | kIerLineStatus | kIerModemStatus;
  Out(p, kIer, p.ier);
  Out(p, kMcr, static_cast<std::uint8_t>(In(p, kMcr) | kMcrDtr | kMcrRts | kMcrOut2));
  const std::uint16_t maskPort = p.irq < 8 ? 0x21 : 0xA1;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (p.irq & 7));
  const std::uint8_t mask = io::inb(maskPort);
  p.wasMasked = mask & bit;
  io::outb(maskPort, static_cast<std::uint8_t>(mask & ~bit));
  // The slave reaches the processor through the master's input 2, which must be open as well.
  if (p.irq >= 8) io::outb(0x21, static_cast<std::uint8_t>(io::inb(0x21) & ~0x04));
  // Interrupts are still off here, so the handler first runs with the port marked active and its
  // state complete.
  p.active = true;
  r.bx = 0x1B05;  // highest function 1Bh, revision 5
  return true;
}

void Release(Port& p) {
  // What the program sent still goes out before the port is let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
  for (;;) {
    {
      cpu::InterruptsOff off;
      // Interrupts come back on at the end of this block, before the sleep, since only the handler
      // empties the ring. Lost carrier ends the wait early.
      if (p.out.Empty() || !(In(p, kMsr) & kMsrDcd)) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    Sleep();
  }
  cpu::InterruptsOff off;
  p.ier = 0;
  Out(p, kIer, 0);
  // Only OUT2, the gate of the interrupt line, is dropped; DTR stays as it was, so the release
  // itself doesn't hang up the modem.
  Out(p, kMcr, static_cast<std::uint8_t>(In(p, kMcr) & ~kMcrOut2));
  cpu::SetIntVec(p.vector, p.savedVector);
  if (p.wasMasked) {
    const std::uint16_t maskPort = p.irq < 8 ? 0x21 : 0xA1;
    io::outb(maskPort, static_cast<std::uint8_t>(io::inb(maskPort) | (1u << (p.irq & 7))));
  }
  p.active = false;
}

}  // namespace

void Int14(Registers& r) {
  if (!Loaded()) return;
  const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  const std::uint8_t al = static_cast<std::uint8_t>(r.ax & 0xFF);
  const int index = r.dx;
  if (ah == 0x04 || ah == 0x1C) {
    if (Init(index, r)) r.ax = 0x1954;
    return;
  }
  // A port that was never initialised leaves the registers as the caller set them.
  if (index < 0 || index >= kPorts || !g_ports[index].active) return;
  Port& p = g_ports[index];
  switch (ah) {
    case 0x00:
      SetLine(p, al);
      r.ax = Status(p);
      break;
    case 0x01:
      // Waits for room; a line whose caller is gone takes nothing more.
      while (!Queue(p, al)) {
        if (!(CurrentModem(p) & kMsrDcd)) break;
        Sleep();
      }
      r.ax = Status(p);
      break;
    case 0x02:
      for (;;) {
        {
          cpu::InterruptsOff off;
          // The buffer is checked before carrier, so bytes that arrived before a hang-up are still
          // handed out.
          if (!p.in.Empty()) {
            r.ax = p.in.Take();
            PaceRemote(p);
            return;
          }
        }
        if (!(CurrentModem(p) & kMsrDcd)) {
          r.ax = 0x87FF;  // time-out: nothing will come
          return;
        }
        Sleep();
      }
    case 0x03:
      r.ax = Status(p);
      break;
    case 0x05:
      Release(p);
      break;
    case 0x06: {
      cpu::InterruptsOff off;
      const std::uint8_t mcr = In(p, kMcr);
      Out(p, kMcr, static_cast<std::uint8_t>(al ? (mcr | kMcrDtr) : (mcr & ~kMcrDtr)));
      break;
    }
    case 0x08:
      break;
    case 0x09: {
      cpu::InterruptsOff off;
      p.out.Clear();
      break;
    }
    case 0x0A: {
      cpu::InterruptsOff off;
      p.in.Clear();
      // The empty buffer is below the low mark, so a remote that was stopped may send again at
      // once.
      PaceRemote(p);
      break;
    }
    case 0x0B:
      r.ax = Queue(p, al) ? 1 : 0;
      break;
    case 0x0C: {
      cpu::InterruptsOff off;
      // A waiting byte FFh returns as 00FFh, which keeps it distinct from FFFFh for an empty
      // buffer.
      r.ax = p.in.Empty() ? 0xFFFF : p.in.Peek();
      break;
    }
    case 0x0F: {
      cpu::InterruptsOff off;
      p.obeyXoff = al & 0x01;
      p.ctsRts = al & 0x02;
      p.sendXoff = al & 0x08;
      // A hold left over from before would otherwise stop output as soon as XOFF is obeyed again.
      if (!p.obeyXoff) p.held = false;
      if (!p.ctsRts && p.rtsDropped) {
        p.rtsDropped = false;
        Out(p, kMcr, static_cast<std::uint8_t>(In(p, kMcr) | kMcrRts));
      }
      if (!p.out.Empty() && !TransmitHeld(p)) StartTransmitter(p);
      break;
    }
    case 0x18: {
      std::uint16_t n = 0;
      if (r.esdi) {
        cpu::InterruptsOff off;
        while (n < r.cx && !p.in.Empty()) r.esdi[n++] = p.in.Take();
        PaceRemote(p);
      }
      r.ax = n;
      break;
    }
    case 0x19: {
      std::uint16_t n = 0;
      // Stops at the first byte that finds no room; AX tells how many were taken, so the caller
      // can send the rest later.
      if (r.esdi)
        while (n < r.cx && Queue(p, r.esdi[n])) ++n;
      r.ax = n;
      break;
    }
    case 0x1B: {
      std::uint8_t info[19] = {};
      info[0] = 19;
      info[2] = 5;  // FOSSIL revision
      {
        cpu::InterruptsOff off;
        auto word = [&info](int at, std::size_t v) {
          info[at] = static_cast<std::uint8_t>(v & 0xFF);
          info[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        word(8, kBufferSize);
        word(10, kBufferSize - p.in.count);
        word(12, kBufferSize);
        word(14, kBufferSize - p.out.count);
      }
      info[16] = 80;
      info[17] = 25;
      info[18] = p.lineCode;
      std::uint16_t n = 0;
      if (r.esdi) {
        // A short buffer gets only the front of the block: CX=10 copies 10 bytes and returns 10.
        n = static_cast<std::uint16_t>(r.cx < sizeof info ? r.cx : sizeof info);
        std::memcpy(r.esdi, info, n);
      }
      r.ax = n;
      break;
    }
    default:
      break;
  }
}

}  // namespace platform::fossil
