#pragma once

#include <string_view>

namespace shell {

// Brings a top-level window of another program (or of this one) to the
// front: the first window the window manager lists whose WM_CLASS, its
// instance or its class part, equals `windowClass` (ASCII case ignored) is
// asked to become the active window (EWMH "_NET_ACTIVE_WINDOW", as a pager
// asks for it, so that focus-stealing rules let it). Only modes 0, 1 and 2
// do anything, and only for a non-empty class. False without an X display,
// without a window manager that lists its windows, or without such a
// window; nothing is ever written to the log.
bool BringWindowToFront(std::string_view windowClass, int mode);

// The same for the first listed window of the process `pid` (its
// "_NET_WM_PID"): how a program brings its own window to the front, whatever
// its class is.
bool BringProcessWindowToFront(int pid);

}  // namespace shell
