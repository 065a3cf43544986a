/*
 * Unpacks the archives that match a mask into a target directory and shows the progress in a text
 * window. ExtractArchives opens each archive, adds up the matching sizes, installs the hooks,
 * paints the window and starts the extraction; from then on the reader calls the hooks, which move
 * the bars and note failures. Hooks and main loop share their state in g. ExtractionFlavour picks
 * the LZH or the ZIP reader at each step and also the window's height on the screen. The pictures
 * are drawn as cells and crunched when first asked for.
 */
#include "extraction_front_end.h"

#include <cmath>

#include "archive_status.h"
#include "common/utility.h"
#include "crunched_image.h"
#include "dos/dos_files.h"
#include "local_console.h"
#include "lzh_reader.h"
#include "path_strings.h"
#include "runtime/runtime.h"
#include "zip_archive_reader.h"

namespace setup {

// Must be set before an extraction and stay unchanged during it: opening, hooking, extracting and
// closing each look at it anew, and a change between them would reach the wrong reader.
ArchiveFlavour ExtractionFlavour = ArchiveFlavour::kLzh;

namespace {

constexpr std::size_t kMaxText = 79;
constexpr std::uint8_t kBarWidth = 71;
constexpr char kBarFill = '\xDB', kBarBack = '\xB1';
constexpr std::uint8_t kWhite = 15, kBlue = 1, kBlack = 0, kLightGrey = 7;

// The hooks are plain functions without a context argument, so what they need from the main loop,
// and what they report to it, lies here.
struct FrontEndState {
  std::string archiveName;
  archive::MaskList masks;
  std::string archivePath;
  std::uint32_t total = 0;
  std::uint32_t runningTotal = 0;
  std::string previousName;
  std::uint32_t previousSize = 0;
  std::uint32_t previousDone = 0;
  std::uint8_t useStoredPaths = 1;
  // The first condition of an entry of the current archive.
  std::uint16_t entryStatus = 0;
} g;

// The window stands four lines higher in the kit installer.
int Line(int lzhLine) { return ExtractionFlavour == ArchiveFlavour::kZip ? lzhLine - 4 : lzhLine; }
struct Place {
  int column, line;
};
Place FileBar() { return {5, Line(10)}; }
Place TotalBar() { return {5, Line(15)}; }
Place ScanLine() { return {12, Line(18)}; }
Place EntryName() { return {29, Line(19)}; }
Place MethodText() { return {29, Line(20)}; }
Place FilePercent() { return {68, Line(19)}; }
Place TotalPercent() { return {68, Line(20)}; }

void GoTo(Place p) { LocalGotoXY(static_cast<std::uint8_t>(p.column), static_cast<std::uint8_t>(p.line)); }

// A fraction of nothing is complete: an empty entry or archive is done.
double Fraction(std::uint32_t part, std::uint32_t whole) {
  return whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
}

void Bar(Place p, double fraction) {
  GoTo(p);
  DrawPercentBar(fraction, kBarWidth, kBarFill, kBarBack);
}

void Percent(Place p, double fraction) {
  GoTo(p);
  // Rounded to the nearest, so a fraction of 0.996 already shows as 100%.
  LocalWrite(kit::IntToText(static_cast<std::int32_t>(std::lround(fraction * 100.0)), 3) + "%");
}

void EntryStart(const std::string& methodText, std::string_view name) {
  LocalSetColour(kWhite, kBlue);
  LocalSaveCursor();
  const std::string fileName = archive::FileNamePart(name);
  // An entry's size joins the running total only when the next name starts. With entries of 300
  // and 100 bytes, the second start shows 300 of 400, 75%. The comparison needs the old name, so
  // previousName is set last.
  if (fileName != g.previousName) g.runningTotal += g.previousSize;
  Bar(TotalBar(), Fraction(g.runningTotal, g.total));
  Percent(TotalPercent(), Fraction(g.runningTotal, g.total));
  GoTo(EntryName());
  LocalWrite(archive::PadRight(fileName, ' ', 12));
  GoTo(MethodText());
  LocalWrite(methodText);
  LocalRestoreCursor();
  g.previousName = fileName;
}

// "Melting" is padded to the ten characters of "Extracting", so that it covers that word when the
// method changes.
void OnLzhEntryStart(char method, std::string_view name) {
  std::string text;
  if (method == '0')
    text = "Extracting";
  else if (method == '1' || method == '5')
    text = "Melting   ";
  EntryStart(text, name);
}

void OnZipEntryStart(std::uint8_t method, std::string_view name) {
  std::string text;
  // The numbers are the ZIP format's compression methods; 2 to 5 are one method at four strengths
  // and share a text.
  switch (method) {
    case 0: text = "Extracting"; break;
    case 1: text = "UnShrinking"; break;
    case 2: case 3: case 4: case 5: text = "Expanding"; break;
    case 6: text = "Exploding"; break;
    case 8: text = "Inflating"; break;
    default: break;
  }
  EntryStart(text, name);
}

bool OnExtractProgress(std::uint32_t done, std::uint32_t size) {
  LocalSetColour(kWhite, kBlue);
  g.previousSize = size;
  g.previousDone = done;
  LocalSaveCursor();
  const double p = Fraction(done, size);
  Percent(FilePercent(), p);
  Bar(FileBar(), p);
  // The running total holds only earlier entries, so the bytes done of this one are added for
  // display and not stored; otherwise each call would count them again.
  Bar(TotalBar(), Fraction(g.runningTotal + done, g.total));
  Percent(TotalPercent(), Fraction(g.runningTotal + done, g.total));
  LocalRestoreCursor();
  LocalSetColour(kWhite, kBlack);
  return true;
}

void OnArchiveScan(std::string_view name) {
  // The text goes over the word "Searching" that the window's picture already has at this place.
  GoTo(ScanLine());
  const bool updating = archive::TestArchiveOption(archive::kOptionFreeze) ||
                        archive::TestArchiveOption(archive::kOptionDelete);
  LocalWriteLn(std::string(updating ? "|15|41Updating " : "|15|41Searching ") + std::string(name));
}

void OnZipArchiveScan(std::string_view name, const std::uint8_t*, std::uint16_t) { OnArchiveScan(name); }
// Turns no entry away: the choice is left to the masks given to the extraction.
bool OnLzhEntryFilter(const archive::LzhHeaderRecord&, std::string_view) { return true; }
// The reader goes on with the next entry; the condition is kept, so that an
// entry that could not be written (a drive that does not exist, a full
// disk) does not end as a finished installation.
bool NoteEntryDone(std::uint16_t status) {
  if (g.entryStatus == 0) g.entryStatus = status;
  return true;
}
bool OnLzhEntryDone(const archive::LzhHeaderRecord&, std::string_view, std::uint16_t status) {
  return NoteEntryDone(status);
}
bool OnZipEntryDone(const archive::ZipCentralHeader&, std::string_view, std::uint16_t status) {
  return NoteEntryDone(status);
}

void OpenArchive(const std::string& path) {
  if (ExtractionFlavour == ArchiveFlavour::kZip)
    archive::OpenZip(path);
  else
    archive::OpenLzhArchive(path);
}

void CloseArchive() {
  if (ExtractionFlavour == ArchiveFlavour::kZip)
    archive::CloseZip();
  else
    archive::CloseLzhArchive();
}

std::uint32_t TotalMatching() {
  const std::int32_t size = ExtractionFlavour == ArchiveFlavour::kZip ? archive::ZipTotalMatchingSize(g.masks)
                                                                      : archive::LzhTotalMatchingSize(g.masks);
  return static_cast<std::uint32_t>(size);
}

// Has to run before ExtractMatching: without the after-entry hook g.entryStatus would stay 0 and a
// failed entry would go unreported.
void InstallHooks() {
  if (ExtractionFlavour == ArchiveFlavour::kZip) {
    archive::SetZipBeforeEntryHook(OnZipEntryStart);
    archive::SetZipProgressHook(OnExtractProgress);
    archive::SetZipScanHook(OnZipArchiveScan);
    archive::SetZipAfterEntryHook(OnZipEntryDone);
  } else {
    archive::SetLzhBeforeEntryHook(OnLzhEntryStart);
    archive::SetLzhProgressHook(OnExtractProgress);
    archive::SetLzhScanHook(OnArchiveScan);
    archive::SetLzhNameFilterHook(OnLzhEntryFilter);
    archive::SetLzhAfterEntryHook(OnLzhEntryDone);
  }
}

void ExtractMatching() {
  if (ExtractionFlavour == ArchiveFlavour::kZip)
    archive::ExtractMatchingZip(g.masks);
  else
    archive::LzhExtractMatching(g.masks);
}

// A status not listed ends as an I/O error, so an unknown condition is not taken for success.
std::uint8_t MapStatus(std::uint16_t status) {
  switch (archive::StatusBase(status)) {
    case archive::kStatusOk: return kExtractDone;
    case archive::kStatusNoMemory: return kExtractNoMemory;
    case archive::kStatusPathNotFound: return kExtractPathNotFound;
    case archive::kStatusInvalidDrive: return kExtractInvalidDrive;
    case archive::kStatusDiskFull: return kExtractDiskFull;
    case archive::kStatusDriveNotReady: return kExtractDriveNotReady;
    case archive::kStatusBadFormat: return kExtractBadFormat;
    case archive::kStatusNoMatch: return kExtractNoMatch;
    case archive::kStatusStopped: return kExtractAborted;
    default: return kExtractIoError;
  }
}

std::string Cut(std::string_view s) { return std::string(s.substr(0, kMaxText)); }

// ---- the pictures -------------------------------------------------------------

constexpr std::uint8_t kOnCyan = 0x30, kBlackOnCyan = 0x30, kWhiteOnBlue = 0x1F;

// Takes four rows from top. The inner width of 71 must equal kBarWidth, since the live bar is
// drawn over these cells. The caption comes after the border because it replaces part of it.
void ProgressFrame(Picture& p, int top, const std::string& caption) {
  PutText(p, 1, top, "\xDA" + std::string(71, '\xC4') + "\xBF");
  PutText(p, 3, top, " " + caption + " ");
  PutText(p, 1, top + 1, "\xB3" + std::string(71, '\xB1') + "\xB3");
  PutText(p, 1, top + 2, "\xC0" + std::string(71, '\xC4') + "\xD9");
  for (int tick : {2, 36, 72}) PutText(p, tick, top + 2, "\xDC");
  PutText(p, 2, top + 3, "0%");
  PutText(p, 36, top + 3, "50%");
  PutText(p, 71, top + 3, "100%");
}

void Label(Picture& p, int column, int row, const std::string& label, int colonColumn) {
  PutText(p, column, row, label);
  // Fills the gap so that the colons line up: "Method" at column 9 with the colon at 24 gets 24 -
  // 16 = 8 dashes. The label must end before the colon's column, as a negative count is no valid
  // string length.
  const int dashes = colonColumn - (column + static_cast<int>(label.size()) + 1);
  PutText(p, column + static_cast<int>(label.size()) + 1, row, std::string(dashes, '-') + ":");
}

std::vector<std::uint8_t> MakeProgressWindow() {
  Picture p = BlankPicture(76, 15, kWhiteOnBlue);
  // PutText reaches only the cells of its text, so the rest of the title row is coloured here.
  for (auto& cell : p[0]) cell.attr = kOnCyan;
  PutText(p, 25, 0, "Installing, Please Wait...", kBlackOnCyan);
  ProgressFrame(p, 2, "File Progress");
  ProgressFrame(p, 7, "Total Progress");
  PutText(p, 9, 11, "Searching");
  Label(p, 9, 12, "Current File", 24);
  Label(p, 46, 12, "File Progress", 63);
  Label(p, 9, 13, "Method", 24);
  Label(p, 46, 13, "Total Progress", 63);
  return CrunchPicture(p);
}

// The kit's name in block letters, five rows of five columns a letter.
std::vector<std::uint8_t> MakeZephyrScreen() {
  Picture p = BlankPicture(78, 21, kWhiteOnBlue);
  PutText(p, 0, 0, "\xDA" + std::string(76, '\xC4') + "\xBF");
  for (int row = 1; row < 17; ++row) PutText(p, 0, row, "\xB3" + std::string(76, ' ') + "\xB3");
  PutText(p, 0, 17, "\xC0" + std::string(76, '\xC4') + "\xD9");
  static const char* const kLetters[6][5] = {
      {"#####", "   # ", "  #  ", " #   ", "#####"},  // Z
      {"#####", "#    ", "#### ", "#    ", "#####"},  // E
      {"#### ", "#   #", "#### ", "#    ", "#    "},  // P
      {"#   #", "#   #", "#####", "#   #", "#   #"},  // H
      {"#   #", " # # ", "  #  ", "  #  ", "  #  "},  // Y
      {"#### ", "#   #", "#### ", "#  # ", "#   #"},  // R
  };
  // Six letters of five columns and five gaps of three take 45 of the 78 columns, which leaves 16
  // on the left. The step of 8 below is one letter and one gap.
  const int left = (78 - (6 * 5 + 5 * 3)) / 2;
  for (int letter = 0; letter < 6; ++letter)
    for (int row = 0; row < 5; ++row) {
      std::string line = kLetters[letter][row];
      for (char& c : line) c = c == '#' ? '\xDB' : ' ';
      PutText(p, left + letter * 8, 5 + row, line);
    }
  PutText(p, 24, 12, "\xDF The door kit for Halcyon \xDF");
  PutText(p, 1, 19, "PATH FOR Zephyr");
  PutText(p, 16, 19, "----:");
  return CrunchPicture(p);
}

}  // namespace

// The texts are indexed by result code, so their order must follow the codes; a code past the end
// gets the I/O error text.
std::string ExtractResultText(std::uint8_t result) {
  static const char* const kTexts[] = {"",
                                       "Insufficient memory",
                                       "No matching files found",
                                       "Not a valid LZH file",
                                       "Not a valid LZH file",
                                       "Unable to open file",
                                       "Path not found",
                                       "Invalid drive",
                                       "Disk full",
                                       "Drive not ready",
                                       "Bad LZH file format",
                                       "No matching file(s) found",
                                       "User aborted",
                                       "IO Error"};
  return result < std::size(kTexts) ? kTexts[result] : kTexts[kExtractIoError];
}

// True means failure: the file mask could not be added.
bool PrepareExtraction(std::string_view archiveMask, std::string_view fileMask) {
  g.runningTotal = 0;
  archive::FreeMaskList(g.masks);
  g.archiveName = Cut(archive::WithDefaultExtension(archiveMask, "ZEP"));
  return !archive::AddMask(fileMask, g.masks);
}

// An archive that cannot be opened ends the run at once, while a failed extraction lets the next
// archive go on. Its code stays in result: a full disk on the first archive is still returned when
// the second one succeeds.
std::uint8_t ExtractArchives(std::string_view archiveMask, std::string_view fileMask, std::string_view targetDir) {
  std::uint8_t result = kExtractDone;
  const std::string target = Cut(targetDir);
  if (PrepareExtraction(Cut(archiveMask), Cut(fileMask))) {
    platform::StdWriteLn("Insufficient memory");
    return kExtractNoMemory;
  }
  platform::dos::SearchRec found;
  if (platform::dos::FindFirst(g.archiveName, platform::dos::kHidden | platform::dos::kSystem, found) != 0)
    return kExtractNoArchive;
  do {
    // The search gives bare names, so the mask's directory is put back in front.
    g.archivePath = Cut(archive::WithBackslash(archive::DirectoryPart(g.archiveName)) + found.name);
    OpenArchive(g.archivePath);
    if (archive::ArchiveStatus != 0) {
      // Read before CloseArchive, so that the close cannot influence the answer.
      const bool notLzh = archive::ArchiveStatus == archive::kStatusNotLzh;
      CloseArchive();
      return notLzh ? kExtractNotLzh : kExtractCannotOpen;
    }
    g.total = TotalMatching();
    if (g.useStoredPaths) archive::SetArchiveOption(archive::kOptionUseDirectories);
    InstallHooks();
    archive::SetOutputDir(target);
    PaintProgressWindow();
    // Cleared for each archive, or an earlier failure would be reported again for this one.
    g.entryStatus = 0;
    ExtractMatching();
    // The reader's own status comes first; the noted entry condition counts only when the reader
    // ended with 0.
    const std::uint8_t mapped = MapStatus(archive::ArchiveStatus != 0 ? archive::ArchiveStatus : g.entryStatus);
    if (mapped == kExtractDone) {
      LocalSetColour(kWhite, kBlue);
      Bar(FileBar(), 1.0);
      GoTo(TotalPercent());
      LocalWrite("|15|41100%");
      LocalSetColour(kLightGrey, kBlack);
      kit::ShowCursor();
    } else {
      result = mapped;
    }
    CloseArchive();
  } while (platform::dos::FindNext(found) == 0);
  return result;
}

const std::vector<std::uint8_t>& ProgressWindowImage() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::uint8_t> image = MakeProgressWindow();
  return image;
}

const std::vector<std::uint8_t>& ZephyrScreenImage() {
  static const std::vector<std::uint8_t> image = MakeZephyrScreen();
  return image;
}

void PaintProgressWindow() {
  PaintCrunchedImage(ProgressWindowImage(), 3, ExtractionFlavour == ArchiveFlavour::kZip ? 3 : 7);
}

void PaintZephyrScreen() { PaintCrunchedImage(ZephyrScreenImage(), 2, 3); }

}  // namespace setup
