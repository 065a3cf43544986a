// Driver-independent operations on an open port: everything reaches the
// device through the driver table, so the same calls serve every driver.
#pragma once

#include <cstdint>

#include "serial_core.h"

namespace kit {

void EnableHwFlow(PortRecord* port, std::uint16_t fullMark, std::uint16_t resumeMark,
                  std::uint16_t lines);
void SetDtrLine(PortRecord* port, bool on);
void SetRtsLine(PortRecord* port, bool on);
std::uint8_t ModemStatusBits(PortRecord* port, std::uint8_t keep);
bool CarrierPresent(PortRecord* port);
bool TransmitterEmpty(PortRecord* port);
// Waits up to ticks (18.2 a second) for the transmit ring to empty.
void WaitOutputEmpty(PortRecord* port, std::uint16_t ticks);
void FlushInput(PortRecord* port);
void FlushOutput(PortRecord* port);
void SetPortOption(PortRecord* port, std::uint16_t bits);
void ClearPortOption(PortRecord* port, std::uint16_t bits);
bool PortOptionOn(PortRecord* port, std::uint16_t bits);

}  // namespace kit
