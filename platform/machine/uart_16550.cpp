#include "machine/uart_16550.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "machine/cpu_interrupts.h"
#include "machine/idle.h"
#include "machine/pic_8259.h"
#include "runtime/runtime.h"

namespace platform::com {

namespace {

// Unsent output at which the line drops CTS, and below which it raises it
// again; beyond the last mark output is lost, as in a modem whose buffer
// overflows because the program ignored CTS.
constexpr std::size_t kCtsOffMark = 32768;
constexpr std::size_t kCtsOnMark = 8192;
constexpr std::size_t kLineLimit = 262144;
// Output is written to the line in pieces of at least this much while more
// keeps coming, and all of it whenever the chip has nothing else to do.
constexpr std::size_t kFlushChunk = 8192;
// How long the input signal stays readable after bytes came in.
constexpr long long kInputSignalMs = 2;

constexpr std::uint8_t kDr = 0x01, kOe = 0x02, kThre = 0x20, kTemt = 0x40;
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;

thread_local const Uart16550* t_current = nullptr;

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WakeOnIrq(void* context, std::uint16_t irqMask);

}  // namespace

Uart16550::Uart16550(ChipKind kind, int irq, std::unique_ptr<ComLine> line, std::uint32_t initialBaud)
    : kind_(kind), irq_(irq), source_(pic::NewSource()), line_(std::move(line)) {
  // The port as the BBS left it: DTR and RTS up, 8 data bits, no parity,
  // one stop bit, at the BBS's rate.
  const std::uint32_t divisor = initialBaud ? 115200 / initialBaud : 1;
  dll_ = static_cast<std::uint8_t>(divisor & 0xFF);
  dlm_ = static_cast<std::uint8_t>(divisor >> 8);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  inputFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::lock_guard lock(mutex_);
  if (line_) inputs_ = line_->ModemInputs();
  lineInputs_ = inputs_;
}

Uart16550::~Uart16550() {
  Stop(0);
  if (wakeFd_ >= 0) close(wakeFd_);
  if (inputFd_ >= 0) close(inputFd_);
}

void Uart16550::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  pic::AddWaker(WakeOnIrq, this);
  WatchForIdleWake(inputFd_);
  thread_ = std::thread([this] { Run(); });
}

void Uart16550::Stop(int drainMs) {
  if (thread_.joinable()) {
    stop_ = true;
    std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
    }
    thread_.join();
    pic::RemoveWaker(this);
    UnwatchForIdleWake(inputFd_);
  }
  std::unique_lock lock(mutex_);
  if (!line_) return;
  Transmit();
  const long long deadline = NowMs() + drainMs;
  for (;;) {
    line_->Flush();
    if (line_->Pending() == 0 || !line_->Connected() || NowMs() >= deadline) break;
    pollfd p{line_->WriteFd(), POLLOUT, 0};
    lock.unlock();
    poll(&p, 1, 10);
    lock.lock();
  }
}

void Uart16550::SignalInput() {
  inputSignalEnd_ = NowMs() + kInputSignalMs;
  if (inputSignalled_) return;
  inputSignalled_ = true;
  std::uint64_t one = 1;
  if (write(inputFd_, &one, sizeof one) < 0) {
  }
}

// Clears the input signal once its moment is over; the milliseconds until
// then, -1 when it is not signalled.
int Uart16550::ClearInputSignal() {
  if (!inputSignalled_) return -1;
  const long long left = inputSignalEnd_ - NowMs();
  if (left > 0) return static_cast<int>(left);
  std::uint64_t count;
  if (read(inputFd_, &count, sizeof count) < 0) {
  }
  inputSignalled_ = false;
  return -1;
}

void Uart16550::Wake() {
  if (t_current == this) return;
  wakeRequested_ = true;
  if (sleeping_) {
    std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
    }
  }
}

namespace {
void WakeOnIrq(void* context, std::uint16_t irqMask) {
  auto* uart = static_cast<Uart16550*>(context);
  if (irqMask & (1u << uart->Irq())) {
    // Only the chip's thread takes its interrupts.
    uart->Kick();
  }
}
}  // namespace

// ---- the hardware thread ---------------------------------------------------

void Uart16550::Run() {
  t_current = this;
  for (;;) {
    if (stop_) break;
    bool progress = false;
    bool wantRead = false, wantWrite = false;
    int readFd = -1, writeFd = -1, interval = -1;
    {
      std::lock_guard lock(mutex_);
      if (!tx_.empty()) {
        Transmit();
        progress = true;
      }
      if (ReceiveFromLine()) progress = true;
      if (line_) {
        if (line_->Pending() >= (progress ? kFlushChunk : 1)) line_->Flush();
        const std::uint8_t more = line_->TakeConditions();
        errors_ |= more;
      }
      UpdateModemInputs();
      UpdateInterrupt();
      if (line_ && line_->Connected() && !(mcr_ & kMcrLoop)) {
        readFd = line_->ReadFd();
        writeFd = line_->WriteFd();
        wantRead = (mcr_ & kMcrRts) && rx_.size() < FifoSize();
        wantWrite = line_->Pending() > 0;
        interval = line_->PollIntervalMs();
      }
      const int signalLeft = ClearInputSignal();
      if (signalLeft >= 0 && (interval < 0 || signalLeft < interval)) interval = signalLeft;
    }
    if (pic::DeliverPending() > 0) progress = true;
    if (progress) continue;

    sleeping_ = true;
    if (wakeRequested_.exchange(false) || stop_) {
      sleeping_ = false;
      continue;
    }
    pollfd fds[3];
    int n = 0;
    fds[n++] = {wakeFd_, POLLIN, 0};
    const int lineAt = n;
    if (readFd >= 0) {
      // Hang-ups are reported whatever is asked for; POLLRDHUP tells a
      // socket's orderly close while the caller is being held off.
      short ev = static_cast<short>(POLLRDHUP | (wantRead ? POLLIN : 0) |
                                    (wantWrite && writeFd == readFd ? POLLOUT : 0));
      fds[n++] = {readFd, ev, 0};
    }
    if (writeFd >= 0 && writeFd != readFd) fds[n++] = {writeFd, static_cast<short>(wantWrite ? POLLOUT : 0), 0};
    poll(fds, static_cast<nfds_t>(n), interval);
    sleeping_ = false;
    wakeRequested_ = false;
    std::uint64_t count;
    if (read(wakeFd_, &count, sizeof count) < 0) {
    }
    bool hungUp = false, readable = false;
    for (int i = lineAt; i < n; ++i) {
      const short r = fds[i].revents;
      if (fds[i].fd == readFd && (r & POLLIN)) readable = true;
      if ((r & (POLLHUP | POLLERR | POLLRDHUP)) && !((r & POLLIN) && wantRead)) hungUp = true;
    }
    if (hungUp || readable) {
      std::lock_guard lock(mutex_);
      if (line_ && hungUp) line_->HangUp();
      if (line_ && readable) line_->MarkReadable();
    }
  }
  t_current = nullptr;
}

void Uart16550::Transmit() {
  if (tx_.empty()) return;
  if (mcr_ & kMcrLoop) {
    while (!tx_.empty()) {
      if (rx_.size() < FifoSize()) {
        rx_.push_back(tx_.front());
        rxConditions_.push_back(0);
      }
      tx_.pop_front();
    }
  } else if (line_) {
    std::uint8_t bytes[16];
    std::size_t n = 0;
    for (std::uint8_t b : tx_) bytes[n++] = b;
    tx_.clear();
    if (line_->Pending() + n > kLineLimit)
      dropped_ += n;
    else
      line_->Send(bytes, n);
  } else {
    tx_.clear();
  }
  threIrq_ = true;
  UpdateInterrupt();
}

bool Uart16550::ReceiveFromLine() {
  bool pushed = false;
  if (line_ && !(mcr_ & kMcrLoop) && (mcr_ & kMcrRts) && rx_.size() < FifoSize()) {
    std::uint8_t bytes[16], conditions[16];
    const std::size_t n = line_->Receive(bytes, conditions, FifoSize() - rx_.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = static_cast<std::uint8_t>(conditions[i] | injected_);
      injected_ = 0;
      rx_.push_back(bytes[i]);
      rxConditions_.push_back(c);
      errors_ |= static_cast<std::uint8_t>(c & 0x1E);
    }
    pushed = n > 0;
    if (pushed) SignalInput();
  }
  // The line had no more for now: at its speed the four character times
  // of the FIFO's time-out have passed.
  timeout_ = fifoOn_ && !rx_.empty() && rx_.size() < trigger_;
  return pushed;
}

void Uart16550::UpdateModemInputs() {
  std::uint8_t in;
  if (mcr_ & kMcrLoop) {
    in = static_cast<std::uint8_t>(((mcr_ & kMcrRts) ? kCts : 0) | ((mcr_ & kMcrDtr) ? kDsr : 0) |
                                   ((mcr_ & kMcrOut1) ? kRi : 0) | ((mcr_ & kMcrOut2) ? kDcd : 0));
  } else {
    if (line_) {
      if (line_->PollIntervalMs() < 0) {
        lineInputs_ = line_->ModemInputs();
      } else {
        const long long now = NowMs();
        if (now >= nextInputPoll_) {
          lineInputs_ = line_->ModemInputs();
          nextInputPoll_ = now + line_->PollIntervalMs();
        }
      }
      const std::size_t pending = line_->Pending();
      if (pending > kCtsOffMark)
        lineCts_ = false;
      else if (pending < kCtsOnMark)
        lineCts_ = true;
    } else {
      lineInputs_ = 0;
    }
    in = lineInputs_;
    if (!lineCts_) in = static_cast<std::uint8_t>(in & ~kCts);
  }
  const std::uint8_t changed = in ^ inputs_;
  if (changed) {
    if (changed & kCts) deltas_ |= 0x01;
    if (changed & kDsr) deltas_ |= 0x02;
    if ((changed & kRi) && !(in & kRi)) deltas_ |= 0x04;
    if (changed & kDcd) deltas_ |= 0x08;
    inputs_ = in;
  }
}

std::uint8_t Uart16550::Identification() const {
  if ((ier_ & 0x04) && (errors_ & 0x1E)) return 0x06;
  if (ier_ & 0x01) {
    if (fifoOn_ ? rx_.size() >= trigger_ : !rx_.empty()) return 0x04;
    if (timeout_ && !rx_.empty()) return 0x0C;
  }
  if ((ier_ & 0x02) && threIrq_) return 0x02;
  if ((ier_ & 0x08) && (deltas_ & 0x0F)) return 0x00;
  return 0x01;
}

std::uint8_t Uart16550::LineStatus() const {
  std::uint8_t v = errors_;
  if (!rx_.empty()) v |= kDr;
  if (tx_.empty()) v |= kThre | kTemt;
  if (fifoOn_)
    for (std::uint8_t c : rxConditions_)
      if (c) {
        v |= 0x80;
        break;
      }
  return v;
}

void Uart16550::UpdateInterrupt() {
  // OUT2 enables the PC's IRQ driver; in loopback the chip's interrupt
  // output does not reach the bus.
  const bool level = (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop) && Identification() != 0x01;
  if (level == intr_) return;
  intr_ = level;
  pic::SetLine(irq_, source_, level);
  if (level) Wake();
}

// ---- registers ---------------------------------------------------------------

std::uint8_t Uart16550::In(std::uint16_t offset) {
  std::lock_guard lock(mutex_);
  std::uint8_t v = 0;
  switch (offset & 7) {
    case 0:
      if (lcr_ & 0x80) {
        v = dll_;
        break;
      }
      if (!rx_.empty()) {
        lastRead_ = rx_.front();
        rx_.pop_front();
        rxConditions_.pop_front();
        if (rx_.empty() || rx_.size() + 1 == FifoSize()) Wake();  // room for more
      }
      timeout_ = false;
      v = lastRead_;
      break;
    case 1:
      v = (lcr_ & 0x80) ? dlm_ : ier_;
      break;
    case 2: {
      const std::uint8_t id = Identification();
      if (id == 0x02) threIrq_ = false;
      v = id;
      if (fifoOn_) v |= kind_ == ChipKind::Uart16550A ? 0xC0 : 0x80;
      break;
    }
    case 3:
      v = lcr_;
      break;
    case 4:
      v = mcr_;
      break;
    case 5:
      // A program that polls the line status with interrupts off (a
      // handler, or a section that waits for the transmitter) holds up the
      // chip's thread; time passes all the same and the byte goes out.
      if (!cpu::InterruptsEnabled()) Transmit();
      v = LineStatus();
      errors_ = 0;
      break;
    case 6:
      UpdateModemInputs();
      v = static_cast<std::uint8_t>(inputs_ | deltas_);
      deltas_ = 0;
      break;
    case 7:
      v = kind_ == ChipKind::Uart8250B ? 0xFF : scr_;
      break;
  }
  UpdateInterrupt();
  return v;
}

void Uart16550::Out(std::uint16_t offset, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  switch (offset & 7) {
    case 0:
      if (lcr_ & 0x80) {
        dll_ = value;
        break;
      }
      if (tx_.size() >= FifoSize()) tx_.pop_back();  // overwritten: lost
      tx_.push_back(value);
      threIrq_ = false;
      Wake();
      break;
    case 1:
      if (lcr_ & 0x80) {
        dlm_ = value;
        break;
      }
      // Enabling the transmitter interrupt while the holding register is
      // empty raises it, as the 16550 does.
      if ((value & 0x02) && !(ier_ & 0x02) && tx_.empty()) threIrq_ = true;
      ier_ = static_cast<std::uint8_t>(value & 0x0F);
      break;
    case 2: {
      if (kind_ != ChipKind::Uart16550 && kind_ != ChipKind::Uart16550A) break;
      const bool on = value & 0x01;
      if (on != fifoOn_) {
        rx_.clear();
        rxConditions_.clear();
        tx_.clear();
        Wake();
      }
      fifoOn_ = on;
      if (on) {
        if (value & 0x02) {
          rx_.clear();
          rxConditions_.clear();
        }
        if (value & 0x04) tx_.clear();
        static const std::size_t kTriggers[4] = {1, 4, 8, 14};
        trigger_ = kTriggers[value >> 6];
      } else {
        trigger_ = 1;
      }
      break;
    }
    case 3: {
      const std::uint8_t old = lcr_;
      lcr_ = value;
      if ((value & 0x40) && !(old & 0x40) && line_) line_->SendBreak();
      if (((old & 0x80) && !(value & 0x80)) || ((old ^ value) & 0x3F)) ApplyLineSettings();
      break;
    }
    case 4:
      SetModemControl(static_cast<std::uint8_t>(value & 0x1F));
      break;
    case 7:
      scr_ = value;
      break;
    default:
      break;
  }
  UpdateInterrupt();
}

void Uart16550::SetModemControl(std::uint8_t value) {
  const std::uint8_t old = mcr_;
  mcr_ = value;
  mcrHistory_.push_back(value);
  if (line_ && !(value & kMcrLoop)) {
    if ((old & kMcrDtr) && !(value & kMcrDtr)) {
      // What the chip and the line already hold goes out before the line
      // drops, as far as the far end takes it now.
      Transmit();
      line_->Flush();
    }
    if (((old ^ value) & kMcrDtr) || (old & kMcrLoop)) line_->SetDtr(value & kMcrDtr);
    if (((old ^ value) & kMcrRts) || (old & kMcrLoop)) line_->SetRts(value & kMcrRts);
  }
  if ((value & kMcrRts) && !(old & kMcrRts)) Wake();  // the caller may send again
  if ((value ^ old) & kMcrLoop) Wake();
  UpdateModemInputs();
}

void Uart16550::ApplyLineSettings() {
  if (!line_ || (lcr_ & 0x80)) return;
  const unsigned divisor = static_cast<unsigned>(dlm_) << 8 | dll_;
  const std::uint32_t baud = divisor ? 115200 / divisor : 115200;
  int parity = 0;
  if (lcr_ & 0x08) {
    const bool even = lcr_ & 0x10, stick = lcr_ & 0x20;
    parity = stick ? (even ? 4 : 3) : (even ? 2 : 1);
  }
  line_->SetLine(baud, (lcr_ & 3) + 5, parity, (lcr_ & 0x04) ? 2 : 1);
}

std::vector<std::uint8_t> Uart16550::ModemControlHistory() {
  std::lock_guard lock(mutex_);
  return mcrHistory_;
}

bool Uart16550::LineConnected() {
  std::lock_guard lock(mutex_);
  return line_ && line_->Connected();
}

void Uart16550::InjectCondition(std::uint8_t lsrBits) {
  std::lock_guard lock(mutex_);
  if (lsrBits & kOe) errors_ |= kOe;
  injected_ = static_cast<std::uint8_t>(injected_ | (lsrBits & 0x1C));
  UpdateInterrupt();
}

std::size_t Uart16550::BytesDropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// ---- the machine's COM ports -------------------------------------------------

namespace {

struct ComPorts {
  std::mutex mutex;
  std::unique_ptr<Uart16550> uart[9];
  std::uint16_t address[9] = {};
  std::vector<std::unique_ptr<Uart16550>> retired;
  bool noted[9] = {};
  bool exitRegistered = false;
};

ComPorts& Ports() {
  static ComPorts* p = new ComPorts;  // lives until the process ends
  return *p;
}

void StopAll() {
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  for (int n = 1; n <= 8; ++n)
    if (p.uart[n]) p.uart[n]->Stop(2000);
}

ChipKind KindOf(const std::string& chip) {
  if (chip == "8250") return ChipKind::Uart8250B;
  if (chip == "16450") return ChipKind::Uart16450;
  if (chip == "16550") return ChipKind::Uart16550;
  return ChipKind::Uart16550A;
}

std::string VariableName(int n) { return "DOS_COM" + std::to_string(n); }

}  // namespace

std::uint16_t StandardAddress(int comNumber) {
  static const std::uint16_t kAddress[9] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  return comNumber >= 1 && comNumber <= 8 ? kAddress[comNumber] : 0;
}

int StandardIrq(int comNumber) { return comNumber == 1 || comNumber == 3 ? 4 : 3; }

namespace {

void DisconnectNow(int comNumber) {
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  if (!p.uart[comNumber]) return;
  io::Unmap(p.uart[comNumber].get());
  p.uart[comNumber]->Stop(500);
  // Kept: another thread may still hold the device it looked up.
  p.retired.push_back(std::move(p.uart[comNumber]));
  p.address[comNumber] = 0;
}

bool ConnectNow(int comNumber, const std::string& setting, std::string& error) {
  DisconnectNow(comNumber);
  PortSettings s;
  std::unique_ptr<ComLine> line;
  if (ParseSettings(setting, s, error)) line = OpenLine(s, error);
  if (!line) {
    std::fprintf(stderr, "COM%d (%s=%s): %s\n", comNumber, VariableName(comNumber).c_str(),
                 setting.c_str(), error.c_str());
    return false;
  }
  const std::uint16_t address = s.io ? s.io : StandardAddress(comNumber);
  const int irq = s.irq >= 0 ? s.irq : StandardIrq(comNumber);
  auto uart = std::make_unique<Uart16550>(KindOf(s.chip), irq, std::move(line), s.baud);
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  io::Map(address, 8, uart.get());
  uart->Start();
  p.uart[comNumber] = std::move(uart);
  p.address[comNumber] = address;
  if (!p.exitRegistered) {
    p.exitRegistered = true;
    std::atexit(StopAll);
  }
  return true;
}

}  // namespace

void InstallFromEnvironment() {
  for (int n = 1; n <= 8; ++n) {
    if (!EnvIsSet(VariableName(n))) continue;
    std::string error;
    ConnectNow(n, GetEnv(VariableName(n)), error);
  }
}

bool Connect(int comNumber, const std::string& setting, std::string& error) {
  if (comNumber < 1 || comNumber > 8) {
    error = "no such COM port";
    return false;
  }
  io::EnsureMachine();
  return ConnectNow(comNumber, setting, error);
}

void Disconnect(int comNumber) {
  if (comNumber < 1 || comNumber > 8) return;
  io::EnsureMachine();
  DisconnectNow(comNumber);
}

Uart16550* Port(int comNumber) {
  if (comNumber < 1 || comNumber > 8) return nullptr;
  io::EnsureMachine();
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  return p.uart[comNumber].get();
}

std::uint16_t PortAddress(int comNumber) {
  if (comNumber < 1 || comNumber > 8) return 0;
  io::EnsureMachine();
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  return p.address[comNumber];
}

void NoteMissing(std::uint16_t address) {
  ComPorts& p = Ports();
  for (int n = 1; n <= 8; ++n) {
    const std::uint16_t base = StandardAddress(n);
    if (address < base || address >= base + 8) continue;
    std::lock_guard lock(p.mutex);
    if (p.noted[n] || p.uart[n] || EnvIsSet(VariableName(n))) return;
    p.noted[n] = true;
    std::fprintf(stderr, "COM%d: %s is not set, so this machine has no COM%d.\n", n,
                 VariableName(n).c_str(), n);
    return;
  }
}

}  // namespace platform::com
