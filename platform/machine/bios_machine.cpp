/*
 * Holds one machine identity for the whole process: SetMachine changes the model byte and its copy
 * in the table together, and SystemConfiguration hands out the live table, so later changes show
 * through the pointer.
 */
#include "machine/bios_machine.h"

namespace platform::bios {

namespace {
std::uint8_t g_model = 0xFC;
std::uint8_t g_table[10] = {8, 0, 0xFC, 0x01, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00};
bool g_hasTable = true;
}  // namespace

std::uint8_t MachineModel() { return g_model; }

bool SystemConfiguration(const std::uint8_t*& table) {
  if (!g_hasTable) return false;
  table = g_table;
  return true;
}

void SetMachine(std::uint8_t model, std::uint8_t submodel, bool hasTable) {
  g_model = model;
  g_table[2] = model;
  g_table[3] = submodel;
  g_hasTable = hasTable;
}

}  // namespace platform::bios
