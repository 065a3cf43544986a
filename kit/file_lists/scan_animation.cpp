/*
 * Plays a text animation through an output hook. LoadScanAnimation fills a heap block with frames
 * from a file, and StepScanAnimation sends the next frame on every g_step-th call. The switches
 * are only stored here; stepping does not look at them, so its caller has to. ResetScanAnimation
 * restores the start values but keeps the block, which FreeScanAnimation releases.
 */
#include "file_lists/scan_animation.h"

#include <algorithm>

#include "common/core_utilities.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "common/utility.h"

namespace kit {

ScanOutputProc ScanOutputHook = nullptr;
ScanKeyAvailableFunc ScanKeyAvailableHook = nullptr;
ScanKeyFunc ScanPeekKeyHook = nullptr;
ScanKeyFunc ScanReadKeyHook = nullptr;
ScanAbortProc ScanAbortHook = DefaultScanAbort;

namespace {

bool g_animationOn = false;
bool g_abortOnEsc = false;

ScanAnimationFrames* g_frames = nullptr;
std::uint8_t g_frameCount = 0;
std::int16_t g_cursorBack = 0;
std::uint16_t g_step = kScanAnimationStep;
std::uint16_t g_counter = 0;
// Counts from 1; 0 means that the next step that comes due takes the first frame.
std::uint8_t g_frameNumber = 0;

}  // namespace

void SetOutputHook(ScanOutputProc hook) { ScanOutputHook = hook; }
void SetKeyAvailableHook(ScanKeyAvailableFunc hook) { ScanKeyAvailableHook = hook; }
void SetPeekKeyHook(ScanKeyFunc hook) { ScanPeekKeyHook = hook; }
void SetReadKeyHook(ScanKeyFunc hook) { ScanReadKeyHook = hook; }
void DefaultScanAbort() {}

void SetScanAnimation(bool on) { g_animationOn = on; }
bool ScanAnimationOn() { return g_animationOn; }
void SetAbortOnEsc(bool on) { g_abortOnEsc = on; }
bool AbortOnEscOn() { return g_abortOnEsc; }

void LoadScanAnimation(std::string_view name) {
  // A block from an earlier load is used again. Its frames are emptied before the file is looked
  // for, so a missing file does not leave the old animation in place.
  if (!g_frames && !AllocChecked(g_frames, kScanAnimationBlockSize)) return;
  for (auto& frame : g_frames->Frame) frame.assign("");
  g_frameCount = 0;
  g_cursorBack = 0;

  const std::string_view cut = name.substr(0, std::min<std::size_t>(name.size(), 79));
  if (!FileExists(cut)) return;

  platform::TextVar f;
  AssignShared(f, cut, true, false);
  platform::Reset(f);
  platform::InOutCheck();
  std::string line;
  platform::ReadLn(f, line);
  platform::InOutCheck();
  // The first line holds the number of columns the cursor moves back after a frame; the frames
  // follow from the second line on.
  g_cursorBack = TextToInt(line);
  while (g_frameCount < kMaxScanFrames && !platform::Eof(f)) {
    platform::ReadLn(f, line, kScanFrameWidth);
    platform::InOutCheck();
    g_frames->Frame[g_frameCount++].assign(line);
  }
  platform::Close(f);
  platform::InOutCheck();
}

void StepScanAnimation() {
  if (++g_counter < g_step) return;
  g_counter = 0;
  // Three frames run 1, 2, 3, 1. With a count of 0 the number is 1 each time, which is still a
  // slot of the block.
  if (++g_frameNumber > g_frameCount) g_frameNumber = 1;
  if (!ScanOutputHook) return;
  std::string text = g_frames ? g_frames->Frame[g_frameNumber - 1].str() : std::string();
  text += "\x1b[" + std::to_string(g_cursorBack) + "D";
  ScanOutputHook(text);
}

void RestartScanAnimation() { g_frameNumber = 0; }

void FreeScanAnimation() { FreeChecked(g_frames, kScanAnimationBlockSize); }

void ResetScanAnimation() {
  ScanOutputHook = nullptr;
  ScanKeyAvailableHook = nullptr;
  ScanPeekKeyHook = nullptr;
  ScanReadKeyHook = nullptr;
  ScanAbortHook = DefaultScanAbort;
  g_animationOn = false;
  g_abortOnEsc = false;
  g_frameCount = 0;
  g_cursorBack = 0;
  g_counter = 0;
  g_frameNumber = 0;
  g_step = kScanAnimationStep;
}

std::uint8_t ScanFrameCount() { return g_frameCount; }
std::int16_t ScanCursorBack() { return g_cursorBack; }
std::uint8_t ScanFrameNumber() { return g_frameNumber; }

// The bound is the block's capacity and not the loaded count; slots that the last load did not
// fill give an empty text.
std::string ScanFrame(int i) {
  if (!g_frames || i < 1 || i > kMaxScanFrames) return {};
  return g_frames->Frame[i - 1].str();
}

}  // namespace kit
