/*
 * Unpacks one LZH entry into a file and checks its CRC. ExtractLzhEntry serves stored and -lh1-
 * data, ExtractLh5Entry serves -lh5-; both take buffers, seek to the data, create the output, call
 * BeginDecoding, decode, and close with the header's time. LzhDecodeState carries the work:
 * RefillInput feeds FillBuf, the decoders take bits from there, and WriteBytes writes their output
 * and carries the CRC on. A decoding error is left in s.Status, which ends the decoding loops and
 * is copied to ArchiveStatus at the end.
 */
#include "lzh_extraction.h"

#include <cstring>
#include <new>

#include "dos/dos_files.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {

namespace {

// ---- input ----------------------------------------------------------------------

// Past the entry's compressed size the decoders get zero bytes: a few to
// fill the bit buffer at the end of the data, and when damaged data asks
// for more, the entry ends with 9964.
constexpr int kZeroBytesAllowed = 8;

void ResetInput(LzhDecodeState& s, std::int64_t budget) {
  s.InPos = s.InCount = 0;
  s.Budget = budget < 0 ? 0 : budget;
  s.ZeroBytes = 0;
}

// After an error it hands out zeros, so the bit routines need no checks of their own and the
// decoding loops stop on Status.
std::uint8_t RefillInput(LzhDecodeState& s) {
  if (s.Status != 0) return 0;
  if (s.Budget <= 0) {
    if (++s.ZeroBytes > kZeroBytesAllowed) s.Status = kStatusBadFormat;
    return 0;
  }
  // The read is held to the budget, so that the bytes of whatever follows the entry are not
  // decoded as its data.
  const std::uint32_t want = s.Budget < kLzhInputBufferSize ? static_cast<std::uint32_t>(s.Budget) : kLzhInputBufferSize;
  std::uint32_t got = 0;
  platform::BlockRead(*s.Archive, s.InBuf, want, &got);
  if (int e = platform::IoResult()) {
    s.Status = static_cast<std::uint16_t>(e);
    return 0;
  }
  if (got == 0) {  // the archive ends before the entry's data does
    s.Status = kStatusBadFormat;
    return 0;
  }
  s.Budget -= got;
  s.InCount = got;
  s.InPos = 1;
  return s.InBuf[0];
}

inline std::uint8_t NextInputByte(LzhDecodeState& s) {
  if (s.InPos < s.InCount) return s.InBuf[s.InPos++];
  return RefillInput(s);
}

// BitBuf holds the next 16 bits, first bit on top; the low BitCount bits of SubBitBuf are still to
// come. With n = 3 and BitCount = 2, two bits are taken from SubBitBuf, a new byte is read, and
// its top bit fills the last place, leaving BitCount = 7. The bits of SubBitBuf already used land
// on their own copies in BitBuf, so they need no masking.
inline void FillBuf(LzhDecodeState& s, int n) {
  s.BitBuf = (s.BitBuf << n) & 0xFFFF;
  while (n > s.BitCount) {
    n -= s.BitCount;
    s.BitBuf = (s.BitBuf | (s.SubBitBuf << n)) & 0xFFFF;
    s.SubBitBuf = NextInputByte(s);
    s.BitCount = 8;
  }
  s.BitCount -= n;
  s.BitBuf = (s.BitBuf | (s.SubBitBuf >> s.BitCount)) & 0xFFFF;
}

// Since BitBuf stays within 16 bits, n = 0 gives 0; DecodeLh5Position relies on that for code 1.
inline std::uint32_t GetBits(LzhDecodeState& s, int n) {
  const std::uint32_t x = s.BitBuf >> (16 - n);
  FillBuf(s, n);
  return x;
}

// Loads the first two bytes, so from here on input is read ahead of what has been decoded; that is
// why a whole entry may still ask for bytes beyond its budget.
void InitBits(LzhDecodeState& s) {
  s.BitBuf = 0;
  s.SubBitBuf = 0;
  s.BitCount = 0;
  FillBuf(s, 16);
}

// ---- output ---------------------------------------------------------------------

// Writes count bytes to the output file with the CRC; answers false (status
// set) on a DOS error or a short write.
bool WriteBytes(LzhDecodeState& s, const std::uint8_t* data, std::uint32_t count) {
  if (count == 0) return true;
  s.Crc = LzhCrcUpdate(s.Crc, data, count);
  s.Done += count;
  std::uint32_t put = 0;
  platform::BlockWrite(s.Output, data, count, &put);
  if (int e = platform::IoResult()) {
    s.Status = static_cast<std::uint16_t>(e);
    return false;
  }
  if (put < count) {
    s.Status = kStatusDiskFull;
    return false;
  }
  return true;
}

// ---- -lh1-: LZHUF ------------------------------------------------------------

constexpr int kRingSize = 4096;                               // N
constexpr int kLookAhead = 60;                                // F
constexpr int kThreshold = 2;
constexpr int kSymbols = kLh1Symbols;
constexpr int kTreeSize = kLh1TreeSize;                       // T = 627
constexpr int kRoot = kTreeSize - 1;                          // 626
// When the root's count reaches this, UpdateTree halves the leaf counts, which keeps the sums
// within 16 bits and below the 0xFFFF end mark.
constexpr std::uint16_t kMaxFreq = 0x8000;
static_assert(kSymbols == 256 - kThreshold + kLookAhead);

// Nodes are kept in order of frequency, with the two children of a node side by side, so son names
// the first and son + 1 the second. A son of 627 or more is a leaf for character son - 627, and
// prnt is indexed the same way. The 314 leaves come first; node 314 joins nodes 0 and 1 with
// frequency 2, and so on up to the root at 626.
Lh1Tables MakeInitialLh1Tables() {
  Lh1Tables t{};
  for (int i = 0; i < kSymbols; ++i) {
    t.freq[i] = 1;
    t.son[i] = static_cast<std::uint16_t>(i + kTreeSize);
    t.prnt[i + kTreeSize] = static_cast<std::uint16_t>(i);
  }
  int i = 0;
  for (int j = kSymbols; j <= kRoot; ++j, i += 2) {
    t.freq[j] = static_cast<std::uint16_t>(t.freq[i] + t.freq[i + 1]);
    t.son[j] = static_cast<std::uint16_t>(i);
    t.prnt[i] = t.prnt[i + 1] = static_cast<std::uint16_t>(j);
  }
  t.freq[kTreeSize] = 0xFFFF;
  t.prnt[kRoot] = 0;
  return t;
}

const Lh1Tables kInitialLh1 = MakeInitialLh1Tables();

// The position tables of LZHUF: the upper six bits of a position and the
// length of its code, by the next eight input bits.
struct PositionTables {
  std::uint8_t code[256];
  std::uint8_t length[256];
};

// The entries fill the table exactly: 1*32 + 3*16 + 8*8 + 12*4 + 24*2 + 16*1 = 256, for 64 upper
// values. A code of len bits owns the 1 << (8 - len) indices that begin with it.
constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  // Codes of 3 to 8 bits: how many upper values each length has.
  constexpr int counts[6] = {1, 3, 8, 12, 24, 16};
  int index = 0, value = 0;
  for (int len = 3; len <= 8; ++len) {
    const int entries = 1 << (8 - len);
    for (int c = 0; c < counts[len - 3]; ++c, ++value)
      for (int k = 0; k < entries; ++k, ++index) {
        t.code[index] = static_cast<std::uint8_t>(value);
        t.length[index] = static_cast<std::uint8_t>(len);
      }
  }
  return t;
}

constexpr PositionTables kPositionTables = MakePositionTables();
static_assert(kPositionTables.code[255] == 63 && kPositionTables.length[255] == 8);
static_assert(kPositionTables.code[32] == 1 && kPositionTables.length[32] == 4);

void Reconstruct(Lh1Tables& t) {
  // Gather the leaves into the first half, halving their frequencies.
  int j = 0;
  for (int i = 0; i < kTreeSize; ++i) {
    if (t.son[i] >= kTreeSize) {
      t.freq[j] = static_cast<std::uint16_t>((t.freq[i] + 1) / 2);
      t.son[j] = t.son[i];
      ++j;
    }
  }
  // Rebuild the inner nodes by pairing, keeping the frequencies in order.
  for (int i = 0, k2 = kSymbols; k2 < kTreeSize; i += 2, ++k2) {
    const std::uint16_t f = static_cast<std::uint16_t>(t.freq[i] + t.freq[i + 1]);
    t.freq[k2] = f;
    // Finds the place after the last node whose frequency is not above f. The search ends at node
    // i + 1 at the latest, because f includes that node's frequency.
    int k = k2 - 1;
    while (f < t.freq[k]) --k;
    ++k;
    const std::size_t moved = static_cast<std::size_t>(k2 - k) * sizeof(std::uint16_t);
    std::memmove(&t.freq[k + 1], &t.freq[k], moved);
    t.freq[k] = f;
    std::memmove(&t.son[k + 1], &t.son[k], moved);
    t.son[k] = static_cast<std::uint16_t>(i);
  }
  for (int i = 0; i < kTreeSize; ++i) {
    const int k = t.son[i];
    if (k >= kTreeSize)
      t.prnt[k] = static_cast<std::uint16_t>(i);
    else
      t.prnt[k] = t.prnt[k + 1] = static_cast<std::uint16_t>(i);
  }
}

// Adds one to each count on the way from the leaf to the root, moving a node up whenever its count
// passes its neighbour's, so the nodes stay sorted. The packer makes the same change after the
// same character, which keeps the codes in step.
void UpdateTree(Lh1Tables& t, int c) {
  if (t.freq[kRoot] == kMaxFreq) Reconstruct(t);
  c = t.prnt[c + kTreeSize];
  do {
    const std::uint16_t k = ++t.freq[c];
    int l = c + 1;
    if (k > t.freq[l]) {
      // Skips the whole run of smaller counts: with 1, 1, 1, 2 and the first raised to 2, l stops
      // at the third, and these two nodes change places.
      while (k > t.freq[++l]) {
      }
      --l;
      t.freq[c] = t.freq[l];
      t.freq[l] = k;
      const int i = t.son[c];
      t.prnt[i] = static_cast<std::uint16_t>(l);
      if (i < kTreeSize) t.prnt[i + 1] = static_cast<std::uint16_t>(l);
      const int j = t.son[l];
      t.son[l] = static_cast<std::uint16_t>(i);
      t.prnt[j] = static_cast<std::uint16_t>(c);
      if (j < kTreeSize) t.prnt[j + 1] = static_cast<std::uint16_t>(c);
      t.son[c] = static_cast<std::uint16_t>(j);
      c = l;
    }
    c = t.prnt[c];
  } while (c != 0);
}

int DecodeLh1Char(LzhDecodeState& s) {
  Lh1Tables& t = s.Lh1;
  int c = t.son[kRoot];
  while (c < kTreeSize) c = t.son[c + static_cast<int>(GetBits(s, 1))];
  c -= kTreeSize;
  UpdateTree(t, c);
  return c;
}

// The first 8 bits hold a code of L bits and the start of the six lower bits, so L - 2 more are
// needed. Reading 32 gives upper value 1 and length 4; with two further bits 11, i becomes 131,
// its low six bits are 3, and the position is 64 + 3 = 67.
int DecodeLh1Position(LzhDecodeState& s) {
  std::uint32_t i = GetBits(s, 8);
  const std::uint32_t upper = static_cast<std::uint32_t>(kPositionTables.code[i]) << 6;
  for (int j = kPositionTables.length[i] - 2; j > 0; --j) i = (i << 1) + GetBits(s, 1);
  return static_cast<int>(upper | (i & 0x3F));
}

void DecodeLh1(LzhDecodeState& s) {
  std::uint8_t ring[kRingSize] = {};
  std::memset(ring, ' ', kRingSize - kLookAhead);
  int r = kRingSize - kLookAhead;
  s.Crc = 0;
  InitBits(s);
  std::int64_t remaining = s.Total;
  std::uint32_t count = 0;  // bytes in the output buffer
  while (remaining > 0 && s.Status == 0) {
    const int c = DecodeLh1Char(s);
    if (c < 256) {
      s.OutBuf[count++] = static_cast<std::uint8_t>(c);
      ring[r] = static_cast<std::uint8_t>(c);
      r = (r + 1) & (kRingSize - 1);
      --remaining;
    } else {
      int i = (r - DecodeLh1Position(s) - 1) & (kRingSize - 1);
      const int length = c - 253;
      // Copied byte by byte, because a match may read what it has just written: position 0 is the
      // byte written last, so with length 5 it is repeated five times.
      for (int k = 0; k < length; ++k) {
        const std::uint8_t b = ring[i];
        s.OutBuf[count++] = b;
        ring[r] = b;
        i = (i + 1) & (kRingSize - 1);
        r = (r + 1) & (kRingSize - 1);
      }
      remaining -= length;
    }
    // A match can carry count up to 59 bytes past this limit, so OutBuf has to be that much larger
    // than the limit.
    if (count >= kLzhInputBufferSize) {
      WriteOutputBlock(s, static_cast<std::uint16_t>(count));
      count = 0;
    }
  }
  if (s.Status == 0) WriteOutputBlock(s, static_cast<std::uint16_t>(count));
}

// ---- -lh5- ------------------------------------------------------------------

constexpr int kWindowSize = 16384;
constexpr int kCharCodes = 510;   // NC: 256 characters and 254 match lengths
constexpr int kCharBits = 9;      // CBIT
constexpr int kPreCodes = 19;     // NT
constexpr int kPreBits = 5;       // TBIT
constexpr int kPositionCodes = 14;  // NP for an 8192-byte dictionary
constexpr int kPositionBits = 4;  // PBIT
// Nodes are numbered after the codes, and 510 leaves need at most 509 inner nodes.
constexpr int kTreeNodes = 2 * kCharCodes - 1;  // 1019

}  // namespace

struct Lh5WorkArea {
  std::uint8_t window[kWindowSize];
  std::uint16_t charTable[4096];
  std::uint16_t ptTable[256];
  // Both tables share these arrays without collision: nodes of the character code start at 510,
  // those of the two smaller codes at 19 or 14 and stay far below.
  std::uint16_t left[kTreeNodes];
  std::uint16_t right[kTreeNodes];
  std::uint8_t charLength[kCharCodes];
  std::uint8_t ptLength[kPreCodes + 1];
  std::uint32_t written;
  std::uint16_t blockSize;
};
static_assert(sizeof(Lh5WorkArea) + 15 <= kLh5WorkAreaSize);

namespace {

// Builds a lookup table of tableBits for the code lengths, longer codes
// continued through the left and right trees. False when the lengths do
// not form a complete code.
bool MakeTable(Lh5WorkArea& w, int nchar, const std::uint8_t* bitLength, int tableBits, std::uint16_t* table) {
  std::uint32_t count[17] = {};
  for (int i = 0; i < nchar; ++i) {
    if (bitLength[i] > 16) return false;
    ++count[bitLength[i]];
  }
  std::uint32_t start[18] = {};
  // start[i] is the first code of length i, set against the top of 16 bits. Lengths 1, 2, 2 give
  // start[2] = 32768 and start[3] = 65536; a complete code ends at 65536 exactly, any other is
  // rejected.
  for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
  if (start[17] != (1u << 16)) return false;

  const int jutBits = 16 - tableBits;
  std::uint32_t weight[17] = {};
  for (int i = 1; i <= tableBits; ++i) {
    start[i] >>= jutBits;
    weight[i] = 1u << (tableBits - i);
  }
  for (int i = tableBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);

  const std::uint32_t tableSize = 1u << tableBits;
  // Zero marks an entry from which no tree node hangs yet, which the loop for longer codes tests.
  for (std::uint32_t i = start[tableBits + 1] >> jutBits; i < tableSize; ++i) table[i] = 0;

  // Values below nchar are symbols and the rest are nodes, which is how the decoders tell when to
  // stop walking.
  int avail = nchar;
  const std::uint32_t mask = 1u << (15 - tableBits);
  for (int ch = 0; ch < nchar; ++ch) {
    const int len = bitLength[ch];
    if (len == 0) continue;
    const std::uint32_t nextCode = start[len] + weight[len];
    if (len <= tableBits) {
      if (nextCode > tableSize) return false;
      for (std::uint32_t i = start[len]; i < nextCode; ++i) table[i] = static_cast<std::uint16_t>(ch);
    } else {
      std::uint32_t k = start[len];
      std::uint16_t* p = &table[k >> jutBits];
      for (int i = len - tableBits; i > 0; --i) {
        if (*p == 0) {
          if (avail >= kTreeNodes) return false;
          w.right[avail] = w.left[avail] = 0;
          *p = static_cast<std::uint16_t>(avail++);
        }
        if (*p >= kTreeNodes) return false;
        p = (k & mask) ? &w.right[*p] : &w.left[*p];
        k <<= 1;
      }
      *p = static_cast<std::uint16_t>(ch);
    }
    start[len] = nextCode;
  }
  return true;
}

bool ReadPtLength(LzhDecodeState& s, int nn, int nbit, int special) {
  Lh5WorkArea& w = *s.Work;
  const int n = static_cast<int>(GetBits(s, nbit));
  // A count of 0 means one single symbol: each table entry names it and its length is 0, so
  // decoding it uses no bits.
  if (n == 0) {
    const std::uint32_t c = GetBits(s, nbit);
    if (c >= static_cast<std::uint32_t>(nn)) return false;
    for (int i = 0; i < nn; ++i) w.ptLength[i] = 0;
    for (int i = 0; i < 256; ++i) w.ptTable[i] = static_cast<std::uint16_t>(c);
    return true;
  }
  if (n > nn) return false;
  int i = 0;
  while (i < n) {
    // Three bits give the length, where 7 is continued by one bits up to a zero: 11110 is length 8
    // and uses c - 3 = 5 bits.
    int c = static_cast<int>(s.BitBuf >> 13);
    if (c == 7) {
      std::uint32_t mask = 1u << 12;
      while (mask & s.BitBuf) {
        mask >>= 1;
        ++c;
      }
      if (c > 16) return false;
    }
    FillBuf(s, c < 7 ? 3 : c - 3);
    w.ptLength[i++] = static_cast<std::uint8_t>(c);
    // With special = 3, two bits after the third length tell how many of the next lengths are 0;
    // special = -1 turns this off.
    if (i == special) {
      int zeros = static_cast<int>(GetBits(s, 2));
      while (--zeros >= 0 && i < nn) w.ptLength[i++] = 0;
    }
  }
  while (i < nn) w.ptLength[i++] = 0;
  return MakeTable(w, nn, w.ptLength, 8, w.ptTable);
}

bool ReadCharLength(LzhDecodeState& s) {
  Lh5WorkArea& w = *s.Work;
  const int n = static_cast<int>(GetBits(s, kCharBits));
  if (n == 0) {
    const std::uint32_t c = GetBits(s, kCharBits);
    if (c >= static_cast<std::uint32_t>(kCharCodes)) return false;
    for (int i = 0; i < kCharCodes; ++i) w.charLength[i] = 0;
    for (int i = 0; i < 4096; ++i) w.charTable[i] = static_cast<std::uint16_t>(c);
    return true;
  }
  if (n > kCharCodes) return false;
  int i = 0;
  // The lengths are themselves coded through ptTable. Symbols 0, 1 and 2 stand for runs of 1, 3 to
  // 18 and 20 to 531 zero lengths; a higher symbol c is the length c - 2.
  while (i < n) {
    int c = w.ptTable[s.BitBuf >> 8];
    if (c >= kPreCodes) {
      std::uint32_t mask = 1u << 7;
      do {
        if (mask == 0 || c >= kTreeNodes) return false;
        c = (s.BitBuf & mask) ? w.right[c] : w.left[c];
        mask >>= 1;
      } while (c >= kPreCodes);
    }
    FillBuf(s, w.ptLength[c]);
    if (c <= 2) {
      int zeros;
      if (c == 0)
        zeros = 1;
      else if (c == 1)
        zeros = static_cast<int>(GetBits(s, 4)) + 3;
      else
        zeros = static_cast<int>(GetBits(s, kCharBits)) + 20;
      if (i + zeros > kCharCodes) return false;
      while (--zeros >= 0) w.charLength[i++] = 0;
    } else {
      w.charLength[i++] = static_cast<std::uint8_t>(c - 2);
    }
  }
  while (i < kCharCodes) w.charLength[i++] = 0;
  return MakeTable(w, kCharCodes, w.charLength, 12, w.charTable);
}

// The next character or match length; -1 for undecodable data.
int DecodeLh5Char(LzhDecodeState& s) {
  Lh5WorkArea& w = *s.Work;
  // A block begins with its number of symbols and three codes. The order is fixed: ReadCharLength
  // decodes through the ptTable of the first call, and the last call then overwrites it with the
  // position code.
  if (w.blockSize == 0) {
    w.blockSize = static_cast<std::uint16_t>(GetBits(s, 16));
    if (!ReadPtLength(s, kPreCodes, kPreBits, 3) || !ReadCharLength(s) ||
        !ReadPtLength(s, kPositionCodes, kPositionBits, -1))
      return -1;
  }
  --w.blockSize;
  int j = w.charTable[s.BitBuf >> 4];
  if (j >= kCharCodes) {
    std::uint32_t mask = 1u << 3;
    do {
      if (mask == 0 || j >= kTreeNodes) return -1;
      j = (s.BitBuf & mask) ? w.right[j] : w.left[j];
      mask >>= 1;
    } while (j >= kCharCodes);
  }
  FillBuf(s, w.charLength[j]);
  return j;
}

int DecodeLh5Position(LzhDecodeState& s) {
  Lh5WorkArea& w = *s.Work;
  int j = w.ptTable[s.BitBuf >> 8];
  if (j >= kPositionCodes) {
    std::uint32_t mask = 1u << 7;
    do {
      if (mask == 0 || j >= kTreeNodes) return -1;
      j = (s.BitBuf & mask) ? w.right[j] : w.left[j];
      mask >>= 1;
    } while (j >= kPositionCodes);
  }
  FillBuf(s, w.ptLength[j]);
  // Code j gives the power of two and j - 1 bits the rest: code 5 covers 16 to 31, and code 13
  // ends at 8191.
  if (j != 0) j = (1 << (j - 1)) + static_cast<int>(GetBits(s, j - 1));
  return j;
}

bool FlushWindow(LzhDecodeState& s, std::uint32_t count) {
  Lh5WorkArea& w = *s.Work;
  if (!WriteBytes(s, w.window, count)) return false;
  w.written += count;
  return true;
}

// The window is both the history for matches and the output buffer: it is written out when full
// and then overwritten from the start, so older bytes stay reachable. The CRC is not reset here;
// the caller must do it.
void DecodeLh5(LzhDecodeState& s) {
  Lh5WorkArea& w = *s.Work;
  std::memset(w.window, ' ', kWindowSize);
  w.written = 0;
  w.blockSize = 0;
  InitBits(s);
  std::uint32_t loc = 0;
  std::int64_t decoded = 0;
  std::int64_t nextProgress = 8192;
  std::int64_t lastProgress = -1;
  std::int64_t remaining = static_cast<std::int64_t>(s.Total) - 1;
  while (remaining >= 0 && s.Status == 0) {
    const int c = DecodeLh5Char(s);
    if (c < 0) {
      s.Status = kStatusBadFormat;
      break;
    }
    if (c < 256) {
      w.window[loc++] = static_cast<std::uint8_t>(c);
      if (loc == kWindowSize) {
        if (!FlushWindow(s, loc)) break;
        loc = 0;
      }
      ++decoded;
      --remaining;
    } else {
      const int length = c - 253;
      const int distance = DecodeLh5Position(s);
      if (distance < 0) {
        s.Status = kStatusBadFormat;
        break;
      }
      // Unsigned arithmetic and the mask wrap the start around: loc = 5 with distance 9 gives
      // 16379.
      std::uint32_t from = (loc - static_cast<std::uint32_t>(distance) - 1) & (kWindowSize - 1);
      for (std::uint32_t left = static_cast<std::uint32_t>(length); left > 0;) {
        // The bytes up to the first wrap of either position, one by one
        // (a match may overlap the bytes it writes).
        std::uint32_t run = left < kWindowSize - loc ? left : kWindowSize - loc;
        if (run > kWindowSize - from) run = kWindowSize - from;
        std::uint8_t* to = w.window + loc;
        const std::uint8_t* at = w.window + from;
        for (std::uint32_t k = 0; k < run; ++k) to[k] = at[k];
        loc += run;
        from = (from + run) & (kWindowSize - 1);
        left -= run;
        if (loc == kWindowSize) {
          if (!FlushWindow(s, loc)) break;
          loc = 0;
        }
      }
      // The break on a failed flush leaves only the copying loop; this one leaves the decoding.
      if (s.Status != 0) break;
      decoded += length;
      remaining -= length;
    }
    if (decoded >= nextProgress) {
      while (nextProgress <= decoded) nextProgress += 8192;
      lastProgress = decoded;
      if (s.Progress != nullptr && !s.Progress(static_cast<std::uint32_t>(decoded), s.Total)) {
        s.Status = kStatusStopped;
        break;
      }
    }
  }
  if (s.Status == 0 && loc > 0) FlushWindow(s, loc);
  if (s.Status == 0 && lastProgress != decoded && s.Progress != nullptr &&
      !s.Progress(static_cast<std::uint32_t>(decoded), s.Total))
    s.Status = kStatusStopped;
}

void ReleaseBuffers(LzhDecodeState& s) {
  void* block = s.OutBuf;
  FreeMemNil(block, kLzhOutputBufferSize);
  s.OutBuf = nullptr;
  block = s.InBuf;
  FreeMemNil(block, kLzhInputBufferSize);
  s.InBuf = nullptr;
}

// The compressed bytes of the entry: a level-1 size counts the extended
// headers too.
std::int64_t CompressedBudget(const LzhHeaderRecord& h) {
  return static_cast<std::int64_t>(h.PackedSize) - h.DirExtSize - h.AttrExtSize - h.NameExtSize - h.CrcExtSize -
         h.NextSize;
}

// The entry's sizes, an empty input from its data on and a cleared bit
// buffer and status: what the decoders find when they start.
void BeginDecoding(LzhDecodeState& s, const LzhHeaderRecord& header) {
  s.Total = header.OriginalSize;
  s.Done = 0;
  s.Status = 0;
  s.BitBuf = s.SubBitBuf = 0;
  s.BitCount = 0;
  ResetInput(s, CompressedBudget(header));
}

void CloseWithTime(LzhDecodeState& s, const LzhHeaderRecord& header) {
  platform::IoResult();
  // A time the host refuses leaves the file with its own; its data is whole.
  static_cast<void>(platform::dos::SetFileTime(s.Output.handle, header.Time, header.Date));
  platform::Close(s.Output);
}

}  // namespace

namespace {

// The CRC table and seven more derived from it, so that eight bytes are
// taken per step (entry k of slice j is the CRC of byte k followed by j
// zero bytes).
struct Crc16Slices {
  std::uint16_t t[8][256];
};

constexpr Crc16Slices MakeCrc16Slices() {
  Crc16Slices s{};
  for (int i = 0; i < 256; ++i) s.t[0][i] = LzhCrcTable[i];
  for (int j = 1; j < 8; ++j)
    for (int i = 0; i < 256; ++i)
      s.t[j][i] = static_cast<std::uint16_t>((s.t[j - 1][i] >> 8) ^ s.t[0][s.t[j - 1][i] & 0xFF]);
  return s;
}

constexpr Crc16Slices kCrcSlices = MakeCrc16Slices();

}  // namespace

std::uint16_t LzhCrcUpdate(std::uint16_t crc, const void* bytes, std::uint32_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const auto& t = kCrcSlices.t;
  while (count >= 8) {
    // The 16 bits of the CRC touch only the first two bytes. Byte 0 has seven bytes after it and
    // so uses slice 7, byte 7 uses slice 0; 20 bytes take two such steps and four single ones.
    const unsigned lo = crc ^ (p[0] | p[1] << 8);
    crc = static_cast<std::uint16_t>(t[7][lo & 0xFF] ^ t[6][lo >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                     t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    count -= 8;
  }
  while (count-- > 0) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

void WriteOutputBlock(LzhDecodeState& s, std::uint16_t count) {
  if (count == 0) return;
  if (!WriteBytes(s, s.OutBuf, count)) return;
  if (s.Progress != nullptr && !s.Progress(s.Done, s.Total)) s.Status = kStatusStopped;
}

void ExtractLzhEntry(LzhDecodeState& s, const LzhEntryNode& node, std::string_view outputName) {
  const LzhHeaderRecord& header = node.Header;
  // -lh1- adapts its tree while decoding, so an entry starts from a fresh copy.
  s.Lh1 = kInitialLh1;
  s.Crc = 0;
  void* out = nullptr;
  void* in = nullptr;
  if (!TryGetMem(out, kLzhOutputBufferSize) || !TryGetMem(in, kLzhInputBufferSize)) {
    FreeMemNil(out, kLzhOutputBufferSize);
    FreeMemNil(in, kLzhInputBufferSize);
    ArchiveStatus = kStatusNoMemory;
    return;
  }
  s.OutBuf = static_cast<std::uint8_t*>(out);
  s.InBuf = static_cast<std::uint8_t*>(in);

  platform::IoResult();
  // Done before the output is created, so a failed seek leaves no file.
  platform::Seek(*s.Archive, static_cast<std::int32_t>(node.DataOffset));
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    ReleaseBuffers(s);
    return;
  }
  CreateOutputFile(s.Output, outputName);
  if (ArchiveStatus != 0) {
    const std::uint16_t e = ArchiveStatus;
    // Errors that concern the path or the drive as a whole pass unchanged; others become a
    // condition of this entry, so access denied (5) is reported as 19963.
    if (e != kStatusPathNotFound && e != kStatusInvalidDrive && e != kStatusDiskFull && e != kStatusDriveNotReady &&
        StatusBase(e) != kStatusCannotCreate)
      ArchiveStatus = kEntryCondition + kStatusCannotCreate;
    ReleaseBuffers(s);
    return;
  }
  BeginDecoding(s, header);

  switch (header.Method[3]) {
    case '0': {
      std::uint32_t left = s.Total;
      while (left > 0 && s.Status == 0) {
        const std::uint32_t block = left < kLzhInputBufferSize ? left : kLzhInputBufferSize;
        // Stored data goes straight to OutBuf without the bit buffer. As in Pascal, BlockRead
        // without a count makes a short read an I/O error.
        platform::BlockRead(*s.Archive, s.OutBuf, block);
        if (int e = platform::IoResult()) {
          s.Status = static_cast<std::uint16_t>(e);
          break;
        }
        WriteOutputBlock(s, static_cast<std::uint16_t>(block));
        left -= block;
      }
      break;
    }
    case '1':
      DecodeLh1(s);
      break;
    default:
      s.Status = kEntryCondition + kStatusUnknownMethod;
      break;
  }

  CloseWithTime(s, header);
  if (int e = platform::IoResult(); e != 0 && s.Status == 0) s.Status = static_cast<std::uint16_t>(e);
  // A failed or stopped entry leaves no file, while one with a wrong CRC is kept and reported as
  // 19962.
  if (s.Status != 0) {
    platform::Erase(s.Output);
    platform::IoResult();
  } else if (s.Crc != header.Crc) {
    s.Status = kEntryCondition + kStatusCrcError;
  }
  ArchiveStatus = s.Status;
  ReleaseBuffers(s);
}

bool AllocLh5Tables(LzhDecodeState& s, bool forCompression) {
  if (forCompression) {  // the compressor is not part of this system
    s.Status = kStatusNoMemory;
    return false;
  }
  void* block = nullptr;
  void* out = nullptr;
  void* in = nullptr;
  if (!TryGetMem(block, kLh5WorkAreaSize) || !TryGetMem(out, kLzhOutputBufferSize) ||
      !TryGetMem(in, kLzhInputBufferSize)) {
    FreeMemNil(block, kLh5WorkAreaSize);
    FreeMemNil(out, kLzhOutputBufferSize);
    FreeMemNil(in, kLzhInputBufferSize);
    s.Status = kStatusNoMemory;
    return false;
  }
  std::memset(block, 0, kLh5WorkAreaSize);
  std::memset(out, 0, kLzhOutputBufferSize);
  std::memset(in, 0, kLzhInputBufferSize);
  // The original pointer is kept because FreeLh5Tables needs it; Work may lie up to 15 bytes
  // further on.
  s.Lh5Block = block;
  s.OutBuf = static_cast<std::uint8_t*>(out);
  s.InBuf = static_cast<std::uint8_t*>(in);
  // The work area is used from its first paragraph boundary.
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t aligned = (address + 15) & ~std::uintptr_t{15};
  s.Work = new (reinterpret_cast<void*>(aligned)) Lh5WorkArea;
  return true;
}

void FreeLh5Tables(LzhDecodeState& s, bool forCompression) {
  if (forCompression) return;
  FreeMemNil(s.Lh5Block, kLh5WorkAreaSize);
  ReleaseBuffers(s);
  s.Work = nullptr;
}

// Differs from ExtractLzhEntry in its reports: unknown method and wrong CRC come as 9960 and 9962
// without the added 10000, and an error in creating the file is passed on unchanged.
void ExtractLh5Entry(LzhDecodeState& s, const LzhEntryNode& node, std::string_view outputName) {
  const LzhHeaderRecord& header = node.Header;
  s.Crc = 0;
  s.Status = 0;
  ArchiveStatus = 0;
  if (!AllocLh5Tables(s, false)) {
    ArchiveStatus = s.Status;
    return;
  }
  platform::IoResult();
  platform::Seek(*s.Archive, static_cast<std::int32_t>(node.DataOffset));
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    FreeLh5Tables(s, false);
    return;
  }
  if (std::memcmp(header.Method, "-lh5-", 5) != 0) {
    ArchiveStatus = kStatusUnknownMethod;
    FreeLh5Tables(s, false);
    return;
  }
  CreateOutputFile(s.Output, outputName);
  if (ArchiveStatus != 0) {
    FreeLh5Tables(s, false);
    return;
  }
  BeginDecoding(s, header);
  DecodeLh5(s);
  FreeLh5Tables(s, false);

  CloseWithTime(s, header);
  platform::IoResult();
  if (s.Status == 0) {
    if (s.Crc != header.Crc) {
      s.Status = kStatusCrcError;
    } else {
      // Applied by name after the file is closed, and only to an entry whose CRC agrees.
      static_cast<void>(platform::dos::SetAttributes(outputName, header.Attributes));  // as the time above
    }
  }
  ArchiveStatus = s.Status;
}

}  // namespace archive
