// What a COM port is connected to on this machine: the other end of the
// serial cable. The environment names it per port (DOS_COM1 to DOS_COM8):
//
//   pty:/dev/pts/5          a pseudo-terminal (its slave side)
//   /dev/ttyS0              a real serial device (any path): line settings,
//                           DTR, RTS/CTS and DCD through termios and the
//                           modem-control ioctls
//   tcp-listen:[ADDR:]PORT  waits for one caller on a TCP port
//   telnet-listen:[ADDR:]PORT  the same, speaking telnet
//   socket:FD               a connected socket inherited from the BBS
//   telnet-socket:FD        the same, speaking telnet
//   stdio                   standard input and output
//
// followed by options, each after a comma: io=HEX (the UART's base
// address), irq=N, chip=8250|16450|16550|16550a, baud=N (the rate the BBS
// left the port at), wait=SECONDS (how long a listener waits for its
// caller), noflow (a real device without RTS/CTS wires).
//
// A line is a byte pipe with modem signals. Carrier (DCD) is up while the
// caller is connected; the caller going away is carrier loss. Dropping DTR
// hangs up: a connection is closed, a real device's DTR pin drops.
// DOS_COM_TRACE=1 reports hang-ups and carrier losses on standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/file_descriptor.h"
#include "machine/uart_registers.h"

namespace platform::com {

// The modem-status input bits in 8250 MSR layout.
enum ModemInput : std::uint8_t {
  kCts = uart::kMsrCts,
  kDsr = uart::kMsrDsr,
  kRi = uart::kMsrRi,
  kDcd = uart::kMsrDcd,
};

// A received byte's line condition, in 8250 LSR layout.
enum LineCondition : std::uint8_t {
  kParityError = uart::kLsrParityError,
  kFramingError = uart::kLsrFramingError,
  kBreak = uart::kLsrBreak,
  kOverrun = uart::kLsrOverrun,
};

struct PortSettings {
  std::string connection;  // the part before the options
  std::uint16_t io = 0;    // 0: the COM number's standard address
  int irq = -1;            // -1: the COM number's standard IRQ
  std::string chip = "16550a";
  std::uint32_t baud = 115200;
  int waitSeconds = 60;
  bool hardwareFlow = true;
  std::string name;  // how messages name the port ("COM1"); not a setting
};

// Parses a DOS_COM<n> value; false with a reason when it names nothing.
bool ParseSettings(const std::string& value, PortSettings& settings, std::string& error);

class ComLine {
 public:
  virtual ~ComLine();

  // The descriptors to wait on for input and for output, -1 when there is
  // none (not connected any more).
  virtual int ReadFd() const { return fd_.Get(); }
  virtual int WriteFd() const { return fd_.Get(); }
  // How often the modem inputs must be looked at without an event, in
  // milliseconds; -1 when every change comes as an event on Fd().
  virtual int PollIntervalMs() const { return -1; }

  // Receives what is there: up to max bytes, each with its line condition
  // (0 for a good byte). Returns 0 when nothing is waiting. A caller who
  // went away leaves the line disconnected.
  std::size_t Receive(std::uint8_t* bytes, std::uint8_t* conditions, std::size_t max);
  // The descriptor reported input: Receive reads it again. (After a read
  // that emptied it, Receive does not ask the descriptor until then.)
  void MarkReadable() { readable_ = true; }

  // Queues bytes to send; Flush writes what the descriptor takes now.
  // Bytes sent while not connected are gone, as on a dead line.
  void Send(const std::uint8_t* bytes, std::size_t count);
  void Flush();
  std::size_t Pending() const { return out_.size() - outPos_; }

  bool Connected() const { return connected_; }
  // The far end is gone (the descriptor reported a hang-up).
  void HangUp();
  // CTS, DSR, RI and DCD as the far end drives them.
  virtual std::uint8_t ModemInputs();

  // The local outputs: DTR low hangs up.
  virtual void SetDtr(bool on);
  virtual void SetRts(bool on);
  virtual void SetLine(std::uint32_t baud, int dataBits, int parity, int stopBits);
  virtual void SendBreak();

  // Line conditions a real device reported without a byte (an overrun in
  // the device), collected since the last call.
  virtual std::uint8_t TakeConditions() { return 0; }

  const std::string& Describe() const { return description_; }
  void Name(std::string description) { description_ = std::move(description); }

 protected:
  // Reads raw bytes from the descriptor: the count, 0 for nothing now, -1
  // when the caller is gone.
  virtual long RawRead(std::uint8_t* buffer, std::size_t max);
  // Writes raw bytes: the count taken, 0 when none fit now, -1 when the
  // caller is gone.
  virtual long RawWrite(const std::uint8_t* bytes, std::size_t count);
  // Turns raw bytes into received bytes (telnet decoding, marked errors).
  virtual void Decode(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& bytes,
                      std::vector<std::uint8_t>& conditions);
  // Turns bytes to send into raw bytes, when Encodes says the line does.
  virtual bool Encodes() const { return false; }
  virtual void Encode(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& raw);
  // Ends the connection (caller gone, or hung up).
  virtual void Disconnect();
  void QueueRaw(const std::uint8_t* raw, std::size_t n);

  FileDescriptor fd_;
  bool connected_ = false;
  bool dtr_ = true;
  std::string description_;
  std::vector<std::uint8_t> out_;
  std::size_t outPos_ = 0;
  std::vector<std::uint8_t> in_, inConditions_;
  std::vector<std::uint8_t> encoded_;
  std::size_t inPos_ = 0;
  bool readable_ = true;
};

// Makes the line a setting names; nullptr with a reason when it cannot be
// made (no such device, port in use, bad descriptor).
std::unique_ptr<ComLine> OpenLine(const PortSettings& settings, std::string& error);

// The telnet protocol on a byte stream: what comes in is stripped of
// commands and option negotiation (answered as a server that echoes and
// suppresses go-ahead), what goes out has 0xFF doubled.
class TelnetCodec {
 public:
  // The offer a server makes when the caller connects.
  std::vector<std::uint8_t> Greeting();
  // Raw bytes from the caller: data for the program, and the answers to
  // send back.
  void Receive(const std::uint8_t* raw, std::size_t n, std::vector<std::uint8_t>& data,
               std::vector<std::uint8_t>& replies);
  void Transmit(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& raw);
  bool BreakReceived() {
    bool b = breakReceived_;
    breakReceived_ = false;
    return b;
  }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac, AfterCr };
  void Negotiate(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>& replies);
  State state_ = State::Data;
  std::uint8_t command_ = 0;
  std::size_t subLength_ = 0;
  bool lastWasCr_ = false;
  bool breakReceived_ = false;
  // Options in force: ours (WILL) and the caller's (DO), and the requests
  // we made that are not answered yet.
  bool local_[256] = {};
  bool remote_[256] = {};
  bool localAsked_[256] = {};
  bool remoteAsked_[256] = {};
};

}  // namespace platform::com
