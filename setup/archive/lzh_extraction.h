// The extraction of one LZH entry: the output file is created, the entry's
// data decoded into it (-lh0- stored, -lh1- with the adaptive Huffman
// coding of LZHUF over a 4096-byte ring, -lh5- with static Huffman blocks
// over an 8192-byte dictionary), the file given the entry's date and time,
// and the CRC-16 of what was written compared with the stored one.
//
// The two paths differ after an error: the -lh0-/-lh1- path deletes its
// output file (except after a CRC mismatch) and reports per-entry
// conditions with 10000 more; the -lh5- path leaves the partial file and
// reports its method and CRC conditions without.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lzh_reader.h"

namespace archive {

// The CRC of the LZH format: polynomial A001h reflected, start 0, no final
// inversion (CRC-16/ARC).
namespace detail {
constexpr std::array<std::uint16_t, 256> MakeLzhCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned k = 0; k < 256; ++k) {
    unsigned crc = k;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    table[k] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
}  // namespace detail
inline constexpr std::array<std::uint16_t, 256> LzhCrcTable = detail::MakeLzhCrcTable();
std::uint16_t LzhCrcUpdate(std::uint16_t crc, const void* bytes, std::uint32_t count);

// -lh0- and -lh1- entries (any method but '5'; others are refused with
// 19960). Result in ArchiveStatus.
void ExtractLzhEntry(const LzhEntryNode& node, std::string_view outputName);
// Entries whose method character is '5'. Result in ArchiveStatus.
void ExtractLh5Entry(const LzhEntryNode& node, std::string_view outputName);

// The CRC-16 of what the last entry wrote.
std::uint16_t LzhEntryCrc();

// The -lh5- work area and its two buffers (33858, 4156 and 4096 bytes,
// zero-filled). Only the decoding form is provided: ForCompression asks
// for the compressor's areas, which no program uses, and fails with 8.
bool AllocLh5Tables(bool forCompression);
void FreeLh5Tables(bool forCompression);

// Sizes of the per-entry blocks.
constexpr std::uint16_t kLzhOutputBufferSize = 4156;  // 4096 + the longest match
constexpr std::uint16_t kLzhInputBufferSize = 4096;
constexpr std::uint16_t kLh5WorkAreaSize = 33858;

}  // namespace archive
