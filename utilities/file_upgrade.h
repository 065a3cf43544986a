// What the upgraders share: a file's new contents written through a new
// file in the same directory, so that the old file is erased only once its
// replacement stands whole, and the old ".ANS" extension taken off an
// animation name (the door now adds its own).
#pragma once

#include <string>
#include <string_view>

namespace utilities {

// Writes Bytes into NewName (created, or emptied when it exists), then
// erases Name and gives NewName its name. False, with Name as it was, when
// NewName cannot be created or written; false as well when the rename
// fails, and then the contents stay in NewName.
bool ReplaceThroughNewFile(std::string_view name, std::string_view newName, std::string_view bytes);

// The whole contents of a file; false when it cannot be opened or read.
bool ReadWholeFile(std::string_view name, std::string& bytes);

// Name without a final ".ANS" (compared in upper case): LOGO.ANS and
// LOGO.ans give LOGO, ANS stays ANS.
std::string WithoutAnsExtension(std::string_view name);

}  // namespace utilities
