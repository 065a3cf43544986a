// The scan animation that runs while the file-list reader reads, and the
// hooks through which the reader reaches the program: it does not use the
// kit's console itself, the program hands it an output procedure, three
// keyboard functions and an abort procedure.
//
// An animation file (<name>.QVS in the door's directory) holds the
// cursor-back count on its first line and up to 60 frames of at most 80
// characters on the lines after it. Every 30th line the reader reads, the
// next frame is written followed by ESC "[" n "D", so that the frame after
// it overwrites it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_string.h"

namespace kit {

using ScanOutputProc = void (*)(std::string_view text);
using ScanKeyAvailableFunc = bool (*)();
using ScanKeyFunc = std::uint8_t (*)();
using ScanAbortProc = void (*)();

// The hooks; none set (nullptr) means that nothing is written or asked.
// The keyboard hooks must be set before AbortOnEsc is switched on, and the
// output hook before either switch.
extern ScanOutputProc ScanOutputHook;          // frames and "Scanning Aborted."
extern ScanKeyAvailableFunc ScanKeyAvailableHook;
extern ScanKeyFunc ScanPeekKeyHook;            // the waiting key, not taken
extern ScanKeyFunc ScanReadKeyHook;            // takes the waiting key
extern ScanAbortProc ScanAbortHook;            // after "Scanning Aborted."; assigned directly

void SetOutputHook(ScanOutputProc hook);
void SetKeyAvailableHook(ScanKeyAvailableFunc hook);
void SetPeekKeyHook(ScanKeyFunc hook);
void SetReadKeyHook(ScanKeyFunc hook);
// The abort hook's default: does nothing.
void DefaultScanAbort();

void SetScanAnimation(bool on);
bool ScanAnimationOn();
void SetAbortOnEsc(bool on);
bool AbortOnEscOn();

constexpr int kMaxScanFrames = 60;
constexpr int kScanFrameWidth = 80;
constexpr std::uint16_t kScanAnimationBlockSize = 4860;
constexpr std::uint16_t kScanAnimationStep = 30;

#pragma pack(push, 1)
// The heap block of the frames.
struct ScanAnimationFrames {
  platform::PString<kScanFrameWidth> Frame[kMaxScanFrames];
};
#pragma pack(pop)
static_assert(sizeof(ScanAnimationFrames) == kScanAnimationBlockSize);

// Allocates the frames' block (once) and empties it; when the file Name
// (cut to 79 characters) exists, reads the cursor-back count and the frames
// from it. A missing file leaves an empty animation, which only moves the
// cursor.
void LoadScanAnimation(std::string_view name);
// Counts a call; on every 30th shows the next frame.
void StepScanAnimation();
// The next frame shown is the first (the start of a scan).
void RestartScanAnimation();
// Frees the frames' block (the reader's exit procedure).
void FreeScanAnimation();
// Hooks none, the abort hook its default, both switches off, no frames,
// counter and frame number 0, step 30.
void ResetScanAnimation();

std::uint8_t ScanFrameCount();
std::int16_t ScanCursorBack();
std::uint8_t ScanFrameNumber();
// Frame i (1 to 60); empty without an animation.
std::string ScanFrame(int i);

}  // namespace kit
