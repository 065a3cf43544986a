#include "machine/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "console/keyboard.h"
#include "console/text_screen.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<int> g_watched;

}  // namespace

void WatchForIdleWake(int fd) {
  if (fd < 0) return;
  std::lock_guard lock(g_mutex);
  if (std::find(g_watched.begin(), g_watched.end(), fd) == g_watched.end()) g_watched.push_back(fd);
}

void UnwatchForIdleWake(int fd) {
  std::lock_guard lock(g_mutex);
  g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), fd), g_watched.end());
}

void ReleaseTimeSlice() {
  screen::Refresh();
  if (keyboard::KeysWaiting()) return;
  constexpr std::size_t kMost = 16;
  pollfd fds[kMost];
  std::size_t count = 0;
  const int keys = keyboard::InputDescriptor();
  if (keys >= 0) fds[count++] = {keys, POLLIN, 0};
  {
    std::lock_guard lock(g_mutex);
    for (int fd : g_watched)
      if (count < kMost) fds[count++] = {fd, POLLIN, 0};
  }
  int timeout = kTimeSliceMs;
  if (int due = keyboard::MillisecondsUntilDue(); due >= 0 && due < timeout) timeout = due;
  // Interrupted by a signal (a resize, say): the slice simply ends early.
  poll(count ? fds : nullptr, count, timeout);
  // What woke the wait is for the next check for a key to see at once.
  if (keys >= 0 && fds[0].revents) keyboard::InputStirred();
}

}  // namespace platform
