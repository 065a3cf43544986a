// The FOSSIL driver through the machine's INT 14h FOSSIL, with a pty as the
// far end of the line.
#include "serial/fossil_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/heap.h"
#include "serial/port_operations.h"
#include "runtime/runtime.h"
#include "serial_peer.h"
#include "machine/uart_16550.h"

using serial_peer::Pty;
using serial_peer::WaitFor;

namespace {

// Gives each test a fresh port registry, the FOSSIL driver and its own pty. Open connects the
// machine's COM1 to the pty before it opens the port, because an open on a port with no line fails
// with 2950.
class FossilDriver : public testing::Test {
 protected:
  void SetUp() override {
    // Put back at the end of TearDown, so that a change to the exit chain during a test does not
    // reach the next one.
    savedExit = platform::ExitProc;
    kit::PortRegistryInit();
    kit::FossilDriverInit();
  }
  void TearDown() override {
    // Slots count from 1. Tests may leave their port open for this loop, which closes it while
    // COM1 is still connected.
    for (int s = 1; s <= kit::kPortSlots; ++s)
      if (kit::PortTable[s]) kit::PortDriver.PortClose(kit::PortTable[s]);
    platform::com::Disconnect(1);
    platform::ExitProc = savedExit;
  }
  kit::PortRecord* Open(const std::string& options = "") {
    std::string error;
    // EXPECT, not ASSERT, since an ASSERT cannot be used in a function that returns a value. After
    // a failed open p stays null, so callers have to test it.
    EXPECT_TRUE(platform::com::Connect(1, "pty:" + pty.SlavePath() + options, error)) << error;
    kit::PortRecord* p = nullptr;
    // The kit counts ports from 0 and the machine from 1, so port 0 is the COM1 connected above.
    kit::PortDriver.PortOpenKeep(p, 0, 5000, 5000);
    EXPECT_EQ(kit::CommStatus, 0);
    return p;
  }
  void Send(kit::PortRecord* p, const std::string& s) {
    for (char c : s) {
      // A failed ASSERT here leaves Send, but not the test that called it.
      ASSERT_TRUE(WaitFor([&] { return kit::PortDriver.PortTransmitReady(p); }));
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(c));
    }
  }
  Pty pty;
  platform::ExitProcedure savedExit = nullptr;
};

}  // namespace

TEST_F(FossilDriver, OpenTalksAndListensByteByByte) {
  kit::PortRecord* p = Open(",baud=9600");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Options, 0xA077);
  EXPECT_EQ(p->Slot, 9);
  EXPECT_FALSE(p->OwnRings);
  // The 5000 asked for in Open does not set this size: with OwnRings false the buffers are not the
  // driver's.
  EXPECT_EQ(p->RxSize, 65535);
  EXPECT_EQ(p->Baud, 9600u);
  EXPECT_TRUE(kit::CarrierPresent(p));
  Send(p, "hello, caller");
  EXPECT_EQ(pty.Read(13), "hello, caller");
  EXPECT_EQ(p->TxCount, 0);
  ASSERT_TRUE(pty.Write("abc"));
  std::string got;
  while (got.size() < 3 && WaitFor([&] { return kit::PortDriver.PortCharReady(p); })) {
    std::uint8_t b;
    kit::PortDriver.PortReadChar(p, b);
    EXPECT_EQ(kit::CommStatus, 0);
    got.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(got, "abc");
  std::uint8_t b = 0;
  kit::PortDriver.PortReadChar(p, b);
  EXPECT_EQ(kit::CommStatus, 12922);
  EXPECT_EQ(b, 255);
}

TEST_F(FossilDriver, RatesAboveTheCodesAreReportedAs38400) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Baud, 38400u);
  // Code 0 is a real rate, 19200, so a rate without a code has to give -1. A rate need not match
  // exactly: 309 shares code 2 with 300.
  EXPECT_EQ(kit::FossilBaudCode(300), 2);
  EXPECT_EQ(kit::FossilBaudCode(309), 2);
  EXPECT_EQ(kit::FossilBaudCode(19200), 0);
  EXPECT_EQ(kit::FossilBaudCode(57600), -1);
}

TEST_F(FossilDriver, AnOpenAt57600FailsAndTakesNothing) {
  std::string error;
  ASSERT_TRUE(platform::com::Connect(1, "pty:" + pty.SlavePath(), error));
  // A failed open must give back whatever it took from the heap, so free memory is compared to the
  // byte.
  const std::uint32_t before = platform::MemAvail();
  kit::PortRecord* p = nullptr;
  kit::PortDriver.PortOpen(p, 0, 57600, 0, 8, 1, 5000, 5000, 0x77);
  EXPECT_EQ(kit::CommStatus, 8903);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kit::PortTable[9], nullptr);
  EXPECT_EQ(platform::MemAvail(), before);
  // At a rate with a code it opens, and the options are the caller's.
  kit::PortDriver.PortOpen(p, 0, 2400, 2, 7, 1, 5000, 5000, 0x77);
  EXPECT_EQ(kit::CommStatus, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Options, 0x77);
  EXPECT_EQ(p->Baud, 2400u);
}

TEST_F(FossilDriver, MarkParityIsRefusedAndChangesNothing) {
  kit::PortRecord* p = Open(",baud=9600");
  ASSERT_NE(p, nullptr);
  kit::PortDriver.PortSetLine(p, 9600, 3, 8, 1);
  EXPECT_EQ(kit::CommStatus, 8907);
  EXPECT_EQ(p->Parity, 0);
  kit::PortDriver.PortSetLine(p, 1200, 1, 7, 2);
  EXPECT_EQ(kit::CommStatus, 0);
  EXPECT_EQ(p->Baud, 1200u);
  // 3F8h + 3 is the line control register, and the mask 3Fh leaves out its break and divisor latch
  // bits. The result is 0Eh: parity is enabled by 08h and is odd because the even-parity bit 10h
  // is clear.
  EXPECT_EQ(platform::io::inb(0x3F8 + 3) & 0x3F, 0x08 | 0x04 | 0x02);  // odd, 2 stop bits, 7 bits
}

TEST_F(FossilDriver, PeekSeesOnlyTheNextByte) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  std::uint8_t b = 0;
  kit::PortDriver.PortPeekChar(p, b, 1);
  EXPECT_EQ(kit::CommStatus, 12922);
  pty.Write("pq");
  ASSERT_TRUE(WaitFor([&] { return kit::PortDriver.PortCharReady(p); }));
  kit::PortDriver.PortPeekChar(p, b, 1);
  EXPECT_EQ(b, 'p');
  // Position 1 is the next byte. Position 2 is refused with 18904 even though two bytes were sent,
  // and b is set to 255. The read that follows still gets 'p', so peeking takes nothing.
  kit::PortDriver.PortPeekChar(p, b, 2);
  EXPECT_EQ(kit::CommStatus, 18904);
  EXPECT_EQ(b, 255);
  kit::PortDriver.PortReadChar(p, b);
  EXPECT_EQ(b, 'p');
}

TEST_F(FossilDriver, RoomToSendIsAllOrNothingByDefault) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kit::OutFree(p), 65535);
  // Held by CTS while the caller reads nothing, the FOSSIL's buffer fills.
  kit::EnableHwFlow(p, 4000, 500, 0x0A);
  EXPECT_EQ(kit::PortDriver.PortHwFlowState(p), 1);
  kit::ClearPortOption(p, kit::kOptFossilWaitSend);
  std::size_t sent = 0;
  ASSERT_TRUE(WaitFor([&] {
    // A thousand writes for each try of WaitFor, as thousands of bytes must go in before the
    // buffer is full. The status is tested after each write, so sent counts accepted bytes and
    // leaves out the refused one.
    for (int i = 0; i < 1000; ++i) {
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(sent));
      if (kit::CommStatus != 0) return true;
      ++sent;
    }
    return false;
  }));
  EXPECT_EQ(kit::CommStatus, 12921);
  EXPECT_EQ(kit::OutFree(p), 0);
  EXPECT_GT(kit::OutCount(p), 4000);
  const std::string got = pty.Read(sent, 20000);
  EXPECT_EQ(got.size(), sent);
  ASSERT_TRUE(WaitFor([&] { return kit::OutFree(p) == 65535; }));
}

TEST_F(FossilDriver, CarrierIsBitSevenOfTheModemStatus) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(kit::PortDriver.PortModemStatus(p) & 0x80);
  pty.Close();
  EXPECT_TRUE(WaitFor([&] { return !kit::CarrierPresent(p); }));
}

TEST_F(FossilDriver, NoFossilForAPortThatIsNotThere) {
  // A non-null start value shows that the failed open leaves p as it was, rather than setting it
  // to null.
  kit::PortRecord sentinel;
  kit::PortRecord* p = &sentinel;
  kit::PortDriver.PortOpenKeep(p, 1, 0, 0);  // COM2 is not connected
  EXPECT_EQ(kit::CommStatus, 2950);
  EXPECT_EQ(p, &sentinel);
}

TEST_F(FossilDriver, OperationsTheFossilHasNot) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  // Both start false, so finding them true shows that the call fills them in although it fails
  // with 18911.
  bool dtr = false, rts = false;
  kit::PortDriver.PortGetModem(p, dtr, rts);
  EXPECT_EQ(kit::CommStatus, 18911);
  EXPECT_TRUE(dtr && rts);
  kit::PortDriver.PortSendBreak(p);
  EXPECT_EQ(kit::CommStatus, 18911);
  kit::PortDriver.PortSetSwFlowChars(p, 1, 2, true);
  EXPECT_EQ(kit::CommStatus, 18911);
  kit::PortDriver.PortSetResources(0, 0x3F8, 4, 0);
  EXPECT_EQ(kit::CommStatus, 18911);
  kit::PortDriver.PortSetHwFlow(p, true, 0, 0, 0x02);  // RTS without CTS
  EXPECT_EQ(kit::CommStatus, 8904);
}

TEST_F(FossilDriver, DroppingDtrHangsUpTheCaller) {
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::SetDtrLine(p, false);
  // Bit 0 is DTR. The shadow changes with the call, while the loss of the line is polled for.
  EXPECT_EQ(p->ModemControlShadow & 1, 0);
  EXPECT_TRUE(WaitFor([&] { return !platform::com::Port(1)->LineConnected(); }));
}
