#include "screen/sysop_console.h"

#include <string>

#include "screen/text_output.h"

namespace kit {

void DrawProgressBar(double fraction, std::uint8_t width, char fillCh, char restCh) {
  if (width == 0) return;
  double cells = fraction * 100.0 / (100.0 / width);
  int n = cells < 0 ? 0 : (cells >= width ? width : static_cast<int>(cells));
  DoorWrite(std::string(static_cast<std::size_t>(n), fillCh) + std::string(static_cast<std::size_t>(width - n), restCh));
}

}  // namespace kit
