// The Hayes modem layer on a UART port, the modem played by the test on
// the far end of a pty.
#include "serial/modem_layer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_operations.h"
#include "runtime/runtime.h"
#include "serial_peer.h"
#include "machine/uart_16550.h"
#include "serial/uart_driver.h"

using serial_peer::Pty;
using serial_peer::WaitFor;

namespace {

// Codes handed to the port's ErrorProc, in order. The list outlives a test, so SetUp empties it,
// and tests empty it again where earlier codes would confuse the check.
std::vector<std::uint16_t> g_reported;
void Record(void*, std::uint16_t& code) { g_reported.push_back(code); }

// Joins a UART port on COM1 to a modem object, while the test plays the modem through the pty.
// Answers come either from Result, which puts them in the buffer before the layer reads, or from a
// second thread when the layer itself sends first and then waits.
class ModemLayer : public testing::Test {
 protected:
  void SetUp() override {
    savedExit = platform::ExitProc;
    kit::PortRegistryInit();
    kit::UartDriverInit();
    std::string error;
    ASSERT_TRUE(platform::com::Connect(1, "pty:" + pty.SlavePath(), error)) << error;
    kit::PortDriver.PortOpenKeep(port, 0, 5000, 5000);
    ASSERT_NE(port, nullptr);
    port->ErrorProc = Record;
    g_reported.clear();
    kit::ModemInit(modem, port);
    ASSERT_NE(modem, nullptr);
  }
  void TearDown() override {
    // The modem object goes first because it refers to the port, which is closed after it.
    kit::ModemDone(modem);
    if (port) kit::PortDriver.PortClose(port);
    platform::com::Disconnect(1);
    platform::ExitProc = savedExit;
  }
  // The modem answers with text, then the layer reads one result.
  void Result(const std::string& answer) {
    ASSERT_TRUE(pty.Write(answer));
    // The count must equal this answer's length exactly, so the buffer has to be empty beforehand.
    // Bytes left over from an earlier answer would make this wait fail.
    ASSERT_TRUE(WaitFor([&] { return kit::InCount(port) == answer.size(); }));
    kit::ModemWaitResult(modem, 36);
  }
  Pty pty;
  kit::PortRecord* port = nullptr;
  kit::ModemObject* modem = nullptr;
  platform::ExitProcedure savedExit = nullptr;
};

}  // namespace

TEST(ModemObjectLayout, FieldsAtTheirOffsets) {
  EXPECT_EQ(sizeof(kit::ModemObject), 654u);
  EXPECT_EQ(offsetof(kit::ModemObject, Buffer), 4u);
  EXPECT_EQ(offsetof(kit::ModemObject, Verbal), 260u);
  EXPECT_EQ(offsetof(kit::ModemObject, SRegisters), 261u);
  EXPECT_EQ(offsetof(kit::ModemObject, WaitResult), 302u);
  EXPECT_EQ(offsetof(kit::ModemObject, ResponseTerminator), 304u);
  EXPECT_EQ(offsetof(kit::ModemObject, RateTerminator), 306u);
  // An odd offset: the fields are packed without alignment. The last one, Rate, at 650, takes four
  // bytes and ends exactly at the size of 654.
  EXPECT_EQ(offsetof(kit::ModemObject, NormalTimeout), 307u);
  EXPECT_EQ(offsetof(kit::ModemObject, GuardPause), 311u);
  EXPECT_EQ(offsetof(kit::ModemObject, CommandPrefix), 344u);
  EXPECT_EQ(offsetof(kit::ModemObject, CommandTerminator), 355u);
  EXPECT_EQ(offsetof(kit::ModemObject, CommandOptions), 356u);
  EXPECT_EQ(offsetof(kit::ModemObject, LastResponse), 360u);
  EXPECT_EQ(offsetof(kit::ModemObject, LastCode), 616u);
  EXPECT_EQ(offsetof(kit::ModemObject, ReliableMarker), 620u);
  EXPECT_EQ(offsetof(kit::ModemObject, Reliable), 631u);
  EXPECT_EQ(offsetof(kit::ModemObject, Commands), 632u);
  EXPECT_EQ(offsetof(kit::ModemObject, Responses), 638u);
  EXPECT_EQ(offsetof(kit::ModemObject, Codes), 644u);
  EXPECT_EQ(offsetof(kit::ModemObject, Rate), 650u);
  // The first entries of the kit's tables, byte for byte.
  const std::uint8_t commands[] = {3, 7, 'A', 1, 4, 0, 'A', '/', 2};
  EXPECT_EQ(std::memcmp(kit::HayesCommands, commands, sizeof commands), 0);
  const std::uint8_t responses[] = {8, 'C', 'O', 'N', 'N', 'E', 'C', 'T', 1};
  EXPECT_EQ(std::memcmp(kit::HayesResponses, responses, sizeof responses), 0);
  const std::uint8_t codes[] = {0, 0, 0, 0, 1, 0, 2, 1};
  EXPECT_EQ(std::memcmp(kit::HayesCodes, codes, sizeof codes), 0);
}

TEST_F(ModemLayer, InitialValues) {
  EXPECT_EQ(kit::ModemPort(modem), port);
  EXPECT_EQ(modem->CommandPrefix.str(), "AT");
  // The unary plus passes a copied value to EXPECT_EQ, which otherwise takes a reference; a packed
  // field such as this one, at offset 307, may not be aligned for that.
  EXPECT_EQ(+modem->NormalTimeout, 182);
  EXPECT_EQ(+modem->LongTimeout, 1092);
  EXPECT_EQ(+modem->GuardPause, 2);
  EXPECT_EQ(+modem->WaitResult, 1);
  // No result yet. It cannot be 0, which is a real code: the answer "0" gives status 0.
  EXPECT_EQ(+modem->LastCode, -1);
  // Three bytes for each register, with the minimum first and the default last: S2's default is at
  // index 8, S12's minimum at 36.
  EXPECT_EQ(+modem->SRegisters[2 * 3 + 2], 43);  // S2 default: '+'
  EXPECT_EQ(+modem->SRegisters[12 * 3], 20);     // S12 minimum
  EXPECT_EQ(+modem->Commands.Size, 110);
  EXPECT_EQ(+modem->Responses.Size, 120);
  EXPECT_EQ(+modem->Codes.Size, 60);
}

TEST_F(ModemLayer, VerbalResults) {
  // A connection gives 9941 and OK gives 0, both unreported. The other results here reach
  // ErrorProc with 10000 added to the status, so NO CARRIER leaves 9943 in CommStatus and reports
  // 19943.
  struct Case {
    std::string answer;
    std::uint16_t status;
    std::uint32_t rate;
    std::uint16_t reported;  // 0: nothing reported
  } cases[] = {
      {"\r\nCONNECT 14400/ARQ\r\n", 9941, 14400, 0},
      {"\r\nCONNECT\r\n", 9941, 0, 0},
      {"\r\nOK\r\n", 0, 0, 0},
      {"\r\nNO CARRIER\r\n", 9943, 0, 19943},
      {"\r\nBUSY\r\n", 9945, 0, 19945},
      {"\r\nNO DIAL TONE\r\n", 9944, 0, 19944},
      {"\r\nVOICE\r\n", 9940, 0, 19940},
      {"ATH\r\r\nOK\r\n", 0, 0, 0},  // the echoed command is skipped
  };
  for (const Case& c : cases) {
    g_reported.clear();
    // Cleared for each case, so that the 14400 of the first answer cannot be mistaken for the rate
    // of a later one.
    modem->Rate = 0;
    Result(c.answer);
    EXPECT_EQ(kit::CommStatus, c.status) << c.answer;
    EXPECT_EQ(+modem->Rate, c.rate) << c.answer;
    // back() is undefined on an empty vector, so an empty list is turned into the table's 0.
    EXPECT_EQ(g_reported.empty() ? 0 : g_reported.back(), c.reported) << c.answer;
    EXPECT_EQ(+modem->Verbal, 1);
  }
  EXPECT_EQ(modem->LastResponse.str(), "OK");
}

TEST_F(ModemLayer, NumericResults) {
  // A numeric answer holds no rate, so the layer finds it from the code: 5 gives 1200 and 10 gives
  // 2400. Nothing here sets Verbal; the form of the answer decides it. Codes 9 and 77 both end as
  // 9940, yet 77 is still kept in LastCode.
  struct Case {
    std::string answer;
    std::uint16_t status;
    std::uint32_t rate;
  } cases[] = {{"5\r", 9941, 1200}, {"10\r", 9941, 2400}, {"0\r", 0, 0}, {"9\r", 9940, 0}, {"77\r", 9940, 0}};
  for (const Case& c : cases) {
    modem->Rate = 0;
    Result(c.answer);
    EXPECT_EQ(kit::CommStatus, c.status) << c.answer;
    EXPECT_EQ(+modem->Rate, c.rate) << c.answer;
    EXPECT_EQ(+modem->Verbal, 0);
  }
  EXPECT_EQ(+modem->LastCode, 77);
  EXPECT_EQ(g_reported.back(), 19940);
}

TEST_F(ModemLayer, ACommandGoesOutPacedAndItsResultIsAwaited) {
  // ModemSendCommand returns after the result has come, so the answer must come from another
  // thread. The join precedes the checks and keeps the thread from outliving what it captures by
  // reference.
  std::thread modemSide([&] {
    const std::string cmd = pty.ReadUntil("\r", 10000);
    EXPECT_EQ(cmd, "ATD1234\r");
    pty.Write("\r\nCONNECT 2400\r\n");
  });
  kit::ModemSendCommand(modem, 4, 1234);
  modemSide.join();
  EXPECT_EQ(kit::CommStatus, 9941);
  EXPECT_EQ(+modem->Rate, 2400u);
  EXPECT_EQ(+modem->CommandOptions, 0);
  g_reported.clear();
  // Nobody plays the modem now, so this must fail without needing an answer, and with exactly one
  // report.
  kit::ModemSendCommand(modem, 18, -1);  // no command 18 in the table
  EXPECT_EQ(g_reported, std::vector<std::uint16_t>{12931});
}

TEST_F(ModemLayer, AnUnrecognisedResponseIsReportedAndDropped) {
  // This answer has no line end. The bytes must still be dropped, or they would stand in front of
  // the next result.
  Result("?garbage");
  EXPECT_EQ(g_reported.back(), 19940);
  EXPECT_EQ(kit::InCount(port), 0);
  kit::ModemWaitResult(modem, 2);  // nothing comes: the port's time-out
  // The remainder removes the leading class digit: 12923 and 2923 both pass.
  EXPECT_EQ(kit::CommStatus % 10000, 2923);
}

TEST_F(ModemLayer, HangingUpByDtrDropsItAndSendsNothing) {
  // Opening the port may already have written the modem control register, so the two writes of the
  // hang-up are found by their place after this count.
  const std::size_t before = platform::com::Port(1)->ModemControlHistory().size();
  kit::ModemHangUp(modem, 0, true);
  EXPECT_EQ(kit::CommStatus, 0);
  const auto history = platform::com::Port(1)->ModemControlHistory();
  ASSERT_EQ(history.size(), before + 2);
  EXPECT_EQ(history[before] & 1, 0);      // DTR down...
  EXPECT_EQ(history[before + 1] & 1, 1);  // ...and up again
  EXPECT_EQ(+modem->Rate, 0u);
  // On a connection the drop is the hang-up; nothing was sent.
  EXPECT_FALSE(platform::com::Port(1)->LineConnected());
  EXPECT_EQ(pty.Read(1, 100), "");
}

TEST_F(ModemLayer, ParsingTheRateOfAConnectMessage) {
  // Letter case and extra spaces do not matter, and the number ends at the first character that is
  // not a digit. The result 0 stands both for a CONNECT without a number and for a message that is
  // no CONNECT.
  EXPECT_EQ(kit::ParseConnectRate(modem, "connect 9600/REL"), 9600u);
  EXPECT_EQ(kit::ParseConnectRate(modem, "CONNECT  28800 "), 28800u);
  EXPECT_EQ(kit::ParseConnectRate(modem, "CONNECT FAST"), 0u);
  EXPECT_EQ(kit::ParseConnectRate(modem, "RING"), 0u);
}

TEST_F(ModemLayer, HangingUpByTheEscapeSequenceAndTheHangUpCommand) {
  std::string heard;
  // The second read starts after the first answer, so the hang-up command must wait for the OK to
  // the escape. The thread fills heard, and the test reads it after the join.
  std::thread modemSide([&] {
    heard = pty.ReadUntil("+++", 10000);
    pty.Write("+++\r\nOK\r\n");  // the modem echoes, then answers
    heard += pty.ReadUntil("\r", 10000);
    pty.Write("\r\nOK\r\n");
  });
  modem->Rate = 14400;
  kit::ModemHangUp(modem, 0, false);
  modemSide.join();
  EXPECT_EQ(heard, "+++ATH0\r");
  EXPECT_EQ(kit::CommStatus, 0);
  EXPECT_EQ(+modem->Rate, 0u);
  EXPECT_EQ(+modem->WaitResult, 1);  // put back after the escape
  // DTR stayed up all the while.
  for (std::uint8_t mcr : platform::com::Port(1)->ModemControlHistory()) EXPECT_EQ(mcr & 1, 1);
}
