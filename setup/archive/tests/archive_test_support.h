// Helpers of the archive tests: the outside tools used as peers (found on
// PATH, installed through scripts/install-deps when missing), LZH archives
// put together byte by byte from the format's offsets, a small -lh1-
// (LZHUF) encoder that only the tests have, an independent CRC-16, and
// reproducible test data.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace archive_test {

namespace fs = std::filesystem;

// ---- tools ----------------------------------------------------------------------

inline std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Stands in when the environment has no PATH at all.
  std::string rest = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets a last empty part through, as after a closing colon. An empty part leaves the bare
  // name, which is looked up in the current directory.
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    fs::path candidate = fs::path(rest.substr(start, end - start)) / name;
    if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// The tool's path; a missing tool is installed with the project's
// install-deps script (the tests never skip a peer silently).
inline std::string Tool(const std::string& name) {
  std::string found = SearchPath(name);
  if (found.empty()) {
    // The script runs at most once in a process. When a second tool is missing as well, it is only
    // searched for again, and an empty string comes back if it is still not there.
    static bool installed = false;
    if (!installed) {
      installed = true;
      const std::string command = std::string(INSTALL_DEPS_PATH) + " >&2";
      // The exit code is not used, because the search that follows decides whether the tool is
      // there.
      [[maybe_unused]] int rc = std::system(command.c_str());
    }
    found = SearchPath(name);
  }
  return found;
}

// jlha needs a Java runtime as well.
inline std::string Jlha() {
  // Both tools are asked for before either is judged, so a missing Java does not keep jlha from
  // being looked up. An empty result means that one of them is absent.
  std::string java = Tool("java");
  std::string jlha = Tool("jlha");
  return java.empty() ? std::string() : jlha;
}

inline testing_support::ProgramResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                                              const fs::path& cwd, int timeout = 120) {
  testing_support::ProgramRun run;
  run.program = tool;
  run.args = args;
  run.workingDir = cwd;
  run.mergeStderr = true;
  run.timeoutSeconds = timeout;
  return testing_support::RunProgram(run);
}

// ---- data -------------------------------------------------------------------

// Reproducible bytes: text-like with repeats (so that matches are found),
// or noise.
inline std::string TestData(std::size_t size, std::uint32_t seed, bool text = true) {
  std::string out;
  out.reserve(size);
  // The + 1 keeps seed 0 from giving a state of zero, from which the shifts and xors below would
  // yield zero for ever.
  std::uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char* words[] = {"file ", "area ", "the ", "caller ", "QUIVER ", "download\r\n", "tag ", "0123 ",
                                "sysop ", "conference ", "\t", "ZIP ", "LZH "};
  while (out.size() < size) {
    if (text) {
      std::uint32_t r = next();
      // About one time in seven a single printable character, 32 to 126, breaks up the words. The
      // picks use higher bits of r than the test for 7 does.
      if (r % 7 == 0)
        out += static_cast<char>(' ' + (r >> 8) % 95);
      else
        out += words[(r >> 4) % (sizeof words / sizeof *words)];
    } else {
      out += static_cast<char>(next() & 0xFF);
    }
  }
  // The last word may run past the size and is cut here. Two calls with the same seed and kind
  // therefore agree up to the shorter size.
  out.resize(size);
  return out;
}

// CRC-16 of the LZH format, bit by bit.
inline std::uint16_t Crc16(const std::string& data) {
  // Starts at zero and takes the low bit of each byte first, with the polynomial in its reversed
  // form 0xA001. A single byte 1 goes through 0xA001, 0xF001, 0xD801 and so on to 0xC0C1 after
  // eight steps.
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

inline std::string Hex4(std::uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  // Filled from the right, so the result has four digits whatever the value: 0x1A gives 001A.
  for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) s[i] = digits[v & 15];
  return s;
}

// ---- LZH archives by hand --------------------------------------------------------

struct LzhExt {
  // The size of an extended header is not kept here; LzhHeader works it out and writes it into the
  // header before.
  std::uint8_t type;
  std::string data;
};

// The fields are written as they stand and are not checked against each other, so a test can claim
// a size, CRC or method that does not fit the packed bytes.
struct LzhEntrySpec {
  std::string name;
  std::string method = "-lh0-";
  std::string packed;             // the compressed bytes
  std::uint32_t original = 0;
  std::uint16_t crc = 0;
  // DOS packing, the hour in the top five bits: 12 << 11 = 0x6000.
  std::uint16_t time = 0x6000;    // 12:00:00
  // Years count from 1980: 21 << 9 | 2 << 5 | 21 = 0x2A55.
  std::uint16_t date = 0x2A55;    // 2001-02-21
  std::uint8_t attr = 0x20;
  // LzhHeader writes the level 1 fields for any value but 0.
  int level = 0;
  std::vector<LzhExt> ext;        // level 1
  bool badChecksum = false;
};

// Low byte first, and bits above the sixteenth are dropped: 0x1234 becomes 34 12.
inline void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline LzhEntrySpec Stored(const std::string& name, const std::string& data, int level = 0) {
  LzhEntrySpec e;
  e.name = name;
  e.packed = data;
  e.original = static_cast<std::uint32_t>(data.size());
  e.crc = Crc16(data);
  e.level = level;
  return e;
}

// One header and its data, laid out by the format's offsets.
inline std::string LzhHeader(const LzhEntrySpec& e) {
  // Each extended header ends with the size of the next one, and the last with 0. A size counts
  // the type byte, the data and these two bytes, hence the + 3. With data of 5 and 3 bytes the
  // base header carries 8, the first ends with 6 and the second with 0.
  std::string extended;
  for (std::size_t i = 0; i < e.ext.size(); ++i) {
    extended += static_cast<char>(e.ext[i].type);
    extended += e.ext[i].data;
    Put16(extended, i + 1 < e.ext.size() ? e.ext[i + 1].data.size() + 3 : 0);
  }
  std::string h;
  h += '\0';  // size, filled below
  h += '\0';  // checksum
  h += e.method.substr(0, 5);
  // At level 1 this field counts the extended headers too, since they stand between the base
  // header and the data.
  Put32(h, static_cast<std::uint32_t>(e.packed.size() + (e.level ? extended.size() : 0)));
  Put32(h, e.original);
  Put16(h, e.time);
  Put16(h, e.date);
  h += static_cast<char>(e.attr);
  h += static_cast<char>(e.level);
  h += static_cast<char>(e.name.size());
  h += e.name;
  Put16(h, e.crc);
  if (e.level) {
    h += 'M';  // MS-DOS
    Put16(h, e.ext.empty() ? 0 : e.ext[0].data.size() + 3);
  }
  // The size leaves out its own byte and the checksum. An eight-character name at level 0 makes 32
  // bytes, so 30 (0x1E) is stored. It must fit one byte, which at level 0 limits the name to 233
  // characters.
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>((sum + (e.badChecksum ? 1 : 0)) & 0xFF);
  // Added only now because neither the size byte nor the checksum covers the extended headers.
  if (e.level) h += extended;
  return h + e.packed;
}

// A zero where the next header's size would stand ends the archive. Without it, more entries can
// be appended to the result.
inline std::string LzhArchive(const std::vector<LzhEntrySpec>& entries, bool endByte = true) {
  std::string a;
  for (const auto& e : entries) a += LzhHeader(e);
  if (endByte) a += '\0';
  return a;
}

// ---- a -lh1- encoder ----------------------------------------------------------

// LZHUF: a 4096-byte ring that starts with 4036 spaces, matches of 3 to 60
// bytes, adaptive Huffman coding of 314 symbols, positions with a fixed
// code for their upper six bits. The match finder is simple; the stream
// is what matters.
class Lh1Encoder {
 public:
  std::string Encode(const std::string& data, bool useInitialSpaces = false) {
    // The tree starts afresh on each call, as the decoder's does for each entry; codes of an
    // earlier call would not fit.
    StartHuff();
    out_.clear();
    bitBuf_ = 0;
    bitCount_ = 0;
    constexpr int kPrefix = 4036;
    // The spaces stand in front of the data as real bytes, so a match that reaches into them needs
    // no special case.
    std::string hist = std::string(kPrefix, ' ') + data;
    // Without the flag the loop below has nothing to do, and no match starts in the spaces.
    const std::size_t begin = useInitialSpaces ? 0 : kPrefix;
    std::map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&hist](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(hist[i])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(hist[i + 1])) << 8 |
             static_cast<unsigned char>(hist[i + 2]);
    };
    for (std::size_t i = begin; i + 2 < kPrefix; ++i) chains[key(i)].push_back(i);
    std::size_t pos = kPrefix;
    while (pos < hist.size()) {
      std::size_t bestLen = 0, bestDist = 0;
      if (pos + 2 < hist.size()) {
        auto it = chains.find(key(pos));
        if (it != chains.end()) {
          int tries = 0;
          // Newest position first, so distances only grow and the first one above 4095 ends the
          // search. At equal length the nearest match stays.
          for (auto c = it->second.rbegin(); c != it->second.rend() && tries < 32; ++c, ++tries) {
            std::size_t dist = pos - *c;
            if (dist > 4095) break;
            // A match may run on into the bytes it is itself producing: 61 times 'a' is one
            // literal and a match of 60 at distance 1.
            std::size_t len = 0;
            while (len < 60 && pos + len < hist.size() && hist[*c + len] == hist[pos + len]) ++len;
            if (len > bestLen) {
              bestLen = len;
              bestDist = dist;
            }
          }
        }
      }
      std::size_t step = 1;
      if (bestLen >= 3) {
        // Lengths follow the 256 literals: 3 becomes symbol 256 and 60 becomes 313, the last one.
        EncodeChar(static_cast<int>(255 - 2 + bestLen));
        EncodePosition(static_cast<int>(bestDist - 1));
        step = bestLen;
      } else {
        EncodeChar(static_cast<unsigned char>(hist[pos]));
      }
      // Positions inside a match are entered too, so that later matches can start there.
      for (std::size_t k = 0; k < step; ++k, ++pos)
        if (pos + 2 < hist.size()) chains[key(pos)].push_back(pos);
    }
    // The last bits move to the top of their byte: with 3 bits held, five zero bits follow.
    if (bitCount_ > 0) out_ += static_cast<char>(bitBuf_ << (8 - bitCount_));
    return out_;
  }

 private:
  // T counts the nodes of a tree with 314 leaves, 2 * 314 - 1, and R is the root, the last node.
  static constexpr int N_CHAR = 314, T = 627, R = 626;
  // Kept in rising order over the nodes; one more entry at T serves as a stop mark.
  std::uint16_t freq[T + 1];
  // Entries below T give the parent of a node, entry c + T the node that is the leaf of symbol c.
  int prnt[T + N_CHAR];
  // Below T it is the first of two neighbouring children; from T on the node is a leaf and the
  // value is its symbol + T.
  int son[T];
  std::string out_;
  unsigned bitBuf_ = 0;
  int bitCount_ = 0;

  void PutBit(int b) {
    bitBuf_ = (bitBuf_ << 1) | (b & 1);
    if (++bitCount_ == 8) {
      out_ += static_cast<char>(bitBuf_);
      bitBuf_ = 0;
      bitCount_ = 0;
    }
  }
  void PutBits(int n, unsigned v) {
    for (int i = n - 1; i >= 0; --i) PutBit((v >> i) & 1);
  }
  void StartHuff() {
    for (int i = 0; i < N_CHAR; ++i) {
      freq[i] = 1;
      son[i] = i + T;
      prnt[i + T] = i;
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
      freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    // Larger than any count, so the search in Update stops before it leaves the table.
    freq[T] = 0xFFFF;
    // A parent of 0 marks the root and ends the climb in Update.
    prnt[R] = 0;
  }
  // Halves the counts and builds the tree again: leaves move to the front in their order, then
  // each pair gets a parent, inserted where its sum keeps the counts rising. Parents are filled in
  // last, because nodes move until then.
  void Reconst() {
    int j = 0;
    for (int i = 0; i < T; ++i)
      if (son[i] >= T) {
        // Rounded up, so that a count of 1 stays 1 and never falls to 0.
        freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
        son[j] = son[i];
        ++j;
      }
    for (int i = 0, j2 = N_CHAR; j2 < T; i += 2, ++j2) {
      std::uint16_t f = freq[j2] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
      int k = j2 - 1;
      while (f < freq[k]) --k;
      ++k;
      for (int m = j2; m > k; --m) {
        freq[m] = freq[m - 1];
        son[m] = son[m - 1];
      }
      freq[k] = f;
      son[k] = i;
    }
    for (int i = 0; i < T; ++i) {
      int k = son[i];
      if (k >= T)
        prnt[k] = i;
      else
        prnt[k] = prnt[k + 1] = i;
    }
  }
  void Update(int c) {
    // The root's count is the sum of all leaves, so testing it alone keeps every count within 16
    // bits.
    if (freq[R] == 0x8000) Reconst();
    c = prnt[c + T];
    do {
      std::uint16_t k = ++freq[c];
      int l = c + 1;
      // The raised node would now stand before smaller ones, so it changes places with the last of
      // these. In a fresh tree symbol 0 rises to 2 at node 0, passes the other ones and lands at
      // node 313, just before the first pair with its 2.
      if (k > freq[l]) {
        while (k > freq[++l]) {
        }
        --l;
        freq[c] = freq[l];
        freq[l] = k;
        int i = son[c];
        prnt[i] = l;
        // An inner node has two children to point back to it, a leaf only its one entry.
        if (i < T) prnt[i + 1] = l;
        int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < T) prnt[j + 1] = c;
        son[c] = j;
        // The climb goes on from the new place, whose parent is the one to be counted up.
        c = l;
      }
    } while ((c = prnt[c]) != 0);
  }
  void EncodeChar(int c) {
    std::vector<int> bits;
    int k = prnt[c + T];
    do {
      // Children stand in pairs that begin at an even index, so the lowest bit tells which side a
      // node is on. The walk goes from leaf to root, and the bits are sent in reverse.
      bits.push_back(k & 1);
    } while ((k = prnt[k]) != R);
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) PutBit(*it);
    // Only after the code is out, since the decoder can change its tree only once it knows the
    // symbol.
    Update(c);
  }
  void EncodePosition(int c) {
    static const unsigned char p_len[64] = {
        3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    static const unsigned char p_code[64] = {
        0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
        0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
        0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    const int i = c >> 6;
    // The codes sit at the top of their byte and are shifted down first. Position 100 has upper
    // part 1 and lower part 36, so 0010 is sent and then 100100.
    PutBits(p_len[i], p_code[i] >> (8 - p_len[i]));
    PutBits(6, c & 0x3F);
  }
};

inline LzhEntrySpec Lh1Entry(const std::string& name, const std::string& data, int level = 0,
                             bool useInitialSpaces = false) {
  LzhEntrySpec e;
  e.name = name;
  e.method = "-lh1-";
  e.packed = Lh1Encoder().Encode(data, useInitialSpaces);
  e.original = static_cast<std::uint32_t>(data.size());
  e.crc = Crc16(data);
  e.level = level;
  return e;
}

// ---- comparing trees --------------------------------------------------------------

struct TreeFile {
  std::string bytes;
  std::int64_t mtime;
};

// Every regular file below root by its path in upper case (the DOS layer
// names the files it creates in upper case, the peers keep the stored case).
inline std::map<std::string, TreeFile> ReadTree(const fs::path& root) {
  // Paths that differ only in case fall together into one entry, so a test tree must not hold such
  // a pair.
  std::map<std::string, TreeFile> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    for (char& c : rel) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct stat st {};
    stat(e.path().c_str(), &st);
    files[rel] = {testing_support::ReadFileBytes(e.path()), static_cast<std::int64_t>(st.st_mtime)};
  }
  return files;
}

inline void ExpectSameTree(const fs::path& ours, const fs::path& theirs) {
  auto a = ReadTree(ours);
  auto b = ReadTree(theirs);
  // Without this, two empty trees would count as equal.
  ASSERT_FALSE(b.empty()) << "the peer extracted nothing into " << theirs;
  std::vector<std::string> namesA, namesB;
  for (auto& [n, f] : a) namesA.push_back(n);
  for (auto& [n, f] : b) namesB.push_back(n);
  EXPECT_EQ(namesA, namesB);
  for (auto& [n, f] : b) {
    auto it = a.find(n);
    // A missing file has already been reported by the comparison of the names.
    if (it == a.end()) continue;
    // Compared as a truth value, so that a failure prints the sizes and not the whole contents.
    EXPECT_TRUE(it->second.bytes == f.bytes) << n << " differs (" << it->second.bytes.size() << " vs "
                                             << f.bytes.size() << " bytes)";
    EXPECT_EQ(it->second.mtime, f.mtime) << n << " has another date and time";
  }
}

}  // namespace archive_test
