#include "zip_decoders.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive_status.h"
#include "common/core_utilities.h"
#include "path_strings.h"

namespace archive {

namespace {

// A work area from the program's heap, released when it goes out of scope.
class WorkArea {
 public:
  explicit WorkArea(std::uint16_t size) : size_(size) {
    if (!TryGetMem(block_, size)) block_ = nullptr;
  }
  ~WorkArea() { FreeMemNil(block_, size_); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  bool ok() const { return block_ != nullptr; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(block_);
  }

 private:
  void* block_ = nullptr;
  std::uint16_t size_;
};

void Fail(ZipDecodeState& s, std::uint16_t status) {
  if (s.Status == 0) s.Status = status;
}

// Room left before the entry's uncompressed size is reached. A stream that
// would produce more than its header says is broken (and might otherwise
// fill the disk), so the decoders stop it with 9964.
inline bool FitsInEntry(const ZipDecodeState& s, std::uint32_t done, std::uint32_t count) {
  return count <= s.UncompressedSize && done <= s.UncompressedSize - count;
}

}  // namespace

// ---- CRC-32 -------------------------------------------------------------------

namespace {

// The kit's CRC-32 table and seven more derived from it, so that eight
// bytes are taken per step (entry k of slice j is the CRC of byte k
// followed by j zero bytes).
struct Crc32Slices {
  std::uint32_t t[8][256];
};

constexpr Crc32Slices MakeCrc32Slices() {
  Crc32Slices s{};
  for (int i = 0; i < 256; ++i) s.t[0][i] = kit::Crc32TableData[i];
  for (int j = 1; j < 8; ++j)
    for (int i = 0; i < 256; ++i) s.t[j][i] = (s.t[j - 1][i] >> 8) ^ s.t[0][s.t[j - 1][i] & 0xFF];
  return s;
}

constexpr Crc32Slices kCrcSlices = MakeCrc32Slices();

inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t ZipCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  const auto& t = kCrcSlices.t;
  while (count >= 8) {
    const std::uint32_t lo = crc ^ Load32(data);
    const std::uint32_t hi = Load32(data + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    count -= 8;
  }
  while (count-- > 0) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return crc;
}

// ---- buffers and state ----------------------------------------------------------

bool AllocZipBuffers(ZipDecodeState& s) {
  void* out = nullptr;
  void* in = nullptr;
  if (!TryGetMem(out, kZipOutputBufferSize) || !TryGetMem(in, kZipInputBufferSize)) {
    FreeMemNil(out, kZipOutputBufferSize);
    FreeMemNil(in, kZipInputBufferSize);
    return false;
  }
  s.OutBuf = static_cast<std::uint8_t*>(out);
  s.InBuf = static_cast<std::uint8_t*>(in);
  return true;
}

void FreeZipBuffers(ZipDecodeState& s) {
  void* out = s.OutBuf;
  void* in = s.InBuf;
  FreeMemNil(out, kZipOutputBufferSize);
  FreeMemNil(in, kZipInputBufferSize);
  s.OutBuf = nullptr;
  s.InBuf = nullptr;
}

void ResetZipDecodeState(ZipDecodeState& s, std::uint32_t compressedSize) {
  s.InCount = 0;
  s.InPos = 0;
  s.Remaining = compressedSize;
  s.EndOfInput = false;
  s.LastByte = 0;
  s.BitByte = 0;
  s.BitsLeft = 0;
  s.OutCount = 0;
  s.Done = 0;
  s.Crc = 0xFFFFFFFFu;
  s.Status = 0;
}

// ---- input ------------------------------------------------------------------------

std::uint8_t ZipReadByteSlow(ZipDecodeState& s) {
  if (s.InPos < s.InCount) return s.InBuf[s.InPos++];
  if (s.Remaining == 0 || s.Status != 0) {
    s.EndOfInput = true;
    return s.LastByte;
  }
  const std::uint32_t want = std::min<std::uint32_t>(s.Remaining, kZipInputBufferSize);
  std::uint32_t got = 0;
  const int rc = s.Source->Read(s.InBuf, want, got);
  if (rc != 0 || got == 0) {
    // An I/O error, or an archive that ends before the entry's data does:
    // either way the input is over, so that every decoder stops.
    if (rc != 0) Fail(s, static_cast<std::uint16_t>(rc));
    s.Remaining = 0;
    s.EndOfInput = true;
    return s.LastByte;
  }
  if (got > want) got = want;
  s.Remaining -= got;
  s.InCount = static_cast<std::uint16_t>(got);
  s.InPos = 1;
  s.LastByte = s.InBuf[got - 1];
  return s.InBuf[0];
}

std::uint16_t ZipGetBits(ZipDecodeState& s, int n) {
  std::uint32_t result = 0;
  int got = 0;
  while (got < n) {
    if (s.BitsLeft == 0) {
      s.BitByte = ZipReadByte(s);
      s.BitsLeft = 8;
    }
    const int take = std::min<int>(s.BitsLeft, n - got);
    result |= static_cast<std::uint32_t>(s.BitByte & ((1u << take) - 1)) << got;
    s.BitByte = static_cast<std::uint8_t>(s.BitByte >> take);
    s.BitsLeft = static_cast<std::uint8_t>(s.BitsLeft - take);
    got += take;
  }
  return static_cast<std::uint16_t>(result);
}

// ---- output ----------------------------------------------------------------------

void FlushZipOutput(ZipDecodeState& s) {
  if (s.OutCount > 0) {
    s.Crc = ZipCrc32Update(s.Crc, s.OutBuf, s.OutCount);
    const int rc = s.Sink->Write(s.OutBuf, s.OutCount);
    s.OutCount = 0;
    if (rc != 0) {
      Fail(s, static_cast<std::uint16_t>(rc));
    } else if (s.Progress != nullptr &&
               !s.Progress(s.Done, s.UncompressedSize)) {
      Fail(s, kStatusStopped);
    }
  }
  if (s.Status != 0) s.Remaining = 0;
}

// ---- method 0: stored ------------------------------------------------------------

void CopyStored(ZipDecodeState& s) {
  while (s.Remaining > 0 && s.Status == 0) {
    const std::uint32_t want = std::min<std::uint32_t>(s.Remaining, kZipInputBufferSize);
    std::uint32_t got = 0;
    const int rc = s.Source->Read(s.InBuf, want, got);
    if (rc != 0) {
      Fail(s, static_cast<std::uint16_t>(rc));
      break;
    }
    if (got == 0) {  // the archive ends early: the CRC tells the rest
      s.EndOfInput = true;
      s.Remaining = 0;
      break;
    }
    if (got > want) got = want;
    s.Crc = ZipCrc32Update(s.Crc, s.InBuf, got);
    const int wrc = s.Sink->Write(s.InBuf, got);
    s.Done += got;
    s.Remaining -= got;
    if (wrc != 0) {
      Fail(s, static_cast<std::uint16_t>(wrc));
    } else if (s.Progress != nullptr &&
               !s.Progress(s.Done, s.UncompressedSize)) {
      Fail(s, kStatusStopped);
    }
  }
  if (s.Status != 0) s.Remaining = 0;
}

// ---- method 1: shrunk --------------------------------------------------------------

namespace {

constexpr std::uint16_t kShrinkTableSize = 8193;
constexpr std::uint16_t kShrinkFree = 0xFFFF;
constexpr std::uint16_t kShrinkMaxCode = 8192;  // codes 257 to 8191 are assigned
constexpr int kShrinkMaxBits = 13;

// Frees every assigned code that is no other assigned code's prefix.
void PartialClear(std::uint16_t* prefix, std::uint8_t* hasChild) {
  std::memset(hasChild, 0, kShrinkTableSize);
  for (std::uint16_t c = 257; c < kShrinkMaxCode; ++c)
    if (prefix[c] != kShrinkFree && prefix[c] > 256 && prefix[c] < kShrinkMaxCode) hasChild[prefix[c]] = 1;
  for (std::uint16_t c = 257; c < kShrinkMaxCode; ++c)
    if (prefix[c] != kShrinkFree && !hasChild[c]) prefix[c] = kShrinkFree;
}

}  // namespace

void Unshrink(ZipDecodeState& s) {
  WorkArea prefixArea(kShrinkTableSize * 2);
  WorkArea suffixArea(kShrinkTableSize);
  WorkArea stackArea(kShrinkTableSize);
  if (!prefixArea.ok() || !suffixArea.ok() || !stackArea.ok()) {
    Fail(s, kStatusNoMemory);
    return;
  }
  auto* prefix = prefixArea.as<std::uint16_t>();
  auto* suffix = suffixArea.as<std::uint8_t>();
  auto* stack = stackArea.as<std::uint8_t>();
  for (std::uint16_t c = 0; c < kShrinkTableSize; ++c) prefix[c] = kShrinkFree;
  for (std::uint16_t c = 0; c < 256; ++c) {
    prefix[c] = 0;
    suffix[c] = static_cast<std::uint8_t>(c);
  }

  int codeSize = 9;
  std::uint16_t code = ZipGetBits(s, codeSize);
  if (s.EndOfInput || s.Status != 0) return;
  if (code > 255 || !FitsInEntry(s, s.Done, 1)) {  // the first code is the first byte
    Fail(s, kStatusBadFormat);
    return;
  }
  ZipPutByte(s, static_cast<std::uint8_t>(code));
  std::uint16_t previous = code;
  std::uint8_t firstByte = static_cast<std::uint8_t>(code);
  std::uint16_t nextFree = 257;

  while (s.Status == 0) {
    code = ZipGetBits(s, codeSize);
    if (s.EndOfInput) break;
    if (code == 256) {
      const std::uint16_t sub = ZipGetBits(s, codeSize);
      if (s.EndOfInput) break;
      if (sub == 1) {
        if (++codeSize > kShrinkMaxBits) {
          Fail(s, kStatusBadFormat);
          break;
        }
      } else if (sub == 2) {
        PartialClear(prefix, stack);
        nextFree = 257;
      }
      continue;
    }

    // The string of the code, from its last byte back to its first.
    std::uint16_t sp = kShrinkTableSize;
    std::uint16_t c = code;
    if (c > 256 && prefix[c] == kShrinkFree) {
      // The code being defined right now: the previous string and its own
      // first byte.
      stack[--sp] = firstByte;
      c = previous;
    }
    bool bad = false;
    while (c >= 256) {
      if (prefix[c] == kShrinkFree || sp == 1) {
        bad = true;
        break;
      }
      stack[--sp] = suffix[c];
      c = prefix[c];
    }
    if (bad) {
      Fail(s, kStatusBadFormat);
      break;
    }
    stack[--sp] = static_cast<std::uint8_t>(c);
    const std::uint16_t length = static_cast<std::uint16_t>(kShrinkTableSize - sp);
    if (!FitsInEntry(s, s.Done, length)) {
      Fail(s, kStatusBadFormat);
      break;
    }
    firstByte = stack[sp];
    for (std::uint16_t i = sp; i < kShrinkTableSize; ++i) ZipPutByte(s, stack[i]);

    while (nextFree < kShrinkMaxCode && prefix[nextFree] != kShrinkFree) ++nextFree;
    if (nextFree < kShrinkMaxCode) {
      prefix[nextFree] = previous;
      suffix[nextFree] = firstByte;
      ++nextFree;
    }
    previous = code;
  }
}

// ---- methods 2 to 5: reduced -------------------------------------------------------

namespace {

constexpr std::uint8_t kReduceEscape = 144;
constexpr std::uint16_t kFollowerSetSize = 33;  // a count and up to 32 followers

// Bits of an index into a follower set of N entries: those that N - 1
// needs, at least 1.
int FollowerIndexBits(std::uint8_t n) {
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// The byte Distance back from the one about to be produced; before the
// start of the file there are zeros.
inline std::uint8_t DictionaryByte(const ZipDecodeState& s, std::uint32_t distance) {
  if (distance > s.Done) return 0;
  int index = static_cast<int>(s.OutCount) - static_cast<int>(distance);
  if (index < 0) index += kZipOutputBufferSize;
  return s.OutBuf[index];
}

void CopyFromDictionary(ZipDecodeState& s, std::uint32_t distance, std::uint32_t length) {
  while (length-- > 0 && s.Done < s.UncompressedSize && s.Status == 0)
    ZipPutByte(s, DictionaryByte(s, distance));
}

}  // namespace

void ExpandReduced(ZipDecodeState& s) {
  const int factor = s.Method - 1;
  if (factor < 1 || factor > 4) {
    Fail(s, kStatusUnknownMethod + kEntryCondition);
    return;
  }
  static constexpr std::uint8_t kLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
  const std::uint8_t mask = kLengthMask[factor];

  WorkArea setArea(256 * kFollowerSetSize);
  if (!setArea.ok()) {
    Fail(s, kStatusNoMemory);
    return;
  }
  auto* sets = setArea.as<std::uint8_t>();
  std::memset(sets, 0, 256 * kFollowerSetSize);
  for (int j = 255; j >= 0; --j) {
    std::uint8_t* set = sets + j * kFollowerSetSize;
    const std::uint16_t count = ZipGetBits(s, 6);
    if (count > 32) {  // the set has room for 32
      if (!s.EndOfInput) Fail(s, kStatusBadFormat);
      return;
    }
    set[0] = static_cast<std::uint8_t>(count);
    for (std::uint16_t k = 0; k < count; ++k) set[1 + k] = static_cast<std::uint8_t>(ZipGetBits(s, 8));
    if (s.EndOfInput || s.Status != 0) return;
  }

  std::uint8_t last = 0;
  int state = 0;
  std::uint8_t lead = 0;  // the byte after the escape
  std::uint32_t length = 0;
  while (s.Done < s.UncompressedSize && s.Status == 0) {
    const std::uint8_t* set = sets + last * kFollowerSetSize;
    std::uint8_t c;
    if (set[0] == 0) {
      c = static_cast<std::uint8_t>(ZipGetBits(s, 8));
    } else if (ZipGetBits(s, 1) != 0) {
      c = static_cast<std::uint8_t>(ZipGetBits(s, 8));
    } else {
      const std::uint16_t index = ZipGetBits(s, FollowerIndexBits(set[0]));
      c = set[1 + index];  // an index past the count finds a zero
    }
    if (s.EndOfInput) break;
    last = c;
    switch (state) {
      case 0:
        if (c != kReduceEscape)
          ZipPutByte(s, c);
        else
          state = 1;
        break;
      case 1:
        if (c != 0) {
          lead = c;
          length = c & mask;
          state = length == mask ? 2 : 3;
        } else {
          ZipPutByte(s, kReduceEscape);
          state = 0;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const std::uint32_t distance = (static_cast<std::uint32_t>(lead >> (8 - factor)) << 8) + c + 1;
        CopyFromDictionary(s, distance, length + 3);
        state = 0;
        break;
      }
    }
  }
}

// ---- method 6: imploded -------------------------------------------------------------

namespace {

// One entry of a Shannon-Fano tree as it is read: its code, value and
// bit length.
struct TreeEntry {
  std::uint16_t Code;
  std::uint8_t Value;
  std::uint8_t BitLength;
};
static_assert(sizeof(TreeEntry) == 4);

// The codes of each bit length, for decoding one bit at a time: the codes
// of a length are consecutive, from First on, in the order of Entry.
struct ShannonFanoTree {
  TreeEntry* entries = nullptr;  // sorted by bit length, then value
  std::uint16_t size = 0;
  std::uint16_t first[17] = {};
  std::uint16_t count[17] = {};
  std::uint16_t start[17] = {};  // index in entries of the group's first entry
};

// Reads a tree of Size values; false with the status set (or the input at
// its end) when it cannot be read.
bool ReadTree(ZipDecodeState& s, ShannonFanoTree& tree, std::uint16_t size) {
  tree.size = size;
  const std::uint16_t bytes = static_cast<std::uint16_t>(ZipGetBits(s, 8) + 1);
  std::uint8_t lengths[256];
  std::uint16_t n = 0;
  for (std::uint16_t i = 0; i < bytes; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(ZipGetBits(s, 8));
    const int run = (b >> 4) + 1;
    const std::uint8_t bitLength = static_cast<std::uint8_t>((b & 0x0F) + 1);
    for (int r = 0; r < run; ++r) {
      if (n >= size) {
        if (!s.EndOfInput) Fail(s, kStatusBadFormat);
        return false;
      }
      lengths[n++] = bitLength;
    }
  }
  if (s.EndOfInput || s.Status != 0) return false;
  if (n != size) {  // every value needs its bit length
    Fail(s, kStatusBadFormat);
    return false;
  }

  // Sort by bit length, keeping the values' order within a length.
  std::memset(tree.count, 0, sizeof tree.count);
  for (std::uint16_t v = 0; v < size; ++v) ++tree.count[lengths[v]];
  std::uint16_t next[17] = {};
  for (int len = 1, at = 0; len <= 16; ++len) {
    tree.start[len] = static_cast<std::uint16_t>(at);
    next[len] = static_cast<std::uint16_t>(at);
    at += tree.count[len];
  }
  for (std::uint16_t v = 0; v < size; ++v) {
    TreeEntry& e = tree.entries[next[lengths[v]]++];
    e.Value = static_cast<std::uint8_t>(v);
    e.BitLength = lengths[v];
    e.Code = 0;
  }

  // Codes from the longest (last) entry back: each code is the previous
  // one plus the increment of the previous entry's bit length.
  std::uint16_t code = 0;
  std::uint16_t increment = 0;
  std::uint8_t lastLength = 0;
  for (int i = size - 1; i >= 0; --i) {
    TreeEntry& e = tree.entries[i];
    code = static_cast<std::uint16_t>(code + increment);
    if (e.BitLength != lastLength) {
      lastLength = e.BitLength;
      increment = static_cast<std::uint16_t>(1u << (16 - lastLength));
    }
    e.Code = code;
  }
  // The first code of each length is that of its group's last entry, in
  // the top BitLength bits.
  for (int len = 1; len <= 16; ++len)
    if (tree.count[len] != 0) {
      const TreeEntry& e = tree.entries[tree.start[len] + tree.count[len] - 1];
      tree.first[len] = static_cast<std::uint16_t>(e.Code >> (16 - len));
    }
  return true;
}

// Decodes one value, one bit at a time (codes are sent from their most
// significant bit on). -1 when no code matches (or the input ended).
int DecodeTree(ZipDecodeState& s, const ShannonFanoTree& tree) {
  std::uint32_t v = 0;
  for (int len = 1; len <= 16; ++len) {
    v = (v << 1) | ZipGetBits(s, 1);
    if (s.EndOfInput) return -1;
    const std::uint16_t n = tree.count[len];
    if (n == 0) continue;
    const std::uint32_t k = (v - tree.first[len]) & ((1u << len) - 1);
    if (k < n) return tree.entries[tree.start[len] + n - 1 - k].Value;
  }
  return -1;
}

}  // namespace

void Explode(ZipDecodeState& s) {
  const bool bigDictionary = (s.Flags & 0x02) != 0;
  const bool literalTree = (s.Flags & 0x04) != 0;
  const int lowBits = bigDictionary ? 7 : 6;
  const std::uint32_t minMatch = literalTree ? 3 : 2;

  WorkArea literalArea(literalTree ? 256 * sizeof(TreeEntry) : 1);
  WorkArea lengthArea(64 * sizeof(TreeEntry));
  WorkArea distanceArea(64 * sizeof(TreeEntry));
  if (!literalArea.ok() || !lengthArea.ok() || !distanceArea.ok()) {
    Fail(s, kStatusNoMemory);
    return;
  }
  ShannonFanoTree literals, lengths, distances;
  literals.entries = literalArea.as<TreeEntry>();
  lengths.entries = lengthArea.as<TreeEntry>();
  distances.entries = distanceArea.as<TreeEntry>();
  if (literalTree && !ReadTree(s, literals, 256)) return;
  if (!ReadTree(s, lengths, 64) || !ReadTree(s, distances, 64)) return;

  while (s.Done < s.UncompressedSize && s.Status == 0) {
    const std::uint16_t isLiteral = ZipGetBits(s, 1);
    if (s.EndOfInput) break;
    if (isLiteral) {
      int c = literalTree ? DecodeTree(s, literals) : ZipGetBits(s, 8);
      if (s.EndOfInput) break;
      if (c < 0) {
        Fail(s, kStatusBadFormat);
        break;
      }
      ZipPutByte(s, static_cast<std::uint8_t>(c));
      continue;
    }
    const std::uint32_t low = ZipGetBits(s, lowBits);
    const int high = DecodeTree(s, distances);
    if (s.EndOfInput) break;
    int length = high < 0 ? -1 : DecodeTree(s, lengths);
    if (s.EndOfInput) break;
    if (high < 0 || length < 0) {
      Fail(s, kStatusBadFormat);
      break;
    }
    if (length == 63) length += ZipGetBits(s, 8);
    if (s.EndOfInput) break;
    const std::uint32_t distance = ((static_cast<std::uint32_t>(high) << lowBits) | low) + 1;
    CopyFromDictionary(s, distance, static_cast<std::uint32_t>(length) + minMatch);
  }
}

// ---- method 8: deflated ----------------------------------------------------------------

namespace {

constexpr std::uint32_t kWindowSize = 32768;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;

// One lookup-table entry: a symbol and its code's bit count, a link to a
// second-level table (Value its offset, Bits its index bits), or a code
// that no symbol has.
struct HuffEntry {
  std::uint16_t Value;
  std::uint8_t Bits;
  std::uint8_t Kind;
};
static_assert(sizeof(HuffEntry) == 4);
// Kinds: a plain symbol (a literal byte in the literal/length table), a
// link, no symbol, the end of the block, and from kBase on a length or
// distance base in Value with Kind - kBase extra bits.
enum : std::uint8_t { kSymbol = 0, kLink = 1, kInvalid = 2, kEndOfBlock = 3, kBase = 16 };

constexpr int kLitLenCapacity = 1024;  // a 9-bit table and its second level
constexpr int kDistCapacity = 640;     // a 6-bit table and its second level
constexpr int kCodeLenCapacity = 128;  // a 7-bit table

enum class BuildResult { kOk, kBadLengths, kNoRoom };

std::uint16_t ReverseBits(std::uint16_t code, int len) {
  std::uint16_t r = 0;
  for (int i = 0; i < len; ++i) {
    r = static_cast<std::uint16_t>((r << 1) | (code & 1));
    code >>= 1;
  }
  return r;
}

// Builds the two-level lookup table of the canonical code given by Lens (0
// to 15 each). An over-subscribed set is refused; an incomplete one too,
// unless Complete is false and the set is empty or one code of one bit,
// which some compressors write for distances.
BuildResult BuildHuffTable(const std::uint8_t* lens, int n, int root, HuffEntry* table, int capacity,
                           bool complete, const HuffEntry* meaning = nullptr) {
  auto entry = [meaning](std::uint16_t sym, int len) {
    if (meaning == nullptr) return HuffEntry{sym, static_cast<std::uint8_t>(len), kSymbol};
    return HuffEntry{meaning[sym].Value, static_cast<std::uint8_t>(len), meaning[sym].Kind};
  };
  std::uint16_t count[16] = {};
  for (int i = 0; i < n; ++i) ++count[lens[i] & 15];
  count[0] = 0;
  int max = 15;
  while (max > 0 && count[max] == 0) --max;
  const int size = 1 << root;
  if (size > capacity) return BuildResult::kNoRoom;
  for (int i = 0; i < size; ++i) table[i] = HuffEntry{0, 0, kInvalid};
  if (max == 0) return complete ? BuildResult::kBadLengths : BuildResult::kOk;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return BuildResult::kBadLengths;
  }
  if (left > 0 && (complete || max != 1)) return BuildResult::kBadLengths;

  std::uint16_t offs[16] = {};
  for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + count[len]);
  std::uint16_t sorted[320];
  std::uint16_t codes[320];
  int total = 0;
  for (int sym = 0; sym < n; ++sym)
    if (lens[sym] != 0) {
      sorted[offs[lens[sym]]++] = static_cast<std::uint16_t>(sym);
      ++total;
    }
  std::uint32_t code = 0;
  int prevLen = lens[sorted[0]];
  for (int j = 0; j < total; ++j) {
    const int len = lens[sorted[j]];
    code <<= (len - prevLen);
    prevLen = len;
    codes[j] = static_cast<std::uint16_t>(code++);
  }

  int used = size;
  int currentPrefix = -1;
  int subOffset = 0;
  int subBits = 0;
  for (int j = 0; j < total; ++j) {
    const int len = lens[sorted[j]];
    const std::uint16_t sym = sorted[j];
    const std::uint16_t rev = ReverseBits(codes[j], len);
    if (len <= root) {
      for (int i = rev; i < size; i += 1 << len) table[i] = entry(sym, len);
      continue;
    }
    const int prefix = rev & (size - 1);
    if (prefix != currentPrefix) {
      const std::uint16_t top = static_cast<std::uint16_t>(codes[j] >> (len - root));
      int maxLen = len;
      for (int k = j + 1; k < total; ++k) {
        const int l2 = lens[sorted[k]];
        if ((codes[k] >> (l2 - root)) != top) break;
        maxLen = l2;
      }
      subBits = maxLen - root;
      if (used + (1 << subBits) > capacity) return BuildResult::kNoRoom;
      table[prefix] = HuffEntry{static_cast<std::uint16_t>(used), static_cast<std::uint8_t>(subBits), kLink};
      subOffset = used;
      for (int i = 0; i < (1 << subBits); ++i) table[used + i] = HuffEntry{0, 0, kInvalid};
      used += 1 << subBits;
      currentPrefix = prefix;
    }
    const int subLen = len - root;
    for (int i = rev >> root; i < (1 << subBits); i += 1 << subLen)
      table[subOffset + i] = entry(sym, subLen);
  }
  return BuildResult::kOk;
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each literal/length and distance symbol stands for in the tables.
struct SymbolMeanings {
  HuffEntry litLen[288];
  HuffEntry dist[32];
};

constexpr SymbolMeanings MakeSymbolMeanings() {
  SymbolMeanings m{};
  for (int s = 0; s < 256; ++s) m.litLen[s] = HuffEntry{static_cast<std::uint16_t>(s), 0, kSymbol};
  m.litLen[256] = HuffEntry{0, 0, kEndOfBlock};
  for (int s = 257; s < 286; ++s)
    m.litLen[s] = HuffEntry{kLengthBase[s - 257], 0, static_cast<std::uint8_t>(kBase + kLengthExtra[s - 257])};
  m.litLen[286] = m.litLen[287] = HuffEntry{0, 0, kInvalid};
  for (int s = 0; s < 30; ++s) m.dist[s] = HuffEntry{kDistBase[s], 0, static_cast<std::uint8_t>(kBase + kDistExtra[s])};
  m.dist[30] = m.dist[31] = HuffEntry{0, 0, kInvalid};
  return m;
}

constexpr SymbolMeanings kMeanings = MakeSymbolMeanings();

// The inflater's working copy of the state: the bit accumulator and the
// output position are kept here (in registers) and given back to the
// shared state whenever the output buffer is written out.
class Inflater {
 public:
  Inflater(ZipDecodeState& s, std::uint8_t* window) : s_(s), window_(window), out_(s.OutBuf) {}

  void Run();

 private:
  enum class Block { kOk, kBad, kStop };

  // The input ran out inside a block: the bits taken include some that
  // were never in the entry's data.
  bool Overrun() const { return bits_ < phantomBits_; }

  void Need(int n) {
    while (bits_ < static_cast<unsigned>(n)) {
      const std::uint64_t b = ZipReadByte(s_);
      if (s_.EndOfInput) phantomBits_ += 8;
      hold_ |= b << bits_;
      bits_ += 8;
    }
  }
  void Drop(int n) {
    hold_ >>= n;
    bits_ -= n;
  }
  std::uint32_t Take(int n) {
    if (n == 0) return 0;
    Need(n);
    const std::uint32_t v = static_cast<std::uint32_t>(hold_ & ((1ull << n) - 1));
    Drop(n);
    return v;
  }
  // The next symbol of a table, -1 for a code no symbol has.
  int Decode(const HuffEntry* table, int root) {
    Need(root);
    HuffEntry e = table[hold_ & ((1u << root) - 1)];
    if (e.Kind == kLink) {
      Drop(root);
      Need(e.Bits);
      e = table[e.Value + (hold_ & ((1u << e.Bits) - 1))];
    }
    if (e.Kind != kSymbol) return -1;
    Drop(e.Bits);
    return e.Value;
  }

  void Put(std::uint8_t b) {
    window_[wpos_] = b;
    wpos_ = (wpos_ + 1) & kWindowMask;
    out_[count_++] = b;
    ++done_;
    if (count_ == kZipOutputBufferSize) Flush();
  }
  void Flush() {
    s_.OutCount = static_cast<std::uint16_t>(count_);
    s_.Done = done_;
    FlushZipOutput(s_);
    count_ = 0;
  }
  bool OutputStopped() const { return s_.Status != 0; }

  Block StoredBlock();
  Block CodedBlock(const HuffEntry* lit, int litRoot, const HuffEntry* dist, int distRoot);
  Block FixedBlock();
  Block DynamicBlock();

  ZipDecodeState& s_;
  std::uint8_t* window_;
  std::uint8_t* out_;
  std::uint32_t wpos_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t done_ = 0;
  std::uint64_t hold_ = 0;
  unsigned bits_ = 0;
  unsigned phantomBits_ = 0;
};

Inflater::Block Inflater::StoredBlock() {
  Drop(bits_ & 7);
  Need(32);
  const std::uint32_t length = static_cast<std::uint32_t>(hold_ & 0xFFFF);
  const std::uint32_t check = static_cast<std::uint32_t>((hold_ >> 16) & 0xFFFF);
  Drop(32);
  if (Overrun()) return Block::kStop;
  if (length != (~check & 0xFFFF)) return Block::kBad;
  if (!FitsInEntry(s_, done_, length)) return Block::kBad;
  std::uint32_t left = length;
  while (left > 0 && bits_ >= 8) {  // bytes already taken into the accumulator
    if (bits_ - 8 < phantomBits_) return Block::kStop;
    Put(static_cast<std::uint8_t>(hold_ & 0xFF));
    Drop(8);
    --left;
    if (OutputStopped()) return Block::kStop;
  }
  while (left > 0) {
    const std::uint8_t b = ZipReadByte(s_);
    if (s_.EndOfInput) return Block::kStop;
    Put(b);
    --left;
    if (OutputStopped()) return Block::kStop;
  }
  return Block::kOk;
}

Inflater::Block Inflater::CodedBlock(const HuffEntry* lit, int litRoot, const HuffEntry* dist, int distRoot) {
  // The loop keeps the accumulator and the output position in locals:
  // the stores through the byte pointers could alias the members, which
  // would then be read and written back for every byte.
  std::uint64_t hold = hold_;
  unsigned bits = bits_;
  unsigned phantom = phantomBits_;
  std::uint32_t wpos = wpos_, count = count_, done = done_;
  std::uint8_t* const window = window_;
  std::uint8_t* const out = out_;
  const std::uint8_t* const in = s_.InBuf;
  std::uint32_t inPos = s_.InPos, inCount = s_.InCount;
  const std::uint32_t size = s_.UncompressedSize;
  const std::uint32_t litMask = (1u << litRoot) - 1;
  const std::uint32_t distMask = (1u << distRoot) - 1;

  // The fast refill leaves the next bytes of the buffer above the bits
  // counted (they are loaded again, unchanged, by the next refill); they
  // are cleared before the state goes back to the other routines.
  auto save = [&] {
    hold_ = hold & ((std::uint64_t{1} << bits) - 1);
    bits_ = bits;
    wpos_ = wpos;
    count_ = count;
    done_ = done;
    s_.InPos = static_cast<std::uint16_t>(inPos);
  };
  auto restore = [&] {
    hold = hold_;
    bits = bits_;
    phantom = phantomBits_;
    wpos = wpos_;
    count = count_;
    done = done_;
    inPos = s_.InPos;
    inCount = s_.InCount;
  };
  // At least 48 bits in the accumulator: a length code with its extra bits
  // and a distance code with its own (15 + 5 + 15 + 13). Whole bytes from
  // an eight-byte load while the input buffer has eight more, else one by
  // one through the input routine.
  auto refill = [&] {
    if (bits >= 48) return;
    if (inCount - inPos >= 8) {
      std::uint64_t word = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, in + inPos, 8);
      } else {
        for (int k = 7; k >= 0; --k) word = (word << 8) | in[inPos + k];
      }
      hold |= word << bits;
      inPos += (63 - bits) >> 3;
      bits |= 56;
    } else {
      save();
      Need(48);
      restore();
    }
  };
  // The entry of the next code; its bits are taken unless it is none.
  auto decode = [&](const HuffEntry* table, int root, std::uint32_t mask) {
    HuffEntry e = table[hold & mask];
    if (e.Kind == kLink) {
      hold >>= root;
      bits -= root;
      e = table[e.Value + (hold & ((1u << e.Bits) - 1))];
    }
    if (e.Kind != kInvalid) {
      hold >>= e.Bits;
      bits -= e.Bits;
    }
    return e;
  };
  auto take = [&](int n) {
    const std::uint32_t v = static_cast<std::uint32_t>(hold & ((1u << n) - 1));
    hold >>= n;
    bits -= n;
    return v;
  };
  // Writes out a full output buffer; false when the output stopped.
  auto flush = [&] {
    save();
    Flush();
    restore();
    return !OutputStopped();
  };

  Block result = Block::kOk;
  for (;;) {
    refill();
    const HuffEntry e = decode(lit, litRoot, litMask);
    if (bits < phantom) {
      result = Block::kStop;
      break;
    }
    if (e.Kind == kSymbol) {  // a literal
      if (done >= size) {
        result = Block::kBad;
        break;
      }
      window[wpos] = static_cast<std::uint8_t>(e.Value);
      wpos = (wpos + 1) & kWindowMask;
      out[count++] = static_cast<std::uint8_t>(e.Value);
      ++done;
      if (count == kZipOutputBufferSize && !flush()) {
        result = Block::kStop;
        break;
      }
      continue;
    }
    if (e.Kind < kBase) {
      if (e.Kind != kEndOfBlock) result = Block::kBad;
      break;
    }
    std::uint32_t length = e.Value + take(e.Kind - kBase);
    const HuffEntry d = decode(dist, distRoot, distMask);
    if (d.Kind < kBase) {
      result = bits < phantom ? Block::kStop : Block::kBad;
      break;
    }
    const std::uint32_t distance = d.Value + take(d.Kind - kBase);
    if (bits < phantom) {
      result = Block::kStop;
      break;
    }
    if (!FitsInEntry(s_, done, length)) {
      result = Block::kBad;
      break;
    }
    // Before the start of the entry the window holds zeros.
    std::uint32_t from = (wpos - distance) & kWindowMask;
    bool stopped = false;
    while (length > 0) {
      const std::uint32_t chunk = std::min<std::uint32_t>(length, kZipOutputBufferSize - count);
      if (distance >= 8 && from + chunk <= kWindowSize && wpos + chunk <= kWindowSize) {
        // Neither side runs across the end of the window, and every word
        // read was written before: eight bytes at a time.
        std::uint32_t k = 0;
        for (; k + 8 <= chunk; k += 8) {
          std::uint64_t v;
          std::memcpy(&v, window + from + k, 8);
          std::memcpy(window + wpos + k, &v, 8);
          std::memcpy(out + count + k, &v, 8);
        }
        for (; k < chunk; ++k) {
          const std::uint8_t b = window[from + k];
          window[wpos + k] = b;
          out[count + k] = b;
        }
        from = (from + chunk) & kWindowMask;
        wpos = (wpos + chunk) & kWindowMask;
      } else {
        for (std::uint32_t k = 0; k < chunk; ++k) {
          const std::uint8_t b = window[from];
          window[wpos] = b;
          out[count + k] = b;
          from = (from + 1) & kWindowMask;
          wpos = (wpos + 1) & kWindowMask;
        }
      }
      count += chunk;
      done += chunk;
      length -= chunk;
      if (count == kZipOutputBufferSize && !flush()) {
        stopped = true;
        break;
      }
    }
    if (stopped) {
      result = Block::kStop;
      break;
    }
  }
  save();
  return result;
}

Inflater::Block Inflater::FixedBlock() {
  WorkArea lensArea(288);
  if (!lensArea.ok()) {
    Fail(s_, kStatusNoMemory);
    return Block::kBad;
  }
  WorkArea litArea(kLitLenCapacity * sizeof(HuffEntry));
  WorkArea distArea(kDistCapacity * sizeof(HuffEntry));
  if (!litArea.ok() || !distArea.ok()) return Block::kBad;
  auto* lens = lensArea.as<std::uint8_t>();
  for (int i = 0; i < 144; ++i) lens[i] = 8;
  for (int i = 144; i < 256; ++i) lens[i] = 9;
  for (int i = 256; i < 280; ++i) lens[i] = 7;
  for (int i = 280; i < 288; ++i) lens[i] = 8;
  auto* lit = litArea.as<HuffEntry>();
  auto* dist = distArea.as<HuffEntry>();
  if (BuildHuffTable(lens, 288, 7, lit, kLitLenCapacity, true, kMeanings.litLen) != BuildResult::kOk)
    return Block::kBad;
  for (int i = 0; i < 32; ++i) lens[i] = 5;
  if (BuildHuffTable(lens, 32, 5, dist, kDistCapacity, true, kMeanings.dist) != BuildResult::kOk) return Block::kBad;
  return CodedBlock(lit, 7, dist, 5);
}

Inflater::Block Inflater::DynamicBlock() {
  const int nlen = static_cast<int>(Take(5)) + 257;
  const int ndist = static_cast<int>(Take(5)) + 1;
  const int ncode = static_cast<int>(Take(4)) + 4;
  if (Overrun()) return Block::kStop;
  if (nlen > 286 || ndist > 30) return Block::kBad;

  WorkArea lensArea(316);
  if (!lensArea.ok()) {
    Fail(s_, kStatusNoMemory);
    return Block::kBad;
  }
  auto* lens = lensArea.as<std::uint8_t>();
  std::uint8_t codeLens[19] = {};
  for (int i = 0; i < ncode; ++i) codeLens[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Take(3));
  if (Overrun()) return Block::kStop;

  WorkArea clArea(kCodeLenCapacity * sizeof(HuffEntry));
  if (!clArea.ok()) return Block::kBad;
  auto* cl = clArea.as<HuffEntry>();
  if (BuildHuffTable(codeLens, 19, 7, cl, kCodeLenCapacity, true) != BuildResult::kOk) return Block::kBad;

  const int total = nlen + ndist;
  int i = 0;
  while (i < total) {
    const int sym = Decode(cl, 7);
    if (Overrun()) return Block::kStop;
    if (sym < 0) return Block::kBad;
    if (sym < 16) {
      lens[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    int repeat;
    if (sym == 16) {
      if (i == 0) return Block::kBad;
      value = lens[i - 1];
      repeat = 3 + static_cast<int>(Take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(Take(3));
    } else {
      repeat = 11 + static_cast<int>(Take(7));
    }
    if (Overrun()) return Block::kStop;
    if (i + repeat > total) return Block::kBad;  // too many lengths
    while (repeat-- > 0) lens[i++] = value;
  }
  if (lens[256] == 0) return Block::kBad;  // no end-of-block code

  WorkArea litArea(kLitLenCapacity * sizeof(HuffEntry));
  WorkArea distArea(kDistCapacity * sizeof(HuffEntry));
  if (!litArea.ok() || !distArea.ok()) return Block::kBad;
  auto* lit = litArea.as<HuffEntry>();
  auto* dist = distArea.as<HuffEntry>();
  if (BuildHuffTable(lens, nlen, 9, lit, kLitLenCapacity, false, kMeanings.litLen) != BuildResult::kOk)
    return Block::kBad;
  if (BuildHuffTable(lens + nlen, ndist, 6, dist, kDistCapacity, false, kMeanings.dist) != BuildResult::kOk)
    return Block::kBad;
  return CodedBlock(lit, 9, dist, 6);
}

void Inflater::Run() {
  count_ = s_.OutCount;
  done_ = s_.Done;
  for (;;) {
    const std::uint32_t last = Take(1);
    const std::uint32_t type = Take(2);
    if (Overrun()) break;
    Block result;
    switch (type) {
      case 0: result = StoredBlock(); break;
      case 1: result = FixedBlock(); break;
      case 2: result = DynamicBlock(); break;
      default: result = Block::kBad; break;
    }
    if (result == Block::kBad) Fail(s_, kStatusBadFormat);
    if (result != Block::kOk || last) break;
  }
  s_.OutCount = static_cast<std::uint16_t>(count_);
  s_.Done = done_;
}

}  // namespace

void Inflate(ZipDecodeState& s) {
  WorkArea windowArea(kWindowSize + 1);
  if (!windowArea.ok()) {
    Fail(s, kStatusNoMemory);
    return;
  }
  std::memset(windowArea.as<std::uint8_t>(), 0, kWindowSize + 1);
  Inflater inflater(s, windowArea.as<std::uint8_t>());
  inflater.Run();
}

// ---- dispatch -------------------------------------------------------------------------

bool ZipMethodSupported(std::uint16_t method) { return method <= 6 || method == 8; }

void RunZipDecoder(ZipDecodeState& s) {
  switch (s.Method) {
    case 0: CopyStored(s); break;
    case 1: Unshrink(s); break;
    case 2:
    case 3:
    case 4:
    case 5: ExpandReduced(s); break;
    case 6: Explode(s); break;
    case 8: Inflate(s); break;
    default: Fail(s, kStatusUnknownMethod + kEntryCondition); return;
  }
  if (s.OutCount > 0 && s.Status == 0) FlushZipOutput(s);
}

}  // namespace archive
