// The door's modes: the batch files of the BBS start Quiver with a mode
// letter (A, F, R, N, G, Z, K) and the caller's words after the door
// command; this runs the listings they ask for or asks the caller, and holds
// the door's numeric field editor used by its prompts.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// Runs the mode of the call; returns, or ends the program, when it is done.
void RunDoorMode();
void ShowFileMenu(std::uint16_t conference);

// Tools of modes whose programs live elsewhere; a mode without its tool does
// nothing.
using ModeTool = void (*)();
extern ModeTool ShowTaggedListTool;  // mode A
extern ModeTool RunNukeToolMode;     // mode K
// QuickScan of the node's transfer log since Date (19YY-MM-DD): the new
// uploads still in their upload area and those that are not.
using QuickScanTool = void (*)(const std::string& date, std::int32_t& inUpload, std::int32_t& elsewhere);
extern QuickScanTool QuickScanTransferLogTool;
void DrawAreaSelectionBar();
// "MM-DD-YY" with the year 19YY.
bool IsValidDate(const std::string& text);
// Days between a "MM-DD-YY" date and today, as an absolute value.
std::int32_t DaysBack(const std::string& date);
// Edits a field of digits and '-' of at most MaxLength characters in place;
// Esc keeps the old text and sets the kit's EditorAborted.
void InputNumberField(std::string& text, std::uint8_t maxLength, bool clear, char fill);

}  // namespace quiver
