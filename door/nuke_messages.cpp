/*
 * Sends uploaders a private message about their nuked or awarded files. SendNukeMessages walks the
 * user file and compares each name with the uploaders in the first selectedCount track records.
 * Each match goes to PostNukeMessage, which fills a heap buffer from a template, expands the
 * macros and passes it to PostMail. The user file is closed before messages are posted, while the
 * track file stays open during posting.
 */
#include "nuke_messages.h"

#include <cstdlib>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "message_base_support.h"
#include "message_posting.h"
#include "message_text_buffer.h"
#include "nuke_processing.h"
#include "nuke_tool.h"
#include "runtime/heap.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr int kTemplateAttempts = 21;
constexpr std::size_t kLineMax = 255;

// The index counts from 0, so callers counting from 1 subtract one. The single IoResult covers
// both the seek and the read, and a record past the end gives false.
bool ReadRecordAt(platform::FileVar& f, std::int32_t index, void* record) {
  platform::Seek(f, index);
  platform::ReadRecord(f, record);
  return platform::IoResult() == 0;
}

}  // namespace

void ExpandNukeMacros(std::string& line, const NukeTrackRecord& record) {
  // Widened to 64 bits before multiplying, and the sign of the factor is dropped: 1500000 bytes at
  // factor -2 give 3000000.
  const std::int64_t bytes = std::int64_t{record.FileSize} * std::llabs(record.CreditFactor);
  const std::pair<const char*, std::string> macros[] = {
      {"@NUKEE@", record.Uploader.str()},
      {"@NFILE@", record.FileName.str()},
      {"@NUKER@", kit::DropFile.UserName.str()},
      {"@EXTENDESC@", record.ExtendedDescription.str()},
      {"@NUKEBYTES@", std::to_string(bytes).substr(0, 20)},
  };
  for (const auto& [macro, value] : macros) {
    // The search runs on an upper-case copy, so macros match in any case. Only the first
    // occurrence of each is replaced.
    const std::size_t at = UpperText(line).find(macro);
    if (at == std::string::npos) continue;
    line.replace(at, std::char_traits<char>::length(macro), value);
    if (line.size() > kLineMax) line.resize(kLineMax);
  }
}

void PostNukeMessage(const NukeTrackRecord& record, const kit::UserRecord& user) {
  // The sign of the factor picks the template: negative means an award, positive a nuke, and zero
  // sends nothing.
  if (record.CreditFactor == 0) return;
  MessageTextBuffer* text = nullptr;
  if (!kit::AllocChecked(text, sizeof(MessageTextBuffer))) return;
  *text = MessageTextBuffer{};
  platform::TextVar t;
  kit::AssignShared(t, record.CreditFactor < 0 ? "MSGAWARD.VN" : "MSGNUKE.VN", true, false);
  bool opened = false;
  for (int k = 0; k < kTemplateAttempts && !opened; ++k) {
    platform::Reset(t);
    opened = platform::IoResult() == 0;
  }
  // Set whether or not the template opened, so later opens use read and write mode again.
  platform::FileMode = 2;
  if (!opened) {
    platform::FreeMem(text, sizeof(MessageTextBuffer));
    return;
  }
  // As the run time reads a text file line by line: at least one line,
  // also from an empty file. Lines past the buffer's 200 are left out.
  std::size_t count = 0;
  do {
    std::string line;
    platform::ReadLn(t, line, kLineMax);
    if (platform::IoResult() != 0) break;
    ExpandNukeMacros(line, record);
    // Macros are expanded first, and the result is then cut to the buffer's width of 79.
    if (count < kMessageTextLines) text->Lines[count].assign(line.substr(0, kMessageTextWidth));
    ++count;
  } while (!platform::Eof(t));
  platform::IoResult();
  platform::Close(t);
  platform::IoResult();
  // The count goes on past the stored lines, so 250 becomes 200. A failed first read leaves 0,
  // which becomes one blank line.
  text->LineCount = static_cast<std::uint16_t>(std::min(std::max<std::size_t>(count, 1), kMessageTextLines));
  PostMail(kit::DropFile.UserName.str(), user.UserName.str(), UpperText(record.FileName.str()), 1,
           static_cast<std::uint8_t>(kit::DropFile.CurrentConference), *text);
  platform::FreeMem(text, sizeof(MessageTextBuffer));
}

void SendNukeMessages(std::int32_t selectedCount) {
  kit::DoorWrite("Sending Messages...");
  const std::string trackName = NukeTrackFileName();
  for (std::int32_t i = 1;; ++i) {
    platform::FileVar users;
    if (!OpenUserFileShared(users, true, false)) {
      kit::DoorWriteLn("Unable to reset userbase.");
      return;
    }
    kit::UserRecord user{};
    const bool read = ReadRecordAt(users, i - 1, &user);
    platform::Close(users);
    platform::IoResult();
    // A failed read is taken as the end of the user file and still finishes with "OK!".
    if (!read) break;
    platform::FileVar track;
    if (OpenSharedRetry(track, trackName, sizeof(NukeTrackRecord), true, false)) {
      const std::string name = UpperText(user.UserName.str());
      for (std::int32_t j = 1; j <= selectedCount; ++j) {
        NukeTrackRecord record{};
        // Stops early when the track file holds fewer records than selectedCount.
        if (!ReadRecordAt(track, j - 1, &record)) break;
        // A file whose uploader was not found has no one to tell; a
        // deleted user's free record, whose name is empty, is no one.
        if (!record.Uploader.empty() && UpperText(record.Uploader.str()) == name) PostNukeMessage(record, user);
      }
      platform::Close(track);
      platform::IoResult();
    }
    // The number of users is asked for again after each record.
    if (i >= kit::CountUsers()) break;
  }
  kit::DoorWriteLn("OK!");
}

}  // namespace quiver
