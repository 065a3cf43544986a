// The listing drivers: each lists one file area of one conference. It asks
// the kit's file-list reader for entries (forward, backward, new files not
// older than a number of days, names matching a pattern, or entries holding
// a keyword), marks the node as busy in the BBS's node status file, clears
// the screen, shows the area's description, hands every entry to the pager
// and ends with the page-end loop. The drivers also decide who may list
// area 0, the held files, and tell the caller why a list could not be read.
// ZippySearch, the search mode, runs the two search drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_string.h"

namespace quiver {

#pragma pack(push, 1)
// One record per node of the BBS's node status file node.cfg in the BBS
// directory; record n belongs to node n. Quiver touches only the activity
// and writes every other byte back as it read it.
struct NodeStatusRecord {
  std::uint8_t Reserved0[321];
  std::uint8_t Activity;
  std::uint8_t Reserved322;
  platform::PString<20> ActivityText;
  std::uint8_t Reserved344[2];
};
#pragma pack(pop)
static_assert(sizeof(NodeStatusRecord) == 346);
static_assert(offsetof(NodeStatusRecord, Activity) == 321);
static_assert(offsetof(NodeStatusRecord, ActivityText) == 323);

// Activity codes.
constexpr std::uint8_t kActivityNewFilesScan = 17;
constexpr std::uint8_t kActivityListing = 18;
constexpr std::uint8_t kActivityKeep = 8;  // a node in this state is left alone

// The conference and area of the listing under way (the SysOp menu's area
// optimizer works on them).
extern std::uint16_t ListingConference;
extern std::uint8_t ListingArea;

// node.cfg in the BBS directory.
std::string NodeStatusFileName();

// ---- the drivers -------------------------------------------------------------
// ShowDescription: show the area's description also when the area has
// nothing to list. ListingActive false on return means that the caller
// ended the area's listing.
void ListArea(std::uint16_t conference, std::uint8_t area, bool showDescription);
void ListAreaReverse(std::uint16_t conference, std::uint8_t area, bool showDescription);
void ScanAreaNewFiles(std::uint16_t days, std::uint16_t conference, std::uint8_t area, bool showDescription);
void SearchAreaByName(std::string_view pattern, std::uint16_t conference, std::uint8_t area,
                      bool showDescription);
void SearchAreaByKeyword(std::string_view keyword, std::uint16_t conference, std::uint8_t area,
                         bool showDescription);

// The reader's failure text for result Code.
void ShowListError(std::uint8_t code);
// The area's description from QVADI.DAT, page by page.
void ShowAreaDescription(std::uint16_t conference, std::uint8_t area);
// Where the description begins in QVADI.DAT; 0 when there is none or the
// index cannot be read.
std::int32_t LookupAreaDescOffset(std::uint16_t conference, std::uint8_t area);
// Writes the node's activity (Text at most 20 characters); silently nothing
// when node.cfg is missing, cannot be opened, lacks the node's record, or
// the node is in state 8.
void SetNodeActivity(std::uint8_t node, std::uint8_t code, std::string_view text);

// Mode Z.
void RunZippySearch();

}  // namespace quiver
