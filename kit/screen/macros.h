// Macros in texts (@USERNAME@ and the like), replaced with values from the
// caller's drop file, the node configuration, the BBS statistics or the
// clock; and display files, prepared screens sent to the caller as they are.
#pragma once

#include <string>

namespace kit {

void ExpandMacros(std::string& text);
void DisplayFile(const std::string& name, bool moreOn);

}  // namespace kit
