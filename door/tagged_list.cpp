/*
 * Lets the caller flip or clear tags in a paged table while the database stays as it was until
 * Esc. ShowTaggedList fills the work copy through CopyTags, runs TaggedListLoop and then deletes
 * the copy; in between, the Present byte of a record holds its tag state. TagCursorMode moves over
 * the records and FlipTag rewrites the one under the cursor. TaggedTotal stays fixed once the copy
 * is made, while TaggedMarked follows the Present bytes and tells WriteBackTags whether there is
 * anything to write.
 */
#include "tagged_list.h"

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/utility.h"
#include "door_config.h"
#include "page_buffer.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"
#include "tag_database.h"

namespace quiver {

std::uint16_t TaggedTotal = 0;
std::uint16_t TaggedMarked = 0;

namespace {

std::uint8_t g_page = 1;

// Fn with the background, as the bars write them.
std::string F(int n) { return QuiverConfig.Foreground[n - 1].str() + QuiverConfig.BackGround.str(); }
std::string Pipe(int n) { return QuiverConfig.Foreground[n - 1].str(); }

std::string RightAligned(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::uint8_t BarRow() { return ScreenLines(); }
// Table row 1 is screen row 9 and row 13 is screen row 21, just above the rule
// DrawTaggedListHeader puts on row 22.
std::uint8_t ScreenRow(int row) { return static_cast<std::uint8_t>(row + kFirstTaggedRow - 1); }

std::uint16_t FirstPageRows() { return TaggedTotal < kTaggedRows ? TaggedTotal : kTaggedRows; }

void OpenCopy(platform::FileVar& f) {
  platform::Assign(f, TaggedCopyName());
  platform::Reset(f, sizeof(ListedFileRecord));
  platform::InOutCheck();
}

void CloseChecked(platform::FileVar& f) {
  platform::Close(f);
  platform::InOutCheck();
}

// The tags into QUIVER.<node>, every one marked tagged.
void CopyTags() {
  // Set before the early return, because a missing or empty database leaves no copy behind; a
  // total of 0 is what keeps the other methods from opening one.
  TaggedTotal = 0;
  if (!kit::FileExists(FlagFileName()) || kit::FileSizeOf(FlagFileName()) <= 0) return;
  platform::FileVar in, out;
  platform::Assign(in, FlagFileName());
  platform::Reset(in, sizeof(FlagRecord));
  platform::InOutCheck();
  platform::Assign(out, TaggedCopyName());
  platform::Rewrite(out, sizeof(ListedFileRecord));
  platform::InOutCheck();
  // A record cut short at the end is none.
  while (platform::FilePos(in) < platform::FileSize(in)) {
    FlagRecord r{};
    platform::ReadRecord(in, &r);
    platform::InOutCheck();
    ListedFileRecord l{};
    l.Name = r.Name.view();
    l.Conference = r.Conference;
    l.Size = r.Size;
    l.Area = r.Area;
    l.Free = r.Free;
    l.Present = 1;
    platform::WriteRecord(out, &l);
    platform::InOutCheck();
    ++TaggedTotal;
  }
  CloseChecked(in);
  CloseChecked(out);
}

void ClearAllTags() {
  const std::string work = kit::BbsDirectory + "QUIVER" + std::to_string(kit::NodeNumber) + ".NEW";
  platform::FileVar in, out;
  OpenCopy(in);
  platform::Assign(out, work);
  platform::Rewrite(out, sizeof(ListedFileRecord));
  platform::InOutCheck();
  while (platform::FilePos(in) < platform::FileSize(in)) {
    ListedFileRecord r{};
    platform::ReadRecord(in, &r);
    platform::InOutCheck();
    r.Present = 0;
    platform::WriteRecord(out, &r);
    platform::InOutCheck();
  }
  CloseChecked(in);
  CloseChecked(out);
  kit::CopyFileProgress(work, TaggedCopyName());
  // Marks on page 1 are enough: C works in TaggedListLoop alone, and TagCursorMode puts page 1
  // back before it returns there. Later pages are read from the copy when they are drawn.
  for (int row = 1; row <= FirstPageRows(); ++row) {
    kit::DoorGotoXY(70, ScreenRow(row));
    kit::DoorWrite("|03 NO");
  }
  TaggedMarked = 0;
  kit::DeleteIfExists(work);
}

// The database from the copy when the caller leaves.
void WriteBackTags() {
  // Records with Present at 0 are skipped and the rest keep their order: of three files with the
  // second untagged, the database gets the first and the third.
  if (TaggedMarked > 0) {
    platform::FileVar in, out;
    OpenCopy(in);
    platform::Assign(out, FlagFileName());
    platform::Rewrite(out, sizeof(FlagRecord));
    platform::InOutCheck();
    while (platform::FilePos(in) < platform::FileSize(in)) {
      ListedFileRecord l{};
      platform::ReadRecord(in, &l);
      platform::InOutCheck();
      if (!l.Present) continue;
      FlagRecord r{};
      r.Name = l.Name.view();
      r.Conference = l.Conference;
      r.Size = l.Size;
      r.Area = l.Area;
      r.Free = l.Free;
      platform::WriteRecord(out, &r);
      platform::InOutCheck();
    }
    CloseChecked(in);
    CloseChecked(out);
    return;
  }
  // No tag is left, or there was none to begin with and no copy exists to read. The database is
  // created again without records; the caller's flag file is not.
  kit::DeleteIfExists(FlagFileName());
  kit::DeleteIfExists(CallerFlagFileName());
  platform::FileVar f;
  platform::Assign(f, FlagFileName());
  platform::Rewrite(f, sizeof(FlagRecord));
  platform::InOutCheck();
  CloseChecked(f);
}

void BlankMarker(int row) {
  kit::DoorGotoXY(15, ScreenRow(row));
  kit::DoorWrite(" ");
  kit::DoorGotoXY(28, ScreenRow(row));
  kit::DoorWrite(" ");
}

void FlipTag(int row) {
  // Record number from page and row: page 2, row 3 gives 2 * 13 + 3 - 13 = 16, which Seek,
  // counting from 0, finds at 15.
  const std::int32_t n = g_page * kTaggedRows + row - kTaggedRows;
  platform::FileVar f;
  OpenCopy(f);
  ListedFileRecord r{};
  platform::Seek(f, n - 1);
  platform::ReadRecord(f, &r);
  platform::InOutCheck();
  r.Present = r.Present ? 0 : 1;
  platform::Seek(f, n - 1);
  platform::WriteRecord(f, &r);
  platform::InOutCheck();
  CloseChecked(f);
  TaggedMarked = static_cast<std::uint16_t>(r.Present ? TaggedMarked + 1 : TaggedMarked - 1);
  // Column 70 is where both bars put the count, so it can be overwritten without drawing the bar
  // again.
  kit::DoorGotoXY(70, BarRow());
  kit::DoorWrite(F(2) + RightAligned(TaggedMarked, 3));
  kit::DoorGotoXY(70, ScreenRow(row));
  kit::DoorWrite(r.Present ? "|03YES" : "|03 NO");
}

}  // namespace

std::string TaggedCopyName() { return kit::BbsDirectory + "QUIVER." + std::to_string(kit::NodeNumber); }

std::string CallerFlagFileName() {
  return kit::BbsDirectory + "FLAGS\\" + std::to_string(kit::DropFile.UserNumber) + ".DAT";
}

void ShowTaggedList(bool clearAtEnd) {
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  kit::PipeCodesOn = true;
  TaggedTotal = 0;
  const std::uint8_t savedMode = kit::ShareMode;
  kit::SetShareMode(false, false);
  CopyTags();
  TaggedMarked = TaggedTotal;
  g_page = 1;
  TaggedListLoop();
  // TaggedListLoop returns only after WriteBackTags has read the copy, so the copy must not go
  // earlier.
  kit::DeleteIfExists(TaggedCopyName());
  if (clearAtEnd) {
    kit::SendColour(7, 0);
    kit::DoorClearScreen();
  }
  kit::ShareMode = savedMode;
  kit::PipeCodesOn = false;
}

void DrawTaggedListHeader() {
  kit::DoorWriteLn();
  static const char* const kBanner[6] = {
      "|09     ___        _                     |08 _____                          _",
      "|09    / _ \\ _   _(_)_   _____ _ __     |08|_   _|_ _  __ _  __ _  ___  __| |",
      "|01   | | | | | | | \\ \\ / / _ \\ '__|      |08| |/ _` |/ _` |/ _` |/ _ \\/ _` |",
      "|01   | |_| | |_| | |\\ V /  __/ |         |08| | (_| | (_| | (_| |  __/ (_| |",
      "|09    \\__\\_\\\\__,_|_| \\_/ \\___|_|         |08|_|\\__,_|\\__, |\\__, |\\___|\\__,_|",
      "|08                                                 |___/ |___/   |07Files",
  };
  for (const char* line : kBanner) kit::DoorWriteLn(line);
  kit::DoorWriteLn("               |04FiLENAME     CONFERENCE AREA      SIZE PAY DL-TiME TAGGED");
  kit::DoorGotoXY(1, 22);
  kit::DoorWriteLn("              |08(|15- - -- -- - - --  -- - ---  ---- - - -- - -- - --- --- --|08)");
}

void DrawTaggedRows(std::uint16_t first, std::uint16_t last) {
  platform::FileVar f;
  OpenCopy(f);
  platform::Seek(f, first - 1);
  platform::InOutCheck();
  const std::int32_t baud = kit::DropFile.BaudRate;
  int row = 1;
  // n is wider than last, so it can pass 65535 and end the loop instead of wrapping to 0.
  for (std::uint32_t n = first; n <= last && row <= kTaggedRows; ++n, ++row) {
    ListedFileRecord r{};
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
    const std::uint8_t y = ScreenRow(row);
    std::string name = r.Name.str();
    name.resize(13, ' ');
    kit::DoorGotoXY(16, y);
    kit::DoorWrite("|03" + name);
    kit::DoorGotoXY(36, y);
    kit::DoorWrite(RightAligned(r.Conference, 3));
    kit::DoorGotoXY(43, y);
    kit::DoorWrite(std::to_string(r.Area));
    kit::DoorGotoXY(45, y);
    kit::DoorWrite(RightAligned(r.Size, 9));
    kit::DoorGotoXY(55, y);
    kit::DoorWrite(r.Free ? " NO" : "YES");
    kit::DoorGotoXY(61, y);
    // The speed is passed in 16 bits, so 115200 is held at 65535; a plain cast would turn it into
    // 49664. A rate of 0 shows LOCAL in place of a time.
    kit::DoorWrite(baud == 0 ? std::string("LOCAL")
                             : kit::DownloadTimeText(static_cast<std::uint16_t>(baud > 65535 ? 65535 : baud), r.Size));
    kit::DoorGotoXY(70, y);
    kit::DoorWrite(r.Present ? "YES" : " NO");
  }
  CloseChecked(f);
  // A short page clears the rows left from the page before: 57 blanks from column 16 end at column
  // 72, under the last letter of YES.
  for (; row <= kTaggedRows; ++row) {
    kit::DoorGotoXY(16, ScreenRow(row));
    kit::DoorWrite(std::string(57, ' '));
  }
}

// Each piece is one write: a text holds at most 255 characters once its
// colour codes are expanded.
void DrawTaggedListBar() {
  // The pieces before the count fill 69 columns, which puts it in column 70, where FlipTag
  // overwrites it; DrawCursorBar keeps to the same sum. The closing sequence erases the rest of
  // the line.
  for (const std::string& piece :
       {F(4) + " Quiver v1.20" + "\xC4\xC4-: ", F(3) + "[", F(2) + "T", F(3) + "]", F(1) + "ag", F(3) + "/",
        F(1) + "Untag ", F(3) + "[", F(2) + "C", F(3) + "]", F(1) + "lear Al" + "l ", F(3) + "[", F(2) + "Esc",
        F(3) + "]", F(1) + "Exit" + std::string(18, ' '), F(2) + RightAligned(TaggedMarked, 3), F(3) + " Tagged",
        std::string("\x1b[0K")})
    kit::DoorWrite(piece);
}

void DrawCursorBar() {
  for (const std::string& piece :
       {F(4) + " Quiver v1.20" + "\xC4\xC4\xC4: ", F(2) + "Cursor", F(3) + "=", F(1) + "Move ", F(2) + "Space",
        F(3) + "=", F(1) + "Tag ", F(2) + "Enter", F(3) + "=", F(1) + "Continue ", F(2) + "Esc", F(3) + "=",
        F(1) + "Return    ", F(2) + RightAligned(TaggedMarked, 3), F(3) + " Tagged"})
    kit::DoorWrite(piece);
}

// The old marker is blanked first, so that a call with row and previous equal still leaves the
// marker visible. The backspace puts the cursor back onto the right marker.
void MoveTagMarker(int row, int previous) {
  BlankMarker(previous);
  kit::DoorGotoXY(15, ScreenRow(row));
  kit::DoorWrite("|02>");
  kit::DoorGotoXY(28, ScreenRow(row));
  kit::DoorWrite("<\b");
}

void TaggedListLoop() {
  DrawTaggedListHeader();
  if (TaggedTotal > 0) {
    DrawTaggedRows(1, FirstPageRows());
  } else {
    kit::DoorGotoXY(39, 14);
    kit::DoorWriteLn(Pipe(2) + "NO FiLES TAGGED" + Pipe(3) + "!");
  }
  for (;;) {
    kit::DoorGotoXY(1, BarRow());
    DrawTaggedListBar();
    for (;;) {
      std::uint8_t key = kit::DoorReadKey();
      if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 32);
      if (key == 'T') {
        if (TaggedTotal > 0) TagCursorMode();
      } else if (key == 'C') {
        if (TaggedMarked > 0) {
          ClearAllTags();
          // Leaves the inner loop to draw the bar again with the count at 0. T needs no break, as
          // TagCursorMode redraws the bar itself.
          break;
        }
      } else if (key == kit::kKeyEsc) {
        WriteBackTags();
        return;
      }
    }
  }
}

// Keeps record equal to (g_page - 1) * 13 + row, so all three must change together. Enter and Esc
// both lead back to TaggedListLoop; the database is not written here.
void TagCursorMode() {
  g_page = 1;
  kit::DoorGotoXY(1, BarRow());
  DrawCursorBar();
  int row = 1;
  MoveTagMarker(1, 1);
  std::uint16_t record = 1;
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    if (key == ' ') {
      FlipTag(row);
    } else if (key == kit::kKeyUp) {
      if (record <= 1) continue;
      if (TaggedTotal > kTaggedRows && row == 1) {
        --g_page;
        BlankMarker(row);
        --record;
        // The page above is a full one: going up from record 14 draws records 1 to 13 and puts the
        // cursor on row 13.
        DrawTaggedRows(static_cast<std::uint16_t>(record - 12), record);
        row = 13;
        MoveTagMarker(13, 13);
      } else {
        const int previous = row--;
        --record;
        MoveTagMarker(row, previous);
      }
    } else if (key == kit::kKeyDown) {
      if (record >= TaggedTotal) continue;
      if (TaggedTotal > kTaggedRows && row == kTaggedRows) {
        ++g_page;
        BlankMarker(row);
        ++record;
        // The last page may be short: with 20 records, going down from 13 draws 14 to 20 rather
        // than 14 to 26.
        const std::uint16_t last = TaggedTotal < record + 12 ? TaggedTotal : static_cast<std::uint16_t>(record + 12);
        DrawTaggedRows(record, last);
        row = 1;
        MoveTagMarker(1, 1);
      } else {
        const int previous = row++;
        ++record;
        MoveTagMarker(row, previous);
      }
    } else if (key == kit::kKeyEnter || key == kit::kKeyEsc) {
      break;
    }
  }
  // ClearAllTags counts on page 1 being on the screen. g_page itself is reset at the next entry.
  if (g_page > 1) DrawTaggedRows(1, FirstPageRows());
  BlankMarker(row);
  kit::DoorGotoXY(1, BarRow());
  DrawTaggedListBar();
}

}  // namespace quiver
