// Driver-independent operations on an open port: reads that wait with a
// time-out and can be aborted, delimited reads, waiting for a text, text,
// byte and block writes, buffer counts and flushes, the modem lines and the
// option bits. Everything reaches the device through the driver table, so
// the same calls serve every driver. Times are BIOS ticks (18.2 a second).
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "runtime/pascal_string.h"
#include "serial/serial_core.h"
#include "common/tick_timers.h"

namespace kit {

// A set of byte values (delimiters).
using ByteSet = std::bitset<256>;

// Called by AwaitText with every byte it takes.
using TraceProcedure = void (*)(PortRecord* port, std::uint8_t ch);
extern TraceProcedure ReceiveTrace;
void NoTrace(PortRecord* port, std::uint8_t ch);
// The unit's start-up.
void PortOperationsInit();

// The step of every wait: true (stop) when the timer ran out (2923) or the
// port's abort function answered true (2926).
bool PortWaitStep(PortRecord* port, TimerRecord& timer);
void ReadCharWait(PortRecord* port, std::uint8_t& ch, std::uint16_t ticks);
void PeekCharWait(PortRecord* port, std::uint8_t& ch, std::uint16_t n, std::uint16_t ticks);
void ReadDelimited(PortRecord* port, platform::PString255& s, std::uint8_t maxLen, ByteSet delims);
void ReadDelimitedWait(PortRecord* port, platform::PString255& s, std::uint8_t maxLen, ByteSet delims,
                       std::uint16_t ticks);
void AwaitText(PortRecord* port, std::string_view text, std::uint16_t ticks);
void WriteText(PortRecord* port, std::string_view s);
void WriteBytes(PortRecord* port, const void* buf, std::uint16_t len, std::uint16_t& written);
void WriteBlock(PortRecord* port, const void* buf, std::uint16_t len, std::uint16_t& written);
// Waits up to ticks for the transmit ring to empty.
void WaitOutputEmpty(PortRecord* port, std::uint16_t ticks);
void FlushInput(PortRecord* port);
void FlushOutput(PortRecord* port);
std::uint16_t InCount(PortRecord* port);
std::uint16_t OutCount(PortRecord* port);
std::uint16_t OutFree(PortRecord* port);
void EnableHwFlow(PortRecord* port, std::uint16_t fullMark, std::uint16_t resumeMark,
                  std::uint16_t lines);
void SetDtrLine(PortRecord* port, bool on);
void SetRtsLine(PortRecord* port, bool on);
std::uint8_t ModemStatusBits(PortRecord* port, std::uint8_t keep);
bool CarrierPresent(PortRecord* port);
bool TransmitterEmpty(PortRecord* port);
void SetAbortFunc(PortRecord* port, AbortFunction func);
void SetPortOption(PortRecord* port, std::uint16_t bits);
void ClearPortOption(PortRecord* port, std::uint16_t bits);
bool PortOptionOn(PortRecord* port, std::uint16_t bits);

// Letters of either case (and the other pairs of 64..96 and 96..128) match
// each other in a folded set.
ByteSet FoldSet(ByteSet set);

}  // namespace kit
