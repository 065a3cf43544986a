// The PC speaker and the run time's delay.
#pragma once

#include <cstdint>

namespace platform {

// Starts a tone; on a terminal the first tone of a sound rings its bell.
void Sound(std::uint16_t hertz);
void NoSound();
// Tones started since the program began (tests).
int SoundCount();
void Delay(std::uint16_t milliseconds);

}  // namespace platform
