#include "machine/pic_8259.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "machine/cpu_interrupts.h"
#include "machine/port_io.h"
#include "machine/spin_lock.h"

namespace platform::pic {

namespace {

struct Controller {
  std::uint8_t imr = 0xFF;
  std::uint8_t isr = 0;
  std::uint8_t irr = 0;
  std::uint8_t vectorBase = 0;
  bool readIsr = false;  // OCW3 read-register selection
  int icwExpected = 0;   // initialisation words still to come
  bool icw4 = false;
};

constexpr std::size_t kMaxWakers = 16;
using Wakers = std::array<std::pair<Waker, void*>, kMaxWakers>;

struct State {
  // Held for a few instructions at a time, by a device thread for every
  // interrupt it raises and serves.
  SpinLock mutex;
  Controller c[2];
  std::uint32_t lines[16] = {};  // one bit per source driving the line high
  int nextSource = 0;
  Wakers wakers{};
  // Whether a request could be served now, kept with every change, so that
  // a device thread asks without taking the lock.
  std::atomic<bool> ready{false};
};

// Never destroyed: device threads use it until the program's very end.
State& S() {
  static State* s = new State;
  return *s;
}

// Master inputs in priority order, the slave's eight in place of input 2.
constexpr int kPriority[15] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

int MasterInput(int irq) { return irq < 8 ? irq : 2; }

bool Masked(const State& s, int irq) {
  if (irq < 8) return (s.c[0].imr >> irq) & 1;
  return ((s.c[1].imr >> (irq - 8)) & 1) || ((s.c[0].imr >> 2) & 1);
}

// Fully nested: a request waits while an equal or higher one is in service.
bool Blocked(const State& s, int irq) {
  const int level = MasterInput(irq);
  if (s.c[0].isr & ((1u << (level + 1)) - 1)) return true;
  if (irq >= 8 && (s.c[1].isr & ((1u << (irq - 8 + 1)) - 1))) return true;
  return false;
}

bool Latched(const State& s, int irq) {
  return irq < 8 ? (s.c[0].irr >> irq) & 1 : (s.c[1].irr >> (irq - 8)) & 1;
}

void ClearLatch(State& s, int irq) {
  if (irq < 8)
    s.c[0].irr = static_cast<std::uint8_t>(s.c[0].irr & ~(1u << irq));
  else
    s.c[1].irr = static_cast<std::uint8_t>(s.c[1].irr & ~(1u << (irq - 8)));
}

// The request the processor would take now, -1 for none. A latched
// request whose line has gone low again is dropped (a spurious edge).
int Choose(State& s) {
  for (int irq : kPriority) {
    if (!Latched(s, irq)) continue;
    if (s.lines[irq] == 0) {
      ClearLatch(s, irq);
      continue;
    }
    if (Masked(s, irq) || Blocked(s, irq)) continue;
    return irq;
  }
  return -1;
}

// Brings the lock-free answer of RequestReady up to date (under the lock);
// a latch whose line is low again counts as nothing to serve, and is
// dropped when the processor looks.
void Publish(State& s) {
  bool ready = false;
  for (int irq : kPriority)
    if (Latched(s, irq) && s.lines[irq] != 0 && !Masked(s, irq) && !Blocked(s, irq)) ready = true;
  s.ready.store(ready, std::memory_order_release);
}

std::uint16_t LatchedMask(const State& s) {
  return static_cast<std::uint16_t>(s.c[0].irr | (s.c[1].irr << 8));
}

void Wake(std::uint16_t irqMask) {
  Wakers wakers;
  {
    std::lock_guard lock(S().mutex);
    wakers = S().wakers;
  }
  for (auto& [w, ctx] : wakers)
    if (w) w(ctx, irqMask);
}

// The end of the highest-priority service in progress at a controller.
void NonSpecificEoi(Controller& c, bool master) {
  if (master) {
    for (int irq : {0, 1, 2, 3, 4, 5, 6, 7}) {
      // Input 2 ranks between 1 and 3, which is its place in this order.
      if ((c.isr >> irq) & 1) {
        c.isr = static_cast<std::uint8_t>(c.isr & ~(1u << irq));
        return;
      }
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      if ((c.isr >> i) & 1) {
        c.isr = static_cast<std::uint8_t>(c.isr & ~(1u << i));
        return;
      }
    }
  }
}

class ControllerPorts : public io::Device {
 public:
  explicit ControllerPorts(int index) : index_(index) {}

  std::uint8_t In(std::uint16_t offset) override {
    std::lock_guard lock(S().mutex);
    Controller& c = S().c[index_];
    if (offset == 1) return c.imr;
    return c.readIsr ? c.isr : c.irr;
  }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    std::uint16_t wake = 0;
    {
      std::lock_guard lock(S().mutex);
      State& s = S();
      Controller& c = s.c[index_];
      if (offset == 0) {
        if (value & 0x10) {  // ICW1: start of initialisation
          c.icwExpected = 2;
          c.icw4 = value & 1;
          c.imr = 0;
          c.isr = 0;
          c.irr = 0;
        } else if ((value & 0x18) == 0x08) {  // OCW3
          if (value & 0x02) c.readIsr = value & 0x01;
        } else {  // OCW2
          const std::uint8_t before = c.isr;
          if ((value & 0xE0) == 0x20)
            NonSpecificEoi(c, index_ == 0);
          else if ((value & 0xE0) == 0x60)
            c.isr = static_cast<std::uint8_t>(c.isr & ~(1u << (value & 7)));
          if (c.isr != before) wake = LatchedMask(s);
        }
      } else if (c.icwExpected > 0) {
        if (c.icwExpected == 2) c.vectorBase = static_cast<std::uint8_t>(value & 0xF8);
        if (--c.icwExpected == 0 && c.icw4) c.icwExpected = 1, c.icw4 = false;
      } else {
        const std::uint8_t unmasked = static_cast<std::uint8_t>(c.imr & ~value);
        c.imr = value;
        if (unmasked) wake = LatchedMask(s);
      }
      Publish(s);
    }
    if (wake) Wake(wake);
  }

 private:
  int index_;
};

}  // namespace

void InstallControllers() {
  static ControllerPorts master(0), slave(1);
  {
    std::lock_guard lock(S().mutex);
    State& s = S();
    s.c[0] = Controller{};
    s.c[1] = Controller{};
    s.c[0].imr = 0xF8;
    s.c[0].vectorBase = 0x08;
    s.c[1].imr = 0xFF;
    s.c[1].vectorBase = 0x70;
    Publish(s);
  }
  io::Map(0x20, 2, &master);
  io::Map(0xA0, 2, &slave);
}

int NewSource() {
  std::lock_guard lock(S().mutex);
  return S().nextSource++ % 32;
}

void SetLine(int irq, int source, bool high) {
  if (irq < 0 || irq > 15) return;
  std::lock_guard lock(S().mutex);
  State& s = S();
  const bool wasHigh = s.lines[irq] != 0;
  const std::uint32_t bit = 1u << (source % 32);
  if (high)
    s.lines[irq] |= bit;
  else
    s.lines[irq] &= ~bit;
  if (!wasHigh && s.lines[irq] != 0) {
    if (irq < 8)
      s.c[0].irr = static_cast<std::uint8_t>(s.c[0].irr | (1u << irq));
    else
      s.c[1].irr = static_cast<std::uint8_t>(s.c[1].irr | (1u << (irq - 8)));
  }
  Publish(s);
}

bool RequestReady() { return S().ready.load(std::memory_order_acquire); }

int DeliverPending(bool wait, HandlerScope* scope) {
  int served = 0;
  while (RequestReady()) {
    if (wait)
      cpu::BeginInterrupt();
    else if (!cpu::TryBeginInterrupt())
      break;
    int irq;
    std::uint8_t vector = 0;
    {
      std::lock_guard lock(S().mutex);
      State& s = S();
      irq = Choose(s);
      if (irq >= 0) {
        ClearLatch(s, irq);
        s.c[0].isr = static_cast<std::uint8_t>(s.c[0].isr | (1u << MasterInput(irq)));
        if (irq >= 8) {
          s.c[1].isr = static_cast<std::uint8_t>(s.c[1].isr | (1u << (irq - 8)));
          vector = static_cast<std::uint8_t>(s.c[1].vectorBase + irq - 8);
        } else {
          vector = static_cast<std::uint8_t>(s.c[0].vectorBase + irq);
        }
      }
      Publish(s);
    }
    if (irq < 0) {
      cpu::EndInterrupt();
      break;
    }
    ++served;
    if (scope) scope->Enter();
    if (!cpu::CallVector(vector)) {
      // The BIOS's handler of an IRQ nobody claimed acknowledges it.
      if (irq >= 8) io::outb(0xA0, 0x20);
      io::outb(0x20, 0x20);
    }
    if (scope) scope->Leave();
    cpu::EndInterrupt();
  }
  return served;
}

bool AddWaker(Waker waker, void* context) {
  std::lock_guard lock(S().mutex);
  for (auto& w : S().wakers) {
    if (w.first) continue;
    w = {waker, context};
    return true;
  }
  return false;
}

void RemoveWaker(void* context) {
  std::lock_guard lock(S().mutex);
  for (auto& w : S().wakers)
    if (w.second == context) w = {nullptr, nullptr};
}

std::uint8_t Mask(int controller) {
  std::lock_guard lock(S().mutex);
  return S().c[controller & 1].imr;
}
std::uint8_t InService(int controller) {
  std::lock_guard lock(S().mutex);
  return S().c[controller & 1].isr;
}
std::uint8_t Requests(int controller) {
  std::lock_guard lock(S().mutex);
  return S().c[controller & 1].irr;
}

}  // namespace platform::pic
