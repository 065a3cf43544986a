#include "machine/port_io.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "console/video.h"
#include "machine/pic_8259.h"
#include "machine/uart_16550.h"

namespace platform::io {

namespace {

struct Range {
  std::uint16_t first;
  std::uint16_t count;
  Device* device;
};
using RangeList = std::vector<Range>;

// Readers take the current list without a lock; a change publishes a new
// list. Old lists are kept, since a reader on another thread may still be
// looking at one.
std::mutex g_mapMutex;
std::atomic<const RangeList*> g_ranges{nullptr};
std::vector<std::unique_ptr<RangeList>>& Retired() {
  static auto* lists = new std::vector<std::unique_ptr<RangeList>>;
  return *lists;
}

std::once_flag g_machineOnce;
// Set once the machine is made: every I/O asks, so it asks without a call.
std::atomic<bool> g_machineMade{false};

void Publish(RangeList next) {
  auto list = std::make_unique<RangeList>(std::move(next));
  g_ranges.store(list.get());
  Retired().push_back(std::move(list));
}

// The range a thread used last, in the list it found it in: a handler
// reaches one chip many times in a row.
thread_local const RangeList* t_lastList = nullptr;
thread_local const Range* t_lastRange = nullptr;

Device* Find(std::uint16_t port, std::uint16_t& offset) {
  const RangeList* list = g_ranges.load(std::memory_order_acquire);
  if (!list) return nullptr;
  if (list == t_lastList && port >= t_lastRange->first && port - t_lastRange->first < t_lastRange->count) {
    offset = static_cast<std::uint16_t>(port - t_lastRange->first);
    return t_lastRange->device;
  }
  for (const Range& r : *list) {
    if (port >= r.first && port - r.first < r.count) {
      t_lastList = list;
      t_lastRange = &r;
      offset = static_cast<std::uint16_t>(port - r.first);
      return r.device;
    }
  }
  return nullptr;
}

}  // namespace

void EnsureMachine() {
  if (g_machineMade.load(std::memory_order_acquire)) return;
  std::call_once(g_machineOnce, [] {
    pic::InstallControllers();
    com::InstallFromEnvironment();
    bios::InstallModeControlPorts();
    g_machineMade.store(true, std::memory_order_release);
  });
}

std::uint8_t inb(std::uint16_t port) {
  EnsureMachine();
  std::uint16_t offset = 0;
  if (Device* d = Find(port, offset)) return d->In(offset);
  com::NoteMissing(port);
  return 0xFF;
}

void outb(std::uint16_t port, std::uint8_t value) {
  EnsureMachine();
  std::uint16_t offset = 0;
  if (Device* d = Find(port, offset)) d->Out(offset, value);
}

void Map(std::uint16_t first, std::uint16_t count, Device* device) {
  std::lock_guard lock(g_mapMutex);
  RangeList next;
  if (const RangeList* cur = g_ranges.load()) {
    for (const Range& r : *cur) {
      const bool overlaps = r.first < first + count && first < r.first + r.count;
      if (!overlaps && r.device != device) next.push_back(r);
    }
  }
  next.push_back({first, count, device});
  Publish(std::move(next));
}

void Unmap(Device* device) {
  std::lock_guard lock(g_mapMutex);
  RangeList next;
  if (const RangeList* cur = g_ranges.load())
    for (const Range& r : *cur)
      if (r.device != device) next.push_back(r);
  Publish(std::move(next));
}

Device* DeviceAt(std::uint16_t port) {
  std::uint16_t offset = 0;
  return Find(port, offset);
}

}  // namespace platform::io
