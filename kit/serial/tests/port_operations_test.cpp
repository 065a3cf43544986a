// The driver-independent port operations, over the UART driver (its own
// rings) and the FOSSIL driver (none), with a pty as the far end.
#include "serial/port_operations.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/cpu_interrupts.h"
#include "serial/fossil_driver.h"
#include "runtime/runtime.h"
#include "serial_peer.h"
#include "machine/uart_16550.h"
#include "serial/uart_driver.h"

using serial_peer::Pty;
using serial_peer::WaitFor;

namespace {

// The cast keeps characters from 80h up from becoming negative indexes where char is signed.
kit::ByteSet Set(const std::string& chars) {
  kit::ByteSet s;
  for (char c : chars) s[static_cast<std::uint8_t>(c)] = true;
  return s;
}

// The abort function takes no argument, so a test steers it through this global and must set it
// back to false, or later waits would end early.
bool g_abort = false;
bool AbortNow() { return g_abort; }

// Sets up both drivers over one COM1 line. OpenUart and OpenFossil install the driver they need
// before opening, since calls through PortDriver go to the installed one.
class PortOperations : public testing::Test {
 protected:
  void SetUp() override {
    savedExit = platform::ExitProc;
    kit::PortRegistryInit();
    kit::FossilDriverInit();
    kit::UartDriverInit();
    std::string error;
    ASSERT_TRUE(platform::com::Connect(1, "pty:" + pty.SlavePath(), error)) << error;
  }
  void TearDown() override {
    for (int s = 1; s <= kit::kPortSlots; ++s)
      if (kit::PortTable[s]) kit::PortDriver.PortClose(kit::PortTable[s]);
    platform::com::Disconnect(1);
    // A test may have installed the FOSSIL driver. ExitProc is restored after this call, so a
    // change made to it here is undone too.
    kit::UartDriverInit();
    platform::ExitProc = savedExit;
  }
  kit::PortRecord* OpenUart(std::uint16_t tx = 5000) {
    kit::InstallUartDriver();
    kit::PortRecord* p = nullptr;
    kit::PortDriver.PortOpenKeep(p, 0, 5000, tx);
    EXPECT_EQ(kit::CommStatus, 0);
    return p;
  }
  kit::PortRecord* OpenFossil() {
    kit::InstallFossilDriver();
    kit::PortRecord* p = nullptr;
    kit::PortDriver.PortOpenKeep(p, 0, 0, 0);
    EXPECT_EQ(kit::CommStatus, 0);
    return p;
  }
  // Puts bytes into the port's receive buffer from the far end.
  void Arrive(kit::PortRecord* p, const std::string& bytes) {
    // Counts from what is already buffered, so bytes can be added to a buffer that is not empty,
    // provided nothing reads in the meantime.
    const std::uint16_t before = kit::InCount(p);
    ASSERT_TRUE(pty.Write(bytes));
    ASSERT_TRUE(WaitFor([&] { return kit::InCount(p) == before + bytes.size(); }));
  }
  Pty pty;
  platform::ExitProcedure savedExit = nullptr;
};

}  // namespace

TEST_F(PortOperations, ADelimitedReadTakesAWholeItem) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  platform::PString255 s;
  Arrive(p, "OK\rX");
  // Length 0 sets no length, so the delimiter ends the item. Three of the four bytes are taken and
  // the X stays.
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(kit::CommStatus, 0);
  EXPECT_EQ(s.str(), "OK\r");  // options 0077h keep the delimiter
  EXPECT_EQ(kit::InCount(p), 1);
  kit::FlushInput(p);

  // With the option clear the delimiter is still taken from the buffer, but left out of the
  // string.
  kit::ClearPortOption(p, kit::kOptKeepDelimiter);
  Arrive(p, "OK\rX");
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(s.str(), "OK");
  kit::FlushInput(p);

  // Without a whole item: with option 1 clear nothing is taken.
  kit::ClearPortOption(p, kit::kOptTakeBuffered);
  Arrive(p, "OK");
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(kit::CommStatus, 12922);
  EXPECT_EQ(s.str(), "");
  EXPECT_EQ(kit::InCount(p), 2);
  kit::SetPortOption(p, kit::kOptTakeBuffered);
  // The same two bytes as before: with the option set they are handed over, and 12924 tells that
  // the item is not whole.
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(kit::CommStatus, 12924);
  EXPECT_EQ(s.str(), "OK");

  // Nothing to look for at all.
  kit::ReadDelimited(p, s, 0, kit::ByteSet());
  EXPECT_EQ(kit::CommStatus, 18904);
}

TEST_F(PortOperations, AnItemLongerThan255IsCutAndReported) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  // One byte more than the string can hold. The read takes 255 and leaves the last in the buffer,
  // so the cut loses nothing.
  Arrive(p, std::string(256, 'z'));
  platform::PString255 s;
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(kit::CommStatus, 12925);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(kit::InCount(p), 1);
}

TEST_F(PortOperations, EitherCaseDelimitersAndFolding) {
  EXPECT_TRUE(kit::FoldSet(Set("A"))['a']);
  EXPECT_TRUE(kit::FoldSet(Set("g"))['G']);
  // Folding is not limited to letters: '[' is 5Bh and '{' is 7Bh, 20h apart like 'A' and 'a'.
  EXPECT_TRUE(kit::FoldSet(Set("["))['{']);
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  kit::SetPortOption(p, kit::kOptEitherCase);
  Arrive(p, "abcxdef");
  platform::PString255 s;
  // The set's 'X' matches the 'x' received, and the string keeps the byte as it came.
  kit::ReadDelimited(p, s, 0, Set("X"));
  EXPECT_EQ(s.str(), "abcx");
}

TEST_F(PortOperations, DelimitedReadsWaitWithATimeLimit) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  platform::PString255 s;
  kit::ClearPortOption(p, kit::kOptTakeBuffered);
  kit::ReadDelimitedWait(p, s, 0, Set("\n"), 3);
  EXPECT_EQ(kit::CommStatus, 12923);
  EXPECT_EQ(s.str(), "");
  // Writes after a delay, so that the read below has to wait for its data. The join comes before
  // the checks and before the thread object is destroyed.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.Write("line\n");
  });
  kit::ReadDelimitedWait(p, s, 0, Set("\n"), 91);
  later.join();
  EXPECT_EQ(kit::CommStatus, 0);
  EXPECT_EQ(s.str(), "line\n");
}

TEST_F(PortOperations, OnAFossilADelimitedWaitReadsByteByByte) {
  kit::PortRecord* p = OpenFossil();
  ASSERT_NE(p, nullptr);
  kit::ClearPortOption(p, kit::kOptKeepDelimiter);
  pty.Write("abcd\r");
  platform::PString255 s;
  kit::ReadDelimitedWait(p, s, 3, Set("\r"), 36);
  EXPECT_EQ(kit::CommStatus, 0);
  EXPECT_EQ(s.str(), "abc");  // the length ends it; no delimiter to remove
  // Goes on where the length stopped the first read: 'd' is stored, then the CR ends the item and
  // is removed.
  kit::ReadDelimitedWait(p, s, 3, Set("\r"), 36);
  EXPECT_EQ(s.str(), "d");
  // The look-ahead needs the driver's own rings.
  kit::ClearPortOption(p, kit::kOptTakeBuffered);
  kit::ReadDelimited(p, s, 0, Set("\r"));
  EXPECT_EQ(kit::CommStatus, 12922);
}

TEST_F(PortOperations, AwaitTextRestartsItsMatchAndConsumesWhatItReads) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  // The second O breaks the match begun by the first, but must itself count as a new first letter,
  // or the K after it would be missed. The '!' stays in the buffer.
  pty.Write("xOOK!");
  kit::AwaitText(p, "OK", 36);
  EXPECT_EQ(kit::CommStatus, 0);
  // The match can finish before the '!' has arrived, so its count is waited for.
  ASSERT_TRUE(WaitFor([&] { return kit::InCount(p) == 1; }));
  kit::FlushInput(p);
  // The X breaks the match, so the later K does not complete it. The three bytes are consumed
  // although the wait fails.
  pty.Write("OXK");
  kit::AwaitText(p, "OK", 5);
  EXPECT_EQ(kit::CommStatus, 12923);
  EXPECT_EQ(kit::InCount(p), 0);
  kit::AwaitText(p, "", 2);  // an empty text never matches
  EXPECT_EQ(kit::CommStatus, 12923);
}

TEST_F(PortOperations, WaitsEndAtTheTimeLimitOrWhenAborted) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  std::uint8_t b = 0;
  kit::ReadCharWait(p, b, 2);
  EXPECT_EQ(kit::CommStatus, 12923);
  EXPECT_EQ(b, 255);
  g_abort = true;
  kit::SetAbortFunc(p, AbortNow);
  kit::ReadCharWait(p, b, 1000);
  EXPECT_EQ(kit::CommStatus, 12926);
  kit::PeekCharWait(p, b, 2, 1000);
  EXPECT_EQ(kit::CommStatus, 12926);
  // StripClass takes the leading class digit off the status, so 12926 becomes 2926.
  p->StripClass = true;
  kit::ReadCharWait(p, b, 1000);
  EXPECT_EQ(kit::CommStatus, 2926);
  g_abort = false;
  p->StripClass = false;
  pty.Write("12");
  // Position 2 needs both bytes, so this waits for the second. Peeking takes nothing, and the read
  // after it still gets '1'.
  kit::PeekCharWait(p, b, 2, 91);
  EXPECT_EQ(b, '2');
  kit::ReadCharWait(p, b, 91);
  EXPECT_EQ(b, '1');
}

TEST_F(PortOperations, WritesTestForRoomFirstUnlessTheOptionSaysNot) {
  kit::PortRecord* p = OpenUart(10);
  ASSERT_NE(p, nullptr);
  // With the port's interrupts off the first byte goes to the chip and the
  // rest stays in the ring.
  kit::PortDriver.PortDeactivate(p, false);
  kit::ClearPortOption(p, kit::kOptWriteNoRoomTest);  // set in the open's 0077h
  kit::WriteText(p, "ab");
  // Of "ab", the a is in the chip and the b in the ring of 10, which leaves 9 places. The ten
  // digits below do not fit and are refused whole, with the count still 1.
  EXPECT_EQ(kit::OutCount(p), 1);
  EXPECT_EQ(kit::OutFree(p), 9);
  kit::WriteText(p, "0123456789");
  EXPECT_EQ(kit::CommStatus, 12921);
  EXPECT_EQ(kit::OutCount(p), 1);
  std::uint16_t written = 0;
  kit::WriteBytes(p, "0123456789", 10, written);
  EXPECT_EQ(kit::CommStatus, 12921);
  EXPECT_EQ(written, 0);
  kit::SetPortOption(p, kit::kOptWriteNoRoomTest);
  // Without the test for room as much as fits is written: nine of the ten digits, which fill the
  // ring. With a and b that makes the eleven bytes read at the far end.
  kit::WriteBlock(p, "0123456789", 10, written);
  EXPECT_EQ(written, 9);
  EXPECT_EQ(kit::OutCount(p), 10);
  kit::WriteBlock(p, "x", 0, written);
  EXPECT_EQ(kit::CommStatus, 18904);
  kit::PortDriver.PortActivate(p, false);
  // The bytes were queued while interrupts were off, so sending has to be started by hand once
  // they are on again.
  kit::PortDriver.PortStartTransmit(p);
  EXPECT_EQ(pty.Read(11), "ab012345678");
  kit::WaitOutputEmpty(p, 36);
  EXPECT_EQ(kit::CommStatus, 0);
}

TEST_F(PortOperations, ABlockReachingPastTheRingsEndGoesOnAtItsStart) {
  kit::PortRecord* p = OpenUart(10);
  ASSERT_NE(p, nullptr);
  kit::PortDriver.PortDeactivate(p, false);
  {
    // The interrupt routine uses the same ring, so its pointers are moved with interrupts off.
    platform::cpu::InterruptsOff off;
    p->TxHead = p->TxTail = p->TxBuffer + 7;
    // On an idle transmitter the A would go straight to the chip and miss the ring. Queued from
    // place 7 of 10, ABC fills places 7 to 9, DEF goes to 0 to 2, and the head ends at 3.
    p->TxIdle = false;  // as if a byte were on its way
  }
  std::uint16_t written = 0;
  kit::WriteBlock(p, "ABCDEF", 6, written);
  EXPECT_EQ(written, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->TxBuffer + 7), 3), "ABC");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->TxBuffer), 3), "DEF");
  EXPECT_EQ(p->TxHead, p->TxBuffer + 3);
  kit::PortDriver.PortActivate(p, false);
  kit::PortDriver.PortStartTransmit(p);
  EXPECT_EQ(pty.Read(6), "ABCDEF");
}

TEST_F(PortOperations, OptionBitsAndTheModemLines) {
  kit::PortRecord* p = OpenUart();
  ASSERT_NE(p, nullptr);
  // These bits belong to the driver. Setting or clearing FFFFh through the option calls must leave
  // them as they were.
  const std::uint16_t internal = p->Options & kit::kOptDriverInternal;
  kit::SetPortOption(p, 0xFFFF);
  EXPECT_EQ(p->Options & kit::kOptDriverInternal, internal);
  EXPECT_TRUE(kit::PortOptionOn(p, 0x0077));
  kit::ClearPortOption(p, 0xFFFF);
  EXPECT_EQ(p->Options, internal);
  EXPECT_FALSE(kit::PortOptionOn(p, 0x0001));
  kit::SetRtsLine(p, false);
  // 3F8h + 4 is the modem control register, with DTR in bit 0 and RTS in bit 1. Dropping RTS must
  // leave DTR up, hence 01h.
  EXPECT_EQ(platform::io::inb(0x3F8 + 4) & 0x03, 0x01);
  kit::SetRtsLine(p, true);
  EXPECT_EQ(platform::io::inb(0x3F8 + 4) & 0x03, 0x03);
  EXPECT_TRUE(kit::CarrierPresent(p));
  EXPECT_TRUE(kit::TransmitterEmpty(p));
}
