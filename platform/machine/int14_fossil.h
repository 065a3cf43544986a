// A FOSSIL serial driver resident on this machine, reached through
// software interrupt 14h. Like the FOSSIL drivers sysops load under DOS it
// drives the machine's UARTs itself (through the I/O ports and its own
// interrupt handler) and keeps a 4 KB receive and a 4 KB transmit buffer per
// port. FOSSIL port 0 is COM1. It answers for a port whose COM port exists
// (DOS_COM<n>); DOS_FOSSIL=none means no FOSSIL driver is loaded.
#pragma once

#include <cstdint>

namespace platform::fossil {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint8_t* esdi = nullptr;  // ES:DI for the block calls
};

// INT 14h: function in AH, port in DX, as the FOSSIL interface has them.
void Int14(Registers& r);

constexpr std::uint16_t kBufferSize = 4096;

}  // namespace platform::fossil
