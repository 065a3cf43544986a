// The processor's side of hardware interrupts: the interrupt vector table,
// far pointers to handlers, and the interrupt flag.
//
// A handler runs on the thread of the device that raised its IRQ, while the
// interrupt flag is clear. Clearing the flag in the foreground (CLI) takes
// the one lock that every handler runs under, so no handler can run until
// the flag is set again (STI); sections nest, as PUSHF/CLI ... POPF do.
#pragma once

#include <cstdint>

namespace platform::cpu {

// A real-mode far pointer, segment:offset packed as a 32-bit value. Code
// and data that a DOS program keeps as far pointers (interrupt vectors,
// table references in heap records) are handed out here.
using FarPointer = std::uint32_t;

using InterruptHandler = void (*)();

// The far pointer of a handler (the same pointer every time it is asked).
FarPointer HandlerAddress(InterruptHandler handler);
// The handler behind a far pointer, nullptr for 0 or an unknown pointer.
InterruptHandler HandlerAt(FarPointer pointer);

// The far pointer of a block of data, and the block behind one.
FarPointer DataAddress(const void* data);
void* DataAt(FarPointer pointer);

// The vector table (INT 21h functions 25h and 35h). All vectors start at 0,
// which stands for the BIOS's own handlers.
FarPointer GetIntVec(std::uint8_t vector);
void SetIntVec(std::uint8_t vector, FarPointer handler);

// CLI with the previous state saved: returns true when interrupts were
// enabled. RestoreInterrupts(previous) puts that state back.
bool DisableInterrupts();
void RestoreInterrupts(bool previous);
bool InterruptsEnabled();

// Scope guard for a section with interrupts disabled.
class InterruptsOff {
 public:
  InterruptsOff() : previous_(DisableInterrupts()) {}
  ~InterruptsOff() { RestoreInterrupts(previous_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool previous_;
};

// Used by the interrupt controller on a device's thread: BeginInterrupt
// waits until the foreground has interrupts enabled and then holds them off
// (the processor acknowledging an interrupt); CallVector runs the handler
// installed at a vector and returns false when none of ours is there (the
// BIOS's own handler then stands in); EndInterrupt is the IRET.
void BeginInterrupt();
// BeginInterrupt when the foreground has interrupts enabled right now;
// false, without waiting, when it has them off.
bool TryBeginInterrupt();
bool CallVector(std::uint8_t vector);
void EndInterrupt();

// True on a thread that is running an interrupt handler.
bool InInterruptHandler();

}  // namespace platform::cpu
