/*
 * Helpers for waiting until a windowed program first paints, and for closing its window.
 * WaitUntilPainted polls the machine's window list through WaitUntil, takes a picture of each
 * visible window of the process and stops at the first picture the PaintCheck accepts. It also
 * stops once the process has exited. The poll leaves behind what it last saw and any exit code, so
 * a failure can say why. StartUntilPainted adds the Run before the wait. ClickCloseBox sends a
 * move, a press and a release at one point.
 */
#include <machine/WindowedProgram.h>

namespace machine {

PaintCheck CentreIs(uint32_t rgb) {
  return [rgb](const Screenshot &picture) {
    // The size check keeps At off an empty picture. The centre of a 100×50 picture is (50,25).
    return picture.width > 0 && picture.height > 0 && picture.At(picture.width / 2, picture.height / 2) == rgb;
  };
}

std::optional<PaintedWindow> WaitUntilPainted(Machine &machine, uint32_t processId, const PaintCheck &painted,
                                              const std::u16string &windowClass, std::string *why,
                                              std::chrono::milliseconds bound) {
  std::optional<PaintedWindow> found;
  std::optional<uint32_t> exitCode;
  std::string lastSeen = "no visible window";
  WaitUntil(
      [&] {
        for (const WindowEntry &entry : machine.Windows()) {
          if (entry.processId != processId || !(entry.flags & kWindowVisible)) continue;
          if (!windowClass.empty() && windowClass != entry.className) continue;
          std::optional<Screenshot> picture = machine.TakeScreenshot(entry.hwnd);
          // lastSeen is overwritten for each matching window, so the message describes the last
          // window checked in the last poll.
          lastSeen = "a window at (" + std::to_string(entry.left) + "," + std::to_string(entry.top) + ")-(" +
                     std::to_string(entry.right) + "," + std::to_string(entry.bottom) + ")" +
                     (picture ? " whose picture did not pass" : " without a picture");
          if (picture && painted(*picture)) {
            found = PaintedWindow{processId, entry, std::move(*picture)};
            return true;
          }
        }
        // A zero timeout only asks whether the process has exited, without blocking. This is
        // reached only when no window passed in this poll.
        exitCode = machine.WaitForExit(processId, std::chrono::milliseconds(0));
        return exitCode.has_value();
      },
      bound);
  // An exit code means the program ended first; otherwise the bound ran out.
  if (!found && why)
    *why = exitCode ? "the program ended with code " + std::to_string(*exitCode) + " before its first paint"
                    : "no painted window within the bound; last seen: " + lastSeen;
  return found;
}

std::optional<PaintedWindow> StartUntilPainted(Machine &machine, const std::u16string &commandLine,
                                               const PaintCheck &painted, const std::u16string &windowClass,
                                               std::string *why, std::chrono::milliseconds bound) {
  uint32_t error = 0;
  std::optional<uint32_t> processId = machine.Run(commandLine, &error);
  if (!processId) {
    if (why) *why = "the program did not start: error " + std::to_string(error);
    return std::nullopt;
  }
  return WaitUntilPainted(machine, *processId, painted, windowClass, why, bound);
}

uint32_t ClickCloseBox(Machine &machine, const WindowEntry &window) {
  constexpr uint32_t kLeftButton = 1;  // VK_LBUTTON
  // 12 pixels in from the top right corner: right=400 and top=100 give (388,112). Stops at the
  // first refused input, so a failed press sends no release.
  const int32_t x = window.right - 12, y = window.top + 12;
  uint32_t error = machine.MouseMove(x, y);
  if (!error) error = machine.MouseButton(kLeftButton, true, x, y);
  if (!error) error = machine.MouseButton(kLeftButton, false, x, y);
  return error;
}

}  // namespace machine
