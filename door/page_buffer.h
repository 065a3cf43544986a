// Every listing shows its entries page by page through here: each entry of
// the file-list reader becomes a header line, a file line and description
// lines; the page on screen is kept in a buffer that knows which file
// stands in which line, finished pages go to the node's page history so the
// caller can page back, and every numbered file is appended to the node's
// list of files shown, through which the caller tags by running number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_string.h"

namespace kit {
struct FileListEntry;
}

namespace quiver {

constexpr int kPageSlots = 50;
constexpr int kPageLines = 50;

#pragma pack(push, 1)
struct PageRecord {
  std::uint8_t Progress[6];  // the reader's progress of the last entry formatted (6-byte real)
  platform::PString<12> SlotName[kPageSlots];
  std::uint16_t SlotConference[kPageSlots];
  std::uint8_t SlotArea[kPageSlots];
  std::int32_t SlotSize[kPageSlots];
  platform::PString<8> SlotComment[kPageSlots];
  std::uint8_t SlotFree[kPageSlots];
  std::uint8_t SlotLine[kPageSlots];
  std::uint8_t SlotPresent[kPageSlots];
  platform::PString<255> Line[kPageLines];
};

struct ListedFileRecord {
  platform::PString<12> Name;
  std::uint16_t Conference;
  std::int32_t Size;
  std::uint16_t Area;
  std::uint8_t Free;
  std::uint8_t Present;
};
#pragma pack(pop)
static_assert(sizeof(PageRecord) == 14406);
static_assert(sizeof(ListedFileRecord) == 23);

// ---- listing state ----------------------------------------------------------
extern PageRecord* PageBuffer;  // allocated at start-up
extern std::uint8_t LinesOnPage;
extern std::uint8_t EntriesOnPage;
extern std::uint16_t SavedPages;
extern std::uint16_t CurrentPage;
extern std::uint16_t ListedCount;
extern std::string LastListedName;
extern bool ListingActive;
extern std::string NrField;            // the Nr(s) field of the command bar
extern std::uint8_t EntryLines;        // D: description lines of the entry being shown
extern std::uint8_t EntryLinesShown;   // k: of them already shown

// The caller's screen lines and the page capacity P (at most 50).
std::uint8_t ScreenLines();
std::uint8_t PageCapacity();

void ResetListing(std::uint16_t conference);
// Returns early when the page-end loop ends the listing.
void ShowFileEntry(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& entry);
void ShowEntryHeader(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& entry);
std::string FormatFileLine(const kit::FileListEntry& entry, bool withFirstDescription, int slot,
                           std::uint16_t conference, std::uint8_t area);
void ShowDescriptionLine(const kit::FileListEntry& entry);
bool IsPageFull();
std::size_t VisibleLength(std::string_view text);
void ClearPageBuffer();
void RedrawPage(bool clearFirst);
void SavePageToHistory();
void LoadPageFromHistory(std::uint16_t n);
void AppendListedFile(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& entry);
int LastUsedLine();
bool PageHasFiles();
// The number of used slots among 1 to P.
int UsedSlots();

// The size column of a file: its size comment, or its size, right-aligned
// in 9 columns.
std::string SizeColumn(int slot);
std::string RightAlign9(std::string_view text);

// The grey-on-black step after every line: for callers without ANSI the
// colour is sent once with ANSI raised.
void GreyOnBlackStep();

// The per-node files of a listing, in the BBS directory.
std::string ListedFilesName();   // QUIVERFB.<node>
std::string PageHistoryName();   // QVSCR.<node>

}  // namespace quiver
