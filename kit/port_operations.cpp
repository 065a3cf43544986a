/*
 * Passes each request on to the PortDriver table and keeps what it learns, the last modem and line
 * status, in the port record. The option calls and the wait for output work on the record itself.
 */
#include "port_operations.h"

#include <chrono>
#include <thread>

namespace kit {

void EnableHwFlow(PortRecord* port, std::uint16_t fullMark, std::uint16_t resumeMark,
                  std::uint16_t lines) {
  PortDriver.PortSetHwFlow(port, true, fullMark, resumeMark, lines);
}

void SetDtrLine(PortRecord* port, bool on) {
  // The driver sets both lines in one call, so RTS is passed as the shadow last had it; otherwise
  // a change of DTR would also change RTS.
  bool rts = port && (port->ModemControlShadow & 0x02);
  PortDriver.PortSetModem(port, on, rts);
}

void SetRtsLine(PortRecord* port, bool on) {
  bool dtr = port && (port->ModemControlShadow & 0x01);
  PortDriver.PortSetModem(port, dtr, on);
}

std::uint8_t ModemStatusBits(PortRecord* port, std::uint8_t keep) {
  std::uint8_t status = PortDriver.PortModemStatus(port);
  if (port) {
    port->ModemStatusShadow = status;
    // Only the shadow is masked; the caller gets the full status.
    port->ModemStatusShadow &= keep;
  }
  return status;
}

bool CarrierPresent(PortRecord* port) { return (ModemStatusBits(port, 0xFF) & 0x80) != 0; }

bool TransmitterEmpty(PortRecord* port) {
  std::uint8_t status = PortDriver.PortLineStatus(port);
  if (port) port->LineStatusSeen = status;
  return (status & 0x40) != 0;
}

void WaitOutputEmpty(PortRecord* port, std::uint16_t ticks) {
  CommStatus = 0;
  if (!port) return;
  // A tick is 54925 microseconds, so 18 ticks wait about 0.99 seconds.
  auto limit = std::chrono::steady_clock::now() +
               std::chrono::microseconds(static_cast<long long>(ticks) * 54925);
  while (CommStatus == 0 && port->TxCount != 0) {
    // An abort and a timeout report the same code.
    if ((port->AbortFunc && port->AbortFunc()) || std::chrono::steady_clock::now() >= limit) {
      PortDriver.PortReportError(port, static_cast<std::uint16_t>(10000 + 2923));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FlushInput(PortRecord* port) { PortDriver.PortFlush(port, true, false); }
void FlushOutput(PortRecord* port) { PortDriver.PortFlush(port, false, true); }

void SetPortOption(PortRecord* port, std::uint16_t bits) {
  // Driver-internal bits are masked out, so callers cannot change them here.
  if (port) port->Options |= static_cast<std::uint16_t>(bits & ~kOptDriverInternal);
}

void ClearPortOption(PortRecord* port, std::uint16_t bits) {
  if (port) port->Options &= static_cast<std::uint16_t>(~(bits & ~kOptDriverInternal));
}

bool PortOptionOn(PortRecord* port, std::uint16_t bits) {
  // All the bits asked for must be on, not just one.
  return port && (port->Options & bits) == bits;
}

}  // namespace kit
