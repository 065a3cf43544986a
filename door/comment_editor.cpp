/*
 * Runs a line editor directly on the caller's text buffer. EditComment reads the keys and gives
 * all but Esc to EditorKey, which changes the line numbered EditorLine and echoes just that
 * change; Esc asks how to go on. Edits are made in place, so an abort leaves the typed text in the
 * buffer and only the result and LineCount tell a save apart.
 */
#include "comment_editor.h"

#include "screen/key_wait.h"

namespace quiver {

EditorOutput CommentEditorOutput = nullptr;
std::uint16_t EditorLine = 1;
std::uint8_t EditorLastKey = 0;

namespace {

constexpr std::uint8_t kEnter = 13, kBackspace = 8, kEsc = 27;
constexpr std::size_t kLineCapacity = 79;

void Out(std::string_view text) {
  if (CommentEditorOutput) CommentEditorOutput(text);
}

std::string LineText(const MessageTextBuffer& b, std::uint16_t n) { return b.Lines[n - 1].str(); }

// Five blanks and the bracket are as wide as the six characters of EditorLinePrefix, so the first
// dash stands above the first character of text.
void Ruler(const MessageTextBuffer& b) { Out("     [" + std::string(b.MaxWidth, '-') + "]\r\n"); }

std::uint8_t Upper(std::uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 32) : key; }

}  // namespace

std::string EditorLinePrefix(std::uint16_t n) {
  std::string number = std::to_string(n);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return "[" + number + "] ";
}

int EditComment(MessageTextBuffer& buffer) {
  EditorLine = 1;
  int result = 1;
  Ruler(buffer);
  Out(EditorLinePrefix(1));
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    EditorLastKey = key;
    if (key != kEsc) {
      EditorKey(buffer, key);
      continue;
    }
    Out("\r\n\r\n[A]bort [C]ontinue [S]ave: ");
    std::uint8_t answer;
    do answer = Upper(kit::DoorReadKey());
    while (answer != kEsc && answer != 'A' && answer != 'C' && answer != 'S');
    if (answer == kEsc || answer == 'A') {
      Out("Abort.\r\n");
      result = 1;
      break;
    }
    if (answer == 'S') {
      // The current line is the last one saved, even when it is empty; lines below it do not
      // count.
      buffer.LineCount = EditorLine;
      Out("Save.\r\n");
      result = 0;
      break;
    }
    Out("\r\n\r\n");
    Ruler(buffer);
    // The current line is drawn last and without a line end, which leaves the cursor behind its
    // text for the next key.
    for (std::uint16_t i = 1; i < EditorLine; ++i) Out(EditorLinePrefix(i) + LineText(buffer, i) + "\r\n");
    Out(EditorLinePrefix(EditorLine) + LineText(buffer, EditorLine));
  }
  return result;
}

void EditorKey(MessageTextBuffer& buffer, std::uint8_t key) {
  auto& line = buffer.Lines[EditorLine - 1];
  if (key == kEnter) {
    // Two limits hold: the buffer's own MaxLines and the size of its line array. On the last line
    // Enter does nothing.
    if (EditorLine + 1 <= buffer.MaxLines && EditorLine < kMessageTextLines) {
      ++EditorLine;
      Out("\r\n" + EditorLinePrefix(EditorLine));
    }
    return;
  }
  if (key == kBackspace) {
    if (!line.empty()) {
      line.length = static_cast<std::uint8_t>(line.size() - 1);
      Out("\b \b");
    } else if (EditorLine > 1) {
      // Only the line number changes; the line above loses no character. The cursor stands right
      // behind the prefix, so one row up and above.size() columns to the right is the end of that
      // text. An empty line needs its own case, because a terminal takes a move by 0 as a move by
      // 1.
      --EditorLine;
      const auto& above = buffer.Lines[EditorLine - 1];
      if (above.empty())
        Out("\x1b[1A\x1b[0J");
      else
        Out("\x1b[1A\x1b[" + std::to_string(above.size()) + "C\x1b[0J");
    }
    return;
  }
  if (key < 32) return;
  const char c = static_cast<char>(key);
  if (line.size() < buffer.MaxWidth) {
    // When MaxWidth is above 79, keys past the 79th character are dropped without an echo.
    if (line.size() < kLineCapacity) {
      line.assign(line.str() + c);
      Out(std::string(1, c));
    }
  } else if (line.size() == buffer.MaxWidth && EditorLine < buffer.MaxLines && EditorLine < kMessageTextLines) {
    // With MaxWidth 10, "one two th" and the key e leave "one two " here and start the next line
    // with "the".
    std::string text = line.str();
    const std::string word = WrapLastWord(text, buffer.MaxWidth);
    line.assign(text);
    ++EditorLine;
    Out("\r\n" + EditorLinePrefix(EditorLine) + word + c);
    buffer.Lines[EditorLine - 1].assign(word + c);
  }
}

std::string WrapLastWord(std::string& line, std::uint8_t width) {
  const std::size_t blank = line.rfind(' ');
  const std::size_t p = blank == std::string::npos ? width : blank + 1;  // characters kept
  std::string word = p < line.size() ? line.substr(p) : std::string();
  line.resize(p < line.size() ? p : line.size());
  // Expects the cursor right behind the line's last character, so this must go out before the
  // caller's line break.
  for (std::size_t i = 0; i < word.size(); ++i) Out("\b \b");
  return word;
}

}  // namespace quiver
