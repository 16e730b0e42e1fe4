// The break request (Ctrl-Break, or a terminal's SIGINT, SIGTERM, SIGHUP or
// SIGQUIT): an exception that unwinds every layer to main, which ends the
// program with exit code 255. The file services throw it too, once a change
// under way has been finished or rolled back.
#pragma once

namespace gym {

struct BreakRequest {};

constexpr int kBreakExitCode = 255;

}  // namespace gym
