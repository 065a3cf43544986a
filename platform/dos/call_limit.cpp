/*
 * Keeps one process-wide count that every counted call raises and checks against a threshold from
 * the environment, which is read on first use and again on reset.
 */
#include "dos/call_limit.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::dos {

namespace {

struct Limit {
  bool read = false;
  bool set = false;
  std::uint64_t after = 0;
  std::uint64_t count = 0;
};

Limit g_limit;

void ReadSetting() {
  g_limit.read = true;
  const char* text = std::getenv("DOS_FAIL_AFTER_CALLS");
  // Cleared before parsing, so a reset that finds the variable gone or malformed ("12x") drops an
  // earlier limit.
  g_limit.set = false;
  if (!text || !*text) return;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (*end != '\0') return;
  g_limit.set = true;
  g_limit.after = n;
}

}  // namespace

void CountDosFileCall() {
  if (!g_limit.read) ReadSetting();
  ++g_limit.count;
  // With a limit of 2, the third call raises the count to 3 and exits here.
  if (g_limit.set && g_limit.count > g_limit.after) _exit(kCallLimitExitCode);
}

std::uint64_t DosFileCallCount() { return g_limit.count; }

void ResetDosCallLimit() {
  ReadSetting();
  g_limit.count = 0;
}

}  // namespace platform::dos
