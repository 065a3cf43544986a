// A test-only way to stop the program dead in the middle of its file work,
// as a power cut or a reset would: with DOS_FAIL_AFTER_CALLS=N set, the
// process ends at once (no exit procedures, nothing flushed) when it makes
// its (N+1)-th DOS file call, so exactly N calls have taken effect. Unset,
// every call costs one test of a flag.
#pragma once

#include <cstdint>

namespace platform::dos {

// The exit code of a process ended by the limit.
constexpr int kCallLimitExitCode = 86;

// Counts one DOS file call; ends the process when the limit is passed. The
// setting is read at the first call.
void CountDosFileCall();

// The calls counted so far (with or without a limit).
std::uint64_t DosFileCallCount();

// Reads DOS_FAIL_AFTER_CALLS again and starts counting from 0 (tests that
// fork a child to be ended).
void ResetDosCallLimit();

}  // namespace platform::dos
