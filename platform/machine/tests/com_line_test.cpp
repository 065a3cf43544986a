// What a COM port is connected to: the settings, and the telnet protocol on
// a connection.
#include "machine/com_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::com::ParseSettings;
using platform::com::PortSettings;
using platform::com::TelnetCodec;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

struct Decoded {
  std::string data, replies;
};
Decoded Feed(TelnetCodec& codec, const std::string& raw) {
  std::vector<std::uint8_t> data, replies;
  auto in = Bytes(raw);
  codec.Receive(in.data(), in.size(), data, replies);
  return {Text(data), Text(replies)};
}

}  // namespace

TEST(ComSettings, ConnectionAndOptions) {
  PortSettings s;
  std::string error;
  ASSERT_TRUE(ParseSettings("tcp-listen:127.0.0.1:2323,io=2E8,irq=5,chip=16450,baud=38400,wait=5", s, error));
  EXPECT_EQ(s.connection, "tcp-listen:127.0.0.1:2323");
  EXPECT_EQ(s.io, 0x2E8);
  EXPECT_EQ(s.irq, 5);
  EXPECT_EQ(s.chip, "16450");
  EXPECT_EQ(s.baud, 38400u);
  EXPECT_EQ(s.waitSeconds, 5);
  ASSERT_TRUE(ParseSettings("/dev/ttyS0,noflow", s, error));
  EXPECT_FALSE(s.hardwareFlow);
  EXPECT_EQ(s.io, 0);  // the COM number's own address
  EXPECT_EQ(s.irq, -1);
}

TEST(ComSettings, SettingsThatNameNothingSayWhy) {
  for (const char* bad : {"", ",io=3F8", "stdio,io=XYZ", "stdio,irq=16", "stdio,chip=6502",
                          "stdio,baud=9", "stdio,speed=fast", "stdio,noflow=1"}) {
    PortSettings s;
    std::string error;
    EXPECT_FALSE(ParseSettings(bad, s, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  PortSettings s;
  std::string error;
  ASSERT_TRUE(ParseSettings("carrier-pigeon:3", s, error));
  EXPECT_EQ(platform::com::OpenLine(s, error), nullptr);
  EXPECT_NE(error.find("unknown connection"), std::string::npos) << error;
}

TEST(Telnet, TheServerOffersEchoAndCharacterMode) {
  TelnetCodec codec;
  EXPECT_EQ(Text(codec.Greeting()),
            std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
  // The answers to its own requests are not answered again.
  Decoded d = Feed(codec, std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00", 15));
  EXPECT_EQ(d.replies, "");
  EXPECT_EQ(d.data, "");
}

TEST(Telnet, NegotiationIsAnsweredOnceAndUnknownOptionsRefused) {
  struct Case {
    std::string in, replies;
  } cases[] = {
      {"\xFF\xFD\x18", "\xFF\xFC\x18"},            // DO TTYPE: WONT
      {"\xFF\xFB\x18", "\xFF\xFE\x18"},            // WILL TTYPE: DONT
      {"\xFF\xFB\x1F", "\xFF\xFD\x1F"},            // WILL NAWS: DO
      {"\xFF\xFB\x1F\xFF\xFB\x1F", "\xFF\xFD\x1F"},  // said twice: answered once
      {"\xFF\xFD\x01", "\xFF\xFB\x01"},            // DO ECHO, not asked for: WILL
      {std::string("\xFF\xFE\x01", 3), ""},        // DONT ECHO while off: nothing
      {"\xFF\xFD\x01\xFF\xFE\x01", "\xFF\xFB\x01\xFF\xFC\x01"},
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    EXPECT_EQ(Feed(codec, c.in).replies, c.replies) << testing::PrintToString(c.in);
  }
}

TEST(Telnet, DataComesWithoutTheProtocol) {
  struct Case {
    std::string in, data;
  } cases[] = {
      {"ab\xFF\xFF" "c", "ab\xFF" "c"},                              // IAC IAC is a data FF
      {"x\xFF\xF1y\xFF\xF9z\xFF\x41w", "xyzw"},    // NOP, GA, no command
      {std::string("a\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0" "b", 11), "ab"},  // a subnegotiation
      {std::string("a\r\0b\r\nc\r", 8), "a\rb\rc\r"},                // Enter as CR NUL or CR LF
      {"\n\n", "\n\n"},                                              // LF alone stays
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    EXPECT_EQ(Feed(codec, c.in).data, c.data) << testing::PrintToString(c.in);
  }
  // Split across reads, state carries on.
  TelnetCodec codec;
  EXPECT_EQ(Feed(codec, "a\xFF").data, "a");
  EXPECT_EQ(Feed(codec, "\xFF" "b\r").data, "\xFF" "b\r");
  EXPECT_EQ(Feed(codec, std::string("\0c", 2)).data, "c");
}

TEST(Telnet, ASubnegotiationWithoutEndIsGivenUp) {
  TelnetCodec codec;
  const std::string raw = "a\xFF\xFA" + std::string(1024, 'x') + "yz";
  Decoded d = Feed(codec, raw);
  EXPECT_EQ(d.data, "ayz");
}

TEST(Telnet, OutgoingFFIsDoubled) {
  TelnetCodec codec;
  std::vector<std::uint8_t> raw;
  auto in = Bytes("a\xFF" "b");
  codec.Transmit(in.data(), in.size(), raw);
  EXPECT_EQ(Text(raw), "a\xFF\xFF" "b");
}
