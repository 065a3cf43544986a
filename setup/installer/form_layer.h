// The BBS installer's screen and form layer: what it needs of a text-mode
// form toolkit, over the platform's text screen and keyboard. Framed
// windows that save and restore what lies beneath them; a form of a
// string field that scrolls, radio-button groups, check-box groups and
// buttons with hot keys and results, each control with its help line at
// the bottom of the screen; and a text-file browser.
//
// Keys of a form: Tab, Enter (outside a button) and Down at the last item
// of a group move to the next control, Shift-Tab and Up at the first item
// to the one before; Up and Down move within a group, Space chooses a
// radio button or turns a check box over; Enter or Space on a button, or
// Alt and its hot key anywhere, press it; Esc leaves the form. In the
// string field: characters are inserted at the cursor, Left, Right, Home,
// End, Backspace and Del edit, Ctrl-Y empties it; the text scrolls within
// the field's columns. When no key can come any more (the input ended)
// the form is left as with Esc.
//
// Positions are columns 1 to 80 and lines 1 to 25, as on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup::forms {

// Colours of a window or form: text, frame, title, and the highlight of
// the focused control and the hot-key letters.
struct Colours {
  std::uint8_t text = 0x1F;
  std::uint8_t frame = 0x1F;
  std::uint8_t title = 0x1F;
  std::uint8_t highlight = 0x1E;
};

// ---- the screen writer --------------------------------------------------------

// Writes Text at (X, Y) in Attr, clipped at the right edge.
void WriteAt(int x, int y, std::string_view text, std::uint8_t attr);
// Fills lines Y1 to Y2 with Ch in Attr.
void FillLines(int y1, int y2, char ch, std::uint8_t attr);
// The bottom line: blank in Attr, Text from column 2.
void WriteHelpLine(std::string_view text, std::uint8_t attr = 0x1F);
// Shows what was written (on a terminal).
void Show();

// ---- windows ----------------------------------------------------------------------

// A framed window over columns X1 to X2 and lines Y1 to Y2 with its title
// centred in the top frame line. Open saves the whole screen beneath it;
// Close puts it back. Windows nest (at most ten open at once).
class Window {
 public:
  Window(int x1, int y1, int x2, int y2, std::string title, Colours colours = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  void Open();
  void Close();
  bool IsOpen() const { return slot_ != 0; }
  // Text centred on the window's inner line Line (1 = the first below the
  // frame).
  void Centre(int line, std::string_view text);
  int x1() const { return x1_; }
  int y1() const { return y1_; }
  int x2() const { return x2_; }
  int y2() const { return y2_; }
  const Colours& colours() const { return colours_; }

 private:
  int x1_, y1_, x2_, y2_;
  std::string title_;
  Colours colours_;
  int slot_ = 0;
};

// ---- forms ----------------------------------------------------------------------------

// What Run answers when the form was left with Esc (or the input ended).
constexpr int kFormEscaped = 0;

class Form {
 public:
  explicit Form(Colours colours = {}) : colours_(colours) {}
  // A string field: Label at (X, Y), the field after it, Width columns,
  // at most MaxLength characters. Returns the control's number.
  int AddString(int x, int y, std::string label, int width, std::size_t maxLength, std::string preset,
                std::string help);
  // A radio group: Caption at (X, Y), one item a line below it; Selected
  // from 1.
  int AddRadio(int x, int y, std::string caption, std::vector<std::string> items, int selected, std::string help);
  // A check-box group, all clear.
  int AddChecks(int x, int y, std::string caption, std::vector<std::string> items, std::string help);
  // A button: Caption with the hot-key letter between '~' ("   ~I~nstall
  // "); pressing it ends the form with Result (above 0).
  int AddButton(int x, int y, std::string caption, int result, std::string help);

  // Draws the form and takes keys until a button is pressed or Esc.
  int Run();

  std::string Text(int control) const;
  int Selected(int control) const;                 // radio group: from 1
  bool Checked(int control, int item) const;       // check box: item from 1

 private:
  enum class Kind { kString, kRadio, kChecks, kButton };
  struct Control {
    Control(Kind k, int cx, int cy, std::string cap, std::string helpLine)
        : kind(k), x(cx), y(cy), caption(std::move(cap)), help(std::move(helpLine)) {}
    Kind kind;
    int x, y;
    std::string caption;
    std::string help;
    int width = 0;
    std::size_t maxLength = 0;
    std::string text;
    std::size_t cursor = 0, scroll = 0;
    std::vector<std::string> items;
    int selected = 1;            // radio: the chosen item; both: the item under the cursor
    int current = 1;
    std::vector<bool> checked;
    int result = 0;
    char hotKey = 0;
  };
  void Draw(int focus);
  void DrawControl(const Control& c, bool focused);
  // A key for the focused control: true when it was taken.
  bool EditString(Control& c, std::uint8_t ch, std::uint8_t scan);
  std::vector<Control> controls_;
  Colours colours_;
};

// ---- the text browser ---------------------------------------------------------------

// Shows the text file over columns X1 to X2 and lines Y1 to Y2 (Up, Down,
// PgUp, PgDn, Home, End, Left and Right scroll) until Esc; false when the
// file cannot be read.
bool BrowseFile(std::string_view dosName, int x1, int y1, int x2, int y2, Colours colours = {});

}  // namespace setup::forms
