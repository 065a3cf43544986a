#pragma once
// A lock for sections of a few dozen instructions that two threads take
// turns at (the interrupt flag, the interrupt controllers): taking it free
// is one exchange, and a waiter looks and pauses a little before it gives
// up the processor, instead of sleeping in the kernel.
#include <atomic>
#include <thread>

namespace platform {

class SpinLock {
 public:
  void lock() {
    int spins = 0;
    while (flag_.exchange(true, std::memory_order_acquire)) {
      // Wait by looking, not by writing, so the holder's line stays put.
      while (flag_.load(std::memory_order_relaxed)) {
        if (++spins < 200)
          __builtin_ia32_pause();
        else
          std::this_thread::yield();
      }
    }
  }
  bool try_lock() {
    return !flag_.load(std::memory_order_relaxed) && !flag_.exchange(true, std::memory_order_acquire);
  }
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace platform
