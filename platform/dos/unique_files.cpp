#include "dos/unique_files.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace platform::dos {

namespace {

constexpr int kNameAttempts = 1000;

// Eight hexadecimal digits that differ between processes and calls: DOS
// takes them from the clock; a counter and the process id keep names apart
// that the clock alone would not.
std::string CandidateName(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned value = static_cast<unsigned>(now ^ (now >> 32));
  value ^= static_cast<unsigned>(getpid()) * 2654435761u;
  value += (counter.fetch_add(1) + attempt) * 40503u;
  char name[9];
  std::snprintf(name, sizeof name, "%08X", value);
  return name;
}

}  // namespace

int CreateUnique(std::string& path, std::uint8_t attr, Handle& handle) {
  std::string dir = path;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') return kPathNotFound;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = dir + CandidateName(static_cast<unsigned>(attempt));
    int e = CreateNew(candidate, attr, handle);
    if (e == kOk) {
      path = candidate;
      return kOk;
    }
    if (e != kFileExists) return e;
  }
  return kAccessDenied;
}

bool DirectoryExists(std::string_view dosName) {
  std::string name(dosName);
  if (name.empty()) name = ".";
  // "C:" is the drive's current directory; "C:\" its root.
  if (name.size() == 2 && name[1] == ':') name += '.';
  if (name.size() > 1 && name.back() == '\\' && !(name.size() == 3 && name[1] == ':')) name.pop_back();
  std::uint8_t attr = 0;
  return GetAttributes(name, attr) == kOk && (attr & kDirectory) != 0;
}

}  // namespace platform::dos
