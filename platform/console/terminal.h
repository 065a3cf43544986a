// The real terminal that stands in for the PC's keyboard and screen: its
// raw mode while a program reads keys, putting it back as it was found on
// every way out of the program, its size, and the requests to draw the
// screen anew.
//
// Raw mode: no echo, no line editing, no flow control, Enter as CR, and the
// interrupt and suspend characters (Ctrl-C, Ctrl-Z) turned into plain keys,
// as the PC keyboard BIOS gives them. Ctrl-\ stays the terminal's quit key:
// the sysop's way out of a program that hangs.
//
// Putting back: the terminal's settings are restored only when this unit
// changed them, and the screen's reset text (colours, cursor, line wrap) is
// written only when the screen was shown. Both happen at a normal end
// (exit), when the program is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT
// (after which the signal does what it did before; a program that caught
// the signal itself before, as a door does, is told and ends normally), on
// a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT: restored, then the signal goes on to the
// handler installed before, such as the sanitizers' report), and when the
// program is stopped (SIGTSTP; raw mode and the screen come back when it is
// continued).
#pragma once

#include <string_view>

namespace platform::terminal {

bool InputIsTerminal();   // standard input
bool OutputIsTerminal();  // standard output

// Raw mode on the input terminal; nothing when standard input is not one.
// Stays on until the program ends (or SuspendForChild).
void EnterRawMode();
bool InRawMode();

// The text that puts the terminal's output back (at most 255 bytes); the
// screen sets it when it starts to show itself. Written by Restore.
void SetResetText(std::string_view text);

// Puts the terminal back as it was found: the reset text, then the
// settings. Safe to call more than once; a later EnterRawMode starts anew.
void Restore();

// Around a child program that uses the terminal itself (a shell): shows a
// held screen, gives the terminal back as found, then takes it again and
// asks for a redraw.
void SuspendForChild();
void ResumeAfterChild();

// The output terminal's size; false when it is not known. Once SIGWINCH is
// watched the size is asked of the terminal again only after it changed.
bool Size(int& rows, int& columns);

// True once after the terminal's size changed or the program was continued
// after a stop: what it shows must be drawn anew.
bool TakeRedrawRequest();

}  // namespace platform::terminal
