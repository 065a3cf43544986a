// The messages of a nuke run: every uploader of a selected file with a
// credit factor gets one private message per such file, a nuke notice from
// the template MSGNUKE.VN (positive factor) or an award from MSGAWARD.VN
// (negative), posted into the caller's current conference. The templates
// lie in the door's current directory; their macros @NUKEE@, @NFILE@,
// @NUKER@, @EXTENDESC@ and @NUKEBYTES@ are filled from the file's record.
#pragma once

#include <cstdint>
#include <string>

#include "call/bbs_records.h"
#include "nuke_track_record.h"

namespace quiver {

// Replaces the first occurrence (in any letter case) of each macro in Line
// with its value from Record; the line stays at most 255 characters.
void ExpandNukeMacros(std::string& line, const NukeTrackRecord& record);
// Posts the message for one selected file to one user; nothing when the
// factor is 0, the text buffer cannot be had or the template cannot be
// opened.
void PostNukeMessage(const NukeTrackRecord& record, const kit::UserRecord& user);
// "Sending Messages...", then every user of USERS.DAT against the first
// SelectedCount records of QVNTRACK.<node>, then "OK!".
void SendNukeMessages(std::int32_t selectedCount);

}  // namespace quiver
