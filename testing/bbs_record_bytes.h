// The BBS's per-node records for tests, built byte by byte at the BBS's own
// offsets (not from our structs), with the bytes that no program reads
// filled with a pattern that must survive a write-back.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace testing_support {

constexpr std::size_t kDropFileSize = 1704;
constexpr std::size_t kNodeConfigSize = 15211;

inline void PutString(std::string& rec, std::size_t offset, const std::string& text) {
  rec[offset] = static_cast<char>(text.size());
  std::memcpy(&rec[offset + 1], text.data(), text.size());
}
inline void PutWord(std::string& rec, std::size_t offset, unsigned value) {
  rec[offset] = static_cast<char>(value & 0xFF);
  rec[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}
inline unsigned GetWord(const std::string& rec, std::size_t offset) {
  return static_cast<unsigned char>(rec[offset]) | static_cast<unsigned char>(rec[offset + 1]) << 8;
}

// Jane Caller's call on COM1 with ANSI and the minutes left; Driver 3 is the
// FOSSIL driver, any other the UART driver.
inline std::string DropFileBytes(bool local, int minutes, int driver = 0) {
  std::string rec(kDropFileSize, '\0');
  for (std::size_t i = 0; i < kDropFileSize; ++i) rec[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  PutString(rec, 0, "Jane Caller");
  PutWord(rec, 1317, static_cast<unsigned>(minutes));
  rec[1319] = 1;                          // ANSI
  rec[1383] = local ? 1 : 0;              // local call
  rec[1384] = static_cast<char>(driver);  // driver
  rec[1306] = 1;                          // COM1
  return rec;
}

// A node configuration of "Sample Board" without a custom port.
inline std::string NodeConfigBytes() {
  std::string rec(kNodeConfigSize, '\0');
  for (std::size_t i = 0; i < kNodeConfigSize; ++i) rec[i] = static_cast<char>((i * 13 + 1) & 0xFF);
  PutString(rec, 501, "Sample Board");
  rec[5053] = 0;
  PutWord(rec, 5054, 0);
  return rec;
}

}  // namespace testing_support
