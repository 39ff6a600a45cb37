#include "WindowCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <machine/Text.h>

using namespace machine;

namespace {

// The machine's answer to input with no window under its point
// (ERROR_INVALID_WINDOW_HANDLE).
constexpr uint32_t kNoWindowThere = 1400;

int ListWindows(Machine &machine) {
  for (const WindowEntry &w : machine.Windows())
    std::printf("%#10llx %8u %5d,%-5d %4d x %-4d %s%s%s  %s  \"%s\"\n", static_cast<unsigned long long>(w.hwnd),
                w.processId, w.left, w.top, w.right - w.left, w.bottom - w.top,
                w.flags & kWindowVisible ? "visible" : "hidden", w.flags & kWindowIconic ? " iconic" : "",
                w.flags & kWindowForeground ? " foreground" : "", ToUtf8(w.className).c_str(), ToUtf8(w.title).c_str());
  return 0;
}

int WriteScreenshot(Machine &machine, const char *window, const char *path) {
  uint64_t hwnd = 0;
  if (window) {
    char *end = nullptr;
    errno = 0;
    hwnd = std::strtoull(window, &end, 16);
    if (errno != 0 || end == window || *end != 0 || hwnd == 0) return -1;
  }
  uint32_t error = 0;
  std::optional<machine::Screenshot> picture = machine.TakeScreenshot(hwnd, &error);
  if (!picture) {
    std::fprintf(stderr, "emhost: no screenshot of %s: error %u\n", window ? window : "the desktop", error);
    return 1;
  }
  if (!WriteScreenshotPng(*picture, path)) {
    std::fprintf(stderr, "emhost: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

// A left click at a screen point, as the user's mouse would give it: a
// move there, the press and the release. The press may close the window
// under the point (a close box, a program that ends on a click), so the
// release then finds no window to take it: the click was still given.
int Click(Machine &machine, const char *xText, const char *yText) {
  char *xEnd = nullptr, *yEnd = nullptr;
  const long x = std::strtol(xText, &xEnd, 10), y = std::strtol(yText, &yEnd, 10);
  if (xEnd == xText || *xEnd != 0 || yEnd == yText || *yEnd != 0) return -1;
  const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
  uint32_t error = machine.MouseMove(px, py);
  if (error == 0) error = machine.MouseButton(1, true, px, py);
  if (error == 0) {
    error = machine.MouseButton(1, false, px, py);
    if (error == kNoWindowThere) error = 0;
  }
  if (error != 0) {
    std::fprintf(stderr, "emhost: the click at %ld,%ld was refused: error %u\n", x, y, error);
    return 1;
  }
  return 0;
}

}  // namespace

int DisplayCommand(const std::string &root, int next, int argc, char **argv) {
  std::string error;
  std::optional<MachineConfig> config = ReadMachineConfig(root, &error);
  if (!config) {
    std::fprintf(stderr, "emhost: %s\n", error.c_str());
    return 1;
  }
  if (next == argc) {
    std::printf("%s%s%s\n", config->display.driver.c_str(), config->display.x11Display.empty() ? "" : " ",
                config->display.x11Display.c_str());
    return 0;
  }
  if (std::strcmp(argv[next], "null") == 0 && next + 1 == argc) {
    config->display.driver = "null";
    config->display.x11Display.clear();
  } else if (std::strcmp(argv[next], "x11") == 0 && next + 2 == argc && argv[next + 1][0] == ':') {
    config->display.driver = "x11";
    config->display.x11Display = argv[next + 1];
  } else {
    return -1;
  }
  if (WriteMachineConfig(root, *config)) return 0;
  std::fprintf(stderr, "emhost: cannot write the machine's configuration\n");
  return 1;
}

int WindowCommand(Machine &machine, const std::string &command, int next, int argc, char **argv) {
  if (command == "windows" && next == argc) return ListWindows(machine);
  if (command == "screenshot" && next + 1 == argc) return WriteScreenshot(machine, nullptr, argv[next]);
  if (command == "screenshot" && next + 2 == argc) return WriteScreenshot(machine, argv[next], argv[next + 1]);
  if (command == "click" && next + 2 == argc) return Click(machine, argv[next], argv[next + 1]);
  return -1;
}
