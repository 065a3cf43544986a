// The file-list optimizer: brings an area's list into date order, oldest
// entry first, so that the newest files stand at its end where the new-files
// scan reads backward from. It reads the list once to build one short key
// per entry (name, date, where the entry starts) and only when some entry
// is older than the one before it sorts the keys and writes the list anew,
// entry by entry in key order, by the safe list rewrite. The SysOp menu
// runs it for the listed area; the optimizer program for every area of
// every conference the sysop may enter.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

constexpr std::uint16_t kOptimizerMostEntries = 2000;

void OptimizeArea(std::uint8_t conference, std::uint8_t area);
// Ends the program when the node configuration was not read or the sysop
// has no user record.
void OptimizeAllConferences();

// The parts of a run.
bool FeedOptimizer();
bool OptimizerDateLess(const void* a, const void* b);
void ReportOptimizeResult(std::uint8_t status);
void WriteOptimizedList();

// NAME.EXT + " " + date word + " " + header position.
std::string OptimizerKey(const std::string& name, const std::string& date, std::int32_t headerPos);

}  // namespace quiver
