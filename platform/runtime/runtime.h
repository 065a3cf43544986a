// The program's run time: command line, environment, exit procedures, halt
// and run-time errors, the I/O result of the last file operation, the file
// mode of opens, the DOS version and the clock. Door programs call these the
// way a DOS program calls its run-time library and DOS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- command line -------------------------------------------------------
// Remembers the command line; every program's main calls it first.
void InitProgram(int argc, char** argv);
// Replaces the command line (tests of switch parsing).
void SetCommandLine(const std::vector<std::string>& params, std::string program = "DOOR.EXE");
int ParamCount();
// ParamStr(0) is the program, 1..ParamCount the parameters; out of range: "".
std::string ParamStr(int index);

// ---- environment --------------------------------------------------------
// The value of an environment variable; the name is matched without regard
// to case, as DOS keeps its names upper case. Unset: "".
std::string GetEnv(std::string_view name);
bool EnvIsSet(std::string_view name);

// ---- exit procedures, halt and run-time errors --------------------------
using ExitProcedure = void (*)();
// The head of the exit chain. A unit that installs an exit procedure
// remembers the old value and puts it back when its procedure runs.
extern ExitProcedure ExitProc;
extern int ExitCode;
// The address of a run-time error; ErrorAddrSet is false after a normal end
// and an exit procedure that clears it stops the run-time error message.
extern bool ErrorAddrSet;
extern std::uint16_t ErrorSegment, ErrorOffset;

// Ends the program: runs the exit chain (last installed first), then shows
// "Runtime error N at SSSS:OOOO." when an error address is still set, and
// exits with ExitCode. A Halt inside an exit procedure ends that procedure
// and the chain goes on with the new exit code.
[[noreturn]] void Halt(int code = 0);
// A run-time error: sets the error address and ends as Halt(code). The
// address is where RunError (or, for an I/O error, InOutCheck) was called,
// as an offset in the program: the same fault gives the same address on
// every run.
[[noreturn]] void RunError(int code);
// True while the exit chain runs.
bool InExitChain();

// ---- asked to end from outside -------------------------------------------
// The system ends a door with SIGHUP (the caller's terminal or session went
// away) or SIGTERM (the BBS's watchdog). Once CatchEndSignals is called
// both only note that the program is to end; the program's waits and
// output loops look at EndSignal at their next poll (a time slice at most)
// and end through the exit chain. A signal the program was started with
// ignored (nohup) stays ignored.
void CatchEndSignals();
// The signal that asked the program to end, 0 while none did.
int EndSignal();

// ---- I/O result ---------------------------------------------------------
// The DOS error (or run-time I/O code) of the last failed file operation.
// While it is not 0, further file operations do nothing, as with I/O
// checking off. IoResult returns it and clears it.
extern int InOutRes;
int IoResult();
// A file operation made with I/O checking on: a pending I/O error becomes a
// run-time error of the program.
void InOutCheck();

// The file mode byte used by Reset of typed and untyped files: access in the
// low bits, sharing in bits 4 to 6. The run time's default is 2.
extern std::uint8_t FileMode;

// ---- console flags ------------------------------------------------------
// The run time's direct video flag (the -D switch clears it).
extern bool DirectVideo;

// ---- standard output ----------------------------------------------------
// Bytes to the program's standard output, in the PC character set. On a
// terminal they are shown as their Unicode glyphs; redirected, they are
// written as they are.
void StdWrite(std::string_view bytes);
void StdWriteLn(std::string_view bytes = {});
void StdFlush();
// The CP437 character as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

// ---- DOS version --------------------------------------------------------
// 6.22 unless DOS_VERSION (for example "3.30") says otherwise.
struct DosVersionInfo {
  std::uint8_t major;
  std::uint8_t minor;
};
DosVersionInfo DosVersion();

// ---- clock --------------------------------------------------------------
// The local date and time. DOS_CLOCK="YYYY-MM-DD HH:MM:SS" starts the clock
// at that moment, else it starts at the system's local time; from there it
// runs on a monotonic clock, DOS_TICK_SCALE times as fast as real time (a
// positive number, 1 when unset: with 100 the 180 seconds of an idle caller
// pass in 1.8). The BIOS tick count (ticks.h) is this clock's time of day.
// Tests set or advance it directly.
struct DateTime {
  std::uint16_t year;
  std::uint8_t month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  std::uint8_t hour, minute, second, hundredths;
};
DateTime Now();
void GetDate(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day, std::uint8_t& dayOfWeek);
void GetTime(std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second, std::uint8_t& hundredths);
// Sets the clock to a given moment from now on (seconds since the epoch,
// local time as broken down), or back to the system clock with a negative
// value.
void SetClock(long long unixSecondsLocal);
// Moves the clock on (or back) by the given time, as if it had passed.
void AdvanceClock(long long milliseconds);
// The clock as milliseconds since 1970-01-01 00:00 local time.
long long ClockMilliseconds();

}  // namespace platform
