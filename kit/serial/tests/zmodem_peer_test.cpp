// The door's Zmodem sender against a scripted receiver on the pty, for what
// rz cannot be made to do: take CRC-16 frames, announce a buffer (ZCRCW
// windows), never answer, send headers with bad CRCs or in pieces, answer
// garbage, cancel, or ask for a position past the end of the file. The
// door's clock runs fast, so its time-outs take seconds.
#include <poll.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "zmodem_call.h"

namespace {

namespace fs = std::filesystem;
using namespace zmodem_call;

constexpr char kZdle = 0x18;
enum : int { ZRQINIT = 0, ZRINIT = 1, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11 };
constexpr unsigned char kCanFc32 = 0x20;

unsigned Crc16(const std::string& bytes) {
  unsigned crc = 0;
  for (unsigned char b : bytes) {
    crc ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return crc;
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string Data(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A hex header as a receiver sends it.
std::string HexHeader(int type, const std::string& data4) {
  const std::string body = std::string(1, static_cast<char>(type)) + data4;
  const unsigned crc = Crc16(body);
  return std::string("**\x18" "B") + Hex(body + std::string{static_cast<char>(crc >> 8), static_cast<char>(crc)}) +
         "\r\n";
}

// ZRINIT: the receiver's buffer size and capability flags.
std::string Zrinit(unsigned buffer, unsigned char flags) {
  return HexHeader(ZRINIT, std::string{static_cast<char>(buffer), static_cast<char>(buffer >> 8), 0,
                                       static_cast<char>(flags)});
}

struct Header {
  int type = -1;
  std::uint32_t position = 0;
  char kind = 0;  // 'A' binary CRC-16, 'B' hex, 'C' binary CRC-32
  bool good = false;
};

struct Subpacket {
  std::string data;
  char end = 0;
  bool good = false;
};

// The receiving end of the door's line, decoding what the sender sends.
class ScriptedReceiver {
 public:
  explicit ScriptedReceiver(serial_peer::Pty& pty) : pty_(pty) {}

  bool Send(const std::string& bytes) { return pty_.Write(bytes); }

  // The next header (type -1 when none came in time).
  Header NextHeader(int timeoutMs = 20000) {
    Header h;
    const long long end = serial_peer::NowMs() + timeoutMs;
    int state = 0;
    while (serial_peer::NowMs() < end) {
      int c = Raw(end);
      if (c < 0) return h;
      c &= 0x7F;
      if (state == 0) state = c == '*' ? 1 : 0;
      else if (state == 1) state = c == kZdle ? 2 : (c == '*' ? 1 : 0);
      else if (c == 'A' || c == 'B' || c == 'C') {
        h.kind = static_cast<char>(c);
        return Finish(h, end);
      } else {
        state = 0;
      }
    }
    return h;
  }

  Subpacket NextSubpacket(bool crc32, int timeoutMs = 20000) {
    Subpacket s;
    const long long end = serial_peer::NowMs() + timeoutMs;
    for (;;) {
      bool frameEnd = false;
      const int c = Decoded(end, frameEnd);
      if (c < 0) return s;
      if (frameEnd) {
        s.end = static_cast<char>(c);
        break;
      }
      s.data.push_back(static_cast<char>(c));
    }
    std::string crc;
    for (int i = 0; i < (crc32 ? 4 : 2); ++i) {
      bool frameEnd = false;
      const int c = Decoded(end, frameEnd);
      if (c < 0) return s;
      crc.push_back(static_cast<char>(c));
    }
    const std::string covered = s.data + s.end;
    if (crc32)
      s.good = crc == Data(Crc32(covered));
    else
      s.good = crc == std::string{static_cast<char>(Crc16(covered) >> 8), static_cast<char>(Crc16(covered))};
    return s;
  }


 private:
  int Raw(long long end) {
    if (pending_.empty()) {
      // Whatever has come, as soon as anything has.
      for (;;) {
        const long long left = end - serial_peer::NowMs();
        if (left <= 0) return -1;
        pollfd p{pty_.fd(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min(left, 50LL))) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(pty_.fd(), buf, sizeof buf);
        if (n > 0) {
          pending_.assign(buf, static_cast<std::size_t>(n));
          break;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
      }
      at_ = 0;
    }
    const unsigned char c = static_cast<unsigned char>(pending_[at_++]);
    if (at_ == pending_.size()) pending_.clear();
    return c;
  }

  int Decoded(long long end, bool& frameEnd) {
    for (;;) {
      int c = Raw(end);
      if (c < 0) return -1;
      if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93) continue;
      if (c != kZdle) return c;
      c = Raw(end);
      if (c < 0) return -1;
      if (c >= 'h' && c <= 'k') {
        frameEnd = true;
        return c;
      }
      if (c == 'l') return 0x7F;
      if (c == 'm') return 0xFF;
      return c ^ 0x40;
    }
  }

  Header Finish(Header& h, long long end) {
    std::string body;
    if (h.kind == 'B') {
      std::string digits;
      while (digits.size() < 14) {
        const int c = Raw(end);
        if (c < 0) return h;
        digits.push_back(static_cast<char>(c));
      }
      for (std::size_t i = 0; i < 14; i += 2) body.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
      h.good = Crc16(body.substr(0, 5)) == (static_cast<unsigned>(static_cast<unsigned char>(body[5])) << 8 | static_cast<unsigned char>(body[6]));
    } else {
      const std::size_t n = h.kind == 'C' ? 9 : 7;
      while (body.size() < n) {
        bool frameEnd = false;
        const int c = Decoded(end, frameEnd);
        if (c < 0) return h;
        body.push_back(static_cast<char>(c));
      }
      if (h.kind == 'C')
        h.good = body.substr(5, 4) == Data(Crc32(body.substr(0, 5)));
      else
        h.good = Crc16(body.substr(0, 5)) == (static_cast<unsigned>(static_cast<unsigned char>(body[5])) << 8 | static_cast<unsigned char>(body[6]));
    }
    h.type = static_cast<unsigned char>(body[0]);
    h.position = static_cast<unsigned char>(body[1]) | static_cast<unsigned char>(body[2]) << 8 |
                 static_cast<unsigned char>(body[3]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(body[4])) << 24;
    return h;
  }

  serial_peer::Pty& pty_;
  std::string pending_;
  std::size_t at_ = 0;
};

class ZmodemPeer : public ZmodemCall {
 protected:
  void SetUp() override {
    ZmodemCall::SetUp();
    extraEnv["DOS_TICK_SCALE"] = "20";
    AddFile("DATA.BIN", EveryByte(5000));
  }

  // Waits for the sender's first ZRQINIT.
  Header Start(ScriptedReceiver& r) {
    Header h;
    do h = r.NextHeader(); while (h.type >= 0 && h.type != ZRQINIT);
    return h;
  }

  // Takes a file's data from ZDATA to ZEOF, answering ZCRCW with ZACK; the
  // ends of the subpackets in order.
  std::string TakeData(ScriptedReceiver& r, bool crc32, std::string& data, int& dataHeaders) {
    std::string ends;
    for (;;) {
      Header h = r.NextHeader();
      if (h.type == ZEOF || h.type < 0) return ends;
      if (h.type != ZDATA) continue;
      ++dataHeaders;
      EXPECT_EQ(h.position, data.size());
      for (;;) {
        Subpacket s = r.NextSubpacket(crc32);
        EXPECT_TRUE(s.good);
        data += s.data;
        ends.push_back(s.end);
        if (s.end == 'k') r.Send(HexHeader(ZACK, Data(static_cast<std::uint32_t>(data.size()))));
        if (s.end != 'i') break;
      }
    }
  }

  // The rest of a whole receive after the ZRINIT: the ZFILE, the data, ZFIN.
  std::string Receive(ScriptedReceiver& r, bool crc32, std::string* ends = nullptr, int* dataHeaders = nullptr) {
    Header h = r.NextHeader();
    EXPECT_EQ(h.type, ZFILE);
    EXPECT_EQ(h.kind, crc32 ? 'C' : 'A');
    EXPECT_TRUE(h.good);
    Subpacket info = r.NextSubpacket(crc32);
    EXPECT_TRUE(info.good);
    EXPECT_EQ(info.data.substr(0, 14), std::string("data.bin\0" "5000 ", 14));
    r.Send(HexHeader(ZRPOS, Data(0)));
    std::string data;
    int headers = 0;
    const std::string e = TakeData(r, crc32, data, headers);
    if (ends) *ends = e;
    if (dataHeaders) *dataHeaders = headers;
    r.Send(Zrinit(0, crc32 ? kCanFc32 : 0));
    h = r.NextHeader();
    EXPECT_EQ(h.type, ZFIN);
    r.Send(HexHeader(ZFIN, Data(0)));
    EXPECT_EQ(r.NextHeader(1000).type, -1);  // only "OO" follows
    return data;
  }
};

TEST_F(ZmodemPeer, AReceiverWithoutCrc32GetsCrc16Frames) {
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\DATA.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  r.Send(Zrinit(0, 0));
  EXPECT_TRUE(Receive(r, false) == EveryByte(5000));
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_NE(Screen().find("Send complete."), std::string::npos) << Screen();
}

TEST_F(ZmodemPeer, AnAnnouncedBufferGetsZcrcwWindowsAndAFreshDataHeaderAfterEachAck) {
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\DATA.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  r.Send(Zrinit(2048, kCanFc32));
  std::string ends;
  int headers = 0;
  EXPECT_TRUE(Receive(r, true, &ends, &headers) == EveryByte(5000));
  // 5000 bytes in 1024-byte blocks: a window closes after every second one.
  EXPECT_EQ(ends, "ikikh");
  EXPECT_EQ(headers, 3);
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

TEST_F(ZmodemPeer, HeadersInPiecesAndHeadersWithBadCrcs) {
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\DATA.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  // A ZRINIT with upper-case digits (read as 0, so its CRC fails), one with
  // a wrong CRC, then a good one a byte at a time.
  std::string upper = Zrinit(0, kCanFc32);
  for (char& c : upper)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  std::string bad = Zrinit(0, kCanFc32);
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  r.Send(upper + bad);
  for (char c : Zrinit(0, kCanFc32)) {
    r.Send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // Each bad header is answered with the handshake again.
  EXPECT_EQ(r.NextHeader().type, ZRQINIT);
  EXPECT_EQ(r.NextHeader().type, ZRQINIT);
  EXPECT_TRUE(Receive(r, true) == EveryByte(5000));
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

TEST_F(ZmodemPeer, AReceiverThatNeverAnswersGetsElevenZrqinitsThenTheSendEnds) {
  ScriptedReceiver r(*line);
  extraEnv["DOS_TICK_SCALE"] = "100";
  auto door = Door("send:C:\\FILES\\DATA.BIN");
  int zrqinits = 0;
  for (Header h; (h = r.NextHeader(5000)).type >= 0;) zrqinits += h.type == ZRQINIT;
  EXPECT_EQ(zrqinits, 11);
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_NE(Screen().find("Send failed, status 9934."), std::string::npos) << Screen();
}

TEST_F(ZmodemPeer, BadAnswersEndTheSendWithTheirStatusAndNoHang) {
  struct Case {
    const char* name;
    std::string answer;  // sent after the ZFILE
    std::string says;
  } cases[] = {
      {"the receiver cancels", std::string(8, '\x18') + std::string(10, '\x08'), "Send failed, status 9902."},
      {"the receiver answers garbage", std::string(3000, 'x'), "Send failed, status 2923."},
      // A file the receiver declines is no failure of the send.
      {"the receiver skips the only file", HexHeader(ZSKIP, Data(0)), "Send complete."},
  };
  extraEnv["DOS_TICK_SCALE"] = "100";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line = std::make_unique<serial_peer::Pty>();
    fs::remove(dir.path() / "screen.txt");
    ScriptedReceiver r(*line);
    auto door = Door("send:C:\\FILES\\DATA.BIN");
    ASSERT_EQ(Start(r).type, ZRQINIT);
    r.Send(Zrinit(0, kCanFc32));
    EXPECT_EQ(r.NextHeader().type, ZFILE);
    r.Send(c.answer);
    // A skipped file leaves the sender nothing more to send: it finishes.
    if (c.answer[0] == '*') {
      EXPECT_EQ(r.NextHeader().type, ZFIN);
      r.Send(HexHeader(ZFIN, Data(0)));
    }
    EXPECT_EQ(door->Wait(60000), 0) << door->Output();
    EXPECT_NE(Screen().find(c.says), std::string::npos) << Screen();
    // The window has closed and the screen under it is back.
    EXPECT_EQ(Screen().find("DownLoading"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("This is a remote call."), std::string::npos) << Screen();
    EXPECT_TRUE(DropFileWrittenBack());
  }
}

TEST_F(ZmodemPeer, APositionPastTheEndOfTheFileEndsTheFileAtOnce) {
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\DATA.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  r.Send(Zrinit(0, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFILE);
  r.Send(HexHeader(ZRPOS, Data(9000)));
  Header h = r.NextHeader();
  EXPECT_EQ(h.type, ZDATA);
  EXPECT_EQ(h.position, 9000u);
  Subpacket s = r.NextSubpacket(true);
  EXPECT_TRUE(s.good);
  EXPECT_EQ(s.data, "");
  EXPECT_EQ(s.end, 'h');
  h = r.NextHeader();
  EXPECT_EQ(h.type, ZEOF);
  EXPECT_EQ(h.position, 9000u);
  r.Send(Zrinit(0, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFIN);
  r.Send(HexHeader(ZFIN, Data(0)));
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

}  // namespace

namespace {

TEST_F(ZmodemPeer, AFileThatShrinksDuringTheSendEndsWhereItsDataEnds) {
  AddFile("SHRINK.BIN", EveryByte(100000));
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\SHRINK.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  r.Send(Zrinit(0, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFILE);
  EXPECT_TRUE(r.NextSubpacket(true).good);
  fs::resize_file(files / "SHRINK.BIN", 30000);
  r.Send(HexHeader(ZRPOS, Data(0)));
  std::string data;
  int headers = 0;
  TakeData(r, true, data, headers);
  EXPECT_TRUE(data == EveryByte(30000));
  r.Send(Zrinit(0, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFIN);
  r.Send(HexHeader(ZFIN, Data(0)));
  EXPECT_EQ(door->Wait(), 0) << door->Output();
  EXPECT_NE(Screen().find("Send complete."), std::string::npos) << Screen();
}

}  // namespace

namespace {

// Each ZRPOS in mid-stream halves the block (not below 256) and drops what
// was queued; the fifth block after the last one goes at full size again.
// The receiver's small buffer makes every block a window of its own, so
// that its answers come between blocks.
TEST_F(ZmodemPeer, ZrposInMidStreamHalvesTheBlockAndItGrowsBack) {
  const std::string file = EveryByte(40000);
  AddFile("BLOCKS.BIN", file);
  ScriptedReceiver r(*line);
  auto door = Door("send:C:\\FILES\\BLOCKS.BIN");
  ASSERT_EQ(Start(r).type, ZRQINIT);
  r.Send(Zrinit(256, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFILE);
  EXPECT_TRUE(r.NextSubpacket(true).good);
  std::string data;
  // Answers the last block with a ZRPOS to Position (or a ZACK of all so
  // far), then takes the next window: the size of its block.
  auto answer = [&](int type, std::uint32_t position) {
    r.Send(HexHeader(type, Data(position)));
    const Header h = r.NextHeader();
    EXPECT_EQ(h.type, ZDATA);
    EXPECT_EQ(h.position, position);
    data.resize(position);
    const Subpacket s = r.NextSubpacket(true);
    EXPECT_TRUE(s.good);
    data += s.data;
    return s.data.size();
  };
  EXPECT_EQ(answer(ZRPOS, 0), 1024u);
  EXPECT_EQ(answer(ZACK, 1024), 1024u);
  EXPECT_EQ(answer(ZRPOS, 1024), 512u);
  EXPECT_EQ(answer(ZRPOS, 1536), 256u);
  EXPECT_EQ(answer(ZRPOS, 1792), 256u);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 5; ++i) sizes.push_back(answer(ZACK, static_cast<std::uint32_t>(data.size())));
  EXPECT_EQ(sizes, std::vector<std::size_t>({256, 256, 256, 1024, 1024}));
  while (data.size() < file.size()) answer(ZACK, static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(r.NextHeader().type, ZEOF);
  EXPECT_TRUE(data == file);
  r.Send(Zrinit(0, kCanFc32));
  EXPECT_EQ(r.NextHeader().type, ZFIN);
  r.Send(HexHeader(ZFIN, Data(0)));
  EXPECT_EQ(door->Wait(), 0) << door->Output();
}

}  // namespace
