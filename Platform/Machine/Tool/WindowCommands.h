// emhost's windows: "windows" lists every process's top-level windows, top
// of the z-order first; "screenshot [HWND] FILE [X Y WIDTH HEIGHT]" writes a
// PNG of a window (its handle as "windows" prints it) or, without one, of
// the desktop, or of the part of it at (X, Y) of that size; "shows HWND X Y
// IMAGE [SECONDS]" waits until the window's picture shows that PNG at (X, Y)
// (as a part written by "screenshot" would be, text edges aside); "click X
// Y" a left click at that screen point through the machine's input; "key
// CHORD..." types keys ("tab", "down", "enter", "shift+tab", KeyNames.h)
// and "text TEXT" characters, both to the foreground window's process.
// "display" prints the display driver programs draw with, "display null"
// and "display x11 :N" choose it for the programs started from then on (it
// is machine.json's; the machine need not run).
#pragma once

#include <string>

#include <machine/Machine.h>

// The exit code (0 done, 1 refused), or -1 for arguments that do not fit.
int WindowCommand(machine::Machine &machine, const std::string &command, int next, int argc, char **argv);
int DisplayCommand(const std::string &root, int next, int argc, char **argv);
