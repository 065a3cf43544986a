#include "machine/cpu_interrupts.h"

#include <array>
#include <atomic>
#include <mutex>

#include "machine/spin_lock.h"

namespace platform::cpu {

namespace {

// Far pointers are numbered entries of two small tables; the segment part
// tells code from data so that neither is mistaken for the other.
constexpr std::uint32_t kCodeSegment = 0xC000;
constexpr std::uint32_t kDataSegment = 0xD000;
constexpr std::size_t kMaxEntries = 4096;

struct PointerTable {
  std::mutex mutex;
  std::array<std::atomic<const void*>, kMaxEntries> entries{};
  std::atomic<std::size_t> count{0};

  std::uint32_t Find(const void* p) {
    std::lock_guard lock(mutex);
    const std::size_t n = count.load();
    for (std::size_t i = 0; i < n; ++i)
      if (entries[i].load() == p) return static_cast<std::uint32_t>(i);
    if (n == kMaxEntries) return kMaxEntries;
    entries[n].store(p);
    count.store(n + 1);
    return static_cast<std::uint32_t>(n);
  }
  const void* At(std::uint32_t index) const {
    return index < count.load() ? entries[index].load() : nullptr;
  }
};

// Never destroyed: device threads may still look a handler up while the
// program ends.
PointerTable& Code() {
  static PointerTable* t = new PointerTable;
  return *t;
}
PointerTable& Data() {
  static PointerTable* t = new PointerTable;
  return *t;
}

FarPointer Make(std::uint32_t segment, std::uint32_t index) {
  // Entries are 16 bytes apart, as far pointers into one segment would be.
  return (segment + (index >> 12)) << 16 | ((index & 0xFFF) << 4);
}
bool Split(FarPointer p, std::uint32_t segment, std::uint32_t& index) {
  const std::uint32_t seg = p >> 16, off = p & 0xFFFF;
  if (seg < segment || seg >= segment + 0x1000 || (off & 0xF) != 0) return false;
  index = (seg - segment) << 12 | off >> 4;
  return true;
}

std::array<std::atomic<FarPointer>, 256> g_vectors{};

// The interrupt flag: clear while this lock is held. The foreground holds
// it for its sections with interrupts off, a device thread for the length
// of a handler; either holds it for microseconds at a time.
SpinLock g_interruptLock;
thread_local bool t_interruptsOff = false;
thread_local int t_handlerDepth = 0;

}  // namespace

FarPointer HandlerAddress(InterruptHandler handler) {
  if (!handler) return 0;
  std::uint32_t i = Code().Find(reinterpret_cast<const void*>(handler));
  return i >= kMaxEntries ? 0 : Make(kCodeSegment, i);
}

InterruptHandler HandlerAt(FarPointer pointer) {
  std::uint32_t i = 0;
  if (!Split(pointer, kCodeSegment, i)) return nullptr;
  return reinterpret_cast<InterruptHandler>(const_cast<void*>(Code().At(i)));
}

FarPointer DataAddress(const void* data) {
  if (!data) return 0;
  std::uint32_t i = Data().Find(data);
  return i >= kMaxEntries ? 0 : Make(kDataSegment, i);
}

void* DataAt(FarPointer pointer) {
  std::uint32_t i = 0;
  if (!Split(pointer, kDataSegment, i)) return nullptr;
  return const_cast<void*>(Data().At(i));
}

FarPointer GetIntVec(std::uint8_t vector) { return g_vectors[vector].load(); }
void SetIntVec(std::uint8_t vector, FarPointer handler) { g_vectors[vector].store(handler); }

bool DisableInterrupts() {
  if (t_interruptsOff) return false;
  g_interruptLock.lock();
  t_interruptsOff = true;
  return true;
}

void RestoreInterrupts(bool previous) {
  if (!previous || !t_interruptsOff) return;
  t_interruptsOff = false;
  g_interruptLock.unlock();
}

bool InterruptsEnabled() { return !t_interruptsOff; }

void BeginInterrupt() {
  g_interruptLock.lock();
  t_interruptsOff = true;
  ++t_handlerDepth;
}

bool TryBeginInterrupt() {
  if (!g_interruptLock.try_lock()) return false;
  t_interruptsOff = true;
  ++t_handlerDepth;
  return true;
}

bool CallVector(std::uint8_t vector) {
  InterruptHandler h = HandlerAt(GetIntVec(vector));
  if (!h) return false;
  h();
  return true;
}

void EndInterrupt() {
  --t_handlerDepth;
  t_interruptsOff = false;
  g_interruptLock.unlock();
}

bool InInterruptHandler() { return t_handlerDepth > 0; }

}  // namespace platform::cpu
