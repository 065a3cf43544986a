/*
 * Keeps two pictures of one field in step: the text buffer with its cursor index pos, and the
 * screen, which is changed only by writing characters and stepping left. EditLine and EditNumber
 * both go through DoorEdit, which prepares the value, binds the door's key and write routines into
 * a FieldEditorIo and calls EditField, where FieldEditor runs the key loop. The loop keeps pos
 * within the text and the text within the width, and each key leaves the screen cursor pos columns
 * from the field's start. DoorEdit turns the outcome into the new string or EditorAborted.
 */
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
// One write stays within the 255 characters a writer takes.
constexpr std::size_t kMaxWrite = 255;

class FieldEditor {
 public:
  // Holds io by reference, so it has to outlive the editor; EditField builds and runs the editor
  // in one expression.
  FieldEditor(const FieldEditorIo& io, std::size_t max, char fill) : io_(io), max_(max), fill_(fill) {}

  bool Run(const std::string& start, std::string& result) {
    std::string work;
    std::size_t pos = 0;
    if (!start.empty()) {
      work = start;
      Put(start);
      pos = start.size();
    }
    // Needs start no longer than max_, or the unsigned subtraction wraps; EditField cuts it first.
    // With width 10 and "ABC", seven fill characters go out and seven left steps return the cursor
    // to just after the C.
    Repeat(fill_, max_ - start.size());
    MoveLeft(max_ - start.size());

    for (;;) {
      const std::uint8_t key = io_.readKey();
      // Asked before the switch, so a code accepted as a character never acts as a command: Alt-X
      // (173) is text in EditLine but ends the edit in EditNumber, whose test refuses it.
      if (io_.isCharacter(key)) {
        if (max_ == 0) continue;  // a field without columns takes nothing
        char ch = static_cast<char>(key);
        if (io_.upperCase && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (work.size() < max_ && pos == work.size()) {
          work.push_back(ch);
          ++pos;
        } else if (pos < work.size()) {
          work[pos] = ch;  // overwrite, not insert
          ++pos;
        } else {
          // Full, and the cursor after the last column: replace the last one.
          Put(io_.left);
          work[max_ - 1] = ch;
        }
        Put(ch);
        continue;
      }
      switch (key) {
        case kKeyBackspace:
          if (pos == 0) break;
          if (pos == work.size()) {
            work.pop_back();
            Put(io_.left + fill_ + io_.left);
            --pos;
          } else {
            // Redraws from the first column, so the distance before the erase is kept. With
            // "ABCD", width 6 and the cursor after C: three steps left, "ABD", three fills, then
            // four steps left to stand after B.
            const std::size_t old = pos;
            work.erase(pos - 1, 1);
            --pos;
            MoveLeft(old);
            Put(work);
            Repeat(fill_, max_ - work.size());
            MoveLeft(max_ - pos);
          }
          break;
        case kKeyLeft:
          if (pos > 0) {
            --pos;
            Put(io_.left);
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
            Put(fill_);
            MoveLeft(work.size() + 1);
          } else {
            Put(io_.left);
            Put(std::string_view(work).substr(pos - 1));
            Put(fill_);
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
          // Writing the rest of the text first takes the cursor to its end, so the blanks cover
          // just the fill columns.
          result = work;
          Put(std::string_view(work).substr(pos));
          Repeat(' ', max_ - work.size());
          return true;
        // Result stays untouched here; the blanks also wipe whatever the edit had added beyond
        // start.
        case kKeyEsc:
          MoveLeft(pos);
          Put(start);
          Repeat(' ', max_ - start.size());
          return false;
        default:
          break;  // control characters, Up, Down and keys that are no characters here
      }
    }
  }

 private:
  void Put(std::string_view text) {
    if (!text.empty()) io_.write(text);
  }
  void Put(char ch) { Put(std::string_view(&ch, 1)); }

  void MoveLeft(std::size_t columns) {
    // With the four characters of ESC "[1D", 255 / 4 gives 63 steps a write, so 100 columns go out
    // as 63 and 37. The inner max avoids dividing by zero for an empty step, the outer one a loop
    // that would never advance.
    const std::size_t perWrite = std::max<std::size_t>(1, kMaxWrite / std::max<std::size_t>(1, io_.left.size()));
    while (columns > 0) {
      const std::size_t n = std::min(columns, perWrite);
      std::string moves;
      for (std::size_t i = 0; i < n; ++i) moves += io_.left;
      Put(moves);
      columns -= n;
    }
  }

  void Repeat(char ch, std::size_t count) {
    if (count > 0) Put(std::string(count, ch));
  }

  const FieldEditorIo& io_;
  const std::size_t max_;
  const char fill_;
};

// The field shows what was typed: a "|14" or an "@USERNAME@" in the text is
// not a colour code or macro here, or the screen would no longer show the
// value and the cursor arithmetic would be off.
void DoorPut(std::string_view text) {
  const bool pipe = PipeCodesOn, macros = MacrosOn, xcodes = XCodesOn;
  PipeCodesOn = MacrosOn = XCodesOn = false;
  DoorWrite(text);
  PipeCodesOn = pipe;
  MacrosOn = macros;
  XCodesOn = xcodes;
}

bool IsLineCharacter(std::uint8_t key) {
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

bool IsDigit(std::uint8_t key) { return key >= '0' && key <= '9'; }

void DoorEdit(std::string& s, std::uint8_t maxLen, bool clear, bool digitsOnly, bool upperCase, char fill) {
  EditorAborted = false;
  if (clear) s.clear();
  // Clearing and cutting act on s itself, and s is replaced only when the edit is kept, so Esc
  // leaves this prepared value.
  if (s.size() > maxLen) s.resize(maxLen);
  FieldEditorIo io;
  io.readKey = [] { return DoorReadKey(); };
  io.write = DoorPut;
  io.left = "\x1b[1D";
  io.isCharacter = digitsOnly ? IsDigit : IsLineCharacter;
  io.upperCase = upperCase;
  std::string edited;
  if (EditField(io, s, maxLen, fill, edited))
    s = edited;
  else
    EditorAborted = true;
  DoorNewLine();
}

}  // namespace

bool EditField(const FieldEditorIo& io, const std::string& start, std::size_t width, char fill, std::string& result) {
  return FieldEditor(io, width, fill).Run(start.substr(0, width), result);
}

void EditLine(std::string& s, std::uint8_t maxLen, bool clear, bool upperCase, char fill) {
  DoorEdit(s, maxLen, clear, false, upperCase, fill);
}

void EditNumber(std::string& s, std::uint8_t maxLen, bool clear, char fill) {
  DoorEdit(s, maxLen, clear, true, false, fill);
}

}  // namespace kit
