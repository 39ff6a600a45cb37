#include "WindowCommands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <machine/Text.h>

#include "CommandLine.h"
#include "KeyNames.h"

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

bool ParseWindow(const char *text, uint64_t &hwnd) {
  char *end = nullptr;
  errno = 0;
  hwnd = std::strtoull(text, &end, 16);
  return errno == 0 && end != text && *end == 0 && hwnd != 0;
}

bool ParseCount(const char *text, uint32_t &value) {
  char *end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  value = static_cast<uint32_t>(parsed);
  return errno == 0 && end != text && *end == 0 && text[0] != '-' && parsed <= UINT32_MAX;
}

std::optional<Screenshot> Take(Machine &machine, uint64_t hwnd, const char *window) {
  uint32_t error = 0;
  std::optional<Screenshot> picture = machine.TakeScreenshot(hwnd, &error);
  if (!picture) std::fprintf(stderr, "emhost: no screenshot of %s: error %u\n", window ? window : "the desktop", error);
  return picture;
}

// The part of a picture at (x, y) of that size; nullopt when it does not
// lie wholly inside.
std::optional<Screenshot> Crop(const Screenshot &picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || x > picture.width || width > picture.width - x || y > picture.height ||
      height > picture.height - y)
    return std::nullopt;
  Screenshot part{width, height, std::vector<uint32_t>(size_t{width} * height)};
  for (uint32_t row = 0; row < height; ++row)
    std::copy_n(&picture.pixels[size_t{y + row} * picture.width + x], width, &part.pixels[size_t{row} * width]);
  return part;
}

// "screenshot [HWND] FILE [X Y WIDTH HEIGHT]": the window's (or the
// desktop's) picture, or the part of it at (X, Y) of that size.
int WriteScreenshot(Machine &machine, int next, int argc, char **argv) {
  const int rest = argc - next;
  if (rest != 1 && rest != 2 && rest != 6) return -1;
  const char *window = rest == 1 ? nullptr : argv[next];
  const char *path = argv[next + (rest == 1 ? 0 : 1)];
  uint64_t hwnd = 0;
  if (window && !ParseWindow(window, hwnd)) return -1;
  uint32_t area[4] = {};
  if (rest == 6)
    for (int i = 0; i < 4; ++i)
      if (!ParseCount(argv[next + 2 + i], area[i])) return -1;
  std::optional<Screenshot> picture = Take(machine, hwnd, window);
  if (!picture) return 1;
  if (rest == 6) {
    picture = Crop(*picture, area[0], area[1], area[2], area[3]);
    if (!picture) {
      std::fprintf(stderr, "emhost: the part %u,%u %u x %u is not inside the picture\n", area[0], area[1], area[2],
                   area[3]);
      return 1;
    }
  }
  if (!WriteScreenshotPng(*picture, path)) {
    std::fprintf(stderr, "emhost: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

// How many pixels of `part` differ from the image by more than a tolerance
// in some channel, which antialiased text edges may need.
size_t DifferingPixels(const Screenshot &part, const Screenshot &image) {
  constexpr int kChannelTolerance = 48;
  size_t differing = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>(part.pixels[i] >> shift & 0xFF),
                b = static_cast<int>(image.pixels[i] >> shift & 0xFF);
      if (std::abs(a - b) > kChannelTolerance) {
        ++differing;
        break;
      }
    }
  return differing;
}

// "shows HWND X Y IMAGE [SECONDS]": waits (at most SECONDS, 10 when not
// given) until the window shows the image at (X, Y) of its picture, frame
// included: at most 2 % of the pixels differ beyond the tolerance. Exit 0
// when it does, 1 when the time passes (saying how many differed last).
int WaitUntilShown(Machine &machine, int next, int argc, char **argv) {
  const int rest = argc - next;
  uint64_t hwnd = 0;
  uint32_t x = 0, y = 0, seconds = 10;
  if ((rest != 4 && rest != 5) || !ParseWindow(argv[next], hwnd) || !ParseCount(argv[next + 1], x) ||
      !ParseCount(argv[next + 2], y) || (rest == 5 && !ParseCount(argv[next + 4], seconds)))
    return -1;
  const char *path = argv[next + 3];
  std::optional<Screenshot> image = ReadScreenshotPng(path);
  if (!image) {
    std::fprintf(stderr, "emhost: %s is no PNG image\n", path);
    return 1;
  }
  const size_t allowed = image->pixels.size() / 50;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last = "no picture";
  do {
    if (std::optional<Screenshot> picture = machine.TakeScreenshot(hwnd)) {
      std::optional<Screenshot> part = Crop(*picture, x, y, image->width, image->height);
      if (!part) {
        last = "the image does not fit inside the window at that point";
      } else {
        const size_t differing = DifferingPixels(*part, *image);
        if (differing <= allowed) return 0;
        last = std::to_string(differing) + " of " + std::to_string(image->pixels.size()) + " pixels differed";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  std::fprintf(stderr, "emhost: %s did not show %s at %u,%u within %u s (%s)\n", argv[next], path, x, y, seconds,
               last.c_str());
  return 1;
}

// A left click at a screen point, as the user's mouse would give it: a
// move there, the press and the release. The press may close the window
// under the point (a close box, a program that ends on a click), so the
// release then finds no window to take it: the click was still given.
int Click(Machine &machine, const char *xText, const char *yText) {
  const std::optional<int64_t> x = tool::ParseSigned(xText, INT32_MIN, INT32_MAX),
                              y = tool::ParseSigned(yText, INT32_MIN, INT32_MAX);
  if (!x || !y) return -1;
  const int32_t px = static_cast<int32_t>(*x), py = static_cast<int32_t>(*y);
  uint32_t error = machine.MouseMove(px, py);
  if (error == 0) error = machine.MouseButton(1, true, px, py);
  if (error == 0) {
    error = machine.MouseButton(1, false, px, py);
    if (error == kNoWindowThere) error = 0;
  }
  if (error != 0) {
    std::fprintf(stderr, "emhost: the click at %d,%d was refused: error %u\n", px, py, error);
    return 1;
  }
  return 0;
}

// "key CHORD...": each chord typed in turn through the machine's keyboard,
// to the foreground window's process: its keys pressed in order and
// released in reverse ("shift+tab" presses Shift, then Tab). Exit 1 when
// no window has the keyboard.
int TypeKeys(Machine &machine, int next, int argc, char **argv) {
  if (next == argc) return -1;
  std::vector<std::vector<uint8_t>> chords;
  for (int i = next; i < argc; ++i) {
    std::optional<std::vector<uint8_t>> keys = tool::ParseKeyChord(argv[i]);
    if (!keys) {
      std::fprintf(stderr, "emhost: no key is named %s\n", argv[i]);
      return -1;
    }
    chords.push_back(std::move(*keys));
  }
  for (const std::vector<uint8_t> &keys : chords) {
    uint32_t error = 0;
    for (size_t i = 0; i < keys.size() && error == 0; ++i) error = machine.Key(keys[i], true);
    // A press may close the window (Enter on a dialog, Alt+F4), so the
    // releases then find none: the keys were still given.
    for (size_t i = keys.size(); i-- > 0;) {
      const uint32_t released = machine.Key(keys[i], false);
      if (error == 0 && released != kNoWindowThere) error = released;
    }
    if (error != 0) {
      std::fprintf(stderr, "emhost: the keys were refused: error %u\n", error);
      return 1;
    }
  }
  return 0;
}

// "text TEXT": the UTF-8 text typed as characters to the foreground
// window's process, as an input method gives them.
int TypeText(Machine &machine, const char *text) {
  const std::u16string units = ToUtf16(text);
  if (units.empty()) return -1;
  if (const uint32_t error = machine.Text(units)) {
    std::fprintf(stderr, "emhost: the text was refused: error %u\n", error);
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
  if (command == "screenshot") return WriteScreenshot(machine, next, argc, argv);
  if (command == "shows") return WaitUntilShown(machine, next, argc, argv);
  if (command == "click" && next + 2 == argc) return Click(machine, argv[next], argv[next + 1]);
  if (command == "key") return TypeKeys(machine, next, argc, argv);
  if (command == "text" && next + 1 == argc) return TypeText(machine, argv[next]);
  return -1;
}
