// The machine's serial hardware: UART registers, the interrupt controllers
// and an interrupt taken on the chip's own thread, with a pty as the line.
#include "machine/uart_16550.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "machine/cpu_interrupts.h"
#include "machine/pic_8259.h"
#include "machine/port_io.h"

namespace cpu = platform::cpu;
namespace com = platform::com;
using platform::io::inb;
using platform::io::outb;

namespace {

template <typename Condition>
bool WaitFor(Condition c, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (c()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return c();
}

class Pty {
 public:
  Pty() {
    fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(fd);
    unlockpt(fd);
    char name[128];
    ptsname_r(fd, name, sizeof name);
    slave = name;
  }
  ~Pty() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Write(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string Read(std::size_t n, int ms = 5000) {
    std::string out;
    char buf[4096];
    for (int t = 0; t < ms && out.size() < n; ++t) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1) <= 0) continue;
      ssize_t k = read(fd, buf, std::min(sizeof buf, n - out.size()));
      if (k <= 0) break;
      out.append(buf, static_cast<std::size_t>(k));
    }
    return out;
  }
  int fd = -1;
  std::string slave;
};

constexpr std::uint16_t kBase = 0x3F8;

class Hardware : public testing::Test {
 protected:
  void Connect(const std::string& options = "") {
    std::string error;
    ASSERT_TRUE(com::Connect(1, "pty:" + pty.slave + options, error)) << error;
  }
  void TearDown() override {
    com::Disconnect(1);
    cpu::SetIntVec(0x0C, 0);
    cpu::SetIntVec(0x72, 0);
    outb(0x21, 0xF8);
    outb(0xA1, 0xFF);
  }
  std::uint8_t In(int reg) { return inb(static_cast<std::uint16_t>(kBase + reg)); }
  void Out(int reg, std::uint8_t v) { outb(static_cast<std::uint16_t>(kBase + reg), v); }
  Pty pty;
};

// A handler that takes every received byte and ends the interrupt.
std::atomic<int> g_interrupts{0};
std::string g_received;

// What the handler took, read as the foreground reads handler data: with
// interrupts off.
std::string Received() {
  cpu::InterruptsOff off;
  return g_received;
}
std::atomic<bool> g_eoiMaster{true};
void TakeBytes() {
  ++g_interrupts;
  while (!(inb(kBase + 2) & 1))
    while (inb(kBase + 5) & 1) g_received.push_back(static_cast<char>(inb(kBase)));
  outb(0xA0, 0x20);
  if (g_eoiMaster) outb(0x20, 0x20);
}

// A handler that takes one received byte per interrupt and pulses IER
// before it returns, so that a byte still waiting raises a new edge.
void TakeOneByte() {
  ++g_interrupts;
  inb(kBase + 2);
  if (inb(kBase + 5) & 1) g_received.push_back(static_cast<char>(inb(kBase)));
  outb(0x20, 0x20);
  const std::uint8_t ier = inb(kBase + 1);
  outb(kBase + 1, 0);
  outb(kBase + 1, ier);
}

// A handler that sends one byte of g_toSend per transmitter interrupt and
// loops on IIR while an interrupt is pending.
std::string g_toSend;
std::size_t g_sendAt = 0;
void SendBytes() {
  ++g_interrupts;
  for (std::uint8_t iir = inb(kBase + 2); !(iir & 1); iir = inb(kBase + 2)) {
    if ((iir & 0x06) != 0x02) continue;
    if (g_sendAt < g_toSend.size())
      outb(kBase, static_cast<std::uint8_t>(g_toSend[g_sendAt++]));
    else
      outb(kBase + 1, 0x00);  // nothing left: transmitter interrupt off
  }
  outb(0x20, 0x20);
}

}  // namespace

TEST_F(Hardware, NothingAnswersWhereNoPortIs) {
  // COM2 is not connected: the bus floats.
  EXPECT_EQ(inb(0x2F8 + 1), 0xFF);
  EXPECT_EQ(inb(0x2F8 + 4), 0xFF);
  EXPECT_EQ(com::Port(2), nullptr);
}

TEST_F(Hardware, RegistersOfEachChipKind) {
  struct Case {
    const char* chip;
    bool scratch;
    std::uint8_t fifoBits;  // IIR bits 6-7 with the FIFO switched on
  } cases[] = {{"8250", false, 0x00}, {"16450", true, 0x00}, {"16550", true, 0x80}, {"16550a", true, 0xC0}};
  for (const Case& c : cases) {
    Connect(std::string(",chip=") + c.chip);
    // The presence tests: unused bits read 0, IER reads back.
    EXPECT_EQ(In(1) & 0xF0, 0) << c.chip;
    EXPECT_EQ(In(2) & 0x30, 0) << c.chip;
    EXPECT_EQ(In(4) & 0xE0, 0) << c.chip;
    Out(7, 0xF0);
    EXPECT_EQ(In(7) == 0xF0, c.scratch) << c.chip;
    Out(2, 0xC1);
    EXPECT_EQ(In(2) & 0xC0, c.fifoBits) << c.chip;
    Out(2, 0x00);
    EXPECT_EQ(In(2) & 0xC0, 0) << c.chip;
  }
}

TEST_F(Hardware, DivisorLatchAndTheStateTheBbsLeft) {
  Connect(",baud=38400");
  EXPECT_EQ(In(3), 0x03);          // 8 data bits, no parity, 1 stop bit
  EXPECT_EQ(In(4) & 0x0B, 0x0B);   // DTR, RTS and OUT2 up
  Out(3, 0x83);
  EXPECT_EQ(In(0), 3);             // 115200 / 38400
  EXPECT_EQ(In(1), 0);
  Out(0, 12);                      // 9600
  Out(3, 0x03);
  Out(3, 0x83);
  EXPECT_EQ(In(0), 12);
  Out(3, 0x03);
  EXPECT_TRUE(In(6) & 0x80);       // carrier: the pty's far end is there
}

TEST_F(Hardware, LoopbackTurnsTheChipOnItself) {
  Connect();
  Out(4, 0x10 | 0x02 | 0x01);  // loop, RTS, DTR
  const std::uint8_t msr = In(6);
  EXPECT_EQ(msr & 0xF0, 0x30);  // CTS from RTS, DSR from DTR, no RI, no DCD (OUT2 off)
  Out(0, 'L');
  ASSERT_TRUE(WaitFor([&] { return In(5) & 1; }));
  EXPECT_EQ(In(0), 'L');
  Out(4, 0x0B);
  // Nothing went out on the line.
  EXPECT_EQ(pty.Read(1, 100), "");
}

TEST_F(Hardware, ReceivedBytesRaiseTheIrqAndTheHandlerRunsOnTheChipsThread) {
  Connect();
  g_interrupts = 0;
  g_received.clear();
  g_eoiMaster = true;
  Out(2, 0x81);  // FIFO, trigger 8
  {
    cpu::InterruptsOff off;
    cpu::SetIntVec(0x0C, cpu::HandlerAddress(TakeBytes));
    Out(1, 0x01);
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) | 0x10));  // masked for now
  }
  pty.Write("hello");
  // Masked: the request waits at the controller, nothing runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(g_interrupts, 0);
  {
    cpu::InterruptsOff off;
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~0x10));
  }
  ASSERT_TRUE(WaitFor([] { return Received().size() == 5; }));
  EXPECT_EQ(Received(), "hello");
  EXPECT_EQ(platform::pic::InService(0), 0);
  // With interrupts off in the foreground no handler runs until they are on.
  {
    cpu::InterruptsOff off;
    const int before = g_interrupts;
    pty.Write("!");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_interrupts, before);
  }
  ASSERT_TRUE(WaitFor([] { return Received().size() == 6; }));
}

TEST_F(Hardware, AConditionLeftPendingByTheHandlerRaisesANewInterrupt) {
  Connect();
  g_interrupts = 0;
  g_received.clear();
  Out(2, 0x01);  // FIFO on, trigger at 1: the three bytes wait together
  {
    cpu::InterruptsOff off;
    cpu::SetIntVec(0x0C, cpu::HandlerAddress(TakeOneByte));
    Out(1, 0x01);
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~0x10));
  }
  pty.Write("abc");
  // One byte per interrupt; with more waiting, the line never went low
  // between them but for the IER pulse, which makes the next edge.
  ASSERT_TRUE(WaitFor([] { return Received().size() == 3; })) << Received();
  EXPECT_EQ(Received(), "abc");
  EXPECT_GE(g_interrupts, 3);
}

TEST_F(Hardware, TheTransmitterIsEmptyAgainAtOnceSoOneInterruptSendsMany) {
  Connect();
  g_interrupts = 0;
  g_sendAt = 0;
  g_toSend.clear();
  for (int i = 0; i < 3000; ++i) g_toSend.push_back(static_cast<char>('a' + i % 26));
  {
    cpu::InterruptsOff off;
    cpu::SetIntVec(0x0C, cpu::HandlerAddress(SendBytes));
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~0x10));
    Out(1, 0x02);  // the holding register is empty: the interrupt comes
  }
  EXPECT_EQ(pty.Read(g_toSend.size()), g_toSend);
  // One byte per transmitter interrupt, each served in the handler's loop
  // on IIR: far fewer runs of the handler than bytes.
  EXPECT_LT(g_interrupts, 100);
}

TEST_F(Hardware, AnIrqOnTheSecondControllerNeedsBothAcknowledged) {
  Connect(",irq=10");
  g_interrupts = 0;
  g_received.clear();
  g_eoiMaster = false;  // a handler that forgets the master
  {
    cpu::InterruptsOff off;
    cpu::SetIntVec(0x72, cpu::HandlerAddress(TakeBytes));
    Out(1, 0x01);
    outb(0xA1, static_cast<std::uint8_t>(inb(0xA1) & ~0x04));
    outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~0x04));
  }
  pty.Write("a");
  ASSERT_TRUE(WaitFor([] { return Received().size() == 1; }));
  // The cascade input stays in service at the master: the next is held.
  EXPECT_EQ(platform::pic::InService(0) & 0x04, 0x04);
  pty.Write("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Received(), "a");
  g_eoiMaster = true;
  outb(0x20, 0x20);
  ASSERT_TRUE(WaitFor([] { return Received().size() == 2; }));
  EXPECT_EQ(Received(), "ab");
  EXPECT_EQ(platform::pic::InService(0), 0);
  EXPECT_EQ(platform::pic::InService(1), 0);
}

TEST_F(Hardware, CarrierLossIsAModemStatusChange) {
  Connect();
  In(6);  // clear the change bits
  pty.Close();
  ASSERT_TRUE(WaitFor([&] { return !(In(6) & 0x80); }));
  EXPECT_FALSE(com::Port(1)->LineConnected());
}

TEST_F(Hardware, DtrLowHangsUpAConnection) {
  Connect();
  Out(4, 0x0A);  // DTR down
  ASSERT_TRUE(WaitFor([&] { return !com::Port(1)->LineConnected(); }));
  char b;
  // The far end reads the hang-up: no slave side is open any more.
  ASSERT_TRUE(WaitFor([&] { return read(pty.fd, &b, 1) < 0 && errno == EIO; }));
  const auto history = com::Port(1)->ModemControlHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), 0x0A);
}

TEST_F(Hardware, CtsDropsWhileTheFarEndDoesNotRead) {
  Connect();
  In(6);
  // Write far more than the pty and the line hold, without reading.
  int sent = 0;
  for (; sent < 400000 && (In(6) & 0x10); ++sent) {
    while (!(In(5) & 0x20)) {
    }
    Out(0, static_cast<std::uint8_t>(sent));
  }
  EXPECT_LT(sent, 400000);
  EXPECT_FALSE(In(6) & 0x10);
  // Reading lets it come back; nothing was lost or reordered.
  std::string got = pty.Read(static_cast<std::size_t>(sent), 10000);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(sent));
  for (int i = 0; i < sent; ++i) ASSERT_EQ(static_cast<std::uint8_t>(got[i]), static_cast<std::uint8_t>(i)) << i;
  ASSERT_TRUE(WaitFor([&] { return In(6) & 0x10; }));
  EXPECT_EQ(com::Port(1)->BytesDropped(), 0u);
}
