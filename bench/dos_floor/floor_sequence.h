// What the design itself asks of the system for one entry of a file list,
// done directly on POSIX: open CONFER.CFG with its share mode (its own
// marker lock and a look for conflicting ones), read the conference record
// and close it; look the list up; open it with its share mode, read the
// entry (one or two 128-byte blocks) and close it; look the entry's file up
// in the area's directory. About 13 system calls.
#pragma once

#include <cstdint>
#include <string>

namespace bench_floor {

struct FloorPaths {
  std::string conferenceFile;  // host path of CONFER.CFG
  std::string listFile;        // host path of the area's list
  std::string filesDir;        // host directory of the area's files
};

// Reads up to count entries from the top of the list; answers how many.
// Files found on disk are counted in found.
int ReadEntries(const FloorPaths& paths, int count, int& found);

}  // namespace bench_floor
