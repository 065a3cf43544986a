/*
 * Shows a menu of five topics under a title and lets the caller move a marker with the arrow keys
 * until Esc ends the screen. ShowInfoScreens holds the current, previous and shown topic and
 * passes the first two to MarkInfoTopic, which redraws just those rows. Enter on the last topic
 * clears the area below the title, prints its text and draws the menu again.
 */
#include "info_screens.h"

#include <string>

#include "call/door_startup.h"
#include "door_config.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr std::uint8_t kEnter = 13, kEsc = 27, kUp = 200, kDown = 208;
constexpr int kTopics = 5, kReaderTopic = 5;

const char* const kMenuLines[kTopics] = {
    "@X08        @X07Choose a topic you would like to see info on:@X08  [1]  @X0F'F' Command Line",
    "@X07        Esc Exits.                                   @X08  [2]  @X0F'N' Command Line",
    "@X07                                                     @X08  [3]  @X0F'Z' Command Line",
    "@X07                                                     @X08  [4]  @X0FTagging",
    "@X07                                                     @X08  [5]  @X0FCore Rutines",
};

}  // namespace

void DrawInfoMenu() {
  kit::DoorGotoXY(1, 18);
  for (const char* line : kMenuLines) kit::DoorWriteLn(line);
}

// Row 17 plus the topic matches DrawInfoMenu, which starts at row 18: topic 1 is on row 18, topic
// 5 on row 22. The previous topic goes first, so equal numbers end up marked.
void MarkInfoTopic(int current, int previous) {
  const std::string& fg1 = BlackColourCodes[kForeground1];
  const std::string& fg2 = BlackColourCodes[kForeground2];
  const std::string& fg3 = BlackColourCodes[kForeground3];
  kit::DoorGotoXY(55, static_cast<std::uint8_t>(previous + 17));
  kit::DoorWrite("@X08 [" + std::to_string(previous) + "] ");
  kit::DoorGotoXY(55, static_cast<std::uint8_t>(current + 17));
  kit::DoorWrite(fg1 + ">" + fg3 + "[" + fg2 + std::to_string(current) + fg3 + "]" + fg1 + "<\x1b[1D");
}

void ShowReaderInfo() {
  const std::string indent(8, ' ');
  kit::DoorWriteLn(indent + "@X08-------------------[ @X0FZephyr FileList Reader @X07v2.60 @X08]-------------------");
  kit::DoorWriteLn();
  kit::DoorWriteLn(indent + "@X07This is the unit that makes the tagger work: it reads the BBS's");
  kit::DoorWriteLn(indent + "@X07file lists fast, forward and backward, so that one program can");
  kit::DoorWriteLn(indent + "@X07list areas newest first, and file movers and other tools can");
  kit::DoorWriteLn(indent + "@X07work on the lists. It comes with the Zephyr door kit from");
  kit::DoorWriteLn(indent + "@X07release 2.60 on.");
  kit::DoorWriteLn(indent + "@X08" + std::string(70, '-'));
}

void ShowInfoScreens() {
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  kit::XCodesOn = true;
  kit::DoorNewLine();
  kit::DoorWrite("@X0F" + std::string(20, ' ') + "Quiver v1.20");
  kit::DoorNewLine();
  DrawInfoMenu();
  // Topics start at 1, so shown at 0 matches none and the first Enter is acted on.
  int current = 1, previous = 1, shown = 0;
  MarkInfoTopic(current, previous);
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    if (key == kEsc) return;
    if (key == kUp || key == kDown) {
      previous = current;
      if (key == kUp) current = current <= 1 ? kTopics : current - 1;
      else current = current >= kTopics ? 1 : current + 1;
      MarkInfoTopic(current, previous);
    } else if (key == kEnter && current != shown) {
      if (current == kReaderTopic) {
        kit::DoorGotoXY(1, 4);
        // Clears from row 4 to the end of the screen, which takes the menu with it, so menu and
        // marker are drawn again after the text.
        kit::DoorWrite("\x1b[0J");
        ShowReaderInfo();
        DrawInfoMenu();
        MarkInfoTopic(current, current);
      }
      shown = current;
    }
  }
}

}  // namespace quiver
