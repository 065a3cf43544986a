// The decoders of the ZIP compression methods: 0 stored, 1 shrunk, 2 to 5
// reduced, 6 imploded and 8 deflated. They read an entry's compressed bytes
// through one input routine and write through one output routine, which
// keep the CRC-32, the output file and the progress hook in step.
//
// The state of one entry lives in a ZipDecodeState that the ZIP reader fills
// (the archive as the source, the output file as the sink); every decoder
// ends with its result in the state's Status (0, 8, 9964, 2926 or an I/O
// error), which the reader takes over into ArchiveStatus.
//
// Memory: the 4096-byte input buffer, the 8193-byte output buffer (which is
// also the sliding dictionary of methods 2 to 6) and each method's work
// area, all from the program's heap; nothing grows with the entry's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

constexpr std::uint16_t kZipInputBufferSize = 4096;
constexpr std::uint16_t kZipOutputBufferSize = 8193;

// The CRC-32 of the ZIP format over a block (start FFFFFFFFh, complement at
// the end is the caller's).
std::uint32_t ZipCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t count);

// Where the compressed bytes come from: a read of up to Count bytes. Got 0
// means the source has no more (an archive cut short).
class ZipByteSource {
 public:
  virtual ~ZipByteSource() = default;
  virtual int Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) = 0;
};

// Where the decoded bytes go: 0, or the I/O error (101 for a short write).
class ZipByteSink {
 public:
  virtual ~ZipByteSink() = default;
  virtual int Write(const std::uint8_t* buffer, std::uint32_t count) = 0;
};

// The progress hook: bytes produced so far for the entry and its
// uncompressed size; false stops the entry with 2926.
using ZipProgressHook = bool (*)(std::uint32_t done, std::uint32_t size);

struct ZipDecodeState {
  // the entry, from its central header
  std::uint16_t Flags = 0;             // general purpose flags
  std::uint16_t Method = 0;
  std::uint32_t UncompressedSize = 0;

  // input
  std::uint8_t* InBuf = nullptr;       // kZipInputBufferSize bytes
  std::uint16_t InCount = 0;           // bytes in the buffer
  std::uint16_t InPos = 0;             // next byte to deliver
  std::uint32_t Remaining = 0;         // compressed bytes not yet read
  bool EndOfInput = false;
  std::uint8_t LastByte = 0;           // delivered again past the end

  // bit reader of methods 1 to 6: bits are taken from the low end
  std::uint8_t BitByte = 0;
  std::uint8_t BitsLeft = 0;

  // output
  std::uint8_t* OutBuf = nullptr;      // kZipOutputBufferSize bytes
  std::uint16_t OutCount = 0;
  std::uint32_t Done = 0;              // bytes produced
  std::uint32_t Crc = 0xFFFFFFFFu;     // running, not yet complemented

  std::uint16_t Status = 0;

  ZipByteSource* Source = nullptr;
  ZipByteSink* Sink = nullptr;
  ZipProgressHook Progress = nullptr;
};

// Allocates the input and output buffers (false, with neither kept, when
// the heap cannot give them) and releases them.
bool AllocZipBuffers(ZipDecodeState& s);
void FreeZipBuffers(ZipDecodeState& s);

// Makes the state ready for an entry of CompressedSize bytes: buffers
// empty, nothing produced, CRC started, status 0.
void ResetZipDecodeState(ZipDecodeState& s, std::uint32_t compressedSize);

// The next compressed byte. Past the end of the entry's data (or of the
// archive) the end-of-input flag is set and the last byte comes again.
std::uint8_t ZipReadByteSlow(ZipDecodeState& s);
inline std::uint8_t ZipReadByte(ZipDecodeState& s) {
  if (s.InPos < s.InCount) return s.InBuf[s.InPos++];
  return ZipReadByteSlow(s);
}

// The next N bits (N up to 16), least significant first.
std::uint16_t ZipGetBits(ZipDecodeState& s, int n);

// Writes out the output buffer: CRC-32 over it, the write, then the
// progress hook. After an error Remaining becomes 0 so that the decoder
// runs into the end of its input.
void FlushZipOutput(ZipDecodeState& s);
inline void ZipPutByte(ZipDecodeState& s, std::uint8_t b) {
  s.OutBuf[s.OutCount++] = b;
  ++s.Done;
  if (s.OutCount == kZipOutputBufferSize) FlushZipOutput(s);
}

// The decoders.
void CopyStored(ZipDecodeState& s);
void Unshrink(ZipDecodeState& s);
void ExpandReduced(ZipDecodeState& s);  // methods 2 to 5
void Explode(ZipDecodeState& s);
void Inflate(ZipDecodeState& s);

// True for the methods a decoder exists for (0 to 6 and 8).
bool ZipMethodSupported(std::uint16_t method);
// Runs the decoder of s.Method, then writes out what the output buffer
// still holds when the status is 0.
void RunZipDecoder(ZipDecodeState& s);

}  // namespace archive
