// The sysop's side of a call at the node's local screen: the status bar,
// the hot keys, and the progress bar that the sysop tools draw.
#pragma once

#include <cstdint>

namespace kit {

// Width cells through the door writers: Fraction (0 to 1) of them in
// FillCh, the rest in RestCh.
void DrawProgressBar(double fraction, std::uint8_t width, char fillCh, char restCh);

}  // namespace kit
