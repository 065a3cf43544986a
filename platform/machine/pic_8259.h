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

// Serves, on the calling device thread, every latched request that can be
// served now. Returns when none can, with the number served.
int DeliverPending();

// Called (outside any lock) when an unmask or an EOI may let a latched
// request of the IRQs in irqMask through; a device wakes its thread.
using Waker = void (*)(void* context, std::uint16_t irqMask);
void AddWaker(Waker waker, void* context);
void RemoveWaker(void* context);

// What the registers hold (tests): 0 master, 1 slave.
std::uint8_t Mask(int controller);
std::uint8_t InService(int controller);
std::uint8_t Requests(int controller);

}  // namespace platform::pic
