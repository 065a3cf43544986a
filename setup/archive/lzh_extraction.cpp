#include "lzh_extraction.h"

#include <cstring>
#include <new>

#include "dos/dos_files.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {

namespace {

// ---- per-entry state ------------------------------------------------------------

platform::FileVar g_out;
std::uint32_t g_total = 0;    // the entry's uncompressed size
std::uint32_t g_done = 0;     // bytes written so far
std::uint16_t g_crc = 0;
std::uint8_t* g_outBuffer = nullptr;  // kLzhOutputBufferSize
std::uint8_t* g_inBuffer = nullptr;   // kLzhInputBufferSize
LzhProgressHook g_progress = nullptr;

// The compressed input: blocks of up to 4096 bytes from the entry's data
// on, no further than its compressed size. Past that the decoders get
// zero bytes: a few to fill the bit buffer at the end of the data, and
// when damaged data asks for more, the entry ends with 9964.
constexpr int kZeroBytesAllowed = 8;
std::uint32_t g_inPos = 0;
std::uint32_t g_inCount = 0;
std::int64_t g_budget = 0;
int g_zeroBytes = 0;

void ResetInput(std::int64_t budget) {
  g_inPos = g_inCount = 0;
  g_budget = budget < 0 ? 0 : budget;
  g_zeroBytes = 0;
}

std::uint8_t RefillInput() {
  if (ArchiveStatus != 0) return 0;
  if (g_budget <= 0) {
    if (++g_zeroBytes > kZeroBytesAllowed) ArchiveStatus = kStatusBadFormat;
    return 0;
  }
  const std::uint32_t want = g_budget < kLzhInputBufferSize ? static_cast<std::uint32_t>(g_budget) : kLzhInputBufferSize;
  std::uint32_t got = 0;
  platform::BlockRead(LzhArchiveFile(), g_inBuffer, want, &got);
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    return 0;
  }
  if (got == 0) {  // the archive ends before the entry's data does
    ArchiveStatus = kStatusBadFormat;
    return 0;
  }
  g_budget -= got;
  g_inCount = got;
  g_inPos = 1;
  return g_inBuffer[0];
}

inline std::uint8_t NextInputByte() {
  if (g_inPos < g_inCount) return g_inBuffer[g_inPos++];
  return RefillInput();
}

// The bit buffer of both decoders: 16 bits, most significant first.
std::uint32_t g_bitBuf = 0;
std::uint32_t g_subBitBuf = 0;
int g_bitCount = 0;

inline void FillBuf(int n) {
  g_bitBuf = (g_bitBuf << n) & 0xFFFF;
  while (n > g_bitCount) {
    n -= g_bitCount;
    g_bitBuf = (g_bitBuf | (g_subBitBuf << n)) & 0xFFFF;
    g_subBitBuf = NextInputByte();
    g_bitCount = 8;
  }
  g_bitCount -= n;
  g_bitBuf = (g_bitBuf | (g_subBitBuf >> g_bitCount)) & 0xFFFF;
}

inline std::uint32_t GetBits(int n) {
  const std::uint32_t x = g_bitBuf >> (16 - n);
  FillBuf(n);
  return x;
}

void InitBits() {
  g_bitBuf = 0;
  g_subBitBuf = 0;
  g_bitCount = 0;
  FillBuf(16);
}

// ---- output ---------------------------------------------------------------------

// Writes count bytes to the output file with the CRC; answers false (status
// set) on a DOS error or a short write.
bool WriteBytes(const std::uint8_t* data, std::uint32_t count) {
  if (count == 0) return true;
  g_crc = LzhCrcUpdate(g_crc, data, count);
  g_done += count;
  std::uint32_t put = 0;
  platform::BlockWrite(g_out, data, count, &put);
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    return false;
  }
  if (put < count) {
    ArchiveStatus = kStatusDiskFull;
    return false;
  }
  return true;
}

// The -lh0-/-lh1- output block: written, then the progress hook asked.
void WriteOutputBlock(std::uint16_t count) {
  if (count == 0) return;
  if (!WriteBytes(g_outBuffer, count)) return;
  if (g_progress != nullptr && !g_progress(g_done, g_total)) ArchiveStatus = kStatusStopped;
}

// ---- -lh1-: LZHUF ------------------------------------------------------------

constexpr int kRingSize = 4096;                               // N
constexpr int kLookAhead = 60;                                // F
constexpr int kThreshold = 2;
constexpr int kSymbols = 256 - kThreshold + kLookAhead;       // 314
constexpr int kTreeSize = kSymbols * 2 - 1;                   // T = 627
constexpr int kRoot = kTreeSize - 1;                          // 626
constexpr std::uint16_t kMaxFreq = 0x8000;

struct Lh1Tables {
  std::uint16_t freq[kTreeSize + 1];
  std::uint16_t prnt[kTreeSize + kSymbols];
  std::uint16_t son[kTreeSize];
};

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
Lh1Tables g_lh1;

// The position tables of LZHUF: the upper six bits of a position and the
// length of its code, by the next eight input bits.
struct PositionTables {
  std::uint8_t code[256];
  std::uint8_t length[256];
};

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

void Reconstruct() {
  Lh1Tables& t = g_lh1;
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

void UpdateTree(int c) {
  Lh1Tables& t = g_lh1;
  if (t.freq[kRoot] == kMaxFreq) Reconstruct();
  c = t.prnt[c + kTreeSize];
  do {
    const std::uint16_t k = ++t.freq[c];
    int l = c + 1;
    if (k > t.freq[l]) {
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

int DecodeLh1Char() {
  int c = g_lh1.son[kRoot];
  while (c < kTreeSize) c = g_lh1.son[c + static_cast<int>(GetBits(1))];
  c -= kTreeSize;
  UpdateTree(c);
  return c;
}

int DecodeLh1Position() {
  std::uint32_t i = GetBits(8);
  const std::uint32_t upper = static_cast<std::uint32_t>(kPositionTables.code[i]) << 6;
  for (int j = kPositionTables.length[i] - 2; j > 0; --j) i = (i << 1) + GetBits(1);
  return static_cast<int>(upper | (i & 0x3F));
}

void DecodeLh1() {
  std::uint8_t ring[kRingSize] = {};
  std::memset(ring, ' ', kRingSize - kLookAhead);
  int r = kRingSize - kLookAhead;
  g_crc = 0;
  InitBits();
  std::int64_t remaining = g_total;
  std::uint32_t count = 0;  // bytes in the output buffer
  while (remaining > 0 && ArchiveStatus == 0) {
    const int c = DecodeLh1Char();
    if (c < 256) {
      g_outBuffer[count++] = static_cast<std::uint8_t>(c);
      ring[r] = static_cast<std::uint8_t>(c);
      r = (r + 1) & (kRingSize - 1);
      --remaining;
    } else {
      int i = (r - DecodeLh1Position() - 1) & (kRingSize - 1);
      const int length = c - 253;
      for (int k = 0; k < length; ++k) {
        const std::uint8_t b = ring[i];
        g_outBuffer[count++] = b;
        ring[r] = b;
        i = (i + 1) & (kRingSize - 1);
        r = (r + 1) & (kRingSize - 1);
      }
      remaining -= length;
    }
    if (count >= kLzhInputBufferSize) {
      WriteOutputBlock(static_cast<std::uint16_t>(count));
      count = 0;
    }
  }
  if (ArchiveStatus == 0) WriteOutputBlock(static_cast<std::uint16_t>(count));
}

// ---- -lh5- ------------------------------------------------------------------

constexpr int kWindowSize = 16384;
constexpr int kCharCodes = 510;   // NC: 256 characters and 254 match lengths
constexpr int kCharBits = 9;      // CBIT
constexpr int kPreCodes = 19;     // NT
constexpr int kPreBits = 5;       // TBIT
constexpr int kPositionCodes = 14;  // NP for an 8192-byte dictionary
constexpr int kPositionBits = 4;  // PBIT
constexpr int kTreeNodes = 2 * kCharCodes - 1;  // 1019

struct Lh5WorkArea {
  std::uint8_t window[kWindowSize];
  std::uint16_t charTable[4096];
  std::uint16_t ptTable[256];
  std::uint16_t left[kTreeNodes];
  std::uint16_t right[kTreeNodes];
  std::uint8_t charLength[kCharCodes];
  std::uint8_t ptLength[kPreCodes + 1];
  std::uint32_t written;
  std::uint16_t blockSize;
};
static_assert(sizeof(Lh5WorkArea) + 15 <= kLh5WorkAreaSize);

void* g_lh5Block = nullptr;
std::uint8_t* g_lh5Out = nullptr;
std::uint8_t* g_lh5In = nullptr;
Lh5WorkArea* g_work = nullptr;

// Builds a lookup table of tableBits for the code lengths, longer codes
// continued through the left and right trees. False when the lengths do
// not form a complete code.
bool MakeTable(int nchar, const std::uint8_t* bitLength, int tableBits, std::uint16_t* table) {
  std::uint32_t count[17] = {};
  for (int i = 0; i < nchar; ++i) {
    if (bitLength[i] > 16) return false;
    ++count[bitLength[i]];
  }
  std::uint32_t start[18] = {};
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
  for (std::uint32_t i = start[tableBits + 1] >> jutBits; i < tableSize; ++i) table[i] = 0;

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
          g_work->right[avail] = g_work->left[avail] = 0;
          *p = static_cast<std::uint16_t>(avail++);
        }
        if (*p >= kTreeNodes) return false;
        p = (k & mask) ? &g_work->right[*p] : &g_work->left[*p];
        k <<= 1;
      }
      *p = static_cast<std::uint16_t>(ch);
    }
    start[len] = nextCode;
  }
  return true;
}

bool ReadPtLength(int nn, int nbit, int special) {
  Lh5WorkArea& w = *g_work;
  const int n = static_cast<int>(GetBits(nbit));
  if (n == 0) {
    const std::uint32_t c = GetBits(nbit);
    if (c >= static_cast<std::uint32_t>(nn)) return false;
    for (int i = 0; i < nn; ++i) w.ptLength[i] = 0;
    for (int i = 0; i < 256; ++i) w.ptTable[i] = static_cast<std::uint16_t>(c);
    return true;
  }
  if (n > nn) return false;
  int i = 0;
  while (i < n) {
    int c = static_cast<int>(g_bitBuf >> 13);
    if (c == 7) {
      std::uint32_t mask = 1u << 12;
      while (mask & g_bitBuf) {
        mask >>= 1;
        ++c;
      }
      if (c > 16) return false;
    }
    FillBuf(c < 7 ? 3 : c - 3);
    w.ptLength[i++] = static_cast<std::uint8_t>(c);
    if (i == special) {
      int zeros = static_cast<int>(GetBits(2));
      while (--zeros >= 0 && i < nn) w.ptLength[i++] = 0;
    }
  }
  while (i < nn) w.ptLength[i++] = 0;
  return MakeTable(nn, w.ptLength, 8, w.ptTable);
}

bool ReadCharLength() {
  Lh5WorkArea& w = *g_work;
  const int n = static_cast<int>(GetBits(kCharBits));
  if (n == 0) {
    const std::uint32_t c = GetBits(kCharBits);
    if (c >= static_cast<std::uint32_t>(kCharCodes)) return false;
    for (int i = 0; i < kCharCodes; ++i) w.charLength[i] = 0;
    for (int i = 0; i < 4096; ++i) w.charTable[i] = static_cast<std::uint16_t>(c);
    return true;
  }
  if (n > kCharCodes) return false;
  int i = 0;
  while (i < n) {
    int c = w.ptTable[g_bitBuf >> 8];
    if (c >= kPreCodes) {
      std::uint32_t mask = 1u << 7;
      do {
        if (mask == 0 || c >= kTreeNodes) return false;
        c = (g_bitBuf & mask) ? w.right[c] : w.left[c];
        mask >>= 1;
      } while (c >= kPreCodes);
    }
    FillBuf(w.ptLength[c]);
    if (c <= 2) {
      int zeros;
      if (c == 0)
        zeros = 1;
      else if (c == 1)
        zeros = static_cast<int>(GetBits(4)) + 3;
      else
        zeros = static_cast<int>(GetBits(kCharBits)) + 20;
      if (i + zeros > kCharCodes) return false;
      while (--zeros >= 0) w.charLength[i++] = 0;
    } else {
      w.charLength[i++] = static_cast<std::uint8_t>(c - 2);
    }
  }
  while (i < kCharCodes) w.charLength[i++] = 0;
  return MakeTable(kCharCodes, w.charLength, 12, w.charTable);
}

// The next character or match length; -1 for undecodable data.
int DecodeLh5Char() {
  Lh5WorkArea& w = *g_work;
  if (w.blockSize == 0) {
    w.blockSize = static_cast<std::uint16_t>(GetBits(16));
    if (!ReadPtLength(kPreCodes, kPreBits, 3) || !ReadCharLength() ||
        !ReadPtLength(kPositionCodes, kPositionBits, -1))
      return -1;
  }
  --w.blockSize;
  int j = w.charTable[g_bitBuf >> 4];
  if (j >= kCharCodes) {
    std::uint32_t mask = 1u << 3;
    do {
      if (mask == 0 || j >= kTreeNodes) return -1;
      j = (g_bitBuf & mask) ? w.right[j] : w.left[j];
      mask >>= 1;
    } while (j >= kCharCodes);
  }
  FillBuf(w.charLength[j]);
  return j;
}

int DecodeLh5Position() {
  Lh5WorkArea& w = *g_work;
  int j = w.ptTable[g_bitBuf >> 8];
  if (j >= kPositionCodes) {
    std::uint32_t mask = 1u << 7;
    do {
      if (mask == 0 || j >= kTreeNodes) return -1;
      j = (g_bitBuf & mask) ? w.right[j] : w.left[j];
      mask >>= 1;
    } while (j >= kPositionCodes);
  }
  FillBuf(w.ptLength[j]);
  if (j != 0) j = (1 << (j - 1)) + static_cast<int>(GetBits(j - 1));
  return j;
}

bool FlushWindow(std::uint32_t count) {
  if (!WriteBytes(g_work->window, count)) return false;
  g_work->written += count;
  return true;
}

void DecodeLh5() {
  Lh5WorkArea& w = *g_work;
  std::memset(w.window, ' ', kWindowSize);
  w.written = 0;
  w.blockSize = 0;
  InitBits();
  std::uint32_t loc = 0;
  std::int64_t decoded = 0;
  std::int64_t nextProgress = 8192;
  std::int64_t lastProgress = -1;
  std::int64_t remaining = static_cast<std::int64_t>(g_total) - 1;
  while (remaining >= 0 && ArchiveStatus == 0) {
    const int c = DecodeLh5Char();
    if (c < 0) {
      ArchiveStatus = kStatusBadFormat;
      break;
    }
    if (c < 256) {
      w.window[loc++] = static_cast<std::uint8_t>(c);
      if (loc == kWindowSize) {
        if (!FlushWindow(loc)) break;
        loc = 0;
      }
      ++decoded;
      --remaining;
    } else {
      const int length = c - 253;
      const int distance = DecodeLh5Position();
      if (distance < 0) {
        ArchiveStatus = kStatusBadFormat;
        break;
      }
      std::uint32_t from = (loc - static_cast<std::uint32_t>(distance) - 1) & (kWindowSize - 1);
      for (int k = 0; k < length; ++k) {
        w.window[loc++] = w.window[from];
        from = (from + 1) & (kWindowSize - 1);
        if (loc == kWindowSize) {
          if (!FlushWindow(loc)) break;
          loc = 0;
        }
      }
      if (ArchiveStatus != 0) break;
      decoded += length;
      remaining -= length;
    }
    if (decoded >= nextProgress) {
      while (nextProgress <= decoded) nextProgress += 8192;
      lastProgress = decoded;
      if (g_progress != nullptr && !g_progress(static_cast<std::uint32_t>(decoded), g_total)) {
        ArchiveStatus = kStatusStopped;
        break;
      }
    }
  }
  if (ArchiveStatus == 0 && loc > 0) FlushWindow(loc);
  if (ArchiveStatus == 0 && lastProgress != decoded && g_progress != nullptr &&
      !g_progress(static_cast<std::uint32_t>(decoded), g_total))
    ArchiveStatus = kStatusStopped;
}

void ReleaseBuffers() {
  void* block = g_outBuffer;
  FreeMemNil(block, kLzhOutputBufferSize);
  g_outBuffer = nullptr;
  block = g_inBuffer;
  FreeMemNil(block, kLzhInputBufferSize);
  g_inBuffer = nullptr;
}

void CloseWithTime(const LzhHeaderRecord& header) {
  platform::IoResult();
  // A time the host refuses leaves the file with its own; its data is whole.
  static_cast<void>(platform::dos::SetFileTime(g_out.handle, header.Time, header.Date));
  platform::Close(g_out);
}

// The compressed bytes of the entry: a level-1 size counts the extended
// headers too.
std::int64_t CompressedBudget(const LzhHeaderRecord& h) {
  return static_cast<std::int64_t>(h.PackedSize) - h.DirExtSize - h.AttrExtSize - h.NameExtSize - h.CrcExtSize -
         h.NextSize;
}

}  // namespace

std::uint16_t LzhCrcUpdate(std::uint16_t crc, const void* bytes, std::uint32_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t i = 0; i < count; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ LzhCrcTable[(crc ^ p[i]) & 0xFF]);
  return crc;
}

std::uint16_t LzhEntryCrc() { return g_crc; }

void ExtractLzhEntry(const LzhEntryNode& node, std::string_view outputName) {
  const LzhHeaderRecord& header = node.Header;
  g_lh1 = kInitialLh1;
  g_progress = CurrentLzhProgressHook();
  g_crc = 0;
  void* out = nullptr;
  void* in = nullptr;
  if (!TryGetMem(out, kLzhOutputBufferSize) || !TryGetMem(in, kLzhInputBufferSize)) {
    FreeMemNil(out, kLzhOutputBufferSize);
    FreeMemNil(in, kLzhInputBufferSize);
    ArchiveStatus = kStatusNoMemory;
    return;
  }
  g_outBuffer = static_cast<std::uint8_t*>(out);
  g_inBuffer = static_cast<std::uint8_t*>(in);

  platform::IoResult();
  platform::Seek(LzhArchiveFile(), static_cast<std::int32_t>(node.DataOffset));
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    ReleaseBuffers();
    return;
  }
  CreateOutputFile(g_out, outputName);
  if (ArchiveStatus != 0) {
    const std::uint16_t e = ArchiveStatus;
    if (e != kStatusPathNotFound && e != kStatusInvalidDrive && e != kStatusDiskFull && e != kStatusDriveNotReady &&
        StatusBase(e) != kStatusCannotCreate)
      ArchiveStatus = kEntryCondition + kStatusCannotCreate;
    ReleaseBuffers();
    return;
  }
  g_total = header.OriginalSize;
  g_done = 0;
  ResetInput(CompressedBudget(header));

  switch (header.Method[3]) {
    case '0': {
      std::uint32_t left = g_total;
      while (left > 0 && ArchiveStatus == 0) {
        const std::uint32_t block = left < kLzhInputBufferSize ? left : kLzhInputBufferSize;
        platform::BlockRead(LzhArchiveFile(), g_outBuffer, block);
        if (int e = platform::IoResult()) {
          ArchiveStatus = static_cast<std::uint16_t>(e);
          break;
        }
        WriteOutputBlock(static_cast<std::uint16_t>(block));
        left -= block;
      }
      break;
    }
    case '1':
      DecodeLh1();
      break;
    default:
      ArchiveStatus = kEntryCondition + kStatusUnknownMethod;
      break;
  }

  CloseWithTime(header);
  if (int e = platform::IoResult(); e != 0 && ArchiveStatus == 0) ArchiveStatus = static_cast<std::uint16_t>(e);
  if (ArchiveStatus != 0) {
    platform::Erase(g_out);
    platform::IoResult();
  } else if (g_crc != header.Crc) {
    ArchiveStatus = kEntryCondition + kStatusCrcError;
  }
  ReleaseBuffers();
}

bool AllocLh5Tables(bool forCompression) {
  if (forCompression) {  // the compressor is not part of this system
    ArchiveStatus = kStatusNoMemory;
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
    ArchiveStatus = kStatusNoMemory;
    return false;
  }
  std::memset(block, 0, kLh5WorkAreaSize);
  std::memset(out, 0, kLzhOutputBufferSize);
  std::memset(in, 0, kLzhInputBufferSize);
  g_lh5Block = block;
  g_lh5Out = static_cast<std::uint8_t*>(out);
  g_lh5In = static_cast<std::uint8_t*>(in);
  // The work area is used from its first paragraph boundary.
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t aligned = (address + 15) & ~std::uintptr_t{15};
  g_work = new (reinterpret_cast<void*>(aligned)) Lh5WorkArea;
  return true;
}

void FreeLh5Tables(bool forCompression) {
  if (forCompression) return;
  FreeMemNil(g_lh5Block, kLh5WorkAreaSize);
  void* out = g_lh5Out;
  FreeMemNil(out, kLzhOutputBufferSize);
  void* in = g_lh5In;
  FreeMemNil(in, kLzhInputBufferSize);
  g_lh5Out = g_lh5In = nullptr;
  g_work = nullptr;
}

void ExtractLh5Entry(const LzhEntryNode& node, std::string_view outputName) {
  const LzhHeaderRecord& header = node.Header;
  g_crc = 0;
  g_progress = CurrentLzhProgressHook();
  ArchiveStatus = 0;
  if (!AllocLh5Tables(false)) return;
  g_inBuffer = g_lh5In;

  auto release = [] {
    FreeLh5Tables(false);
    g_inBuffer = nullptr;
  };
  platform::IoResult();
  platform::Seek(LzhArchiveFile(), static_cast<std::int32_t>(node.DataOffset));
  if (int e = platform::IoResult()) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    release();
    return;
  }
  if (std::memcmp(header.Method, "-lh5-", 5) != 0) {
    ArchiveStatus = kStatusUnknownMethod;
    release();
    return;
  }
  CreateOutputFile(g_out, outputName);
  if (ArchiveStatus != 0) {
    release();
    return;
  }
  g_total = header.OriginalSize;
  g_done = 0;
  ResetInput(CompressedBudget(header));
  DecodeLh5();
  release();

  CloseWithTime(header);
  platform::IoResult();
  if (ArchiveStatus == 0) {
    if (g_crc != header.Crc) {
      ArchiveStatus = kStatusCrcError;
    } else {
      static_cast<void>(platform::dos::SetAttributes(outputName, header.Attributes));  // as the time above
    }
  }
}

}  // namespace archive
