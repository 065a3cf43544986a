// QVADI: the area description importer, a menu program for the sysop's
// console. It appends a text file as the description of a conference's
// file area to QVADI.DAT in the BBS directory (HALCYON), shows and deletes
// descriptions, and after every import or deletion rebuilds the index
// QVADI.IDX of where each description begins.
//
// A deletion writes QVADI.NEW and erases QVADI.DAT only once that file
// stands whole; the index is rebuilt through QVADI.IXN the same way. A
// header naming a conference beyond 1 to 200 has no place in the index and
// is left out of it.
#include <cstdint>
#include <string>
#include <vector>

#include "area_description_files.h"
#include "call/bbs_records.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_upgrade.h"
#include "local_console.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "tool_console.h"

using namespace setup;
using namespace utilities;

namespace {

constexpr int kOpenAttempts = 21;
constexpr int kPageLines = 24;
constexpr const char* kPause = "(Pause)...Press SPACE to resume";
constexpr const char* kErasePause = "\x1b[2K\x1b[31D";

struct Importer {
  std::string bbsDir;
  int conference = 1;
  int area = 0;
  kit::ConferenceRecord record{};
} g;

std::string BbsFile(std::string_view name) { return g.bbsDir + std::string(name); }

void Line(std::string_view text = {}) { LocalWriteLn(text); }

// Opens a text file for reading, shared others-may-read, with retries.
bool OpenText(platform::TextVar& f, const std::string& name) {
  kit::AssignShared(f, name, true, false);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::Reset(f);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

// Opens a file of Size-byte records, shared others-may-read, with retries.
bool OpenRecords(platform::FileVar& f, const std::string& name, std::uint16_t size) {
  platform::Assign(f, name);
  kit::SetShareMode(true, false);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::Reset(f, size);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

bool OpenDescriptionText(platform::TextVar& f) { return OpenText(f, BbsFile(kAreaDescTextName)); }

void LoadImportConference(int c) {
  if (c > kAreaDescConferences) return;
  platform::FileVar f;
  if (!OpenRecords(f, BbsFile("CONFER.CFG"), sizeof(kit::ConferenceRecord))) return;  // the previous record stays
  // A conference beyond the file's end is none: an empty record, not the
  // one read before.
  kit::ConferenceRecord read{};
  platform::Seek(f, c <= 1 ? 0 : c - 1);
  platform::ReadRecord(f, &read);
  g.record = platform::IoResult() == 0 ? read : kit::ConferenceRecord{};
  platform::Close(f);
  platform::IoResult();
}

std::int32_t GetAreaDescOffset(int c, int a) { return AreaDescOffset(g.bbsDir, c, a, kOpenAttempts); }

bool Abort() {
  Line("* Abort *");
  return false;
}

bool AskConferenceAndArea() {
  Line("Conerence   : ");
  LocalWrite("Area        : \x1b[1A");
  std::string number = std::to_string(g.conference);
  LocalEditNumber(number, 3, false, '_');
  const int c = kit::TextToInt(number);
  if (EditorAborted || number.empty() || c < 1 || c > kAreaDescConferences) {
    Abort();
    Line();
    return false;
  }
  g.conference = c;
  LoadImportConference(c);
  if (g.record.ConferenceName.size() == 0) {
    Line(" * Conference has no name *");
    Line();
    return false;
  }
  const int areas = kit::UsedFileAreas(g.record);
  LocalWrite("\x1b[1B\x1b[12D[0.." + std::to_string(areas) + "] : ");
  for (;;) {
    const std::uint8_t key = LocalReadKey();
    if (key == 27) return Abort();
    if (key >= '0' && key <= '0' + areas) {
      g.area = key - '0';
      Line(std::string(1, static_cast<char>(key)));
      return true;
    }
  }
}

void Pause() {
  LocalWrite(kPause);
  LocalReadKey();
  LocalWrite(kErasePause);
}

// The index whole, from the headers of QVADI.DAT; written through a new
// file, so a failure leaves the old index as it was.
void RebuildAreaIndex() {
  LocalWrite("Building an INDEX...");
  std::vector<AreaDescIndexRecord> index(kAreaDescConferences, AreaDescIndexRecord{});
  platform::TextVar f;
  if (OpenDescriptionText(f)) {
    std::string line;
    while (!platform::Eof(f)) {
      platform::ReadLn(f, line, 0xFFFF);
      if (platform::IoResult() != 0) break;
      int c = 0, a = 0;
      if (!IsAreaDescHeader(line) || !ParseAreaDescHeader(line, c, a)) continue;
      if (c < 1 || c > kAreaDescConferences) continue;  // no record for it
      index[c - 1].Offset[a] = kit::TextFilePos(f);
      g.conference = c;
      g.area = a;
    }
    platform::Close(f);
    platform::IoResult();
  }
  const std::string bytes(reinterpret_cast<const char*>(index.data()), index.size() * sizeof(AreaDescIndexRecord));
  if (!ReplaceThroughNewFile(BbsFile(kAreaDescIndexName), BbsFile("QVADI.IXN"), bytes)) {
    Line("ERROR");
    return;
  }
  Line("OK!");
}

void ViewDescription() {
  Line();
  Line();
  Line("|07[|15VIEW DESCRIPTION|07]");
  Line("Specify Conference and Area to view.");
  if (!AskConferenceAndArea()) return;
  const std::int32_t offset = GetAreaDescOffset(g.conference, g.area);
  if (offset == 0) {
    Line("That area has no description.");
    return;
  }
  platform::TextVar f;
  if (!OpenDescriptionText(f)) return;
  int shown = 0;
  Line();
  kit::TextFileSeek(f, offset);
  std::string line;
  while (!platform::Eof(f)) {
    platform::ReadLn(f, line, 0xFFFF);
    if (platform::IoResult() != 0 || IsAreaDescHeader(line)) break;
    ConsoleWriteLn(line);
    if (++shown % kPageLines == 0) {
      // The file is not held open while the prompt waits.
      const std::int32_t pos = kit::TextFilePos(f);
      platform::Close(f);
      Pause();
      if (!OpenDescriptionText(f)) return;
      kit::TextFileSeek(f, pos);
    }
  }
  platform::Close(f);
  platform::IoResult();
  Pause();
}

void ImportDescription() {
  Line();
  Line();
  Line("|07[|15IMPORT DESCRIPTION|07]");
  Line("Specify Conference and Area to import to.");
  if (!AskConferenceAndArea()) return;
  if (GetAreaDescOffset(g.conference, g.area) != 0) {
    Line("That area already has a description.");
    return;
  }
  LocalWrite("File to import: ");
  std::string name;
  LocalEditLine(name, 60, true, true, '_');
  if (EditorAborted || name.empty()) return;
  if (!kit::FileExists(name)) {
    Line(" * File not found *");
    return;
  }
  LocalWrite("Appending...");
  platform::TextVar out;
  platform::Assign(out, BbsFile(kAreaDescTextName));
  if (kit::FileExists(BbsFile(kAreaDescTextName)))
    platform::Append(out);
  else
    platform::Rewrite(out);
  platform::InOutCheck();
  Line("OK!");
  LocalWrite("Adding...");
  platform::WriteLn(out, AreaDescHeaderLine(g.conference, g.area));
  platform::InOutCheck();
  platform::TextVar in;
  if (!OpenText(in, name)) {
    platform::Close(out);
    platform::InOutCheck();
    Line("ERROR!");
    return;
  }
  // Every line byte for byte; an empty file adds one empty line.
  std::string line;
  do {
    platform::ReadLn(in, line, 0xFFFF);
    platform::InOutCheck();
    platform::WriteLn(out, line);
    platform::InOutCheck();
  } while (!platform::Eof(in));
  platform::Close(in);
  platform::IoResult();
  platform::Close(out);
  platform::InOutCheck();
  Line("OK!");
  RebuildAreaIndex();
}

// Copies QVADI.DAT into QVADI.NEW without the blocks of the current
// conference and area (and the lines before the first header); false when
// QVADI.NEW cannot be written whole.
bool WriteWithoutBlock() {
  platform::TextVar in, out;
  if (!OpenDescriptionText(in)) return false;
  platform::Assign(out, BbsFile("QVADI.NEW"));
  platform::Rewrite(out);
  if (platform::IoResult() != 0) {
    platform::Close(in);
    platform::IoResult();
    return false;
  }
  bool ok = true, inBlock = false, keep = false;
  std::string line;
  while (ok && !platform::Eof(in)) {
    platform::ReadLn(in, line, 0xFFFF);
    if (platform::IoResult() != 0) {
      ok = false;
      break;
    }
    if (IsAreaDescHeader(line)) {
      int c = 0, a = 0;
      inBlock = true;
      keep = !(ParseAreaDescHeader(line, c, a) && c == g.conference && a == g.area);
    }
    if (!inBlock || !keep) continue;
    platform::WriteLn(out, line);
    ok = platform::IoResult() == 0;
  }
  platform::Close(in);
  platform::IoResult();
  platform::Close(out);
  if (platform::IoResult() != 0) ok = false;
  if (!ok) {
    platform::Erase(BbsFile("QVADI.NEW"));
    platform::IoResult();
  }
  return ok;
}

void DeleteDescription() {
  Line();
  Line();
  Line("|07[|15DELETE DESCRIPTION|07]");
  if (kit::FileSizeOf(BbsFile(kAreaDescTextName)) <= 0) {
    Line("QVADI.DAT not present.");
    return;
  }
  Line("Specify Conference and Area of which to delete.");
  if (!AskConferenceAndArea()) return;
  if (GetAreaDescOffset(g.conference, g.area) == 0) {
    Line("That area has no description.");
    return;
  }
  Line("Deleting...");
  AreaDescIndexRecord record{};
  ReadAreaDescIndexRecord(g.bbsDir, g.conference, record, kOpenAttempts);
  platform::FileVar index;
  if (!OpenRecords(index, BbsFile(kAreaDescIndexName), sizeof(AreaDescIndexRecord))) {
    Line("ERROR!");
    return;
  }
  record.Offset[g.area] = 0;
  platform::Seek(index, g.conference - 1);
  platform::WriteRecord(index, &record);
  platform::Close(index);
  platform::InOutCheck();
  if (!WriteWithoutBlock()) {
    // QVADI.DAT stays as it was; the index is made to match it again.
    Line("ERROR! QVADI.NEW cannot be written; QVADI.DAT is unchanged.");
    RebuildAreaIndex();
    return;
  }
  platform::Erase(BbsFile(kAreaDescTextName));
  platform::InOutCheck();
  platform::Rename(BbsFile("QVADI.NEW"), BbsFile(kAreaDescTextName));
  platform::InOutCheck();
  Line("OK!");
  RebuildAreaIndex();
}

void InitImporter() {
  g.conference = 1;
  g.bbsDir = platform::GetEnv("HALCYON");
  LocalSetColour(7, 0);
  LocalNewLine();
  Line("|07QVADI 1.20 - Quiver Area Description Importer");
  if (g.bbsDir.empty()) {
    Line("HALCYON variable not set.");
    platform::Halt(0);
  }
  if (g.bbsDir.back() != '\\') g.bbsDir += '\\';
}

void ImporterMenu() {
  for (;;) {
    Line();
    Line("|07[|15MAiN MENU|07]");
    Line("|15 1|07. View a description");
    Line("|15 2|07. Delete a description");
    Line("|15 3|07. Import a description");
    Line("|15 4|07. Exit");
    Line();
    LocalWrite("Make your move [1,2,3,4,Esc]: ");
    std::uint8_t key;
    do key = LocalReadKey();
    while (key != 27 && (key < '1' || key > '4'));
    switch (key) {
      case '1':
        ViewDescription();
        break;
      case '2':
        DeleteDescription();
        break;
      case '3':
        ImportDescription();
        break;
      default:
        Line("Exiting...");
        return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  InitConsoleOutput();
  InitImporter();
  ImporterMenu();
  platform::Halt(0);
}
