// What the BIOS tells about the machine: the model byte at F000:FFFE and the
// system configuration table of INT 15h function C0h. This machine is an AT
// (model FCh, submodel 01h) unless a test says otherwise.
#pragma once

#include <cstdint>

namespace platform::bios {

std::uint8_t MachineModel();
// INT 15h, AH = C0h: false when the call answers with the carry flag set
// (no table); otherwise table points at the BIOS's table (length word,
// model, submodel, BIOS revision, feature bytes).
bool SystemConfiguration(const std::uint8_t*& table);
// Makes the machine another one (tests).
void SetMachine(std::uint8_t model, std::uint8_t submodel, bool hasTable);

}  // namespace platform::bios
