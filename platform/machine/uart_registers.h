#pragma once
// The registers of an 8250-family UART (8250, 16450, 16550, 16550A) as
// offsets from the chip's base address, and their bits: one table for the
// machine's emulated chip and for the driver that programs it.
#include <cstdint>

namespace platform::uart {

// Register offsets. With LCR's DLAB set, offsets 0 and 1 are the divisor
// latch's low and high bytes.
enum Register : std::uint16_t {
  kRbr = 0,  // receive buffer (read)
  kThr = 0,  // transmit holding (write)
  kDll = 0,  // divisor latch, low byte (DLAB)
  kIer = 1,  // interrupt enable
  kDlm = 1,  // divisor latch, high byte (DLAB)
  kIir = 2,  // interrupt identification (read)
  kFcr = 2,  // FIFO control (write, 16550)
  kLcr = 3,  // line control
  kMcr = 4,  // modem control
  kLsr = 5,  // line status
  kMsr = 6,  // modem status
  kScr = 7,  // scratch (not on the 8250B)
};

// The divisor latch divides this rate: divisor = kDivisorClock / baud.
constexpr std::uint32_t kDivisorClock = 115200;

// IER: the sources that may interrupt.
constexpr std::uint8_t kIerReceived = 0x01;       // received data, FIFO time-out
constexpr std::uint8_t kIerTransmitEmpty = 0x02;  // transmit holding register empty
constexpr std::uint8_t kIerLineStatus = 0x04;     // overrun, parity, framing, break
constexpr std::uint8_t kIerModemStatus = 0x08;    // a modem input changed
constexpr std::uint8_t kIerAll = kIerReceived | kIerTransmitEmpty | kIerLineStatus | kIerModemStatus;
constexpr std::uint8_t kIerUnused = 0xF0;  // read 0 on every chip

// IIR: bit 0 clear while an interrupt is pending; bits 1 and 2 say which
// source, highest priority first; bit 3 marks the FIFO's character
// time-out (a received-data interrupt); bits 6 and 7 show the FIFOs on.
constexpr std::uint8_t kIirNoInterrupt = 0x01;
constexpr std::uint8_t kIirSource = 0x06;
constexpr std::uint8_t kIirLineStatus = 0x06;
constexpr std::uint8_t kIirReceived = 0x04;
constexpr std::uint8_t kIirTimeout = 0x0C;
constexpr std::uint8_t kIirTransmitEmpty = 0x02;
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirUnused = 0x30;  // read 0 on every chip
constexpr std::uint8_t kIirFifoBits = 0xC0;
constexpr std::uint8_t kIirFifo16550 = 0x80;   // FIFOs on, not usable (16550)
constexpr std::uint8_t kIirFifo16550A = 0xC0;  // FIFOs on and working

// FCR: FIFOs on, the two resets, and the receive trigger level.
constexpr std::uint8_t kFcrEnable = 0x01;
constexpr std::uint8_t kFcrResetReceive = 0x02;
constexpr std::uint8_t kFcrResetTransmit = 0x04;
constexpr std::uint8_t kFcrTrigger1 = 0x00;
constexpr std::uint8_t kFcrTrigger4 = 0x40;
constexpr std::uint8_t kFcrTrigger8 = 0x80;
constexpr std::uint8_t kFcrTrigger14 = 0xC0;
constexpr int kFcrTriggerShift = 6;

// LCR: word length 5 to 8 (0 to 3), stop bits, parity, break, DLAB.
constexpr std::uint8_t kLcrWordLength = 0x03;
constexpr std::uint8_t kLcrTwoStopBits = 0x04;
constexpr std::uint8_t kLcrParity = 0x08;
constexpr std::uint8_t kLcrEvenParity = 0x10;
constexpr std::uint8_t kLcrStickParity = 0x20;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kLcrDlab = 0x80;

// MCR: the outputs. OUT2 gates the chip's interrupt onto the PC's bus.
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kMcrLoop = 0x10;
constexpr std::uint8_t kMcrUnused = 0xE0;  // read 0 on every chip

// LSR.
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrOverrun = 0x02;
constexpr std::uint8_t kLsrParityError = 0x04;
constexpr std::uint8_t kLsrFramingError = 0x08;
constexpr std::uint8_t kLsrBreak = 0x10;
constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
constexpr std::uint8_t kLsrThrEmpty = 0x20;          // holding register empty
constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;  // holding and shift registers empty
constexpr std::uint8_t kLsrFifoError = 0x80;         // an error byte in the receive FIFO

// MSR: changes since the last read (bits 0 to 3) and the inputs.
constexpr std::uint8_t kMsrDeltaCts = 0x01;
constexpr std::uint8_t kMsrDeltaDsr = 0x02;
constexpr std::uint8_t kMsrTrailingRi = 0x04;  // RI went low
constexpr std::uint8_t kMsrDeltaDcd = 0x08;
constexpr std::uint8_t kMsrDeltas = 0x0F;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;

}  // namespace platform::uart
