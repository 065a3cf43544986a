// One file selected by the nuke tool: a record of the typed file
// QVNTRACK.<node> in the BBS directory, record i the i-th selected file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/pascal_string.h"

namespace quiver {

#pragma pack(push, 1)
struct NukeTrackRecord {
  platform::PString<12> FileName;     // NAME.EXT
  platform::PString<30> Uploader;     // empty: not found
  platform::PString<8> SizeComment;
  platform::PString<100> ExtendedDescription;
  std::int16_t CreditFactor;  // positive: nuke, negative: award, 0: neither
  std::int32_t FileSize;
  std::uint8_t AtTop;  // 1: nuke lines right under the header line, 0: after the description
};
#pragma pack(pop)
static_assert(sizeof(NukeTrackRecord) == 161);
static_assert(offsetof(NukeTrackRecord, CreditFactor) == 154);
static_assert(offsetof(NukeTrackRecord, FileSize) == 156);

}  // namespace quiver
