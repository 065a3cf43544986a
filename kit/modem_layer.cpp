/*
 * Makes and frees the zeroed heap block that ties a modem to its port, and hangs up by dropping
 * DTR for a second and raising it again.
 */
#include "modem_layer.h"

#include <cstring>

#include "heap.h"

namespace kit {

void ModemInit(ModemObject*& m, PortRecord* port) {
  CommStatus = 0;
  m = nullptr;
  auto saved = platform::HeapError;
  // Returning 1 makes GetMem give nil on a full heap instead of a run-time error.
  platform::HeapError = [](std::uint32_t) { return 1; };
  void* block = platform::GetMem(sizeof(ModemObject));
  platform::HeapError = saved;
  if (!block) {
    PortDriver.PortReportError(port, kCommNoHeap);
    return;
  }
  std::memset(block, 0, sizeof(ModemObject));
  m = static_cast<ModemObject*>(block);
  m->Port = port;
}

void ModemDone(ModemObject*& m) {
  if (!m) return;
  platform::FreeMem(m, sizeof(ModemObject));
  m = nullptr;
}

}  // namespace kit

#include "port_operations.h"
#include "tick_timers.h"

namespace kit {

void ModemHangUp(ModemObject* m) {
  if (!m || !m->Port) return;
  SetDtrLine(m->Port, false);
  DelayMs(1000);
  SetDtrLine(m->Port, true);
}

}  // namespace kit
