// The real terminal backend of the host the programs are built for: the
// Win32 console on Windows, ncursesw everywhere else. Both take over the
// terminal when made and give it back with Restore().
#pragma once

#ifdef _WIN32
#include "terminal/terminal_windows.h"
namespace gym {
using RealTerminal = WindowsConsoleTerminal;
}  // namespace gym
#else
#include "terminal/terminal_curses.h"
namespace gym {
using RealTerminal = CursesTerminal;
}  // namespace gym
#endif
