// What the ZIP tests share: an archive builder, small compressors for the
// methods no packaged tool writes any more (shrink, reduce, implode), a
// memory source and sink for the decoders, and the runners of the peer
// extractors (unzip, 7zz, bsdtar) that serve as oracles.
//
// The compressors follow the published format, written independently of
// the decoders; what they make is also extracted by the peers wherever a
// peer supports the method, so that both sides are checked.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "run_program.h"
#include "zip_decoders.h"

namespace ziptest {

// ---- bits and checks -------------------------------------------------------------

// Bits packed from the least significant end of each byte.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if ((value >> i) & 1) current_ |= static_cast<std::uint8_t>(1u << used_);
      if (++used_ == 8) Flush();
    }
  }
  // The code's bits from its most significant one down (Shannon-Fano codes).
  void PutMsbFirst(std::uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  void PutByte(std::uint8_t b) { Put(b, 8); }
  // Pads with zero bits up to the next whole byte.
  void Align() {
    if (used_ > 0) Flush();
  }
  std::string Finish() {
    if (used_ > 0) Flush();
    return out_;
  }

 private:
  void Flush() {
    out_.push_back(static_cast<char>(current_));
    current_ = 0;
    used_ = 0;
  }
  std::string out_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// The CRC-32 of the ZIP format, bit by bit (independent of the table).
inline std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline std::uint16_t DosDate(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
inline std::uint16_t DosTime(int h, int mi, int s) { return static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2)); }

// Text with repeats near and far, as real files have them.
inline std::string SampleText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* const words[] = {"the ",  "quiver ", "door ",  "file ",   "area ",  "caller ", "tag ",
                                      "list ", "sysop ",  "node ",  "upload ", "zip ",   "archive ", "of ",
                                      "and ",  "\r\n",    "12345 ", "BBS ",    "Halcyon ", "new "};
  std::string s;
  while (s.size() < size) {
    if (rng() % 17 == 0) {
      s.push_back(static_cast<char>(rng() & 0xFF));  // a stray byte now and then
    } else {
      s += words[rng() % (sizeof words / sizeof *words)];
    }
  }
  s.resize(size);
  return s;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// ---- matches ------------------------------------------------------------------------

struct Token {
  bool literal = true;
  std::uint8_t byte = 0;
  std::uint32_t distance = 0;
  std::uint32_t length = 0;
};
inline Token Lit(std::uint8_t b) { return Token{true, b, 0, 0}; }
inline Token Match(std::uint32_t distance, std::uint32_t length) { return Token{false, 0, distance, length}; }

// Greedy matches through hash chains. MinLength (distance) says the
// shortest match allowed at that distance.
template <typename MinLengthFn>
std::vector<Token> FindMatches(const std::string& data, std::uint32_t maxDistance, std::uint32_t maxLength,
                               MinLengthFn minLength) {
  std::vector<Token> tokens;
  const std::size_t n = data.size();
  std::vector<int> head(1 << 16, -1), prev(n, -1);
  auto hash = [&](std::size_t i) {
    return ((static_cast<unsigned char>(data[i]) << 8) ^ (static_cast<unsigned char>(data[i + 1]) << 4) ^
            static_cast<unsigned char>(data[i + 2])) & 0xFFFF;
  };
  auto insert = [&](std::size_t i) {
    if (i + 2 < n) {
      const int h = hash(i);
      prev[i] = head[h];
      head[h] = static_cast<int>(i);
    }
  };
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t bestLen = 0, bestDist = 0;
    if (i + 2 < n) {
      int cand = head[hash(i)];
      for (int tries = 0; cand >= 0 && tries < 48; ++tries, cand = prev[cand]) {
        const std::uint32_t dist = static_cast<std::uint32_t>(i - cand);
        if (dist > maxDistance) break;
        std::uint32_t len = 0;
        while (len < maxLength && i + len < n && data[cand + len] == data[i + len]) ++len;
        if (len >= minLength(dist) && len > bestLen) {
          bestLen = len;
          bestDist = dist;
        }
      }
    }
    if (bestLen > 0) {
      tokens.push_back(Match(bestDist, bestLen));
      for (std::uint32_t k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      tokens.push_back(Lit(static_cast<std::uint8_t>(data[i])));
      insert(i);
      ++i;
    }
  }
  return tokens;
}

// What the tokens stand for, with zeros before the start.
inline std::string ExpandTokens(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (t.literal) {
      out.push_back(static_cast<char>(t.byte));
      continue;
    }
    for (std::uint32_t k = 0; k < t.length; ++k) {
      const std::int64_t from = static_cast<std::int64_t>(out.size()) - t.distance;
      out.push_back(from < 0 ? '\0' : out[static_cast<std::size_t>(from)]);
    }
  }
  return out;
}

// ---- shrink (method 1) ------------------------------------------------------------

// Dynamic LZW of 9 to 13 bits with partial clearing. The coder keeps a copy
// of the table exactly as the expander will have it when it reads each
// code, so every code sent means the same on both sides. A partial clear is
// sent when the table is full, and also every ClearEvery codes when given.
inline std::string Shrink(const std::string& in, int clearEvery = 0) {
  if (in.empty()) return {};
  constexpr std::uint16_t kFree = 0xFFFF;
  std::vector<std::uint16_t> prefix(8192, kFree);
  std::vector<std::uint8_t> suffix(8192, 0);
  std::unordered_map<std::uint32_t, std::uint16_t> child;  // prefix << 8 | byte -> code
  BitWriter w;
  int codeSize = 9;
  auto send = [&](std::uint16_t code) {
    while (code >= (1u << codeSize)) {
      w.Put(256, codeSize);
      w.Put(1, codeSize);
      ++codeSize;
    }
    w.Put(code, codeSize);
  };
  auto lowestFree = [&](std::uint16_t from) {
    while (from < 8192 && prefix[from] != kFree) ++from;
    return from;
  };
  auto partialClear = [&]() {
    w.Put(256, codeSize);
    w.Put(2, codeSize);
    std::vector<bool> hasChild(8192, false);
    for (int c = 257; c < 8192; ++c)
      if (prefix[c] != kFree && prefix[c] > 256) hasChild[prefix[c]] = true;
    for (int c = 257; c < 8192; ++c)
      if (prefix[c] != kFree && !hasChild[c]) {
        auto it = child.find(static_cast<std::uint32_t>(prefix[c]) << 8 | suffix[c]);
        if (it != child.end() && it->second == c) child.erase(it);
        prefix[c] = kFree;
      }
  };

  const std::size_t n = in.size();
  auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
  send(byteAt(0));
  std::uint16_t previous = byteAt(0);
  std::size_t prevPos = 0, prevLen = 1;
  std::uint16_t nextFree = 257;
  std::size_t pos = 1;
  int sinceClear = 0;
  while (pos < n) {
    std::uint16_t code = byteAt(pos);
    std::size_t len = 1;
    while (pos + len < n) {
      auto it = child.find(static_cast<std::uint32_t>(code) << 8 | byteAt(pos + len));
      if (it == child.end()) break;
      code = it->second;
      ++len;
    }
    // The code about to be defined: the previous string and its first byte.
    const std::uint16_t pending = lowestFree(nextFree);
    const bool previousIntact = previous < 256 || prefix[previous] != kFree;
    if (pending < 8192 && previousIntact && prevLen + 1 > len && pos + prevLen + 1 <= n &&
        in.compare(pos, prevLen, in, prevPos, prevLen) == 0 && in[pos + prevLen] == in[prevPos]) {
      code = pending;
      len = prevLen + 1;
    }
    send(code);
    if (pending < 8192) {
      prefix[pending] = previous;
      suffix[pending] = byteAt(pos);
      child.emplace(static_cast<std::uint32_t>(previous) << 8 | byteAt(pos), pending);
      nextFree = static_cast<std::uint16_t>(pending + 1);
    } else {
      nextFree = 8192;
    }
    previous = code;
    prevPos = pos;
    prevLen = len;
    pos += len;
    ++sinceClear;
    if (pos < n && (lowestFree(nextFree) >= 8192 || (clearEvery > 0 && sinceClear >= clearEvery))) {
      partialClear();
      nextFree = 257;
      sinceClear = 0;
    }
  }
  return w.Finish();
}

// ---- reduce (methods 2 to 5) ---------------------------------------------------------

inline std::uint32_t ReduceMaxDistance(int factor) { return 256u << factor; }
inline std::uint32_t ReduceMaxLength(int factor) { return (0xFFu >> factor) + 255 + 3; }

inline std::vector<Token> ReduceMatches(const std::string& data, int factor) {
  // A match of 3 within 256 bytes would make the escape's second byte 0,
  // which stands for the escape byte itself.
  return FindMatches(data, ReduceMaxDistance(factor), ReduceMaxLength(factor),
                     [](std::uint32_t dist) { return dist <= 256 ? 4u : 3u; });
}

// Follower-set coding of the escaped byte stream. The most frequent
// followers of each byte go into its set; the set sizes vary with the byte
// (at most MaxFollowers, 1 to 32), so that every index width is used and
// bytes outside their set are sent as well.
inline std::string ReduceTokens(const std::vector<Token>& tokens, int factor, int maxFollowers = 32) {
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF >> factor);
  std::vector<std::uint8_t> sym;
  for (const Token& t : tokens) {
    if (t.literal) {
      sym.push_back(t.byte);
      if (t.byte == 144) sym.push_back(0);
      continue;
    }
    const std::uint32_t lf = t.length - 3;
    const std::uint32_t hi = (t.distance - 1) >> 8;
    const std::uint8_t v = static_cast<std::uint8_t>((hi << (8 - factor)) | std::min<std::uint32_t>(lf, mask));
    sym.push_back(144);
    sym.push_back(v);
    if (lf >= mask) sym.push_back(static_cast<std::uint8_t>(lf - mask));
    sym.push_back(static_cast<std::uint8_t>((t.distance - 1) & 0xFF));
  }
  std::vector<std::array<std::uint32_t, 256>> counts(256);
  for (auto& c : counts) c.fill(0);
  std::uint8_t last = 0;
  for (std::uint8_t s : sym) {
    ++counts[last][s];
    last = s;
  }
  std::vector<std::vector<std::uint8_t>> sets(256);
  for (int p = 0; p < 256; ++p) {
    std::vector<int> order;
    for (int s = 0; s < 256; ++s)
      if (counts[p][s]) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[p][a] > counts[p][b]; });
    const int size = std::min(maxFollowers, std::max(1, (maxFollowers + p) % 33));
    for (int k = 0; k < size && k < static_cast<int>(order.size()); ++k)
      sets[p].push_back(static_cast<std::uint8_t>(order[k]));
  }
  BitWriter w;
  for (int j = 255; j >= 0; --j) {
    w.Put(static_cast<std::uint32_t>(sets[j].size()), 6);
    for (std::uint8_t f : sets[j]) w.Put(f, 8);
  }
  auto indexBits = [](std::size_t n) {
    int bits = 1;
    while ((1u << bits) < n) ++bits;
    return bits;
  };
  last = 0;
  for (std::uint8_t s : sym) {
    const auto& set = sets[last];
    if (set.empty()) {
      w.Put(s, 8);
    } else {
      auto it = std::find(set.begin(), set.end(), s);
      if (it == set.end()) {
        w.Put(1, 1);
        w.Put(s, 8);
      } else {
        w.Put(0, 1);
        w.Put(static_cast<std::uint32_t>(it - set.begin()), indexBits(set.size()));
      }
    }
    last = s;
  }
  return w.Finish();
}

inline std::string Reduce(const std::string& data, int factor, int maxFollowers = 32) {
  return ReduceTokens(ReduceMatches(data, factor), factor, maxFollowers);
}

// ---- implode (method 6) -----------------------------------------------------------------

// Huffman bit lengths of 1 to 16 for every symbol (every value of a
// Shannon-Fano tree needs one): frequencies are halved until the deepest
// code fits.
inline std::vector<int> CodeLengths(std::vector<std::uint64_t> freq, int maxBits) {
  const std::size_t n = freq.size();
  for (auto& f : freq) f = f + 1;
  for (;;) {
    using Node = std::pair<std::uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent(2 * n, -1);
    for (std::size_t i = 0; i < n; ++i) q.push({freq[i], static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (q.size() > 1) {
      auto a = q.top();
      q.pop();
      auto b = q.top();
      q.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      q.push({a.first + b.first, next++});
    }
    std::vector<int> lengths(n);
    int deepest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      int d = 0;
      for (int k = static_cast<int>(i); parent[k] >= 0; k = parent[k]) ++d;
      lengths[i] = d;
      deepest = std::max(deepest, d);
    }
    if (deepest <= maxBits) return lengths;
    for (auto& f : freq) f = (f + 1) / 2;
  }
}

struct ShannonFano {
  std::vector<int> lengths;
  std::vector<std::uint16_t> codes;  // 16-bit, left aligned
};

// Codes from the bit lengths as the format describes: sorted by length
// (values in order within a length), assigned from the last entry back.
inline ShannonFano MakeShannonFano(const std::vector<int>& lengths) {
  ShannonFano t;
  t.lengths = lengths;
  t.codes.assign(lengths.size(), 0);
  std::vector<int> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
  std::uint16_t code = 0, increment = 0;
  int lastLength = 0;
  for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) {
    code = static_cast<std::uint16_t>(code + increment);
    if (lengths[order[i]] != lastLength) {
      lastLength = lengths[order[i]];
      increment = static_cast<std::uint16_t>(1u << (16 - lastLength));
    }
    t.codes[order[i]] = code;
  }
  return t;
}

inline void PutTree(std::string& out, const std::vector<int>& lengths) {
  std::string bytes;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
    bytes.push_back(static_cast<char>(((run - 1) << 4) | (lengths[i] - 1)));
    i += run;
  }
  out.push_back(static_cast<char>(bytes.size() - 1));
  out += bytes;
}

inline void PutCode(BitWriter& w, const ShannonFano& t, int symbol) {
  w.PutMsbFirst(static_cast<std::uint32_t>(t.codes[symbol] >> (16 - t.lengths[symbol])), t.lengths[symbol]);
}

inline std::uint32_t ImplodeMaxDistance(bool bigDictionary) { return bigDictionary ? 8192 : 4096; }
inline std::uint32_t ImplodeMinMatch(bool literalTree) { return literalTree ? 3 : 2; }

inline std::vector<Token> ImplodeMatches(const std::string& data, bool bigDictionary, bool literalTree) {
  const std::uint32_t minMatch = ImplodeMinMatch(literalTree);
  return FindMatches(data, ImplodeMaxDistance(bigDictionary), minMatch + 63 + 255,
                     [minMatch](std::uint32_t) { return std::max(minMatch, 3u); });
}

// Flags bit 1 (8K) and bit 2 (literal tree) as the general purpose flags
// that go with the result.
inline std::uint16_t ImplodeFlags(bool bigDictionary, bool literalTree) {
  return static_cast<std::uint16_t>((bigDictionary ? 2 : 0) | (literalTree ? 4 : 0));
}

inline std::string ImplodeTokens(const std::vector<Token>& tokens, bool bigDictionary, bool literalTree) {
  const int lowBits = bigDictionary ? 7 : 6;
  const std::uint32_t minMatch = ImplodeMinMatch(literalTree);
  std::vector<std::uint64_t> litFreq(256, 0), lenFreq(64, 0), distFreq(64, 0);
  for (const Token& t : tokens) {
    if (t.literal) {
      ++litFreq[t.byte];
    } else {
      ++distFreq[(t.distance - 1) >> lowBits];
      ++lenFreq[std::min<std::uint32_t>(t.length - minMatch, 63)];
    }
  }
  const ShannonFano lit = MakeShannonFano(CodeLengths(litFreq, 16));
  const ShannonFano len = MakeShannonFano(CodeLengths(lenFreq, 16));
  const ShannonFano dist = MakeShannonFano(CodeLengths(distFreq, 16));
  std::string out;
  if (literalTree) PutTree(out, lit.lengths);
  PutTree(out, len.lengths);
  PutTree(out, dist.lengths);
  BitWriter w;
  for (const Token& t : tokens) {
    if (t.literal) {
      w.Put(1, 1);
      if (literalTree)
        PutCode(w, lit, t.byte);
      else
        w.Put(t.byte, 8);
      continue;
    }
    w.Put(0, 1);
    w.Put((t.distance - 1) & ((1u << lowBits) - 1), lowBits);
    PutCode(w, dist, static_cast<int>((t.distance - 1) >> lowBits));
    const std::uint32_t l = t.length - minMatch;
    PutCode(w, len, static_cast<int>(std::min<std::uint32_t>(l, 63)));
    if (l >= 63) w.Put(l - 63, 8);
  }
  return out + w.Finish();
}

inline std::string Implode(const std::string& data, bool bigDictionary, bool literalTree) {
  return ImplodeTokens(ImplodeMatches(data, bigDictionary, literalTree), bigDictionary, literalTree);
}

// ---- archives --------------------------------------------------------------------------

struct EntryLayout {
  std::string name;
  std::string packed;               // the compressed bytes as stored
  std::uint32_t size = 0;           // uncompressed
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t versionNeeded = 20;
  std::uint16_t time = DosTime(12, 34, 56);
  std::uint16_t date = DosDate(1995, 6, 17);
  std::uint32_t externalAttributes = 0x20;
  std::string extra;
  std::string comment;
  std::string localExtra;
};

// An entry of Data packed with Method (0, 1, 2-5, 6 with Flags, 8 from Packed).
inline EntryLayout MakeEntry(const std::string& name, const std::string& data, std::uint16_t method,
                           const std::string& packed, std::uint16_t flags = 0) {
  EntryLayout e;
  e.name = name;
  e.packed = packed;
  e.size = static_cast<std::uint32_t>(data.size());
  e.crc = Crc32(data);
  e.method = method;
  e.flags = flags;
  e.versionNeeded = method == 0 ? 10 : 20;
  return e;
}

inline void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The archive: local headers with the data, the central directory, the end
// record with the comment.
inline std::string BuildZip(const std::vector<EntryLayout>& entries, const std::string& comment = {},
                            const std::string& prefix = {}) {
  std::string zip = prefix;
  std::vector<std::uint32_t> offsets;
  for (const EntryLayout& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(zip.size()));
    Put32(zip, 0x04034B50);
    Put16(zip, e.versionNeeded);
    Put16(zip, e.flags);
    Put16(zip, e.method);
    Put16(zip, e.time);
    Put16(zip, e.date);
    Put32(zip, e.crc);
    Put32(zip, static_cast<std::uint32_t>(e.packed.size()));
    Put32(zip, e.size);
    Put16(zip, static_cast<std::uint32_t>(e.name.size()));
    Put16(zip, static_cast<std::uint32_t>(e.localExtra.size()));
    zip += e.name;
    zip += e.localExtra;
    zip += e.packed;
  }
  const std::uint32_t central = static_cast<std::uint32_t>(zip.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryLayout& e = entries[i];
    Put32(zip, 0x02014B50);
    Put16(zip, 20);
    Put16(zip, e.versionNeeded);
    Put16(zip, e.flags);
    Put16(zip, e.method);
    Put16(zip, e.time);
    Put16(zip, e.date);
    Put32(zip, e.crc);
    Put32(zip, static_cast<std::uint32_t>(e.packed.size()));
    Put32(zip, e.size);
    Put16(zip, static_cast<std::uint32_t>(e.name.size()));
    Put16(zip, static_cast<std::uint32_t>(e.extra.size()));
    Put16(zip, static_cast<std::uint32_t>(e.comment.size()));
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, e.externalAttributes);
    Put32(zip, offsets[i]);
    zip += e.name;
    zip += e.extra;
    zip += e.comment;
  }
  const std::uint32_t centralSize = static_cast<std::uint32_t>(zip.size()) - central;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<std::uint32_t>(entries.size()));
  Put16(zip, static_cast<std::uint32_t>(entries.size()));
  Put32(zip, centralSize);
  Put32(zip, central);
  Put16(zip, static_cast<std::uint32_t>(comment.size()));
  zip += comment;
  return zip;
}

// ---- decoding in memory -------------------------------------------------------------------

class MemorySource final : public archive::ZipByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  int Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    got = static_cast<std::uint32_t>(std::min<std::size_t>(count, data_.size() - pos_));
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
              data_.begin() + static_cast<std::ptrdiff_t>(pos_ + got), buffer);
    pos_ += got;
    reads.push_back(got);
    return 0;
  }
  std::vector<std::uint32_t> reads;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

class MemorySink final : public archive::ZipByteSink {
 public:
  int Write(const std::uint8_t* buffer, std::uint32_t count) override {
    if (failAfter >= 0 && static_cast<int>(writes.size()) >= failAfter) return 101;
    out.append(reinterpret_cast<const char*>(buffer), count);
    writes.push_back(count);
    return 0;
  }
  std::string out;
  std::vector<std::uint32_t> writes;
  int failAfter = -1;
};

struct Decoded {
  std::uint16_t status = 0;
  std::string out;
  std::uint32_t crc = 0;        // complemented
  std::vector<std::uint32_t> writes;
};

// Runs the decoder of Method over Packed, as the reader does: Remaining is
// CompressedSize (the packed size unless given).
inline Decoded DecodeMemory(std::uint16_t method, std::uint16_t flags, const std::string& packed,
                            std::uint32_t size, archive::ZipProgressHook progress = nullptr,
                            int failWriteAfter = -1, std::int64_t compressedSize = -1) {
  archive::ZipDecodeState s;
  Decoded d;
  if (!archive::AllocZipBuffers(s)) {
    d.status = 8;
    return d;
  }
  MemorySource source(packed);
  MemorySink sink;
  sink.failAfter = failWriteAfter;
  archive::ResetZipDecodeState(s, compressedSize < 0 ? static_cast<std::uint32_t>(packed.size())
                                                     : static_cast<std::uint32_t>(compressedSize));
  s.Method = method;
  s.Flags = flags;
  s.UncompressedSize = size;
  s.Source = &source;
  s.Sink = &sink;
  s.Progress = progress;
  archive::RunZipDecoder(s);
  d.status = s.Status;
  d.out = sink.out;
  d.crc = ~s.Crc;
  d.writes = sink.writes;
  archive::FreeZipBuffers(s);
  return d;
}

// ---- peers ----------------------------------------------------------------------------------

// The peer's full path through PATH, empty when it is not installed.
inline std::string PeerPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    std::error_code ec;
    if (!candidate.parent_path().empty() && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    start = end + 1;
  }
  return {};
}
inline bool HavePeer(const std::string& program) { return !PeerPath(program).empty(); }

// Extracts Archive into Dir with a peer; the exit code (-1 when it did not run).
inline int RunPeer(const std::string& peer, const std::filesystem::path& archivePath,
                   const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  testing_support::ProgramRun run;
  if (peer == "unzip") {
    run.program = PeerPath("unzip");
    run.args = {"-o", "-qq", archivePath.string(), "-d", dir.string()};
  } else if (peer == "7zz") {
    run.program = PeerPath("7zz");
    run.args = {"x", "-y", "-bd", "-o" + dir.string(), archivePath.string()};
  } else {
    run.program = PeerPath("bsdtar");
    run.args = {"-xf", archivePath.string(), "-C", dir.string()};
  }
  run.mergeStderr = true;
  run.workingDir = dir;
  run.timeoutSeconds = 120;
  return testing_support::RunProgram(run).exitCode;
}

}  // namespace ziptest
