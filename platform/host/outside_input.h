// A count of the times this process has taken something in from outside:
// a DOS file call (what a file, a directory or another open holds), a key,
// bytes from the caller, a child's end. An answer about the files outside
// (that no other process holds a lock) stays as good as a fresh one while the
// count stands: nothing another process has done since can have reached this
// one, so it may as well have happened a moment later, after the use of the
// answer. Counted as the news comes in, before it is used.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

inline std::atomic<std::uint64_t> g_outsideInputs{0};

inline void CountOutsideInput() { g_outsideInputs.fetch_add(1, std::memory_order_seq_cst); }
inline std::uint64_t OutsideInputs() { return g_outsideInputs.load(std::memory_order_seq_cst); }

}  // namespace platform
