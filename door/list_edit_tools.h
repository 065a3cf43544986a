// The sysop's tools that change one area's file list in place: DELETE
// erases the chosen files and drops their entries, COMMENT adds up to five
// sysop comment lines ('>') after an entry's description, REMOVE COMMENT
// takes the sysop comments, the nuke notes ('^') or both out of the chosen
// entries. Each is one command of the SysOp menu, called with the listed
// conference and area.
#pragma once

#include <cstdint>
#include <string>

namespace kit {
struct FileListEntry;
}

namespace quiver {

struct MessageTextBuffer;

void RunDeleteTool(std::uint16_t conference, std::uint8_t area);
void RunCommentTool(std::uint16_t conference, std::uint8_t area);
void RunRemoveCommentTool(std::uint16_t conference, std::uint8_t area);

// The DELETE worker, also MOVE's with the delete mode 2.
bool DeleteTrackedFiles(std::uint8_t conference, std::uint8_t area);
// Asks for a comment and adds it to the entry in its list.
void EditFileComment(kit::FileListEntry& entry);
// Rewrites the list of (WorkConference, WorkArea) with the comment after
// every entry named as Target is.
bool AddCommentToList(const kit::FileListEntry& target, const MessageTextBuffer& comment);
// The REMOVE COMMENT worker.
bool RemoveCommentsFromList(std::uint8_t conference, std::uint8_t area);
// Whether the entry holds anything the remove mode takes out.
bool EntryHasComments(const kit::FileListEntry& entry);
// Takes the lines of the remove mode out of the entry, packing the rest up.
void StripComments(kit::FileListEntry& entry);

// The directory of an area's files: its own, or HOLD\ under the last used
// area for area 0; "" when the conference has no such area.
std::string AreaFilesDirectory(std::uint8_t conference, std::uint8_t area);
// A name from a list that may be joined to a directory: no path, no drive,
// no wildcard, so that a list's text cannot reach files outside the area.
bool IsPlainFileName(const std::string& name);

}  // namespace quiver
