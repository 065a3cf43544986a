// The personalizer door: its start-up checks and modes (I and C bring
// USERS.QV in step with USERS.DAT, U runs the settings menus for the
// caller, L is the logon check with its first-run question), the settings
// menu, the colour set-up with its preview of Quiver's listing, and the
// animation picker that plays the chosen animation.
#pragma once

#include <cstdint>
#include <string>

namespace personalizer {

inline constexpr const char* kPersonalizerTitle = "Quiver Personalizer 1.20";

void PersonalizerEntry(int argc, char** argv);
void PersonalizerMain();
void RunSettingsMenu();
void LogonSettingsCheck();
void RunColourSetup();
void RunAnimationMenu();
void PlayAnimation();

void DrawSettingsMenu(bool withTitle);
void DrawColourMenu();
void DrawColourPreview();
void MarkMenuItem(int current, int previous);
void MarkColourItem(int current, int previous);
void MarkAnimationItem(int current, int previous);
void ShowCurrentAnimation();
void WriteYesNo(std::uint8_t option);

// The name of a colour code ("|09" is "Light Blue  "), "" for numbers
// that name no colour.
std::string ColourName(int number);
// The typed-choice rule of the menus: Choice after Digit was typed, with
// items 1 to Items.
std::string TypeMenuDigit(const std::string& choice, char digit, int items);

}  // namespace personalizer
