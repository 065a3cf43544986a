// Two DOS services beside the file calls of dos_files.h: the creation of a
// new file under a name DOS makes up (function 5Ah), and a test of whether
// a directory exists (what DOS programs ask by looking for the NUL device
// in it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_files.h"

namespace platform::dos {

// DOS 5Ah: creates a new file with a name no file in the directory has,
// open for reading and writing in compatibility mode. Path names the
// directory and ends with '\' (or is a drive "C:" or empty for the current
// directory); on success DOS appends the new name to it. The name is made
// and the file created in one step, so two programs never get the same
// name. Error 3 when the directory does not exist.
int CreateUnique(std::string& path, std::uint8_t attr, Handle& handle);

// True when the name is an existing directory (a drive's root included).
bool DirectoryExists(std::string_view dosName);

}  // namespace platform::dos
