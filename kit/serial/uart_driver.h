// The interrupt-driven UART driver: up to eight ports on 8250, 16450 and
// 16550 chips, served through their registers by an interrupt handler that
// fills the receive ring, drains the transmit ring and runs hardware and
// XON/XOFF flow control. It is the driver in force after start-up.
#pragma once

#include <cstdint>

#include "serial/serial_core.h"

namespace kit {

enum UartKind : std::uint8_t {
  kNoUart = 0,
  kUart8250B = 1,
  kUart16450 = 2,
  kUart16550 = 3,
  kUart16550A = 4,
};
// "No UART", "8250B", "8250A/16450", "16550", "16550A".
const char* UartKindName(std::uint8_t kind);
// "None", "Odd", "Even", "Mark", "Space".
extern const char* const ParityNames[5];

struct ComTableRow {
  std::uint16_t BaseAddress;
  std::uint8_t Irq;
  std::uint8_t Vector;
};
// COM1 to COM8 as the driver will open them.
extern ComTableRow ComTables[8];

// The unit's start-up, and the table it installs.
void UartDriverInit();
void InstallUartDriver();

std::uint8_t DetectUartKind(std::uint16_t base, bool checkPresence = true);
bool FifoEnabled(std::uint16_t base);
void SetFifoTrigger(std::uint16_t base, bool enable, std::uint8_t level);
void SaveUartState(std::uint16_t base, std::uint8_t* state);
void RestoreUartState(const std::uint8_t* state, std::uint16_t base);
// The address the table gives a COM index (0 = COM1).
std::uint16_t StandardBaseAddress(std::uint8_t index);

// The table's entries.
void UartOpen(PortRecord*& port, std::uint8_t index, std::int32_t baud, std::uint8_t parity,
              std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t rxSize, std::uint16_t txSize,
              std::uint16_t options);
void UartOpenKeep(PortRecord*& port, std::uint8_t index, std::uint16_t rxSize, std::uint16_t txSize);
void UartClose(PortRecord*& port);
void UartSetLine(PortRecord* port, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                 std::uint8_t stopBits);
void UartReadChar(PortRecord* port, std::uint8_t& ch);
void UartWriteChar(PortRecord* port, std::uint8_t ch);
void UartActivate(PortRecord* port, bool installVector);
void UartDeactivate(PortRecord* port, bool restoreVector);
void UartSetHwFlow(PortRecord* port, bool enable, std::uint16_t fullMark, std::uint16_t resumeMark,
                   std::uint16_t lines);
void UartSetSwFlow(PortRecord* port, bool enable, std::uint16_t fullMark, std::uint16_t resumeMark,
                   std::uint16_t mode);
void UartSetResources(std::uint8_t index, std::uint16_t baseAddress, std::uint8_t irq,
                      std::uint8_t vector);

}  // namespace kit
