// The two 8259 interrupt controllers of an AT: the master at ports 20h and
// 21h (IRQ 0 to 7, vectors 08h to 0Fh) and the slave at A0h and A1h (IRQ 8
// to 15, vectors 70h to 77h) on the master's input 2.
//
// Requests are edge-triggered: a rising edge on an IRQ line latches the
// request; it is served when its mask bit is clear, no request of equal or
// higher priority is in service and the line is still high when the
// processor takes it. A handler ends the service with an EOI (20h to the
// controller's command port). Without a handler of ours at the vector the
// BIOS's own handler only sends the EOI.
#pragma once

#include <cstdint>

namespace platform::pic {

// Puts both controllers on the I/O bus, in the state the BIOS leaves them:
// IRQ 0, 1 and 2 enabled, the others masked, nothing in service.
void InstallControllers();

// A device's output on an IRQ line. Several devices may share a line; it
// is high while any of them drives it high. Source ids come from NewSource.
int NewSource();
void SetLine(int irq, int source, bool high);

// True when a latched request can be served now; asked without a lock.
bool RequestReady();

// What a device thread holds while a handler runs: its own lock, entered
// after the processor took the interrupt and left before the IRET (the
// foreground may wait for a device's lock with interrupts off, so no device
// thread waits for the interrupt flag while it holds its lock).
class HandlerScope {
 public:
  virtual void Enter() = 0;
  virtual void Leave() = 0;

 protected:
  ~HandlerScope() = default;
};

// Serves, on the calling device thread, every latched request that can be
// served now, each handler inside `scope` when one is given. Returns when
// none can, with the number served. Without `wait` it serves only while
// the foreground has interrupts enabled and returns at once when it has
// them off, so a device thread may call it holding its own lock.
int DeliverPending(bool wait = true, HandlerScope* scope = nullptr);

// Called (outside any lock) when an unmask or an EOI may let a latched
// request of the IRQs in irqMask through; a device wakes its thread. At
// most 16 devices ask at once; false when there is no room for another.
using Waker = void (*)(void* context, std::uint16_t irqMask);
bool AddWaker(Waker waker, void* context);
void RemoveWaker(void* context);

// What the registers hold (tests): 0 master, 1 slave.
std::uint8_t Mask(int controller);
std::uint8_t InService(int controller);
std::uint8_t Requests(int controller);

}  // namespace platform::pic
