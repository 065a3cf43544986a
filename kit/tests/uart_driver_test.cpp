// The UART driver on the machine's emulated 16550 and 8259, with a pty as
// the far end of the line.
#include "uart_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "heap.h"
#include "pic_8259.h"
#include "port_operations.h"
#include "runtime.h"
#include "serial_peer.h"
#include "uart_16550.h"

using serial_peer::Pty;
using serial_peer::WaitFor;

namespace {

// Fills the string from a linear congruential generator, taking bits 16 to 23 of each step because
// the low bits of such a generator repeat quickly. The same seed gives the same text, so a lost or
// swapped byte shows up in a comparison.
std::string Pattern(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class UartDriver : public testing::Test {
 protected:
  void SetUp() override {
    // Kept before the driver is initialised, so that TearDown can put back the exit procedure this
    // test started with.
    savedExit = platform::ExitProc;
    ASSERT_FALSE(pty.SlavePath().empty());
    kit::PortRegistryInit();
    kit::UartDriverInit();
    kit::Ps2ComMode = 2;
  }
  void TearDown() override {
    // Slots count from 1. Ports still open after a test that stopped early are closed here, before
    // their lines are disconnected.
    for (int s = 1; s <= kit::kPortSlots; ++s)
      if (kit::PortTable[s]) kit::PortDriver.PortClose(kit::PortTable[s]);
    for (int n = 1; n <= 8; ++n) platform::com::Disconnect(n);
    platform::ExitProc = savedExit;
  }

  void Connect(int com, const std::string& options = "") {
    std::string error;
    ASSERT_TRUE(platform::com::Connect(com, "pty:" + pty.SlavePath() + options, error)) << error;
  }

  kit::PortRecord* Open(std::uint8_t index = 0, std::uint16_t rx = 5000, std::uint16_t tx = 5000) {
    kit::PortRecord* p = nullptr;
    kit::PortDriver.PortOpenKeep(p, index, rx, tx);
    // An EXPECT, because ASSERT needs a function returning void. Tests therefore check the
    // returned pointer themselves.
    EXPECT_EQ(kit::CommStatus, 0);
    return p;
  }

  // Sends through the driver as the kit's writer does: wait for room, queue.
  void Send(kit::PortRecord* p, const std::string& bytes) {
    for (char c : bytes) {
      ASSERT_TRUE(WaitFor([&] { return kit::PortDriver.PortTransmitReady(p); }));
      kit::PortDriver.PortWriteChar(p, static_cast<std::uint8_t>(c));
      ASSERT_EQ(kit::CommStatus, 0);
    }
  }

  // Takes `count` received bytes, waiting for each.
  std::string Take(kit::PortRecord* p, std::size_t count, std::uint16_t* firstError = nullptr) {
    std::string out;
    while (out.size() < count) {
      // A wait that runs out ends the loop, so missing bytes give a short string and a failed
      // comparison, not a hang.
      if (!WaitFor([&] { return kit::PortDriver.PortCharReady(p); })) break;
      std::uint8_t b = 0;
      kit::PortDriver.PortReadChar(p, b);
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
  // Open passes only an index and two buffer sizes, so 38400 can only come from the line itself.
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
  // 20000 bytes are four times the 5000-byte transmit buffer. Sending needs its own thread, so
  // that this one can drain the pty while Send waits for room.
  std::thread sender([&] { Send(p, out); });
  const std::string got = pty.Read(out.size());
  sender.join();
  EXPECT_EQ(got.size(), out.size());
  EXPECT_TRUE(got == out);

  // 3000 bytes fit the 5000-byte receive buffer, even if they arrive before Take starts reading.
  const std::string in = Pattern(3000, 3);
  ASSERT_TRUE(pty.Write(in));
  std::uint16_t error = 0;
  EXPECT_TRUE(Take(p, in.size(), &error) == in);
  EXPECT_EQ(error, 0);
}
