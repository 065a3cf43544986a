/*
 * Lookups read the process environment until the first accepted edit copies it into a list. From
 * then on both functions work on that list alone, and environ is never written. Lookup and edit
 * share one name match, so they agree on an entry.
 */
#include "program_runner.h"

#include <unistd.h>

#include "runtime.h"

namespace kit {

std::vector<std::string> PrivateEnvironment;
bool PrivateEnvironmentExists = false;

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The entry's name when it is Name followed by '='.
bool EntryNamed(const std::string& entry, std::string_view name) {
  // The length test keeps the index in range; the '=' test stops PATH from matching PATHEXT=.
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         Upper(std::string_view(entry).substr(0, name.size())) == Upper(name);
}

}  // namespace

std::string GetEnvValue(std::string_view name) {
  if (!PrivateEnvironmentExists) return platform::GetEnv(name);
  for (const auto& entry : PrivateEnvironment)
    if (!entry.empty() && EntryNamed(entry, name)) return entry.substr(name.size() + 1);
  return "";
}

void PutEnvironment(std::string_view entry) {
  // Splits at the first '=', so "a=b=c" stores "A=b=c".
  auto eq = entry.find('=');
  if (eq == std::string_view::npos) return;
  if (!PrivateEnvironmentExists) {
    for (char** e = environ; e && *e; ++e) PrivateEnvironment.emplace_back(*e);
    PrivateEnvironmentExists = true;
  }
  std::string name = Upper(entry.substr(0, eq));
  std::string value(entry.substr(eq + 1));
  std::string text = name + "=" + value;
  for (auto& existing : PrivateEnvironment) {
    if (!existing.empty() && EntryNamed(existing, name)) {
      // A deleted entry stays as an empty slot, as the list never shrinks.
      existing = value.empty() ? std::string() : text;
      return;
    }
  }
  // A name set again after deletion lands here, since its emptied slot no longer matches.
  if (!value.empty()) PrivateEnvironment.push_back(text);
}

}  // namespace kit
