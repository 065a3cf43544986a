// What Quiver's installer writes into the BBS: the batch files that start
// Quiver's modes, the personalizer's QVPERSON.INI, the logon check at the
// top of SYSTEM.BAT, Quiver's lines at the top of LOGONALL.BAT and the Swift
// Logon files, and Quiver's commands in a node's door table. Each is made
// here as the bytes of the new file (DOS text, CR LF lines), so that the
// program can write it through a new file and lose nothing when that fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "call/bbs_records.h"

namespace setup {

// A batch file that Quiver's installer writes into the BBS directory.
struct QuiverBatchFile {
  const char* name;
  const char* command;
};
// A.BAT, F.BAT, FR.BAT, N.BAT, Z.BAT, QVSETUP.BAT, NUKE.BAT, in this order.
const std::vector<QuiverBatchFile>& QuiverBatchFiles();

// The lines that take a batch file into the program directory: the drive
// ("C:", or ":" when the directory has none) and "cd" with the directory
// without its drive and final '\'.
std::string DriveLine(std::string_view programDir);
std::string DirectoryLine(std::string_view programDir);

// "@echo off", the drive and directory lines and the command.
std::string BatchFileText(std::string_view programDir, std::string_view command);
// QVPERSON.INI: the program directory, the five menu colours, two comments.
std::string PersonalizerIniText(std::string_view programDir);

// The lines of a DOS text file: split at CR LF (or a lone LF), a final line
// without its end kept, a ^Z at the end dropped. Lines are kept whole,
// however long.
std::vector<std::string> TextLines(std::string_view bytes);
// True when a line, upper-cased, is "ECHO OFF" or "@ECHO OFF".
bool IsEchoOffLine(std::string_view line);
// True when a line, upper-cased, equals Text.
bool LineIs(std::string_view line, std::string_view text);

// SYSTEM.BAT with the logon check "QVPERSON C" on top, the old lines after
// it without their echo lines. Old is empty when there was no SYSTEM.BAT.
std::string SystemBatText(std::string_view programDir, const std::vector<std::string>& old);
// LOGONALL.BAT or a Swift Logon file with the personalizer's logon check
// and the global new-file scan on top. Quiver's lines from an earlier run
// (the block this function puts on top) are taken out first, so that a
// rerun leaves the file as one run does.
std::string LogonFileText(std::string_view programDir, const std::vector<std::string>& old);

// Empties every entry named (without regard to case) A, F, FR, N, Z,
// QVSETUP or NUKE, then puts A, F, FR, N, Z, QVSETUP and NUKE into the
// lowest free entries, in this order. False, with the table as it was, when
// fewer than seven entries are free after the emptying.
bool RefillDoorTable(kit::DoorTableRecord& table, std::uint8_t doorLevel, std::uint8_t nukeLevel);

}  // namespace setup
