// machine.json in the system root: what kind of Windows the machine plays.
// The daemon writes the defaults at boot when the file is missing and
// refuses to boot on a malformed one; programs read it at first use. Keys
// this reader does not know are ignored, so other services can add theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace machine {

// The desktop the machine shows: which display driver draws it ("null", the
// off-screen driver of the tests, or "x11" on the X display x11Display
// names), its size and DPI, the height of the taskbar that the work area
// leaves out, and the icon-title font.
struct DisplayConfig {
  std::string driver = "null";
  std::string x11Display;  // ":99"; never the host's $DISPLAY
  uint32_t width = 1280;
  uint32_t height = 1024;
  uint32_t dpi = 96;
  uint32_t taskbarHeight = 40;
  std::string fontFamily = "DejaVu Sans";  // a family of the machine's fonts folder
  uint32_t fontPoints = 9;
};

// Switches of the OpenGL stand-in (WGL over GLX) that force the answers a
// renderer's pixel-format negotiation meets on other video drivers: the
// flags ChoosePixelFormat's format is described with, whether the
// extension string holds "WGL_ARB_pixel_format", and what the extended
// search (wglChoosePixelFormatARB) finds. 0 flags: as the GLX configuration
// describes the format. (Failures of single calls are the fault plan's.)
struct OpenGLConfig {
  enum class Search { Own, NoFormat, Format };  // "own", "none", "format"
  uint32_t firstFormatFlags = 0;
  bool arbPixelFormat = true;
  Search extendedSearch = Search::Own;  // Format: extendedFormat first
  uint32_t extendedFormat = 0;
  uint32_t extendedFormatFlags = 0;
  bool extendedContext = true;  // false: no context can be made on the extended answer

  bool operator==(const OpenGLConfig &) const = default;
};

struct MachineConfig {
  uint32_t osMajor = 10;
  uint32_t osMinor = 0;
  uint32_t osBuild = 19045;
  bool os64Bit = true;
  // The system modules the machine offers, by lower-case base name
  // ("kernel32"); a module not listed does not exist on this machine.
  std::set<std::string> systemModules{"advapi32", "avrt", "kernel32", "ksuser", "newdev"};
  // Exports of offered modules that this Windows lacks ("kernel32!IsWow64Process").
  std::set<std::string> withheldExports;
  DisplayConfig display;
  // Locale ids (LCID) of the user and of the system; 0x409 is US English.
  uint32_t userLocale = 0x409;
  uint32_t systemLocale = 0x409;
  // The kernel's clock: false follows the wall clock ("kernel": {"clock":
  // "realtime"}), true moves only when stepped ("stepped").
  bool kernelStepped = false;
  // Where DPCs run: one DPC thread in order ("dpc": "single"), or one per
  // processor of the kernel ("multicpu").
  bool kernelMultiCpu = false;
  OpenGLConfig opengl;

  bool Offers(std::string_view module) const;
  bool Withholds(std::string_view module, std::string_view exportName) const;
};

inline constexpr const char *kMachineConfigFile = "machine.json";

std::string ToJson(const MachineConfig &config);
// nullopt with a one-line reason for text that is not a valid configuration.
std::optional<MachineConfig> ParseMachineConfig(std::string_view json, std::string *error);

// The machine's configuration: the file's, or the defaults when it is
// missing; nullopt (with the reason) when it is malformed.
std::optional<MachineConfig> ReadMachineConfig(const std::string &systemRoot, std::string *error);
bool WriteMachineConfig(const std::string &systemRoot, const MachineConfig &config);

}  // namespace machine
