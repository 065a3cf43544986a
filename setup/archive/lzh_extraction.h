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
#include "runtime/pascal_files.h"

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

// Sizes of the per-entry blocks.
constexpr std::uint16_t kLzhOutputBufferSize = 4156;  // 4096 + the longest match
constexpr std::uint16_t kLzhInputBufferSize = 4096;
constexpr std::uint16_t kLh5WorkAreaSize = 33858;

// The -lh1- model (LZHUF): 314 symbols (256 characters and 58 match
// lengths) in a tree of 627 nodes with its root at 626.
constexpr int kLh1Symbols = 314;
constexpr int kLh1TreeSize = 2 * kLh1Symbols - 1;
struct Lh1Tables {
  std::uint16_t freq[kLh1TreeSize + 1];
  std::uint16_t prnt[kLh1TreeSize + kLh1Symbols];
  std::uint16_t son[kLh1TreeSize];
};

// The -lh5- tables and window, laid out in the work area.
struct Lh5WorkArea;

// The state of one entry's extraction. The entry routines make it ready
// (nothing of an earlier entry is read) and pass it to every step of the
// decoders, as the ZIP decoders take their ZipDecodeState; the decoders
// leave their result in Status, which the entry routines take over into
// ArchiveStatus. The caller sets Archive and Progress.
struct LzhDecodeState {
  // the entry
  std::uint32_t Total = 0;             // uncompressed size
  std::uint32_t Done = 0;              // bytes written so far
  std::uint16_t Crc = 0;               // CRC-16 of what was written

  // input: the archive from the entry's data on, in blocks of up to 4096
  // bytes, no further than the entry's compressed size
  platform::FileVar* Archive = nullptr;
  std::uint8_t* InBuf = nullptr;       // kLzhInputBufferSize bytes
  std::uint32_t InPos = 0;             // next byte to deliver
  std::uint32_t InCount = 0;           // bytes in the buffer
  std::int64_t Budget = 0;             // compressed bytes not yet read
  int ZeroBytes = 0;                   // zero bytes delivered past the budget

  // the bit buffer of both decoders: 16 bits, most significant first
  std::uint32_t BitBuf = 0;
  std::uint32_t SubBitBuf = 0;
  int BitCount = 0;

  // output
  platform::FileVar Output;
  std::uint8_t* OutBuf = nullptr;      // kLzhOutputBufferSize bytes
  LzhProgressHook Progress = nullptr;

  Lh1Tables Lh1{};                     // -lh1-: the working tree
  void* Lh5Block = nullptr;            // -lh5-: the work area as allocated
  Lh5WorkArea* Work = nullptr;         //        and its first paragraph on

  std::uint16_t Status = 0;
};

// -lh0- and -lh1- entries (any method but '5'; others are refused with
// 19960). Result in ArchiveStatus.
void ExtractLzhEntry(LzhDecodeState& s, const LzhEntryNode& node, std::string_view outputName);
// Entries whose method character is '5'. Result in ArchiveStatus.
void ExtractLh5Entry(LzhDecodeState& s, const LzhEntryNode& node, std::string_view outputName);

// The -lh0-/-lh1- output block: Count bytes of the output buffer with the
// CRC-16 written, then the progress hook asked.
void WriteOutputBlock(LzhDecodeState& s, std::uint16_t count);

// The -lh5- work area and its two buffers (33858, 4156 and 4096 bytes,
// zero-filled; status 8 when the heap cannot give them). Only the decoding
// form is provided: ForCompression asks for the compressor's areas, which
// no program uses, and fails with 8.
bool AllocLh5Tables(LzhDecodeState& s, bool forCompression);
void FreeLh5Tables(LzhDecodeState& s, bool forCompression);

}  // namespace archive
