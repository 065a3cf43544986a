// The PC's I/O port space: IN and OUT instructions reach the device mapped
// at the address. An address with nothing behind it reads FFh (a floating
// bus) and ignores writes. The first access makes the machine's devices:
// the interrupt controllers and the serial ports named in the environment.
#pragma once

#include <cstdint>

namespace platform::io {

class Device {
 public:
  virtual ~Device() = default;
  // Offset from the first address of the device's range.
  virtual std::uint8_t In(std::uint16_t offset) = 0;
  virtual void Out(std::uint16_t offset, std::uint8_t value) = 0;
};

std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

// Puts a device at count addresses from first (over whatever was there),
// and takes it away again. The bus does not own the device.
void Map(std::uint16_t first, std::uint16_t count, Device* device);
void Unmap(Device* device);
// The device at an address, nullptr when none.
Device* DeviceAt(std::uint16_t port);

// Makes the machine's devices now, when that has not happened yet.
void EnsureMachine();

}  // namespace platform::io
