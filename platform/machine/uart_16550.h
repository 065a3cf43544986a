// The serial ports of this machine: 8250-family UARTs on the I/O bus, each
// wired to an IRQ line of the interrupt controllers and to the line its
// DOS_COM<n> setting names (com_line.h).
//
// Registers as the 8250/16450/16550A has them: RBR/THR, IER, IIR/FCR, LCR,
// MCR, LSR, MSR, SCR, the divisor latch under DLAB, the 16-byte FIFOs with
// their trigger level and character time-out. A hardware thread per port
// moves bytes between the chip and the line and raises the IRQ, which runs
// the installed handler on that thread (cpu_interrupts.h). The thread holds
// the chip for the whole of a handler it runs, so that the handler's many
// register accesses cost no lock each, and it takes the interrupts the
// foreground lets through at once, without letting go of the chip.
//
// The line runs as fast as the far end takes and gives bytes: the baud rate
// paces nothing here (a real device gets it through termios), and a byte
// written to the transmitter is on the line at once. The caller's
// bytes stop while RTS is low, as a modem's do under RTS/CTS; CTS drops
// while the line holds too much unsent output, as a modem's does when its
// buffer fills.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/file_descriptor.h"
#include "machine/com_line.h"
#include "machine/pic_8259.h"
#include "machine/port_io.h"

namespace platform::com {

enum class ChipKind { Uart8250B, Uart16450, Uart16550, Uart16550A };

class Uart16550 : public io::Device, private pic::HandlerScope {
 public:
  Uart16550(ChipKind kind, int irq, std::unique_ptr<ComLine> line, std::uint32_t initialBaud);
  ~Uart16550() override;

  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;

  void Start();
  // Stops the thread after sending what is still to go, waiting at most
  // drainMs for the line to take it.
  void Stop(int drainMs);

  int Irq() const { return irq_; }
  // Makes the thread look at the chip again (an unmask or EOI elsewhere).
  void Kick() { Wake(); }
  ChipKind Kind() const { return kind_; }

  // ---- what a test looks at, and puts on the line -----------------------
  // Every value written to MCR, in order.
  std::vector<std::uint8_t> ModemControlHistory();
  bool LineConnected();
  // The next byte received arrives with these LSR condition bits; an
  // overrun (02h) is flagged at once.
  void InjectCondition(std::uint8_t lsrBits);
  // Bytes sent that the line could not hold (a far end that stopped
  // reading while the program ignored CTS).
  std::size_t BytesDropped();

 private:
  class Registers;
  // What the thread waits for when there is nothing to do, and what woke it.
  struct WaitPlan {
    int readFd = -1, writeFd = -1, interval = -1;
    bool wantRead = false, wantWrite = false;
  };
  struct Woken {
    bool hungUp = false, readable = false;
  };

  void Run();
  void Wake();
  // A handler run by this chip's thread holds the chip (pic::HandlerScope).
  void Enter() override;
  void Leave() override;
  // Without the chip's lock:
  Woken Sleep(const WaitPlan& plan);
  // Under the chip's lock:
  bool Step();
  WaitPlan PlanWait();
  void Transmit(std::uint8_t value);
  bool ReceiveFromLine();
  void UpdateModemInputs();
  // Sets the IRQ line from the chip's state; called after every change of
  // a bit the interrupt identification depends on, and only then.
  void UpdateInterrupt();
  bool InterruptLevel() const;
  void SetInterruptLine(bool level);
  void SignalInput();
  int ClearInputSignal();
  std::uint8_t Identification() const;
  std::uint8_t LineStatus() const;
  std::size_t FifoSize() const { return fifoOn_ ? 16 : 1; }
  void SetModemControl(std::uint8_t value);
  void ApplyLineSettings();

  const ChipKind kind_;
  const int irq_;
  const int source_;
  std::unique_ptr<ComLine> line_;

  std::mutex mutex_;
  std::uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0x0B, scr_ = 0, dll_ = 1, dlm_ = 0;
  bool fifoOn_ = false;
  std::size_t trigger_ = 1;
  std::deque<std::uint8_t> rx_, rxConditions_;
  std::uint8_t lastRead_ = 0;
  std::uint8_t errors_ = 0;          // OE, PE, FE, BI waiting for an LSR read
  std::uint8_t injected_ = 0;        // condition for the next byte received
  bool threIrq_ = false;             // transmitter-empty interrupt pending
  bool timeout_ = false;             // character time-out pending
  std::uint8_t inputs_ = 0;          // CTS DSR RI DCD as the line drives them
  std::uint8_t deltas_ = 0;          // MSR bits 0 to 3
  bool lineCts_ = true;              // the line's room for more output
  bool intr_ = false;                // the IRQ line as the controller sees it
  bool dipped_ = false;              // the line went low inside a handler
  bool runHolds_ = false;            // the thread's loop holds the chip
  std::uint8_t lineInputs_ = 0;      // last reading of a real device's pins
  long long nextInputPoll_ = 0;
  std::vector<std::uint8_t> mcrHistory_;
  std::size_t dropped_ = 0;

  std::thread thread_;
  FileDescriptor wakeFd_;
  // Readable for a moment after bytes came in: it ends the program's idle
  // call, so that a key wait sees the caller's key at once.
  FileDescriptor inputFd_;
  bool inputSignalled_ = false;
  long long inputSignalEnd_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> wakeRequested_{false};
};

// ---- the machine's COM ports ---------------------------------------------

// Standard address and IRQ of COM1 to COM8.
std::uint16_t StandardAddress(int comNumber);
int StandardIrq(int comNumber);

// Makes the ports DOS_COM1 to DOS_COM8 name (once, at the first I/O).
void InstallFromEnvironment();
// Makes COM n from a setting as DOS_COM<n> would give it, replacing what
// was there; false with the reason (also shown on standard error) when
// the setting names nothing that can be opened.
bool Connect(int comNumber, const std::string& setting, std::string& error);
// Takes COM n off the machine.
void Disconnect(int comNumber);
// The UART of COM n, nullptr when there is none; and its address.
Uart16550* Port(int comNumber);
std::uint16_t PortAddress(int comNumber);
// While a child program runs, the lines are the child's: no port of this
// program takes bytes from its line (the child opens the port itself).
void HoldLines(bool held);
// Called by the bus for a read from an address with nothing behind it.
void NoteMissing(std::uint16_t address);

}  // namespace platform::com
