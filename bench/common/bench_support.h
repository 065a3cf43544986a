// Set-up and timing that the benchmarks share.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace bench {

// A fresh folder under /tmp named from the pattern (which ends in XXXXXX);
// empty when it cannot be made.
std::filesystem::path MakeTempRoot(const std::string& pattern);

// Seconds of real time since the moment given.
double SecondsSince(std::chrono::steady_clock::time_point start);

// Seconds in a timeval, and a process's processor time (user and system).
double Seconds(const timeval& tv);
double CpuSeconds(const rusage& usage);

// Bytes from a linear congruential generator started at seed: noise that
// does not compress, the same in every run.
std::string PseudoRandomBytes(std::size_t size, unsigned seed);

// The sample BBS written into root, with area 1 of conference 1 moved to
// C:\BENCH\ (an empty folder, the bench's list to go there as DIR1.TXT).
// False when the sample cannot be written.
bool WriteSampleBbsWithBenchArea(const std::filesystem::path& root);

// The door's argument (the drop file's 61-character field at 1322) set in
// the BBS under root, for the next start of the door.
void SetDoorArgument(const std::filesystem::path& root, const std::string& argument);

// The header and description lines of list entry i, as the door's benches
// write them: name F<i>.ZIP, every seventh file held, dated 19yy.
std::string BenchListEntry(int i, int year);

}  // namespace bench
