// emhost's windows: "windows" lists every process's top-level windows, top
// of the z-order first; "screenshot [HWND] FILE" writes a PNG of a window
// (its handle as "windows" prints it) or, without one, of the desktop;
// "click X Y" a left click at that screen point through the machine's input.
#pragma once

#include <string>

#include <machine/Machine.h>

// The exit code (0 done, 1 refused), or -1 for arguments that do not fit.
int WindowCommand(machine::Machine &machine, const std::string &command, int next, int argc, char **argv);
