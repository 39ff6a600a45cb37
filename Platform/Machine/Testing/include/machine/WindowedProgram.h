// A windowed program started in a machine and seen up to its first paint:
// the test waits for a visible top-level window of the program whose
// picture, taken by the daemon, shows what the first paint draws (the
// caller says what that is: a window's surface exists, blank, from its
// creation on, so only its content tells a paint). For the tests and
// benchmarks of the programs with windows (a framework program, the panel).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <machine/Machine.h>
#include <machine/WaitUntil.h>

namespace machine {

// What a picture of the window must show to count as painted. The daemon
// reads a window's pixels while its program may still be painting them, so
// a picture can hold half a frame: a check that later comparisons rely on
// asks for the whole first paint (several places), not for one pixel.
using PaintCheck = std::function<bool(const Screenshot &)>;

// The pixel at the picture's centre (for a framed window, inside its client
// area) is rgb (0xRRGGBB).
PaintCheck CentreIs(uint32_t rgb);

struct PaintedWindow {
  uint32_t processId = 0;
  WindowEntry window{};  // as listed when the picture was taken
  Screenshot picture;
};

// Waits (up to bound) until process processId has a visible top-level
// window (of class windowClass, when not empty) whose picture passes
// painted. nullopt when the bound passes or the program ends first; *why
// then says which, with the program's exit code.
std::optional<PaintedWindow> WaitUntilPainted(Machine &machine, uint32_t processId, const PaintCheck &painted,
                                              const std::u16string &windowClass = {}, std::string *why = nullptr,
                                              std::chrono::milliseconds bound = kWaitBound);

// Starts a program by its Windows command line (the interactive user) and
// waits for its first paint as WaitUntilPainted does; *why also tells a
// start that failed.
std::optional<PaintedWindow> StartUntilPainted(Machine &machine, const std::u16string &commandLine,
                                               const PaintCheck &painted, const std::u16string &windowClass = {},
                                               std::string *why = nullptr,
                                               std::chrono::milliseconds bound = kWaitBound);

// A left click on the close box of a captioned window (its top right
// corner, inside the caption), through the machine's mouse: 0 or the
// Win32 error of the first input the machine refused.
uint32_t ClickCloseBox(Machine &machine, const WindowEntry &window);

}  // namespace machine
