// The installers' extraction front end: finds the archives a name or mask
// selects, has the archive reader unpack the entries that match a file
// mask into a target directory, and shows the work in a progress window
// (a file bar, a total bar, two percentages, the entry's name and method).
// Quiver's installer drives the LZH reader, the door kit's installer the
// ZIP reader; everything else is the same. The pictures of the two
// installers that belong here are painted here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

enum class ArchiveFlavour { kLzh, kZip };
// The reader behind ExtractArchives: LZH unless the program says ZIP.
extern ArchiveFlavour ExtractionFlavour;

// The results of ExtractArchives.
enum ExtractResult : std::uint8_t {
  kExtractDone = 0,
  kExtractNoMemory = 1,
  kExtractNoArchive = 2,
  kExtractNotLzh = 4,
  kExtractCannotOpen = 5,
  kExtractPathNotFound = 6,
  kExtractInvalidDrive = 7,
  kExtractDiskFull = 8,
  kExtractDriveNotReady = 9,
  kExtractBadFormat = 10,
  kExtractNoMatch = 11,
  kExtractAborted = 12,
  kExtractIoError = 13,
};
// The text the door installer shows for a result ("" for 0).
std::string ExtractResultText(std::uint8_t result);

// Unpacks into TargetDir the entries that match FileMask of every archive
// that ArchiveMask (default extension .ZEP) names, each with its stored
// directories, in DOS order. The three texts are cut to 79 characters.
std::uint8_t ExtractArchives(std::string_view archiveMask, std::string_view fileMask, std::string_view targetDir);
// Resets the running total and the mask list, sets the archive name and
// stores FileMask; true when the mask cannot be stored.
bool PrepareExtraction(std::string_view archiveMask, std::string_view fileMask);

// The pictures: the progress window (76 x 15) at column 3, line 7 in
// Quiver's installer and line 3 in the kit installer; the kit installer's
// title screen (78 x 21) at column 2, line 3.
const std::vector<std::uint8_t>& ProgressWindowImage();
const std::vector<std::uint8_t>& ZephyrScreenImage();
void PaintProgressWindow();
void PaintZephyrScreen();

}  // namespace setup
