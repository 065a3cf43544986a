// QUIVER.CFG as the set-up program writes it with its defaults, byte for
// byte from the record's offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace door_test {

// A string field as stored: its length byte, then its characters, padded to
// the field's capacity.
inline void PutString(std::string& rec, std::size_t offset, std::size_t capacity, const std::string& text) {
  rec[offset] = static_cast<char>(text.size());
  for (std::size_t i = 0; i < text.size() && i < capacity; ++i) rec[offset + 1 + i] = text[i];
}

inline std::string DefaultBytes() {
  std::string rec(129, '\0');
  const char* colours[9] = {"|07", "|15", "|14", "|11", "|41", "|03", "|15", "|02", "|07"};
  for (int k = 0; k < 9; ++k) PutString(rec, 4 * k, 3, colours[k]);
  PutString(rec, 36, 10, "\xF0nUKED\xF0");
  rec[47] = '\xFF';
  PutString(rec, 48, 12, "SCAN");
  rec[61] = 30;
  for (int o = 62; o <= 73; ++o) rec[o] = 1;
  rec[74] = 0;
  rec[75] = '\xFF';
  std::uint32_t reserved = 500000;
  std::memcpy(&rec[76], &reserved, 4);
  PutString(rec, 80, 40, "\\");
  for (int o = 121; o <= 128; ++o) rec[o] = '\xFF';
  return rec;
}

}  // namespace door_test
