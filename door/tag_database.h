// The node's tag database FLAGDB.<node>: one record per tagged file, in the
// order of tagging. It outlives the call, so a caller's tags stay until they
// are reset, untagged or downloaded.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/pascal_string.h"

namespace platform {
struct FileVar;
}

namespace quiver {

#pragma pack(push, 1)
struct FlagRecord {
  platform::PString<12> Name;  // NAME.EXT (or NAME), as listed
  std::uint16_t Conference;
  std::int32_t Size;
  std::uint16_t Area;
  std::uint8_t Free;  // 1 when the list does not mark the file as pay
};
#pragma pack(pop)
static_assert(sizeof(FlagRecord) == 22);

extern std::uint16_t TaggedCount;

std::string FlagFileName();  // FLAGDB.<node> in the BBS directory

void CreateFlagFile();
// Opens the database for reading and writing into F, creating it first
// when it is missing. Both end the program when the file will not open.
void OpenFlagFile(platform::FileVar& f);
void CountTaggedFiles();
bool IsFileTagged(const std::string& name, std::uint16_t conference, std::uint16_t area);
bool ToggleTagByNumber(std::uint16_t number, std::uint16_t conference, std::uint8_t area);
// True when the slot's file is tagged afterwards; after an untag Removed
// holds the number of records taken out.
bool ToggleSlotTag(int slot, std::uint16_t& removed);
// 1 when left with Esc, 0 with Enter.
int RunTaggingMode();
void TagAllInArea(std::uint16_t conference, std::uint8_t area);
void ResetTags();

}  // namespace quiver
