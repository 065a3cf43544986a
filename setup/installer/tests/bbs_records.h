// The BBS's node configurations and user records as the installer tests
// build them: patterned bytes with the fields the upgrade reads put in at
// the BBS's own offsets.
#pragma once

#include <cstddef>
#include <string>

#include "bbs_record_bytes.h"

namespace installer_tests {

constexpr std::size_t kUserSize = 1781;

inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * seed + 5) & 0xFF);
  return s;
}

inline std::string NodeConfig(int version, int node) {
  std::string rec = Pattern(testing_support::kNodeConfigSize, 13 + static_cast<unsigned>(node));
  rec[0] = static_cast<char>(version);
  testing_support::PutString(rec, 532, "Sam Sysop");
  testing_support::PutString(rec, 1798, "C:\\BBS\\NODE" + std::to_string(node) + "\\");
  return rec;
}

// User number User's record, its bytes patterned from Seed, its date of
// last call Date.
inline std::string UserRecord(int version, int user, unsigned seed, const std::string& date) {
  std::string rec = Pattern(kUserSize, seed);
  testing_support::PutString(rec, 0, "User " + std::to_string(user));
  testing_support::PutString(rec, 103, date);
  rec[1330] = static_cast<char>(version);
  return rec;
}

}  // namespace installer_tests
