/*
 * Replaces, reads and renames files through the Pascal-style runtime, where each operation leaves
 * a status that IoResult returns and clears. Both file functions therefore begin by discarding any
 * status left by earlier work, and turn later ones into a plain true or false.
 */
#include "file_upgrade.h"

#include "common/utility.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"

namespace utilities {

bool ReplaceThroughNewFile(std::string_view name, std::string_view newName, std::string_view bytes) {
  platform::IoResult();
  platform::FileVar f;
  platform::Assign(f, newName);
  platform::Rewrite(f, 1);
  if (platform::IoResult() != 0) return false;
  if (!bytes.empty()) platform::BlockWrite(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  const bool written = platform::IoResult() == 0;
  platform::Close(f);
  if (!written || platform::IoResult() != 0) {
    platform::Erase(newName);  // a part-written file helps nobody
    platform::IoResult();
    return false;
  }
  // The old file goes only now, with the new one written and closed, to free its name for the
  // rename.
  if (kit::FileExists(name)) {
    platform::Erase(name);
    if (platform::IoResult() != 0) return false;
  }
  platform::Rename(newName, name);
  return platform::IoResult() == 0;
}

bool ReadWholeFile(std::string_view name, std::string& bytes) {
  platform::IoResult();
  const std::uint8_t savedMode = platform::FileMode;
  platform::FileMode = 0x40;  // read only, others may do anything
  platform::FileVar f;
  platform::Assign(f, name);
  platform::Reset(f, 1);
  // Restored before the result is tested, so a failed open does not leave the global mode changed.
  platform::FileMode = savedMode;
  if (platform::IoResult() != 0) return false;
  const std::int32_t size = platform::FileSize(f);
  bytes.assign(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  if (!bytes.empty()) platform::BlockRead(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  const bool read = platform::IoResult() == 0;
  platform::Close(f);
  platform::IoResult();
  return read;
}

std::string WithoutAnsExtension(std::string_view name) {
  std::string result(name);
  // The size test keeps substr in range for names shorter than four characters.
  if (result.size() >= 4 && kit::UpperCaseText(result.substr(result.size() - 4)) == ".ANS")
    result.resize(result.size() - 4);
  return result;
}

}  // namespace utilities
