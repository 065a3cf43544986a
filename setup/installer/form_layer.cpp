/*
 * Paints framed windows, forms and a text viewer cell by cell and turns keys into form results.
 * Text goes out through WriteAt, which clips it to the screen, and Show then presents it. Keys
 * come in through NextKey, so the end of the input leaves a form or the viewer just as Esc does. A
 * form is filled by the Add functions, then Run redraws it, takes a key and changes either the
 * focused control or the focus, until a result is known; the answers stay in the controls to be
 * read afterwards. Open windows share one counter of screen slots and must be closed in reverse
 * order.
 */
#include "form_layer.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "window_layer.h"

namespace setup::forms {

namespace scr = platform::screen;
namespace kbd = platform::keyboard;

namespace {

constexpr int kColumns = scr::kColumns;

// Scan codes of the keys the forms know.
enum Scan : std::uint8_t {
  // Tab and Shift-Tab share this scan code; Run tells them apart by the character, 9 for Tab and 0
  // for Shift-Tab.
  kScanTab = 0x0F,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPgUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPgDn = 0x51,
  kScanDel = 0x53,
};

constexpr char kEsc = 27, kEnter = 13, kBackspace = 8, kTab = 9, kCtrlY = 25;

// The letter whose key has this scan code (the US layout), or 0.
char LetterOfScan(std::uint8_t scan) {
  // Each row of keys has consecutive scan codes, so the distance from the row's start is the index
  // of the letter: 0x17 - 0x10 = 7 gives 'I'. Codes between the rows, such as 0x1A, and the arrow
  // keys from 0x47 up match no row and give 0.
  static const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const std::uint8_t starts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    const std::size_t length = std::strlen(rows[r]);
    if (scan >= starts[r] && scan < starts[r] + length) return rows[r][scan - starts[r]];
  }
  return 0;
}

// The next key; the end of the input reads as Esc.
kbd::Key NextKey() {
  scr::Refresh();
  kbd::Key key = kbd::ReadBiosKey();
  // Without this the loops of Run and BrowseFile would spin for ever once no key can come, as both
  // end on Esc but ignore an empty key.
  if (key.ch == 0 && key.scan == 0) key = kbd::Key{static_cast<std::uint8_t>(kEsc), 0x01};
  return key;
}

// The number of screen slots in use, which is also the slot of the topmost window. Slots are
// handed out as a stack: the first window gets 1, one opened over it gets 2.
int g_openWindows = 0;

// The text window is widened to the whole screen first, so that x and y count from the screen's
// corner and not from that of a smaller window set earlier.
void Cursor(int x, int y) {
  scr::Window(1, 1, kColumns, scr::Rows());
  scr::GotoXY(x, y);
}

// A caption without its '~' marks, and the hot-key letter between them.
std::string PlainCaption(const std::string& caption, char* hotKey = nullptr) {
  std::string plain;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '~') {
      // Only the first marked letter counts, which is why the variable must be 0 on entry. In
      // "~I~nstall" the opening mark sets 'I'; the closing mark stands before 'n' but finds the
      // variable already filled.
      if (hotKey && i + 1 < caption.size() && caption[i + 1] != '~' && *hotKey == 0)
        *hotKey = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
      continue;
    }
    plain += caption[i];
  }
  return plain;
}

}  // namespace

// ---- the screen writer ------------------------------------------------------------

void WriteAt(int x, int y, std::string_view text, std::uint8_t attr) {
  if (y < 1 || y > scr::Rows()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = x + static_cast<int>(i);
    // Columns left of the screen are skipped one by one because later characters may still be
    // visible; past the right edge none can be, so the loop stops there.
    if (column < 1) continue;
    if (column > kColumns) break;
    scr::PutCell(column, y, text[i], attr);
  }
}

void FillLines(int y1, int y2, char ch, std::uint8_t attr) {
  for (int y = std::max(1, y1); y <= std::min(y2, scr::Rows()); ++y) WriteAt(1, y, std::string(kColumns, ch), attr);
}

void WriteHelpLine(std::string_view text, std::uint8_t attr) {
  const int bottom = scr::Rows();
  FillLines(bottom, bottom, ' ', attr);
  WriteAt(2, bottom, text, attr);
}

void Show() { scr::Present(); }

// ---- windows --------------------------------------------------------------------------

Window::Window(int x1, int y1, int x2, int y2, std::string title, Colours colours)
    : x1_(x1), y1_(y1), x2_(x2), y2_(y2), title_(std::move(title)), colours_(colours) {}

Window::~Window() { Close(); }

void Window::Open() {
  // Opening an open window does nothing, and neither does opening one when all slots are taken:
  // slot_ then stays 0 and IsOpen tells the caller.
  if (slot_ != 0 || g_openWindows >= kScreenSlots) return;
  slot_ = ++g_openWindows;
  // The screen must be saved before the frame is drawn, or Close would bring back the window
  // itself. The width has to be at least 2, for the two frame columns.
  SaveScreen(slot_);
  const int width = x2_ - x1_ + 1;
  WriteAt(x1_, y1_, "\xC9" + std::string(static_cast<std::size_t>(width - 2), '\xCD') + "\xBB", colours_.frame);
  for (int y = y1_ + 1; y < y2_; ++y) {
    WriteAt(x1_, y, "\xBA", colours_.frame);
    WriteAt(x1_ + 1, y, std::string(static_cast<std::size_t>(width - 2), ' '), colours_.text);
    WriteAt(x2_, y, "\xBA", colours_.frame);
  }
  WriteAt(x1_, y2_, "\xC8" + std::string(static_cast<std::size_t>(width - 2), '\xCD') + "\xBC", colours_.frame);
  if (!title_.empty())
    WriteAt(x1_ + (width - static_cast<int>(title_.size())) / 2, y1_, title_, colours_.title);
  Show();
}

void Window::Close() {
  // The destructor may follow an explicit Close, which is harmless because slot_ is 0 by then.
  if (slot_ == 0) return;
  RestoreScreen(slot_);
  DiscardScreen(slot_);
  // The counter falls only when the topmost window closes, hence the reverse order. Nothing is
  // presented here; the restored screen waits for the next Show.
  if (slot_ == g_openWindows) --g_openWindows;
  slot_ = 0;
}

void Window::Centre(int line, std::string_view text) {
  // The columns between the frame lines: for 18 to 55 that is 36, so a text of 22 characters
  // starts at 19 + 7 = 26. A text wider than this starts at the first inner column and is cut at
  // the frame.
  const int inner = x2_ - x1_ - 1;
  const int x = x1_ + 1 + std::max(0, (inner - static_cast<int>(text.size())) / 2);
  WriteAt(x, y1_ + line, text.substr(0, static_cast<std::size_t>(inner)), colours_.text);
  Show();
}

// ---- forms ------------------------------------------------------------------------------

int Form::AddString(int x, int y, std::string label, int width, std::size_t maxLength, std::string preset,
                    std::string help) {
  Control c(Kind::kString, x, y, std::move(label), std::move(help));
  c.width = width;
  c.maxLength = maxLength;
  // The preset is cut as well, so the text never starts out longer than EditString would let it
  // grow.
  c.text = preset.substr(0, maxLength);
  controls_.push_back(std::move(c));
  return static_cast<int>(controls_.size()) - 1;
}

int Form::AddRadio(int x, int y, std::string caption, std::vector<std::string> items, int selected, std::string help) {
  Control c(Kind::kRadio, x, y, std::move(caption), std::move(help));
  c.items = std::move(items);
  // Items count from 1, and the cursor starts on the chosen one. A number out of range moves to
  // the nearest item, which needs a list with at least one item.
  c.selected = c.current = std::clamp(selected, 1, static_cast<int>(c.items.size()));
  controls_.push_back(std::move(c));
  return static_cast<int>(controls_.size()) - 1;
}

int Form::AddChecks(int x, int y, std::string caption, std::vector<std::string> items, std::string help) {
  Control c(Kind::kChecks, x, y, std::move(caption), std::move(help));
  c.items = std::move(items);
  c.checked.assign(c.items.size(), false);
  controls_.push_back(std::move(c));
  return static_cast<int>(controls_.size()) - 1;
}

int Form::AddButton(int x, int y, std::string caption, int result, std::string help) {
  Control c(Kind::kButton, x, y, std::move(caption), std::move(help));
  c.result = result;
  // Called for the hot key alone; the caption keeps its marks because DrawControl colours the
  // letter by them.
  PlainCaption(c.caption, &c.hotKey);
  controls_.push_back(std::move(c));
  return static_cast<int>(controls_.size()) - 1;
}

std::string Form::Text(int control) const { return controls_.at(static_cast<std::size_t>(control)).text; }
int Form::Selected(int control) const { return controls_.at(static_cast<std::size_t>(control)).selected; }
// An item number out of range, or a control that is no check-box group, reads as not checked; an
// unknown control number throws, as it does in Text and Selected.
bool Form::Checked(int control, int item) const {
  const auto& checked = controls_.at(static_cast<std::size_t>(control)).checked;
  return item >= 1 && item <= static_cast<int>(checked.size()) && checked[static_cast<std::size_t>(item - 1)];
}

void Form::DrawControl(const Control& c, bool focused) {
  const std::uint8_t text = colours_.text, hi = colours_.highlight;
  switch (c.kind) {
    case Kind::kString: {
      WriteAt(c.x, c.y, c.caption, focused ? hi : text);
      const int fx = c.x + static_cast<int>(c.caption.size()) + 1;
      std::string shown = c.text.size() > c.scroll ? c.text.substr(c.scroll, static_cast<std::size_t>(c.width)) : "";
      // Padding to the full width wipes characters left over from a longer text or another scroll
      // position.
      shown.resize(static_cast<std::size_t>(c.width), ' ');
      // The field itself stands out: black on light grey.
      WriteAt(fx, c.y, shown, 0x70);
      break;
    }
    case Kind::kRadio:
    case Kind::kChecks: {
      WriteAt(c.x, c.y, c.caption, focused ? hi : text);
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        const int item = static_cast<int>(i) + 1;
        // The mark shows the choice while the highlight follows current, so in a check-box group
        // the two can be on different items.
        const bool on = c.kind == Kind::kRadio ? c.selected == item : c.checked[i];
        const std::string mark = c.kind == Kind::kRadio ? (on ? "(\x07) " : "( ) ") : (on ? "[X] " : "[ ] ");
        WriteAt(c.x + 1, c.y + item, mark + c.items[i], focused && c.current == item ? hi : text);
      }
      break;
    }
    case Kind::kButton: {
      int x = c.x;
      bool hot = false;
      for (std::size_t i = 0; i < c.caption.size(); ++i) {
        // A '~' switches the hot-key colour on or off and takes no column. When the button has the
        // focus, one colour covers the whole caption.
        if (c.caption[i] == '~') {
          hot = !hot;
          continue;
        }
        const std::uint8_t attr = focused ? 0x4F : (hot ? 0x3E : 0x30);
        WriteAt(x++, c.y, std::string(1, c.caption[i]), attr);
      }
      break;
    }
  }
}

void Form::Draw(int focus) {
  for (std::size_t i = 0; i < controls_.size(); ++i) DrawControl(controls_[i], static_cast<int>(i) == focus);
  const Control& c = controls_[static_cast<std::size_t>(focus)];
  WriteHelpLine(c.help);
  switch (c.kind) {
    case Kind::kString:
      // The field begins one column after the label: a label of 8 characters at column 14 puts it
      // at 23, and a cursor at 7 with no scrolling lands on column 30.
      Cursor(c.x + static_cast<int>(c.caption.size()) + 1 + static_cast<int>(c.cursor - c.scroll), c.y);
      break;
    case Kind::kRadio:
    case Kind::kChecks: Cursor(c.x + 2, c.y + c.current); break;
    case Kind::kButton: Cursor(c.x, c.y); break;
  }
  Show();
}

// Answers false for keys the field has no use for, such as Enter, Up and Down, so that Run can use
// them to move the focus.
bool Form::EditString(Control& c, std::uint8_t ch, std::uint8_t scan) {
  if (ch == 0) {
    switch (scan) {
      case kScanLeft: if (c.cursor > 0) --c.cursor; break;
      case kScanRight: if (c.cursor < c.text.size()) ++c.cursor; break;
      case kScanHome: c.cursor = 0; break;
      case kScanEnd: c.cursor = c.text.size(); break;
      case kScanDel: if (c.cursor < c.text.size()) c.text.erase(c.cursor, 1); break;
      default: return false;
    }
  } else if (ch == kBackspace) {
    if (c.cursor > 0) c.text.erase(--c.cursor, 1);
  } else if (ch == kCtrlY) {
    c.text.clear();
    c.cursor = 0;
  } else if (ch >= 32 && ch != 127) {
    if (c.text.size() >= c.maxLength) {
      // A full field still counts the key as taken; it must not go on to Run's other tests.
      scr::Beep();
      return true;
    }
    c.text.insert(c.cursor++, 1, static_cast<char>(ch));
  } else {
    return false;
  }
  // Keep the cursor within the field's columns.
  const std::size_t width = static_cast<std::size_t>(c.width);
  if (c.cursor < c.scroll) c.scroll = c.cursor;
  // Scrolls just far enough to show the cursor in the last column: with a width of 30, a cursor at
  // 30 gives scroll 1, and the cursor stands 29 columns into the field.
  if (c.cursor >= c.scroll + width) c.scroll = c.cursor - width + 1;
  return true;
}

int Form::Run() {
  // Draw indexes the focused control, so an empty form has to leave before the loop.
  if (controls_.empty()) return kFormEscaped;
  for (Control& c : controls_)
    if (c.kind == Kind::kString) {
      c.cursor = c.text.size();
      // The cursor starts behind the preset with its end in view: 79 characters in 30 columns
      // start at scroll 50.
      c.scroll = c.cursor >= static_cast<std::size_t>(c.width) ? c.cursor - static_cast<std::size_t>(c.width) + 1 : 0;
    }
  const int count = static_cast<int>(controls_.size());
  int focus = 0;
  for (;;) {
    Draw(focus);
    const kbd::Key key = NextKey();
    Control& c = controls_[static_cast<std::size_t>(focus)];
    if (key.ch == kEsc) return kFormEscaped;
    if (key.ch == 0) {
      // Hot keys are looked up before the focused control sees the key, so they work from within a
      // string field too. If two buttons share a letter, the one added first wins.
      if (const char letter = LetterOfScan(key.scan))
        for (const Control& b : controls_)
          if (b.kind == Kind::kButton && b.hotKey == letter) return b.result;
    }
    const bool group = c.kind == Kind::kRadio || c.kind == Kind::kChecks;
    const int items = static_cast<int>(c.items.size());
    bool next = false, back = false;
    if (key.ch == kTab && key.scan == kScanTab) {
      next = true;
    } else if (key.ch == 0 && key.scan == kScanTab) {
      back = true;
    } else if (c.kind == Kind::kString && EditString(c, key.ch, key.scan)) {
      continue;
    } else if (key.ch == kEnter || (key.ch == ' ' && c.kind != Kind::kString)) {
      if (c.kind == Kind::kButton) return c.result;
      if (key.ch == kEnter) {
        next = true;
      } else if (c.kind == Kind::kRadio) {
        c.selected = c.current;
      } else if (c.kind == Kind::kChecks) {
        c.checked[static_cast<std::size_t>(c.current - 1)] = !c.checked[static_cast<std::size_t>(c.current - 1)];
      }
    } else if (key.ch == 0 && key.scan == kScanDown) {
      if (group && c.current < items) {
        ++c.current;
        // In a radio group the choice moves along with the cursor; in a check-box group the arrows
        // only move and Space changes the box.
        if (c.kind == Kind::kRadio) c.selected = c.current;
      } else {
        next = true;
      }
    } else if (key.ch == 0 && key.scan == kScanUp) {
      if (group && c.current > 1) {
        --c.current;
        if (c.kind == Kind::kRadio) c.selected = c.current;
      } else {
        back = true;
      }
    }
    if (next) focus = (focus + 1) % count;
    // Adding count first keeps the remainder from going negative: with 6 controls, going back from
    // 0 gives 5.
    if (back) focus = (focus + count - 1) % count;
  }
}

// ---- the text browser ---------------------------------------------------------------------

bool BrowseFile(std::string_view dosName, int x1, int y1, int x2, int y2, Colours colours) {
  platform::TextVar t;
  // IoResult hands over the pending error and clears it, so an earlier failure is not taken for
  // one of Reset.
  platform::IoResult();
  platform::Assign(t, dosName);
  platform::Reset(t);
  if (platform::IoResult() != 0) return false;
  std::vector<std::string> lines;
  while (!platform::Eof(t) && platform::IoResult() == 0) {
    std::string line, expanded;
    platform::ReadLn(t, line, 255);
    for (char ch : line) {
      if (ch == '\t') {
        // Fills up to the next multiple of 8: 3 characters grow to 8, and 8 grow to 16, as a tab
        // takes at least one column.
        expanded.resize((expanded.size() / 8 + 1) * 8, ' ');
      } else {
        expanded += ch;
      }
    }
    lines.push_back(std::move(expanded));
  }
  platform::Close(t);
  platform::IoResult();

  const int height = y2 - y1 + 1, width = x2 - x1 + 1;
  // The highest first line that still fills the area: 100 lines in 23 rows give 77. A file shorter
  // than the area gives 0 and cannot scroll.
  const int lastTop = std::max(0, static_cast<int>(lines.size()) - height);
  int top = 0, left = 0;
  // Written once, as the loop repaints only rows y1 to y2; the caller has to keep these above the
  // bottom line.
  WriteHelpLine("Esc Leaves   \x18\x19 PgUp PgDn Home End Scroll");
  for (;;) {
    for (int row = 0; row < height; ++row) {
      const std::size_t index = static_cast<std::size_t>(top + row);
      std::string shown = index < lines.size() && lines[index].size() > static_cast<std::size_t>(left)
                              ? lines[index].substr(static_cast<std::size_t>(left), static_cast<std::size_t>(width))
                              : "";
      shown.resize(static_cast<std::size_t>(width), ' ');
      WriteAt(x1, y1 + row, shown, colours.text);
    }
    Show();
    const kbd::Key key = NextKey();
    if (key.ch == kEsc) return true;
    if (key.ch != 0) continue;
    switch (key.scan) {
      case kScanUp: top = std::max(0, top - 1); break;
      case kScanDown: top = std::min(lastTop, top + 1); break;
      case kScanPgUp: top = std::max(0, top - height); break;
      case kScanPgDn: top = std::min(lastTop, top + height); break;
      case kScanHome: top = 0; left = 0; break;
      case kScanEnd: top = lastTop; break;
      case kScanLeft: left = std::max(0, left - 8); break;
      case kScanRight: left = std::min(255, left + 8); break;
      default: break;
    }
  }
}

}  // namespace setup::forms
