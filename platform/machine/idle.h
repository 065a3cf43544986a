// The multitaskers' idle call: what a DOS program gives a DESQview-type
// multitasker (INT 15h, AX=1000h) and Windows or OS/2 (INT 2Fh, AX=1680h)
// when it has nothing to do. Here the program sleeps for the rest of a time
// slice, about 10 ms, and wakes at once when a key or other input arrives,
// so a program that waits for a key in a polling loop costs next to no
// processor time and still answers the key without delay.
#pragma once

namespace platform {

constexpr int kTimeSliceMs = 10;

// Gives up the time slice: returns at once when a key is already waiting,
// else after kTimeSliceMs or as soon as the keyboard's input or a watched
// descriptor becomes readable, or a lone ESC falls due as a key. The screen
// is brought up to date first when it is being shown.
void ReleaseTimeSlice();

// Descriptors whose input ends the idle call early (a serial line's
// socket, for example). Watching one twice or unwatching one not watched
// does nothing; one at its end keeps the call from sleeping, so unwatch it
// when it closes.
void WatchForIdleWake(int fd);
void UnwatchForIdleWake(int fd);

}  // namespace platform
