/*
 * Counts each tone but rings the terminal's bell only when none is sounding; NoSound clears that
 * flag, so the next tone rings again.
 */
#include "machine/speaker.h"

#include <chrono>
#include <thread>

#include "console/text_screen.h"

namespace platform {

namespace {
int g_sounds = 0;
bool g_sounding = false;
}  // namespace

void Sound(std::uint16_t) {
  ++g_sounds;
  if (!g_sounding) screen::Beep();
  g_sounding = true;
}

void NoSound() { g_sounding = false; }

int SoundCount() { return g_sounds; }

void Delay(std::uint16_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
