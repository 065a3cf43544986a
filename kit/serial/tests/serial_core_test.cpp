// The serial layer's core: the no-driver table, the status word and its
// class, the exit procedure, the port table and the PS/2 test.
#include "serial/serial_core.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/bios_machine.h"
#include "serial/fossil_driver.h"
#include "runtime/runtime.h"
#include "serial_peer.h"
#include "machine/uart_16550.h"
#include "serial/uart_driver.h"

namespace {

class SerialCore : public testing::Test {
 protected:
  void SetUp() override {
    savedExit = platform::ExitProc;
    kit::PortRegistryInit();
  }
  void TearDown() override {
    for (auto& slot : kit::PortTable) slot = nullptr;
    platform::bios::SetMachine(0xFC, 0x01, true);
    platform::ExitProc = savedExit;
  }
  platform::ExitProcedure savedExit = nullptr;
};

std::vector<int> g_closed;
void RecordClose(kit::PortRecord*& port) {
  g_closed.push_back(port->Slot);
  port = nullptr;
}

std::uint16_t g_hookCode = 0;
void Hook(void*, std::uint16_t& code) {
  g_hookCode = code;
  code = 1;  // a change the hook makes stays with the hook
}

}  // namespace

TEST_F(SerialCore, WithoutADriverEveryOperationAnswers8905) {
  kit::PortRecord port;
  kit::PortRecord* p = &port;
  kit::CommStatus = 0;
  EXPECT_FALSE(kit::PortDriver.PortCharReady(p));
  EXPECT_EQ(kit::CommStatus, 8905);
  kit::CommStatus = 0;
  EXPECT_FALSE(kit::PortDriver.PortTransmitReady(p));
  EXPECT_EQ(kit::CommStatus, 8905);
  kit::CommStatus = 0;
  EXPECT_EQ(kit::PortDriver.PortModemStatus(p), 0);
  EXPECT_EQ(kit::CommStatus, 8905);
  kit::CommStatus = 0;
  kit::PortDriver.PortOpenKeep(p, 0, 5000, 5000);
  EXPECT_EQ(kit::CommStatus, 8905);
  kit::CommStatus = 0;
  kit::PortDriver.PortWriteCharEntry(p, 'x');
  EXPECT_EQ(kit::CommStatus, 8905);
}

TEST_F(SerialCore, AReportedCodeCarriesItsClassUnlessStripped) {
  kit::PortRecord port;
  port.ErrorProc = kit::DefaultErrorProc;
  kit::PortDriver.PortReportError(&port, 12923);
  EXPECT_EQ(kit::CommStatus, 12923);
  port.StripClass = true;
  kit::PortDriver.PortReportError(&port, 12923);
  EXPECT_EQ(kit::CommStatus, 2923);
  // A hook of the port's own sees the code; what it does to it stays there.
  port.StripClass = false;
  port.ErrorProc = Hook;
  kit::PortDriver.PortReportError(&port, 12926);
  EXPECT_EQ(g_hookCode, 12926);
  EXPECT_EQ(kit::CommStatus, 12926);
}

TEST_F(SerialCore, AtTheEndEveryOpenPortIsClosedOnceInSlotOrder) {
  static kit::PortRecord records[3];
  const int slots[3] = {20, 2, 9};
  for (int i = 0; i < 3; ++i) {
    records[i].Slot = static_cast<std::uint8_t>(slots[i]);
    records[i].CloseProc = RecordClose;
    kit::PortTable[slots[i]] = &records[i];
  }
  g_closed.clear();
  kit::CloseAllPorts();
  EXPECT_EQ(g_closed, (std::vector<int>{2, 9, 20}));
  for (int s = 1; s <= kit::kPortSlots; ++s) EXPECT_EQ(kit::PortTable[s], nullptr);
  // The exit chain goes on with what was there before.
  EXPECT_NE(platform::ExitProc, kit::CloseAllPorts);
}

TEST_F(SerialCore, Ps2MachineTest) {
  struct Case {
    std::uint8_t model, submodel;
    bool table, ps2;
  } cases[] = {
      {0xFE, 0x00, true, false},   // XT: model byte above FCh
      {0xFC, 0x01, true, false},   // AT
      {0xFC, 0x04, true, true},    // PS/2 model 50
      {0xFA, 0x00, true, true},    // PS/2 model 30
      {0xF8, 0x80, true, false},   // submodel bit 7 set
      {0xF8, 0x00, false, false},  // no configuration call
  };
  for (const Case& c : cases) {
    platform::bios::SetMachine(c.model, c.submodel, c.table);
    EXPECT_EQ(kit::IsPs2Machine(), c.ps2) << int(c.model) << "/" << int(c.submodel);
  }
}

TEST_F(SerialCore, Com3AddressFollowsThePs2Choice) {
  kit::UartDriverInit();
  struct Case {
    std::uint8_t mode, model;
    std::uint16_t address;
  } cases[] = {{2, 0xFE, 0x3E8}, {2, 0xFA, 0x3220}, {0, 0xFE, 0x3220}, {1, 0xFA, 0x3E8}};
  for (const Case& c : cases) {
    platform::bios::SetMachine(c.model, 0, true);
    kit::Ps2ComMode = c.mode;
    kit::ComTables[2] = {0, 0, 0};
    kit::PortRecord* p = nullptr;
    kit::PortDriver.PortOpenKeep(p, 2, 5000, 5000);  // no chip there: 8906
    EXPECT_EQ(kit::CommStatus, 8906);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(kit::ComTables[2].BaseAddress, c.address) << int(c.mode) << " " << int(c.model);
  }
  // Resources given for COM3 are kept as they are from then on.
  kit::PortDriver.PortSetResources(2, 0x2E8, 5, 0);
  EXPECT_EQ(kit::Ps2ComMode, 3);
  EXPECT_EQ(kit::ComTables[2].Vector, 0x0D);
}

TEST_F(SerialCore, AFossilOpenWithEveryFossilSlotTakenFails2900) {
  serial_peer::Pty pty;
  std::string error;
  ASSERT_TRUE(platform::com::Connect(1, "pty:" + pty.SlavePath(), error)) << error;
  kit::FossilDriverInit();
  static kit::PortRecord taken;
  for (int s = 9; s <= kit::kPortSlots; ++s) kit::PortTable[s] = &taken;
  kit::PortRecord* p = nullptr;
  kit::PortDriver.PortOpenKeep(p, 0, 0, 0);
  EXPECT_EQ(kit::CommStatus, 2900);
  EXPECT_EQ(p, nullptr);
  for (int s = 9; s <= kit::kPortSlots; ++s) kit::PortTable[s] = nullptr;
  // Slot 9 free again: the open succeeds there.
  kit::PortDriver.PortOpenKeep(p, 0, 0, 0);
  EXPECT_EQ(kit::CommStatus, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Slot, 9);
  kit::PortDriver.PortClose(p);
  EXPECT_EQ(kit::PortTable[9], nullptr);
  platform::com::Disconnect(1);
}
