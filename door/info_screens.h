// The listing's '?' key: a small information screen with a menu of topics
// chosen with the cursor keys; only the topic on the door kit's file-list
// reader has a text. Shown to the caller as well as locally.
#pragma once

namespace quiver {

void ShowInfoScreens();
void ShowReaderInfo();
void MarkInfoTopic(int current, int previous);
void DrawInfoMenu();

}  // namespace quiver
