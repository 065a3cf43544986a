// Runs another program from the door installer while the installer stays
// in memory: the free top of its heap goes back to DOS for the run and is
// taken back afterwards. Nothing is swapped out (that is the kit's program
// runner, a different thing). The program starts directly, by the name
// given (no search of PATH), or through the command processor in COMSPEC
// with "/C "; an empty command is an interactive shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace setup {

// The least free memory worth a run: 1250 paragraphs.
constexpr std::uint32_t kShrunkMinimumFree = 20000;

// Stages told to the caller: 0 before the run; 1 for a shell only, with
// the kilobytes left for it; 2 after the run when a command was given or
// the start failed; 3 last, always.
using ExecStageHook = std::function<void(std::uint8_t stage, std::uint16_t value)>;
void IgnoreExecStage(std::uint8_t stage, std::uint16_t value);

// Results besides the DOS error of the start (0: the program ran; its own
// exit code is not returned).
constexpr std::int16_t kShrinkRefused = -2;
constexpr std::int16_t kRegrowRefused = -3;
constexpr std::int16_t kTooLittleMemory = -4;

std::int16_t RunShrunk(std::string_view cmd, bool viaComspec, const ExecStageHook& hook = IgnoreExecStage);

// What RunShrunk starts for Cmd: the program's DOS name and its parameter
// text, each cut to 127 characters.
void ShrunkCommand(std::string_view cmd, bool viaComspec, std::string& program, std::string& parameters);

}  // namespace setup
