// Child programs: what DOS's program start (INT 21h function 4B00h) and the
// command processor are on this host. A DOS program is a host executable
// reached through the drive mapping of dos_files.h; it runs as a child
// process while the program waits for it, as a DOS program waits inside
// the EXEC call.
//
// Program files. A DOS program name ("C:\BIN\TOOL.EXE") names a host file
// found as dos_files.h finds names: through its drive's folder, without
// regard to case. The file is started as it is: an ELF program or a script
// with a "#!" line. Its extension (.COM, .EXE, .BAT) only tells the caller
// how to start it. Unlike an open, a program file may be a symbolic link
// that leads out of its drive (C:\BIN\TRUE.EXE -> /bin/true): the program is
// only started, never read or written through the link. A file that the
// host cannot start is a start error: 5 (no execute permission), 11 (no
// program format the host knows, e.g. a script without "#!").
//
// Parameters. The DOS command tail becomes the child's arguments, split at
// blanks and tabs; they are handed over as arguments, never as a text for a
// host shell.
//
// The command processor. COMSPEC names a DOS program file as above, e.g.
// COMSPEC=C:\COMMAND.COM, which the sysop makes a symbolic link to /bin/sh
// or a shell script of their own. Whatever it is, it is called as a POSIX
// shell; its DOS calls become shell calls:
//   (own arguments)                    ->  (own arguments): an interactive
//                                          shell
//   (own arguments) /C command line    ->  (own arguments) -c "command line":
//                                          the shell runs the one command
//   (own arguments) /c BATCH.BAT a b   ->  (own arguments) <host file of
//                                          BATCH.BAT> a b: the shell runs
//                                          the batch file, a host shell
//                                          script, with its parameters
//   (own arguments) anything else      ->  (own arguments) and the words
// The processor's own arguments are the words after the name in COMSPEC;
// they are the shell's options here (COMSPEC=C:\COMMAND.COM -e).
//
// Standard handles. The child gets the program's standard input, output and
// error, or in their place files the caller opened through dos_files.h
// (redirection); no other descriptor reaches it.
//
// Environment. The program's own environment, or a DOS environment block
// (NAME=value strings, each ended by a 0 byte, and a final 0 byte).
//
// While the child runs, the terminal is given back as it was found
// (terminal.h) and taken again afterwards; the program ignores the
// terminal's interrupt and quit keys, which reach the child alone.
//
// How the child ended, as DOS function 4Dh tells it: termination type 0
// (normal) with the child's exit status; type 1 (Ctrl-C) when SIGINT ended
// it; type 2 (critical error) when any other signal ended it, with the
// signal's number as the code. Type 3 (stay resident) never happens here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"

namespace platform::process {

// DOS termination types.
enum TerminationType : std::uint8_t {
  kNormalEnd = 0,
  kCtrlCEnd = 1,
  kCriticalErrorEnd = 2,
  kStayResident = 3,
};

// The host file of a DOS file name, found as a program file (see above):
// 0 with the host path and the DOS attribute of what the name names (10h
// for a directory; a file has 20h, and 1 when it has no write permission);
// else DOS error 2 (no such file or directory), 3 (a directory on the way
// is missing) or 15 (a drive that is not set).
dos::DosError ProgramFile(std::string_view dosName, std::string& hostPath, std::uint8_t& attr);

// A command tail split into arguments at blanks and tabs.
std::vector<std::string> SplitWords(std::string_view tail);

// The host shell's arguments for a command processor call: its own
// arguments and a tail in DOS form ("", "/C command", anything else).
std::vector<std::string> ShellArguments(std::string_view ownArguments, std::string_view tail);
// The host shell's arguments for running a batch file with its parameters.
std::vector<std::string> BatchArguments(std::string_view ownArguments, const std::string& batchHostFile,
                                        std::string_view parameters);

struct ChildRun {
  std::string program;                 // host path of the executable
  std::vector<std::string> arguments;  // its arguments (argv[1] on)
  // A DOS environment block, or nullptr for the program's own environment.
  const char* environmentBlock = nullptr;
  // DOS handles to put in place of standard input, output and error; -1
  // keeps the program's own.
  int standardHandles[3] = {-1, -1, -1};
};

struct ChildOutcome {
  int startError = 0;  // DOS error when the child did not start, else 0
  std::uint8_t terminationType = kNormalEnd;
  std::uint8_t exitCode = 0;
};

// Starts the child and waits for its end. The program's standard output is
// flushed first.
ChildOutcome RunChild(const ChildRun& run);

// ---- memory and swap storage ------------------------------------------------
// DOS's largest free block of conventional memory, in paragraphs. A program
// holds all the memory DOS gave it, its heap included, so DOS has nothing
// left: 0, unless DOS_FREE_PARAGRAPHS (decimal, at most 65535) says what a
// program made with a smaller heap would leave free.
std::uint16_t DosLargestFreeParagraphs();

// True when the file lies on a network drive (NFS, SMB/CIFS, AFS, 9P, Coda):
// DOS's IOCTL call 4409h.
bool OnNetworkDrive(std::string_view dosName);

// Makes sure the disk holds the first Bytes of the open file, so that a full
// disk shows now rather than when the file is written: 0, or DOS error 29
// (write fault: no room) or 6 (no such handle).
dos::DosError ReserveDiskSpace(dos::Handle handle, std::uint32_t bytes);

}  // namespace platform::process
