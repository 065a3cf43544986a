#include "screen/line_editors.h"

#include <algorithm>
#include <string_view>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"

namespace kit {

namespace {

constexpr std::uint8_t kKeyAltX = 173;
const std::string kLeft = "\x1b[1D";
// Cursor-left sequences per write, so that one write stays within the 255
// characters a writer takes.
constexpr std::size_t kLeftsPerWrite = 63;

// The field shows what was typed: a "|14" or an "@USERNAME@" in the text is
// not a colour code or macro here, or the screen would no longer show the
// value and the cursor arithmetic would be off.
void Put(std::string_view text) {
  if (text.empty()) return;
  const bool pipe = PipeCodesOn, macros = MacrosOn, xcodes = XCodesOn;
  PipeCodesOn = MacrosOn = XCodesOn = false;
  DoorWrite(text);
  PipeCodesOn = pipe;
  MacrosOn = macros;
  XCodesOn = xcodes;
}

void Put(char ch) { Put(std::string_view(&ch, 1)); }

void MoveLeft(std::size_t columns) {
  while (columns > 0) {
    const std::size_t n = std::min(columns, kLeftsPerWrite);
    std::string moves;
    for (std::size_t i = 0; i < n; ++i) moves += kLeft;
    Put(moves);
    columns -= n;
  }
}

void Repeat(char ch, std::size_t count) {
  if (count > 0) Put(std::string(count, ch));
}

bool IsCharacter(std::uint8_t key, bool digitsOnly) {
  if (digitsOnly) return key >= '0' && key <= '9';
  if (key < 32) return false;
  switch (key) {
    case kKeyHome:
    case kKeyUp:
    case kKeyLeft:
    case kKeyRight:
    case kKeyEnd:
    case kKeyDown:
    case kKeyDel:
      return false;
    default:
      return true;
  }
}

void Edit(std::string& s, std::uint8_t maxLen, bool clear, bool digitsOnly, bool upperCase, char fill) {
  const std::size_t max = maxLen;
  EditorAborted = false;
  std::string work;
  std::size_t pos = 0;
  if (clear) s.clear();
  if (s.size() > max) s.resize(max);
  if (!s.empty()) {
    work = s;
    Put(s);
    pos = s.size();
  }
  Repeat(fill, max - s.size());
  MoveLeft(max - s.size());

  for (;;) {
    const std::uint8_t key = DoorReadKey();
    if (IsCharacter(key, digitsOnly)) {
      if (max == 0) continue;  // a field without columns takes nothing
      char ch = static_cast<char>(key);
      if (upperCase && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (work.size() < max && pos == work.size()) {
        work.push_back(ch);
        ++pos;
      } else if (pos < work.size()) {
        work[pos] = ch;  // overwrite, not insert
        ++pos;
      } else {
        // Full, and the cursor after the last column: replace the last one.
        Put(kLeft);
        work[max - 1] = ch;
      }
      Put(ch);
      continue;
    }
    switch (key) {
      case kKeyBackspace:
        if (pos == 0) break;
        if (pos == work.size()) {
          work.pop_back();
          Put(kLeft + fill + kLeft);
          --pos;
        } else {
          const std::size_t old = pos;
          work.erase(pos - 1, 1);
          --pos;
          MoveLeft(old);
          Put(work);
          Repeat(fill, max - work.size());
          MoveLeft(max - pos);
        }
        break;
      case kKeyLeft:
        if (pos > 0) {
          --pos;
          Put(kLeft);
        }
        break;
      case kKeyRight:
        if (pos < work.size()) {
          ++pos;
          Put(work[pos - 1]);
        }
        break;
      case kKeyDel:
        // Only a character after the cursor can go; at the end of the text
        // there is none.
        if (pos >= work.size()) break;
        work.erase(pos, 1);
        if (pos == 0) {
          Put(work);
          Put(fill);
          MoveLeft(work.size() + 1);
        } else {
          Put(kLeft);
          Put(std::string_view(work).substr(pos - 1));
          Put(fill);
          MoveLeft(work.size() - pos + 1);
        }
        break;
      case kKeyHome:
        if (pos > 0) {
          MoveLeft(pos);
          pos = 0;
        }
        break;
      case kKeyEnd:
        if (pos < work.size()) {
          Put(std::string_view(work).substr(pos));
          pos = work.size();
        }
        break;
      case kKeyEnter:
      case kKeyAltX:
        if (key == kKeyAltX && !digitsOnly) break;  // a character of EditLine, handled above
        s = work;
        Put(std::string_view(work).substr(pos));
        Repeat(' ', max - work.size());
        DoorNewLine();
        return;
      case kKeyEsc:
        EditorAborted = true;
        MoveLeft(pos);
        Put(s);
        Repeat(' ', max - s.size());
        DoorNewLine();
        return;
      default:
        break;  // control characters, Up, Down and, in numbers, everything else
    }
  }
}

}  // namespace

void EditLine(std::string& s, std::uint8_t maxLen, bool clear, bool upperCase, char fill) {
  Edit(s, maxLen, clear, false, upperCase, fill);
}

void EditNumber(std::string& s, std::uint8_t maxLen, bool clear, char fill) {
  Edit(s, maxLen, clear, true, false, fill);
}

}  // namespace kit
