// The nuke tool's work on each selected file: the uploader found in the
// node's transfer log, the questions (delete, credit factor, size comment,
// extended description, where the nuke lines go) stored in the file's
// QVNTRACK.<node> record, the message question, and then the area's list
// rewritten with the nuke lines and each uploader's uploaded bytes changed
// in USERS.DAT (and in the drop file when the uploader is the caller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nuke_track_record.h"
#include "runtime/pascal_files.h"

namespace kit {
struct FileListEntry;
}

namespace quiver {

// The per-file dialog for record I (already the current record); sets the
// run's quit flag when the sysop quits.
void AskNukeOptions(std::int32_t i);
bool SpeedModeApplies(std::int32_t i);
// The uploader of Name: the newest upload line of UDLOG<node>.TXT whose
// uploaded file is Name.
bool FindUploader(std::uint16_t node, const std::string& name, std::string& uploader);
// The uploader's name in one transfer-log line when the line is the upload
// of Name; false otherwise.
bool UploaderOfLine(const std::string& line, const std::string& name, std::string& uploader);
void DeleteNukedFile(const std::string& name);
// A choice 1 to 12, or 0 for none.
void SelectListChoice(int& choice);
void AskSendMessages();

void RewriteNukedList();
// The nuke lines of the current record, each a list line.
std::vector<std::string> NukeLines(const NukeTrackRecord& record);
// Puts the current record's nuke lines and size comment into Entry.
void ApplyNukeToEntry(kit::FileListEntry& entry, const NukeTrackRecord& record);
char PayFlagChar(const kit::FileListEntry& entry);
std::string SizeCommentSuffix(const kit::FileListEntry& entry, const NukeTrackRecord& record);

// Opens an existing file of RecordSize-byte records, up to 20 attempts,
// others allowed as asked; the run time's FileMode is put back afterwards.
bool OpenSharedRetry(platform::FileVar& f, const std::string& name, std::uint16_t recordSize, bool othersMayRead,
                     bool othersMayWrite);
// Opens USERS.DAT of the BBS directory as 1781-byte records, up to 20
// attempts, others allowed as asked.
bool OpenUserFileShared(platform::FileVar& f, bool othersMayRead, bool othersMayWrite);
// The credit change of one nuked or awarded file for its uploader; false
// when the user file could not be opened or holds no such user.
bool ChangeUploaderCredit(const NukeTrackRecord& record);
// Uploaded - Size x Factor, held within the 32-bit range.
std::int32_t NukedUploadTotal(std::int32_t uploaded, std::int32_t size, std::int16_t factor);

}  // namespace quiver
