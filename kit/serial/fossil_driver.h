// The FOSSIL driver: ports served by the resident FOSSIL serial driver
// through software interrupt 14h. The resident driver keeps the buffers, so
// this driver has no rings of its own and the port operations go byte by
// byte through it.
#pragma once

#include <cstdint>

#include "serial/serial_core.h"

namespace kit {

// The unit's start-up, and the table it installs.
void FossilDriverInit();
void InstallFossilDriver();

// The FOSSIL baud code of a rate (matched on the rate divided by 10), -1
// for a rate without one.
int FossilBaudCode(std::int32_t baud);

void FossilOpenKeep(PortRecord*& port, std::uint8_t portNumber, std::uint16_t rxSize,
                    std::uint16_t txSize);
void FossilOpen(PortRecord*& port, std::uint8_t portNumber, std::int32_t baud, std::uint8_t parity,
                std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t rxSize, std::uint16_t txSize,
                std::uint16_t options);
void FossilClose(PortRecord*& port);
void FossilSetLine(PortRecord* port, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                   std::uint8_t stopBits);
void FossilReadChar(PortRecord* port, std::uint8_t& ch);

}  // namespace kit
