// The UART driver on the machine's emulated 16550 and 8259, with a pty as
// the far end of the line.
#include "serial/uart_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/heap.h"
#include "machine/pic_8259.h"
#include "serial/port_operations.h"
#include "runtime/runtime.h"
#include "serial_peer.h"
#include "machine/uart_16550.h"

using serial_peer::Pty;
using serial_peer::WaitFor;

namespace {

// A linear congruential generator whose state wraps at 32 bits, with each byte taken from bits 16
// to 23. The same length and seed give the same bytes, so a test can call it again instead of
// keeping the first string. With seed 7 the first state is 3429651764, which makes the first byte
// 6Ch.
std::string Pattern(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Each test gets a fresh pty, an empty port table and the UART driver installed in the global
// dispatch record. The pty is a member, so it outlives TearDown, where ports are closed while
// their chips are still connected, because closing writes chip registers.
class UartDriver : public testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion, because TearDown runs even when SetUp fails and would otherwise
    // put back a null exit procedure.
    savedExit = platform::ExitProc;
    ASSERT_FALSE(pty.SlavePath().empty());
    kit::PortRegistryInit();
    kit::UartDriverInit();
    // This is a global that outlives a test: giving resources for COM3 leaves it at 3, so it is
    // set again here.
    kit::Ps2ComMode = 2;
  }
  void TearDown() override {
    for (int s = 1; s <= kit::kPortSlots; ++s)
      if (kit::PortTable[s]) kit::PortDriver.PortClose(kit::PortTable[s]);
    for (int n = 1; n <= 8; ++n) platform::com::Disconnect(n);
    platform::ExitProc = savedExit;
  }

  // COM numbers count from 1 here, while the driver's port index counts from 0: Connect(1) goes
  // with Open(0). The options are appended to the line's name and so begin with a comma. A failed
  // assertion leaves only this helper, not the test that called it.
  void Connect(int com, const std::string& options = "") {
    std::string error;
    ASSERT_TRUE(platform::com::Connect(com, "pty:" + pty.SlavePath() + options, error)) << error;
  }

  kit::PortRecord* Open(std::uint8_t index = 0, std::uint16_t rx = 5000, std::uint16_t tx = 5000) {
    kit::PortRecord* p = nullptr;
    kit::PortDriver.PortOpenKeep(p, index, rx, tx);
    // ASSERT cannot be used in a function that returns a value, so a failed open is only recorded
    // here and callers check the pointer themselves.
    EXPECT_EQ(kit::CommStatus, 0);
    return p;
  }

  // Sends through the driver as the kit's writer does: wait for room, queue.
  void Send(kit::PortRecord* p, const std::string& bytes) {
    for (char c : bytes) {
      // Room is awaited for every byte, so a string longer than the transmit ring needs something
      // draining the line at the same time, or this wait fails.
      ASSERT_TRUE(WaitFor([&] { return kit::PortDriver.PortTransmitReady(p); }));
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(c));
      ASSERT_EQ(kit::CommStatus, 0);
    }
  }

  // Takes `count` received bytes, waiting for each.
  std::string Take(kit::PortRecord* p, std::size_t count, std::uint16_t* firstError = nullptr) {
    std::string out;
    while (out.size() < count) {
      // On a timeout the short string is returned, so the caller's comparison fails instead of the
      // test hanging.
      if (!WaitFor([&] { return kit::PortDriver.PortCharReady(p); })) break;
      std::uint8_t b = 0;
      kit::PortDriver.PortReadChar(p, b);
      // Only the first nonzero status is kept, and the caller must start it at 0. The byte is
      // appended even then, since a read that reports an error still delivers one.
      if (kit::CommStatus != 0 && firstError && *firstError == 0) *firstError = kit::CommStatus;
      out.push_back(static_cast<char>(b));
    }
    return out;
  }

  Pty pty;
  platform::ExitProcedure savedExit = nullptr;
};

}  // namespace

TEST_F(UartDriver, OpenKeepTakesTheLineAsTheBbsLeftIt) {
  Connect(1, ",baud=38400");
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Baud, 38400u);
  EXPECT_EQ(p->DataBits, 8);
  EXPECT_EQ(p->Parity, 0);
  EXPECT_EQ(p->StopBits, 1);
  EXPECT_EQ(p->Options, 0x0077);
  EXPECT_TRUE(p->OwnRings);
  EXPECT_EQ(p->Slot, 1);
  EXPECT_EQ(p->IsrEntry, 1);
  EXPECT_EQ(p->Irq, 4);
  EXPECT_EQ(kit::PortTable[1], p);
  EXPECT_TRUE(kit::CarrierPresent(p));
  // IRQ 4 unmasked at the master controller, the handler at vector 0Ch.
  EXPECT_EQ(platform::pic::Mask(0) & 0x10, 0);
}

TEST_F(UartDriver, BytesGoBothWaysInOrder) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  const std::string out = Pattern(20000);
  // 20000 bytes do not fit the 5000-byte transmit ring, so sending and reading must overlap. A
  // Send on this thread would wait for room while nobody emptied the pty.
  std::thread sender([&] { Send(p, out); });
  const std::string got = pty.Read(out.size());
  sender.join();
  EXPECT_EQ(got.size(), out.size());
  EXPECT_TRUE(got == out);

  // 3000 bytes fit the 5000-byte receive ring, so the whole write may arrive before the first read
  // without flow control.
  const std::string in = Pattern(3000, 3);
  ASSERT_TRUE(pty.Write(in));
  std::uint16_t error = 0;
  EXPECT_TRUE(Take(p, in.size(), &error) == in);
  EXPECT_EQ(error, 0);
}

TEST_F(UartDriver, HardwareFlowHoldsTheCallerAtTheFullMarkAndLetsHimGoBelowTheResumeMark) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::EnableHwFlow(p, 4000, 500, 0x0A);
  const std::string burst = Pattern(60000, 11);
  // The burst is far larger than the ring and the pty is read only by the driver, so the caller
  // writes from a thread of its own while this one watches the ring fill.
  std::thread caller([&] { pty.Write(burst, 30000); });
  // Nobody reads: the ring fills to the mark and RTS drops (the byte that
  // reached the mark is still stored).
  ASSERT_TRUE(WaitFor([&] { return p->RxHeld.load(); }));
  EXPECT_EQ(kit::PortDriver.PortHwFlowState(p), 3);
  EXPECT_FALSE(p->ModemControlShadow & 0x02);
  // Gives bytes already on their way time to land. The allowance of 16 above the mark is the depth
  // of a 16550A's receive FIFO.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(p->RxCount, 4000);
  EXPECT_LE(p->RxCount, 4000 + 16);
  // Reading below the resume mark raises RTS again.
  std::uint16_t error = 0;
  // Leaves 499 bytes, one below the resume mark of 500. With 4000 in the ring it takes 3501.
  std::string got = Take(p, p->RxCount - 499, &error);
  EXPECT_FALSE(p->RxHeld);
  EXPECT_TRUE(p->ModemControlShadow & 0x02);
  got += Take(p, burst.size() - got.size(), &error);
  caller.join();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(p->LostCount, 0);
  EXPECT_TRUE(got == burst);
}

TEST_F(UartDriver, WithoutFlowControlABurstOverflowsTheRingAndTheLossIsReportedOnce) {
  Connect(1);
  kit::PortRecord* p = Open(0, 100, 100);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(pty.Write(Pattern(500)));
  // 500 sent less 100 stored makes 400 lost. Waiting for all of them means the burst is over, so
  // no later loss can raise the error again between the two reads below.
  ASSERT_TRUE(WaitFor([&] { return p->LostCount >= 400; }));
  EXPECT_EQ(p->RxCount, 100);
  std::uint8_t b;
  kit::PortDriver.PortReadChar(p, b);
  EXPECT_EQ(kit::CommStatus, 12921);
  EXPECT_EQ(b, static_cast<std::uint8_t>(Pattern(500)[0]));  // the oldest byte
  kit::PortDriver.PortReadChar(p, b);
  EXPECT_EQ(kit::CommStatus, 0);
}

TEST_F(UartDriver, CtsLowHoldsTheTransmitter) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::EnableHwFlow(p, 4000, 500, 0x0A);
  // The caller reads nothing: the line fills and drops CTS.
  const std::string out = Pattern(200000, 5);
  std::size_t queued = 0;
  // The condition does the filling itself: each poll tops up the ring, so the line keeps getting
  // data until the far end is full and CTS falls. `queued` remembers how far it got.
  ASSERT_TRUE(WaitFor([&] {
    while (queued < out.size() && kit::PortDriver.PortTransmitReady(p))
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(out[queued++]));
    return kit::PortDriver.PortHwFlowState(p) == 2;
  }));
  EXPECT_FALSE(p->ModemStatusShadow & 0x10);
  const std::uint16_t waiting = p->TxCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(p->TxCount, waiting);  // nothing goes out while CTS is low
  // Carries on from `queued`, which this thread alone touches from here until the join. The final
  // comparison therefore covers the bytes queued before the hold as well.
  std::thread sender([&] {
    while (queued < out.size()) {
      if (kit::PortDriver.PortTransmitReady(p))
        kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(out[queued++]));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const std::string got = pty.Read(out.size(), 30000);
  sender.join();
  EXPECT_TRUE(got == out);
}

TEST_F(UartDriver, XonXoffFromTheCallerHoldsAndReleasesTheTransmitter) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::PortDriver.PortSetSwFlow(p, true, 0, 0, 2);
  ASSERT_EQ(kit::CommStatus, 0);
  pty.Write("\x13");  // XOFF
  // The XOFF must have been seen before anything is queued, or the text would go straight out.
  // Send still succeeds during the hold because the bytes only enter the ring.
  ASSERT_TRUE(WaitFor([&] { return p->RemoteXoff.load(); }));
  Send(p, "held back");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(kit::PortDriver.PortSwFlowState(p), 2);
  EXPECT_LE(pty.Read(9, 100).size(), 1u);  // at most the byte in flight
  pty.Write("\x11");  // XON
  ASSERT_TRUE(WaitFor([&] { return p->TxCount == 0; }));
  EXPECT_EQ(p->RxCount, 0);  // neither flow character was stored
  // With the mode off both are data.
  kit::PortDriver.PortSetSwFlow(p, false, 0, 0, 0);
  pty.Write("\x13\x11");
  EXPECT_EQ(Take(p, 2), "\x13\x11");
}

TEST_F(UartDriver, LineErrorsAreReportedByTheNextReadOverrunFirst) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  struct Case {
    std::uint8_t inject;
    // The injected values are line status bits: 02h overrun, 04h parity, 08h framing. With several
    // set the lowest is reported, so 0Ch gives the parity code 12902 and 0Ah the overrun code
    // 12901.
    std::uint16_t code;
  } cases[] = {{0x02, 12901}, {0x04, 12902}, {0x08, 12903}, {0x0C, 12902}, {0x02 | 0x08, 12901}};
  for (const Case& c : cases) {
    platform::com::Port(1)->InjectCondition(c.inject);
    pty.Write("e");
    ASSERT_TRUE(WaitFor([&] { return p->RxCount == 1; }));
    std::uint8_t b = 0;
    kit::PortDriver.PortReadChar(p, b);
    EXPECT_EQ(kit::CommStatus, c.code) << int(c.inject);
    EXPECT_EQ(b, 'e');
    // The read clears the error bits it reported; otherwise one case would leak into the next.
    EXPECT_EQ(p->LineStatusSeen & 0x0E, 0);
  }
  // A break is seen as such.
  platform::com::Port(1)->InjectCondition(0x10);
  // Built by count, since a literal holding just a zero byte would convert to an empty string and
  // send nothing.
  pty.Write(std::string(1, '\0'));
  ASSERT_TRUE(WaitFor([&] { return p->BreakSeen.load(); }));
}

TEST_F(UartDriver, PeekLooksWithoutTaking) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  std::uint8_t b = 0;
  // On an empty ring the byte is 255, which is also valid data, so only the status 2922 tells the
  // two apart. Positions count from 1: with "xyz" waiting, 2 gives 'y' and 4 is past the end.
  kit::PortDriver.PortPeekChar(p, b, 1);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(kit::CommStatus, 2922);
  pty.Write("xyz");
  ASSERT_TRUE(WaitFor([&] { return p->RxCount == 3; }));
  kit::PortDriver.PortPeekChar(p, b, 2);
  EXPECT_EQ(b, 'y');
  EXPECT_EQ(p->RxCount, 3);
  kit::PortDriver.PortPeekChar(p, b, 4);
  EXPECT_EQ(kit::CommStatus, 2922);
}

TEST_F(UartDriver, LineSettingsAndTheirLimits) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::PortDriver.PortSetLine(p, 2400, 2, 7, 2);
  EXPECT_EQ(kit::CommStatus, 0);
  std::int32_t baud;
  std::uint8_t parity, data, stop;
  kit::PortDriver.PortGetLine(p, baud, parity, data, stop, true);
  EXPECT_EQ(baud, 2400);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(data, 7);
  EXPECT_EQ(stop, 2);
  // One rate below the accepted range and one above it. The refusal must come before the divisor
  // is touched, which the next reading confirms.
  for (std::int32_t bad : {9, 115201}) {
    kit::PortDriver.PortSetLine(p, bad, 0, 8, 1);
    EXPECT_EQ(kit::CommStatus, 18903) << bad;
  }
  kit::PortDriver.PortGetLine(p, baud, parity, data, stop, true);
  EXPECT_EQ(baud, 2400);  // the divisor as it was
  // A rate of 0 means keep the current one, so data bits go from 7 to 8 while 2400 stays.
  kit::PortDriver.PortSetLine(p, 0, 0, 8, 1);  // framing only
  kit::PortDriver.PortGetLine(p, baud, parity, data, stop, true);
  EXPECT_EQ(baud, 2400);
  EXPECT_EQ(data, 8);
  // Framing outside the tables is refused.
  kit::PortDriver.PortSetLine(p, 9600, 5, 8, 1);
  EXPECT_EQ(kit::CommStatus, 18904);
}

TEST_F(UartDriver, OpenFailuresReleaseWhatTheyTook) {
  Connect(1);
  const std::uint32_t before = platform::MemAvail();
  // Starts as a non-null value, so finding null afterwards proves that the failed open cleared it.
  kit::PortRecord* p = reinterpret_cast<kit::PortRecord*>(1);
  kit::PortDriver.PortOpenKeep(p, 0, 9, 5000);
  EXPECT_EQ(kit::CommStatus, 8901);
  EXPECT_EQ(p, nullptr);
  kit::PortDriver.PortOpenKeep(p, 1, 5000, 5000);  // COM2: no chip
  EXPECT_EQ(kit::CommStatus, 8906);
  // 115202 baud is over the limit, but the chip at COM1 exists. The equal free memory and the
  // empty slot 1 show that a refused open leaves no record, ring or table entry behind.
  kit::PortDriver.PortOpen(p, 0, 57601 * 2, 0, 8, 1, 5000, 5000, 0x77);
  EXPECT_EQ(kit::CommStatus, 18903);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kit::PortTable[1], nullptr);
  EXPECT_EQ(platform::MemAvail(), before);
}

TEST_F(UartDriver, ANinthPortFindsNoInterruptEntry) {
  Connect(1);
  kit::PortRecord* ports[8];
  // All eight opens share COM1's chip. The table still has slot 9 free, so the ninth is refused
  // for want of an interrupt entry, not of a slot.
  for (auto& p : ports) p = Open();
  kit::PortRecord* ninth = nullptr;
  kit::PortDriver.PortOpenKeep(ninth, 0, 5000, 5000);
  EXPECT_EQ(kit::CommStatus, 2900);
  EXPECT_EQ(ninth, nullptr);
  EXPECT_EQ(kit::PortTable[9], nullptr);
  for (auto& p : ports) kit::PortDriver.PortClose(p);
}

TEST_F(UartDriver, CloseRestoresTheChipAndWithOption20hDropsTheLines) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  kit::SetPortOption(p, 0x10 | 0x20);
  kit::PortDriver.PortClose(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kit::PortTable[1], nullptr);
  // Offset 1 from the base is the interrupt enable register and offset 4 the modem control
  // register.
  EXPECT_EQ(platform::io::inb(0x3F8 + 1), 0);     // IER as found
  EXPECT_EQ(platform::io::inb(0x3F8 + 4), 0);     // DTR, RTS and OUT2 dropped
  EXPECT_EQ(platform::com::Port(1)->ModemControlHistory().back(), 0);
  EXPECT_EQ(platform::pic::Mask(0) & 0x10, 0x10);  // IRQ 4 masked again
}

TEST_F(UartDriver, AnIrqOnTheSecondControllerIsAcknowledgedAtBoth) {
  Connect(1, ",irq=11");
  // Must precede the open, and must name the same IRQ as the connected line. The second
  // controller's IRQ 8 is at vector 70h, so IRQ 11 is at 70h + 3 = 73h.
  kit::PortDriver.PortSetResources(0, 0x3F8, 11, 0);
  EXPECT_EQ(kit::ComTables[0].Vector, 0x73);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Options & kit::kOptDriverInternal);
  // Repeated because an interrupt left unacknowledged at either controller would block the
  // following ones, and the second byte would never arrive.
  for (int i = 0; i < 3; ++i) {
    pty.Write("k");
    EXPECT_EQ(Take(p, 1), "k");
  }
  EXPECT_EQ(platform::pic::InService(0), 0);
  EXPECT_EQ(platform::pic::InService(1), 0);
  kit::PortDriver.PortClose(p);
}

TEST_F(UartDriver, ChipKindsAreTold) {
  for (const auto& [chip, kind] : std::vector<std::pair<std::string, int>>{
           {"8250", 1}, {"16450", 2}, {"16550", 3}, {"16550a", 4}}) {
    // Connecting COM1 again puts a different chip at the same address, so one loop covers all four
    // kinds. COM2 has none and answers 0.
    Connect(1, ",chip=" + chip);
    EXPECT_EQ(kit::DetectUartKind(0x3F8, true), kind) << chip;
    const char* const names[5] = {"", "8250B", "8250A/16450", "16550", "16550A"};
    EXPECT_STREQ(kit::UartKindName(static_cast<std::uint8_t>(kind)), names[kind]);
  }
  EXPECT_EQ(kit::DetectUartKind(0x2F8, true), 0);
  EXPECT_STREQ(kit::UartKindName(0), "No UART");
  // An 8250B gets no IER pulse at the end of its interrupt.
  Connect(1, ",chip=8250");
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->NoIerRearm);
  pty.Write("ok");
  EXPECT_EQ(Take(p, 2), "ok");
}

// While the door runs a child program the port is deactivated. What the
// caller types meanwhile is at the mercy of the chip, as on a real one: the
// restore resets its FIFO and the activation drops the receive register.
// After the resumption the line works as before.
TEST_F(UartDriver, TheLineWorksAgainAfterTheCallWasSuspended) {
  Connect(1);
  kit::PortRecord* p = Open();
  ASSERT_NE(p, nullptr);
  std::uint8_t state[kit::kSavedStateSize];
  // The state is saved while the port is still active and restored before it is activated again.
  kit::PortDriver.PortSaveState(p, state);
  kit::PortDriver.PortDeactivate(p, true);
  pty.Write("while away");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(p->RxCount, 0);
  kit::PortDriver.PortRestoreState(p, state);
  kit::PortDriver.PortActivate(p, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string during = Take(p, p->RxCount);
  // Whatever survived must be the tail of the text. If "away" came, its 4 bytes are found at 10 -
  // 4 = 6; if nothing came, the empty string is found at 10.
  EXPECT_EQ(std::string("while away").rfind(during), 10 - during.size());  // what came is in order
  pty.Write("back");
  EXPECT_EQ(Take(p, 4), "back");
  Send(p, "hello");
  EXPECT_EQ(pty.Read(5), "hello");
}
