/*
 * Keeps typed keys in one queue under one mutex: the feeding calls add at the back and ReadKey
 * takes from the front. An extended key leaves the queue at once but is delivered in two reads, so
 * ReadKey, KeyPressed and PeekChar look at the owed scan code before the queue.
 */
#include "keyboard.h"

#include <deque>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform::keyboard {

namespace {

std::mutex g_mutex;
std::deque<Key> g_buffer;
// The scan code still owed after ReadKey gave the 0 of an extended key.
int g_pendingScan = -1;

}  // namespace

void FeedKey(Key key) {
  std::lock_guard lock(g_mutex);
  g_buffer.push_back(key);
}

void FeedText(std::string_view text) {
  std::lock_guard lock(g_mutex);
  // The lock is held for the whole text, so keys fed by another thread cannot land in the middle
  // of it.
  for (char c : text) g_buffer.push_back({static_cast<std::uint8_t>(c), 0});
}

void FeedExtended(std::uint8_t scanCode) { FeedKey({0, scanCode}); }

void Clear() {
  std::lock_guard lock(g_mutex);
  g_buffer.clear();
  g_pendingScan = -1;
}

bool KeyPressed() {
  std::lock_guard lock(g_mutex);
  return g_pendingScan >= 0 || !g_buffer.empty();
}

char ReadKey() {
  for (;;) {
    {
      // The lock ends with this block, before the sleep, so that a feeding thread can get in.
      std::lock_guard lock(g_mutex);
      if (g_pendingScan >= 0) {
        char c = static_cast<char>(g_pendingScan);
        g_pendingScan = -1;
        return c;
      }
      if (!g_buffer.empty()) {
        Key k = g_buffer.front();
        g_buffer.pop_front();
        if (k.ch == 0) g_pendingScan = k.scan;
        return static_cast<char>(k.ch);
      }
    }
    // Nothing typed yet: the BIOS waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::uint8_t PeekChar() {
  std::lock_guard lock(g_mutex);
  if (g_pendingScan >= 0) return static_cast<std::uint8_t>(g_pendingScan);
  return g_buffer.empty() ? 0 : g_buffer.front().ch;
}

}  // namespace platform::keyboard
