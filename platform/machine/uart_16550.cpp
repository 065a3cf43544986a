#include "machine/uart_16550.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "machine/cpu_interrupts.h"
#include "machine/idle.h"
#include "machine/uart_registers.h"
#include "runtime/runtime.h"

namespace platform::com {

using namespace platform::uart;

namespace {

// While a child program runs its lines are its own (HoldLines).
std::atomic<bool> g_linesHeld{false};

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
// Passes of the chip's thread that keep the chip while each one moves a
// byte or serves an interrupt, before the foreground gets a turn at it.
constexpr int kBurst = 64;

// The chip whose hardware thread this is, and the chip this thread holds
// for the length of the handler it runs.
thread_local const Uart16550* t_current = nullptr;
thread_local const Uart16550* t_holding = nullptr;

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An event descriptor made readable, and its count taken again. A wake
// that cannot be written finds the count already up, so it is not lost.
void SignalEvent(int fd) {
  const std::uint64_t one = 1;
  WriteAll(fd, &one, sizeof one);
}
void ClearEvent(int fd) {
  std::uint64_t count;
  ssize_t n;
  do n = read(fd, &count, sizeof count);
  while (n < 0 && errno == EINTR);
}

void WakeOnIrq(void* context, std::uint16_t irqMask);

}  // namespace

// A register access takes the chip's lock, unless this thread holds the
// chip already for the handler it runs.
class Uart16550::Registers {
 public:
  explicit Registers(Uart16550& uart) : uart_(uart), own_(t_holding != &uart) {
    if (own_) uart_.mutex_.lock();
  }
  ~Registers() {
    if (own_) uart_.mutex_.unlock();
  }
  Registers(const Registers&) = delete;
  Registers& operator=(const Registers&) = delete;

 private:
  Uart16550& uart_;
  const bool own_;
};

Uart16550::Uart16550(ChipKind kind, int irq, std::unique_ptr<ComLine> line, std::uint32_t initialBaud)
    : kind_(kind), irq_(irq), source_(pic::NewSource()), line_(std::move(line)) {
  // The port as the BBS left it: DTR and RTS up, 8 data bits, no parity,
  // one stop bit, at the BBS's rate.
  const std::uint32_t divisor = initialBaud ? kDivisorClock / initialBaud : 1;
  dll_ = static_cast<std::uint8_t>(divisor & 0xFF);
  dlm_ = static_cast<std::uint8_t>(divisor >> 8);
  wakeFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  inputFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  std::lock_guard lock(mutex_);
  if (line_) inputs_ = line_->ModemInputs();
  lineInputs_ = inputs_;
}

Uart16550::~Uart16550() { Stop(0); }

void Uart16550::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  pic::AddWaker(WakeOnIrq, this);
  WatchForIdleWake(inputFd_.Get());
  thread_ = std::thread([this] { Run(); });
}

void Uart16550::Stop(int drainMs) {
  if (thread_.joinable()) {
    stop_ = true;
    SignalEvent(wakeFd_.Get());
    thread_.join();
    pic::RemoveWaker(this);
    UnwatchForIdleWake(inputFd_.Get());
  }
  std::unique_lock lock(mutex_);
  if (!line_) return;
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
  SignalEvent(inputFd_.Get());
}

// Clears the input signal once its moment is over; the milliseconds until
// then, -1 when it is not signalled.
int Uart16550::ClearInputSignal() {
  if (!inputSignalled_) return -1;
  const long long left = inputSignalEnd_ - NowMs();
  if (left > 0) return static_cast<int>(left);
  ClearEvent(inputFd_.Get());
  inputSignalled_ = false;
  return -1;
}

void Uart16550::Wake() {
  if (t_current == this) return;
  wakeRequested_ = true;
  if (sleeping_) SignalEvent(wakeFd_.Get());
}

void Uart16550::Enter() {
  if (!runHolds_) mutex_.lock();
  t_holding = this;
}

void Uart16550::Leave() {
  t_holding = nullptr;
  // The controller sees the line as the handler left it; a dip on the way
  // (its IIR read, the IER pulse) is an edge when the line is up again.
  const bool level = InterruptLevel();
  if (dipped_ && intr_ && level) {
    intr_ = false;
    pic::SetLine(irq_, source_, false);
  }
  dipped_ = false;
  SetInterruptLine(level);
  if (!runHolds_) mutex_.unlock();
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
  std::unique_lock lock(mutex_);
  int burst = 0;
  while (!stop_) {
    bool progress = Step();
    // An interrupt the foreground lets through now is taken at once, with
    // the chip still held: the handler's register accesses cost no lock.
    runHolds_ = true;
    if (pic::DeliverPending(false, this) > 0) progress = true;
    runHolds_ = false;
    // Output goes to the line in pieces while more keeps coming, all of it
    // when nothing else moves; then the room left on the line decides CTS.
    if (line_ && line_->Pending() >= (progress ? kFlushChunk : 1)) line_->Flush();
    UpdateModemInputs();
    if (intr_ && pic::RequestReady()) progress = true;
    if (progress && ++burst < kBurst) continue;
    burst = 0;
    WaitPlan plan = PlanWait();
    lock.unlock();
    // One the foreground holds off (its interrupts are off) is waited for
    // without the chip, which the foreground may be using meanwhile.
    if (pic::RequestReady() && pic::DeliverPending(true, this) > 0) progress = true;
    // Busy, the thread still looks at the line between runs, without
    // waiting: a caller's XOFF or hang-up while a long stream goes out.
    if (progress) plan.interval = 0;
    const Woken woken = Sleep(plan);
    lock.lock();
    if (line_ && woken.hungUp) line_->HangUp();
    if (line_ && woken.readable) line_->MarkReadable();
  }
  lock.unlock();
  t_current = nullptr;
}

// Takes in what the line brings and reports; true when a byte came.
bool Uart16550::Step() {
  bool progress = ReceiveFromLine();
  if (line_) {
    if (const std::uint8_t more = line_->TakeConditions()) {
      errors_ |= more;
      UpdateInterrupt();
    }
  }
  return progress;
}

Uart16550::WaitPlan Uart16550::PlanWait() {
  WaitPlan plan;
  if (line_ && line_->Connected() && !(mcr_ & kMcrLoop)) {
    plan.readFd = line_->ReadFd();
    plan.writeFd = line_->WriteFd();
    plan.wantRead = (mcr_ & kMcrRts) && rx_.size() < FifoSize() && !g_linesHeld;
    plan.wantWrite = line_->Pending() > 0;
    plan.interval = line_->PollIntervalMs();
  }
  const int signalLeft = ClearInputSignal();
  if (signalLeft >= 0 && (plan.interval < 0 || signalLeft < plan.interval)) plan.interval = signalLeft;
  return plan;
}

Uart16550::Woken Uart16550::Sleep(const WaitPlan& plan) {
  Woken woken;
  const bool waits = plan.interval != 0;
  if (waits) {
    sleeping_ = true;
    if (wakeRequested_.exchange(false) || stop_) {
      sleeping_ = false;
      return woken;
    }
  }
  pollfd fds[3];
  int n = 0;
  fds[n++] = {wakeFd_.Get(), POLLIN, 0};
  const int lineAt = n;
  if (plan.readFd >= 0) {
    // Hang-ups are reported whatever is asked for; POLLRDHUP tells a
    // socket's orderly close while the caller is being held off.
    short ev = static_cast<short>(POLLRDHUP | (plan.wantRead ? POLLIN : 0) |
                                  (plan.wantWrite && plan.writeFd == plan.readFd ? POLLOUT : 0));
    fds[n++] = {plan.readFd, ev, 0};
  }
  if (plan.writeFd >= 0 && plan.writeFd != plan.readFd)
    fds[n++] = {plan.writeFd, static_cast<short>(plan.wantWrite ? POLLOUT : 0), 0};
  poll(fds, static_cast<nfds_t>(n), plan.interval);
  if (waits) {
    sleeping_ = false;
    wakeRequested_ = false;
    ClearEvent(wakeFd_.Get());
  }
  for (int i = lineAt; i < n; ++i) {
    const short r = fds[i].revents;
    if (fds[i].fd == plan.readFd && (r & POLLIN)) woken.readable = true;
    if ((r & (POLLHUP | POLLERR | POLLRDHUP)) && !((r & POLLIN) && plan.wantRead)) woken.hungUp = true;
  }
  return woken;
}

// A byte written to THR goes out at once: the line takes bytes as fast as
// the far end does, so the shift register is always free for the next and
// the holding register is empty again, its interrupt back, before the
// program can look (a handler that loops on IIR sends the next byte in the
// same interrupt).
void Uart16550::Transmit(std::uint8_t value) {
  if (mcr_ & kMcrLoop) {
    if (rx_.size() < FifoSize()) {
      rx_.push_back(value);
      rxConditions_.push_back(0);
    }
  } else if (line_) {
    if (line_->Pending() >= kLineLimit) {
      ++dropped_;
    } else {
      line_->Send(&value, 1);
      Wake();  // to write it to the line
    }
  }
  threIrq_ = true;
  UpdateInterrupt();
}

bool Uart16550::ReceiveFromLine() {
  bool pushed = false;
  if (line_ && !g_linesHeld && !(mcr_ & kMcrLoop) && (mcr_ & kMcrRts) && rx_.size() < FifoSize()) {
    std::uint8_t bytes[16], conditions[16];
    const std::size_t n = line_->Receive(bytes, conditions, FifoSize() - rx_.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = static_cast<std::uint8_t>(conditions[i] | injected_);
      injected_ = 0;
      rx_.push_back(bytes[i]);
      rxConditions_.push_back(c);
      errors_ |= static_cast<std::uint8_t>(c & kLsrErrors);
    }
    pushed = n > 0;
    if (pushed) SignalInput();
  }
  // The line had no more for now: at its speed the four character times
  // of the FIFO's time-out have passed.
  const bool timeout = fifoOn_ && !rx_.empty() && rx_.size() < trigger_;
  if (pushed || timeout != timeout_) {
    timeout_ = timeout;
    UpdateInterrupt();
  }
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
  if (!changed) return;
  const std::uint8_t before = deltas_;
  if (changed & kCts) deltas_ |= kMsrDeltaCts;
  if (changed & kDsr) deltas_ |= kMsrDeltaDsr;
  if ((changed & kRi) && !(in & kRi)) deltas_ |= kMsrTrailingRi;
  if (changed & kDcd) deltas_ |= kMsrDeltaDcd;
  inputs_ = in;
  if (deltas_ != before) UpdateInterrupt();
}

std::uint8_t Uart16550::Identification() const {
  if ((ier_ & kIerLineStatus) && (errors_ & kLsrErrors)) return kIirLineStatus;
  if (ier_ & kIerReceived) {
    if (fifoOn_ ? rx_.size() >= trigger_ : !rx_.empty()) return kIirReceived;
    if (timeout_ && !rx_.empty()) return kIirTimeout;
  }
  if ((ier_ & kIerTransmitEmpty) && threIrq_) return kIirTransmitEmpty;
  if ((ier_ & kIerModemStatus) && (deltas_ & kMsrDeltas)) return kIirModemStatus;
  return kIirNoInterrupt;
}

std::uint8_t Uart16550::LineStatus() const {
  std::uint8_t v = errors_;
  if (!rx_.empty()) v |= kLsrDataReady;
  v |= kLsrThrEmpty | kLsrTransmitterEmpty;
  if (fifoOn_)
    for (std::uint8_t c : rxConditions_)
      if (c) {
        v |= kLsrFifoError;
        break;
      }
  return v;
}

bool Uart16550::InterruptLevel() const {
  // OUT2 enables the PC's IRQ driver; in loopback the chip's interrupt
  // output does not reach the bus.
  return (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop) && Identification() != kIirNoInterrupt;
}

void Uart16550::UpdateInterrupt() {
  if (t_holding == this) {
    // Inside a handler on the chip's thread nothing else can look at the
    // line: the controller is told once, when the handler ends.
    if (!dipped_ && !InterruptLevel()) dipped_ = true;
    return;
  }
  SetInterruptLine(InterruptLevel());
}

void Uart16550::SetInterruptLine(bool level) {
  if (level == intr_) return;
  intr_ = level;
  pic::SetLine(irq_, source_, level);
  if (level) Wake();
}

// ---- registers ---------------------------------------------------------------

std::uint8_t Uart16550::In(std::uint16_t offset) {
  Registers hold(*this);
  switch (offset & 7) {
    case kRbr:
      if (lcr_ & kLcrDlab) return dll_;
      if (!rx_.empty()) {
        lastRead_ = rx_.front();
        rx_.pop_front();
        rxConditions_.pop_front();
        if (rx_.empty() || rx_.size() + 1 == FifoSize()) Wake();  // room for more
        timeout_ = false;
        UpdateInterrupt();
      } else if (timeout_) {
        timeout_ = false;
        UpdateInterrupt();
      }
      return lastRead_;
    case kIer:
      return (lcr_ & kLcrDlab) ? dlm_ : ier_;
    case kIir: {
      const std::uint8_t id = Identification();
      if (id == kIirTransmitEmpty) {
        threIrq_ = false;
        UpdateInterrupt();
      }
      if (!fifoOn_) return id;
      return static_cast<std::uint8_t>(id | (kind_ == ChipKind::Uart16550A ? kIirFifo16550A : kIirFifo16550));
    }
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr: {
      const std::uint8_t v = LineStatus();
      if (errors_) {
        errors_ = 0;
        UpdateInterrupt();
      }
      return v;
    }
    case kMsr: {
      UpdateModemInputs();
      const std::uint8_t v = static_cast<std::uint8_t>(inputs_ | deltas_);
      if (deltas_) {
        deltas_ = 0;
        UpdateInterrupt();
      }
      return v;
    }
    default:
      return kind_ == ChipKind::Uart8250B ? 0xFF : scr_;
  }
}

void Uart16550::Out(std::uint16_t offset, std::uint8_t value) {
  Registers hold(*this);
  switch (offset & 7) {
    case kThr:
      if (lcr_ & kLcrDlab) {
        dll_ = value;
        return;
      }
      Transmit(value);
      return;
    case kIer:
      if (lcr_ & kLcrDlab) {
        dlm_ = value;
        return;
      }
      // Enabling the transmitter interrupt while the holding register is
      // empty raises it, as the 16550 does.
      if ((value & kIerTransmitEmpty) && !(ier_ & kIerTransmitEmpty)) threIrq_ = true;
      ier_ = static_cast<std::uint8_t>(value & kIerAll);
      UpdateInterrupt();
      return;
    case kFcr: {
      if (kind_ != ChipKind::Uart16550 && kind_ != ChipKind::Uart16550A) return;
      const bool on = value & kFcrEnable;
      if (on != fifoOn_) {
        rx_.clear();
        rxConditions_.clear();
        Wake();
      }
      fifoOn_ = on;
      if (on) {
        if (value & kFcrResetReceive) {
          rx_.clear();
          rxConditions_.clear();
        }
        static const std::size_t kTriggers[4] = {1, 4, 8, 14};
        trigger_ = kTriggers[value >> kFcrTriggerShift];
      } else {
        trigger_ = 1;
      }
      UpdateInterrupt();
      return;
    }
    case kLcr: {
      const std::uint8_t old = lcr_;
      lcr_ = value;
      if ((value & kLcrBreak) && !(old & kLcrBreak) && line_) line_->SendBreak();
      if (((old & kLcrDlab) && !(value & kLcrDlab)) || ((old ^ value) & ~(kLcrBreak | kLcrDlab)))
        ApplyLineSettings();
      return;
    }
    case kMcr:
      SetModemControl(static_cast<std::uint8_t>(value & ~kMcrUnused));
      UpdateInterrupt();
      return;
    case kScr:
      scr_ = value;
      return;
    default:
      return;
  }
}

void Uart16550::SetModemControl(std::uint8_t value) {
  const std::uint8_t old = mcr_;
  mcr_ = value;
  mcrHistory_.push_back(value);
  if (line_ && !(value & kMcrLoop)) {
    if ((old & kMcrDtr) && !(value & kMcrDtr)) {
      // What the line already holds goes out before it drops, as far as
      // the far end takes it now.
      line_->Flush();
    }
    if (((old ^ value) & kMcrDtr) || (old & kMcrLoop)) line_->SetDtr(value & kMcrDtr);
    if (((old ^ value) & kMcrRts) || (old & kMcrLoop)) line_->SetRts(value & kMcrRts);
  }
  if ((value & kMcrRts) && !(old & kMcrRts)) Wake();  // the caller may send again
  // A hang-up closed the descriptor the thread may be waiting on, which
  // stays open until its wait ends; the loop changes what it waits for.
  if ((value ^ old) & (kMcrLoop | kMcrDtr)) Wake();
  UpdateModemInputs();
}

void Uart16550::ApplyLineSettings() {
  if (!line_ || (lcr_ & kLcrDlab)) return;
  const unsigned divisor = static_cast<unsigned>(dlm_) << 8 | dll_;
  const std::uint32_t baud = divisor ? kDivisorClock / divisor : kDivisorClock;
  int parity = 0;
  if (lcr_ & kLcrParity) {
    const bool even = lcr_ & kLcrEvenParity, stick = lcr_ & kLcrStickParity;
    parity = stick ? (even ? 4 : 3) : (even ? 2 : 1);
  }
  line_->SetLine(baud, (lcr_ & kLcrWordLength) + 5, parity, (lcr_ & kLcrTwoStopBits) ? 2 : 1);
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
  if (lsrBits & kLsrOverrun) errors_ |= kLsrOverrun;
  injected_ = static_cast<std::uint8_t>(injected_ | (lsrBits & (kLsrParityError | kLsrFramingError | kLsrBreak)));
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
  if (ParseSettings(setting, s, error)) {
    s.name = "COM" + std::to_string(comNumber);
    line = OpenLine(s, error);
  }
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

void HoldLines(bool held) {
  g_linesHeld = held;
  if (held) return;
  ComPorts& p = Ports();
  std::lock_guard lock(p.mutex);
  for (auto& uart : p.uart)
    if (uart) uart->Kick();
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
