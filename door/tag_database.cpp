/*
 * Keeps a file per node with the files that have been tagged, and keeps the marks on the listed
 * page in step with it. New records go on the end, while a removal copies the records that stay
 * into a work file and puts that in the database's place. TaggedCount mirrors the number of whole
 * records and also serves as the position of the next one, so it must agree with the file before a
 * tag is added by number or by area. The screen side reads the slots of PageBuffer, which are
 * numbered from 1 and stored from 0.
 */
#include "tag_database.h"

#include <array>
#include <cstring>
#include <string_view>

#include "call/caller_routines.h"
#include "common/case_map.h"
#include "door_config.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "runtime/heap.h"
#include "runtime/pascal_files.h"
#include "file_lists/scan_animation.h"
#include "screen/sysop_console.h"
#include "screen/key_wait.h"
#include "page_buffer.h"
#include "page_end_loop.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace quiver {

std::uint16_t TaggedCount = 0;

namespace {

constexpr int kFlagOpenAttempts = 20;
constexpr int kListedOpenAttempts = 51;

std::string NodeFile(const char* base) { return kit::BbsDirectory + base + std::to_string(kit::NodeNumber); }

const std::string& Black(int colour) { return BlackColourCodes[colour]; }
const std::string& OnBackground(int colour) { return DoorColourCodes[colour]; }

bool SameName(std::string_view a, std::string_view b) { return kit::UpperCaseText(a) == kit::UpperCaseText(b); }

// The size is in bytes, so a file holding nothing but a partial record also passes; NextRecord
// then finds no record in it.
bool FlagFileHasRecords() { return kit::FileExists(FlagFileName()) && kit::FileSizeOf(FlagFileName()) > 0; }

// Opens the database for reading only, for a look through it; false when it
// will not open.
bool OpenForReading(platform::FileVar& f) {
  platform::Assign(f, FlagFileName());
  for (int attempt = 0; attempt < kFlagOpenAttempts; ++attempt) {
    // Opening with the record size makes FileSize, FilePos and Seek count in records, not bytes.
    // Reading IoResult also clears the error, so the next attempt starts afresh.
    platform::Reset(f, sizeof(FlagRecord));
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

// Reads the next whole record; a partial record at the end is not one.
bool NextRecord(platform::FileVar& f, FlagRecord& r) {
  if (platform::FilePos(f) >= platform::FileSize(f)) return false;
  platform::ReadRecord(f, &r);
  platform::InOutCheck();
  return true;
}

// Leaves the database open and empty, dropping any records it held. After the last failed attempt
// the program ends, so callers may take the file as open once this returns.
void RewriteFlagFile(platform::FileVar& f) {
  platform::Assign(f, FlagFileName());
  for (int attempt = 0; attempt < kFlagOpenAttempts; ++attempt) {
    platform::Rewrite(f, sizeof(FlagRecord));
    if (platform::IoResult() == 0) return;
  }
  kit::DoorWriteLn();
  kit::DoorWriteLn("@X07Error while trying to rewrite the flag file.");
  platform::Halt(0);
}

// Copies every record whose name differs from Name into WorkName, then
// puts the copy in the database's place. Returns the records left out.
std::uint16_t RemoveByName(const std::string& name, const std::string& workName) {
  platform::FileVar in, out;
  // The source is opened before the work file is made, so a database that will not open is left
  // alone and counts as nothing removed.
  if (!OpenForReading(in)) return 0;
  platform::Assign(out, workName);
  platform::Rewrite(out, sizeof(FlagRecord));
  platform::InOutCheck();
  std::uint16_t removed = 0;
  FlagRecord r;
  while (NextRecord(in, r)) {
    // Only the name is compared, without regard to case. Records of the same name from other
    // conferences or areas go too, so the result can be above 1 and callers subtract it instead of
    // taking off one.
    if (SameName(r.Name.view(), name)) {
      ++removed;
    } else {
      platform::WriteRecord(out, &r);
      platform::InOutCheck();
    }
  }
  // Both files have to be closed before the erase and the rename. The old database is erased first
  // because a rename does not replace an existing file.
  platform::Close(in);
  platform::Close(out);
  platform::InOutCheck();
  platform::Erase(FlagFileName());
  platform::InOutCheck();
  platform::Rename(workName, FlagFileName());
  platform::InOutCheck();
  return removed;
}

// Writes at the current position and closes the file, so the caller must have just emptied the
// database or moved to the end of its whole records.
void WriteFlag(platform::FileVar& f, const FlagRecord& r) {
  platform::WriteRecord(f, &r);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

// The screen row of a slot's file line.
std::uint8_t SlotRow(int slot) { return static_cast<std::uint8_t>(PageBuffer->SlotLine[slot - 1] + 1); }

// Starts in column 16, where ShowSize writes the size column, so the mark and the size replace
// each other.
void ShowTaggedMark(int slot, const std::string& lead) {
  kit::DoorGotoXY(16, SlotRow(slot));
  kit::DoorWrite(lead + " " + OnBackground(kForeground2) + "<TAGGED>");
}

void ShowSize(int slot) {
  kit::DoorGotoXY(16, SlotRow(slot));
  kit::DoorWrite(Black(kFileList3) + SizeColumn(slot));
}

// Returns 0 when the name is not on the page, which callers take as nothing to redraw. Unused
// slots have an empty name and are passed over.
int FirstSlotNamed(const std::string& name) {
  for (int k = 1; k <= kPageSlots; ++k)
    if (!PageBuffer->SlotName[k - 1].empty() && SameName(PageBuffer->SlotName[k - 1].view(), name)) return k;
  return 0;
}

FlagRecord SlotFlag(int slot) {
  int s = slot - 1;
  FlagRecord r{};
  r.Name = PageBuffer->SlotName[s].view();
  r.Conference = PageBuffer->SlotConference[s];
  r.Size = PageBuffer->SlotSize[s];
  r.Area = PageBuffer->SlotArea[s];
  r.Free = PageBuffer->SlotFree[s];
  return r;
}

}  // namespace

// The node number becomes the extension, so node 3 uses FLAGDB.3 and nodes do not share a
// database.
std::string FlagFileName() { return NodeFile("FLAGDB."); }

void CreateFlagFile() {
  platform::FileVar f;
  RewriteFlagFile(f);
  platform::Close(f);
  platform::InOutCheck();
}

// Creates a missing database first, and ends the program if the file still will not open. Unlike
// OpenForReading it has no failure result for the caller to test.
void OpenFlagFile(platform::FileVar& f) {
  if (!kit::FileExists(FlagFileName())) CreateFlagFile();
  platform::Assign(f, FlagFileName());
  for (int attempt = 0; attempt < kFlagOpenAttempts; ++attempt) {
    platform::Reset(f, sizeof(FlagRecord));
    if (platform::IoResult() == 0) return;
  }
  kit::DoorWriteLn();
  kit::DoorWriteLn("@X07Error while trying to open the flag file.");
  platform::Halt(0);
}

void CountTaggedFiles() {
  TaggedCount = 0;
  if (!FlagFileHasRecords()) return;
  platform::FileVar f;
  OpenFlagFile(f);
  // Whole records only: a record cut short by a crash is overwritten by the
  // next tag instead of ending the call.
  TaggedCount = static_cast<std::uint16_t>(platform::FileSize(f));
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

// A tag matches here only when name, conference and area all agree. A database that is empty or
// will not open counts as holding no tag.
bool IsFileTagged(const std::string& name, std::uint16_t conference, std::uint16_t area) {
  if (!FlagFileHasRecords()) return false;
  kit::SetShareMode(true, true);
  platform::FileVar f;
  if (!OpenForReading(f)) return false;
  bool found = false;
  FlagRecord r;
  while (!found && NextRecord(f, r))
    found = SameName(r.Name.view(), name) && r.Conference == conference && r.Area == area;
  platform::Close(f);
  platform::InOutCheck();
  return found;
}

// Returns false only when the listed file is not present; true means the tag was switched, on or
// off. TaggedCount is updated here, unlike in ToggleSlotTag.
bool ToggleTagByNumber(std::uint16_t number, std::uint16_t conference, std::uint8_t area) {
  platform::FileVar listed;
  platform::Assign(listed, ListedFilesName());
  for (int attempt = 0; attempt < kListedOpenAttempts; ++attempt) {
    platform::Reset(listed, sizeof(ListedFileRecord));
    if (platform::IoResult() == 0) break;
  }
  ListedFileRecord file{};
  // Listed numbers start at 1 and records at 0, so number 5 reads record 4; number 0 falls back to
  // the first record.
  platform::Seek(listed, number >= 1 ? number - 1 : 0);
  platform::InOutCheck();
  platform::ReadRecord(listed, &file);
  platform::InOutCheck();
  platform::Close(listed);
  platform::InOutCheck();
  if (file.Present == 0) return false;

  std::string name = file.Name.str();
  int slot = FirstSlotNamed(name);
  if (IsFileTagged(name, conference, area)) {
    std::uint16_t removed = RemoveByName(name, NodeFile("qvdb."));
    // The test keeps the unsigned count from wrapping: a count of 1 with 2 records removed gives
    // 0, not 65535.
    TaggedCount = static_cast<std::uint16_t>(TaggedCount >= removed ? TaggedCount - removed : 0);
    if (slot) ShowSize(slot);
  } else {
    platform::FileVar f;
    if (TaggedCount == 0) {
      RewriteFlagFile(f);
    } else {
      OpenFlagFile(f);
      // With 3 tags the whole records are 0 to 2, so position 3 is the place for the new one. A
      // partial record left there is overwritten.
      platform::Seek(f, TaggedCount);
      platform::InOutCheck();
    }
    FlagRecord r{};
    r.Name = name;
    r.Conference = file.Conference;
    r.Size = file.Size;
    r.Area = file.Area;
    r.Free = file.Free;
    WriteFlag(f, r);
    ++TaggedCount;
    if (slot) ShowTaggedMark(slot, Black(kFileList1));
  }
  return true;
}

// Switches the slot's tag on (true) or off (false) and leaves TaggedCount to the caller, who needs
// the removed count for that. The lookup goes by name alone, so a tag set in another area is found
// and removed too.
bool ToggleSlotTag(int slot, std::uint16_t& removed) {
  removed = 0;
  std::string name = PageBuffer->SlotName[slot - 1].str();
  bool hasRecords = FlagFileHasRecords();
  if (hasRecords) {
    platform::FileVar f;
    bool found = false;
    if (OpenForReading(f)) {
      FlagRecord r;
      while (!found && NextRecord(f, r)) found = SameName(r.Name.view(), name);
      platform::Close(f);
      platform::InOutCheck();
    }
    if (found) {
      removed = RemoveByName(name, NodeFile("QUIVER."));
      return false;
    }
  }
  platform::FileVar f;
  if (hasRecords) {
    OpenFlagFile(f);
    platform::Seek(f, platform::FileSize(f));
    platform::InOutCheck();
  } else {
    RewriteFlagFile(f);
  }
  WriteFlag(f, SlotFlag(slot));
  return true;
}

// Returns 0 when the mode is left with Enter, and 1 for Esc or for a page with no used slots.
int RunTaggingMode() {
  const int slots = UsedSlots();
  if (slots == 0) return 1;
  const std::uint8_t S = ScreenLines();
  kit::DoorGotoXY(10, static_cast<std::uint8_t>(S - 1));
  kit::DoorWriteLn(OnBackground(kForeground1) + std::string(22, ' ') + "( " + OnBackground(kForeground2) +
                   "Tagging Mode Enabled" + OnBackground(kForeground1) + " )" + std::string(18, ' '));
  kit::DoorWrite(std::string(27, ' ') + "( " + OnBackground(kForeground2) + "Up/Dwn/Rt/Lft=Move Space=Tag " +
                 OnBackground(kForeground1) + ")" + std::string(9, ' '));

  auto plainName = [&](int slot) {
    kit::DoorGotoXY(1, SlotRow(slot));
    kit::DoorWrite(Black(kFileList1) + PageBuffer->SlotName[slot - 1].str() + " ");
  };
  auto showCursor = [&](int c, int previous) {
    // The slot being left is redrawn first; the space after its plain name wipes the "<" that
    // marked it. The cursor then steps back onto the new "<".
    if (previous) plainName(previous);
    kit::DoorGotoXY(1, SlotRow(c));
    kit::DoorWrite(OnBackground(kForeground2) + PageBuffer->SlotName[c - 1].str() + Black(kFileList1) + "<" +
                   "\x1b[1D");
  };
  int c = 1;
  showCursor(c, 0);
  auto moveTo = [&](int next) {
    if (next == c) return;
    int previous = c;
    c = next;
    showCursor(c, previous);
  };
  for (;;) {
    std::uint8_t key = static_cast<std::uint8_t>(kit::UpCaseChar(static_cast<char>(kit::DoorReadKey())));
    switch (key) {
      case ' ':
        // Space does nothing on a file that is not present, so such a file cannot be tagged from
        // the page.
        if (PageBuffer->SlotPresent[c - 1]) {
          kit::DoorGotoXY(16, SlotRow(c));
          std::uint16_t removed = 0;
          if (ToggleSlotTag(c, removed)) {
            kit::DoorWrite(Black(kFileList1) + " " + OnBackground(kForeground2) + "<TAGGED>");
            ++TaggedCount;
          } else {
            kit::DoorWrite(Black(kFileList3) + SizeColumn(c));
            TaggedCount = static_cast<std::uint16_t>(TaggedCount >= removed ? TaggedCount - removed : 0);
          }
          kit::DoorGotoXY(70, S);
          kit::DoorWrite(OnBackground(kForeground2) + kit::IntToText(TaggedCount, 3));
          // After a switch the cursor goes on to the next slot and wraps from the last to the
          // first, so repeated Space runs down the page. With a single slot it only returns to
          // that row.
          if (slots >= 2)
            moveTo(c == slots ? 1 : c + 1);
          else
            kit::DoorGotoXY(13, SlotRow(c));
        }
        break;
      case kit::kKeyDown:
        if (slots >= 2) moveTo(c == slots ? 1 : c + 1);
        break;
      case kit::kKeyUp:
        if (slots >= 2) moveTo(c == 1 ? slots : c - 1);
        break;
      case kit::kKeyHome:
      case kit::kKeyLeft:
        if (c >= 2) moveTo(1);
        break;
      case kit::kKeyEnd:
      case kit::kKeyRight:
        if (c < slots) moveTo(slots);
        break;
      case kit::kKeyEnter:
      case kit::kKeyEsc:
        plainName(c);
        return key == kit::kKeyEsc ? 1 : 0;
      default:
        break;
    }
  }
}

void TagAllInArea(std::uint16_t conference, std::uint8_t area) {
  auto* entry = static_cast<kit::FileListEntry*>(platform::GetMem(sizeof(kit::FileListEntry)));
  std::memset(static_cast<void*>(entry), 0, sizeof(kit::FileListEntry));
  kit::DoorGotoXY(11, static_cast<std::uint8_t>(ScreenLines() - 1));
  const bool animation = kit::ScanAnimationOn();
  kit::SetScanAnimation(false);
  kit::SetAbortOnEsc(false);
  kit::HideCursor();
  kit::DoorWrite(OnBackground(kForeground2) + "Working ");
  kit::DoorSaveCursor();
  const auto conf = static_cast<std::uint8_t>(conference);
  // The first call passes true to start the listing and later ones pass false. The loop ends on
  // the first result that is not a read entry.
  for (bool first = true; kit::GetFileEntry(conf, area, *entry, first) == kit::kEntryRead; first = false) {
    // Back to the position saved after "Working ", so each bar is drawn over the one before.
    // Progress is a percentage, and the bar takes a fraction: 50 becomes 0.5.
    kit::DoorRestoreCursor();
    const double progress = entry->Progress.Value();
    kit::DrawProgressBar(progress / 100.0, 15, '\xDB', '\xB1');
    kit::DoorWrite(" " + OnBackground(kForeground3) + "[" + OnBackground(kForeground2) +
                   kit::IntToText(static_cast<std::int32_t>(progress), 3) + "%" + OnBackground(kForeground3) + "]" +
                   OnBackground(kForeground2));
    std::string name = entry->FileName.str();
    if (!entry->FileExt.empty()) name += "." + entry->FileExt.str();
    // Twelve characters hold a DOS name: eight, the dot and three.
    name = name.substr(0, 12);
    // Skipping files that are already tagged keeps the database free of doubles when the area is
    // tagged twice. The check reads through the database for each file that exists.
    if (!entry->FileExists || IsFileTagged(name, conference, area)) continue;
    platform::FileVar f;
    if (FlagFileHasRecords()) {
      OpenFlagFile(f);
      platform::Seek(f, TaggedCount);
      platform::InOutCheck();
    } else {
      kit::SetShareMode(false, false);
      RewriteFlagFile(f);
    }
    FlagRecord r{};
    r.Name = name;
    r.Conference = conference;
    r.Size = entry->FileSize;
    r.Area = area;
    r.Free = entry->PayFile ? 0 : 1;
    WriteFlag(f, r);
    ++TaggedCount;
  }
  // The marks are drawn once the whole area is done. Each present file on the page gets one,
  // whether it was tagged now or before.
  for (int k = 1; k <= UsedSlots(); ++k)
    if (PageBuffer->SlotPresent[k - 1]) ShowTaggedMark(k, Black(kForeground1));
  platform::FreeMem(entry, sizeof(kit::FileListEntry));
  kit::SetScanAnimation(animation);
  kit::SetAbortOnEsc(true);
  kit::ShowCursor();
}

void ResetTags() {
  // The sizes are put back while the database still exists, because IsFileTagged reads it to tell
  // which slots carry a mark. The walk stops at the first slot without a name.
  for (int k = 1; k <= kPageSlots && !PageBuffer->SlotName[k - 1].empty(); ++k) {
    const int s = k - 1;
    if (IsFileTagged(PageBuffer->SlotName[s].str(), PageBuffer->SlotConference[s], PageBuffer->SlotArea[s]))
      ShowSize(k);
  }
  TaggedCount = 0;
  kit::DeleteIfExists(FlagFileName());
  DrawListCommandBar();
}

}  // namespace quiver
