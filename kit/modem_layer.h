// The Hayes modem layer on an open port.
#pragma once

#include "serial_core.h"

namespace kit {

// The modem layer's state for one port (a 654-byte heap block).
#pragma pack(push, 1)
struct ModemObject {
  PortRecord* Port;
  unsigned char Rest[654 - sizeof(PortRecord*)];
};
#pragma pack(pop)
static_assert(sizeof(ModemObject) == 654);

// Makes m a new modem object on port, or leaves it nil (and reports 8 to
// the port) when the heap cannot give the block.
void ModemInit(ModemObject*& m, PortRecord* port);
void ModemDone(ModemObject*& m);

}  // namespace kit

namespace kit {
// Hangs up by dropping DTR for a moment.
void ModemHangUp(ModemObject* m);
}  // namespace kit
