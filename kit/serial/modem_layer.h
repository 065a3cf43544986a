// The Hayes modem layer on an open port: AT commands built from a command
// table, the modem's verbal or numeric result codes turned into status
// codes, the rate of a CONNECT message, and the hang-up by dropping DTR or
// by the escape sequence and the hang-up command.
#pragma once

#include <cstdint>
#include <string>

#include "machine/cpu_interrupts.h"
#include "runtime/pascal_string.h"
#include "serial/serial_core.h"

namespace kit {

constexpr std::uint16_t kModemUnknown = 9940;
constexpr std::uint16_t kModemConnect = 9941;
constexpr std::uint16_t kModemRing = 9942;
constexpr std::uint16_t kModemNoCarrier = 9943;
constexpr std::uint16_t kModemNoDialTone = 9944;
constexpr std::uint16_t kModemBusy = 9945;
constexpr std::uint16_t kModemNoAnswer = 9947;
constexpr std::uint16_t kModemError = 9950;
constexpr std::uint16_t kModemNoSuchCommand = 12931;

#pragma pack(push, 1)
// A table the object refers to: a far pointer and its size in bytes.
struct ModemTableRef {
  platform::cpu::FarPointer Table;
  std::uint16_t Size;
};

// The modem layer's state for one port: a 654-byte heap block.
struct ModemObject {
  platform::cpu::FarPointer Port;          // 0: the PortRecord
  platform::PString<255> Buffer;           // 4: command and response buffer
  std::uint8_t Verbal;                     // 260: last response verbal (1) or numeric (0)
  std::uint8_t SRegisters[39];             // 261: S0..S12 as minimum, maximum, default
  std::uint8_t Reserved300;                // 300: 1
  std::uint8_t Reserved301;                // 301: 40
  std::uint8_t WaitResult;                 // 302: wait for the result after each command
  std::uint8_t Reserved303;                // 303: 13
  std::uint8_t ResponseTerminator;         // 304: CR
  std::uint8_t LineTerminator;             // 305: LF
  char RateTerminator;                     // 306: '/'
  std::uint16_t NormalTimeout;             // 307: ticks
  std::uint16_t LongTimeout;               // 309: ticks
  std::uint16_t GuardPause;                // 311: ticks before each command
  std::uint8_t Reserved313;                // 313: 0
  std::uint8_t Unused314[30];              // 314
  platform::PString<10> CommandPrefix;     // 344: "AT"
  char CommandTerminator;                  // 355: CR
  std::uint16_t CommandOptions;            // 356: options of the command being sent
  std::uint8_t Unused358[2];               // 358
  platform::PString<255> LastResponse;     // 360: the last verbal response, trimmed
  std::int16_t LastCode;                   // 616: last numeric result code, -1 none
  std::uint16_t Reserved618;               // 618: 0
  platform::PString<10> ReliableMarker;    // 620: text of an error-corrected connection
  std::uint8_t Reliable;                   // 631: last connection reliable
  ModemTableRef Commands;                  // 632
  ModemTableRef Responses;                 // 638
  ModemTableRef Codes;                     // 644
  std::uint32_t Rate;                      // 650: rate of the last connection, 0 none
};
#pragma pack(pop)
static_assert(sizeof(ModemObject) == 654);

// The kit's tables ("hayes commands", "hayes responses", "hayes codes").
extern const std::uint8_t HayesCommands[110];
extern const std::uint8_t HayesResponses[120];
extern const std::uint8_t HayesCodes[60];

// Makes m a new modem object on port, or leaves it nil (and reports 8 to
// the port) when the heap cannot give the block.
void ModemInit(ModemObject*& m, PortRecord* port);
void ModemDone(ModemObject*& m);
PortRecord* ModemPort(const ModemObject* m);

void ModemSendCommand(ModemObject* m, std::uint16_t number, std::int16_t value);
void ModemSendText(ModemObject* m, const std::string& s);
void ModemSendString(ModemObject* m, const std::string& s);
void ModemReadResponse(ModemObject* m, std::string& text, std::int16_t& code, std::uint16_t timeout);
void ModemWaitResult(ModemObject* m, std::uint16_t timeout);
std::uint32_t ParseConnectRate(const ModemObject* m, const std::string& text);
// Hangs up: by dropping DTR for 8 ticks (the kit's way), or by the escape
// sequence and the hang-up command with value.
void ModemHangUp(ModemObject* m, std::int16_t value = 0, bool byDtr = true);
void ModemEscape(ModemObject* m);

}  // namespace kit
