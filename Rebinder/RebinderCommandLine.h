// The rebinding tool's command line: switches after "/", the whole line
// lower-cased first, so switches and values are case-insensitive and values
// arrive lower-cased (the machine, as Windows, resolves paths without case).
//
//   /vid:N /pid:N /infpath:"P"            replace the audio class driver
//   /hardwareid:"ID" /infpath:"P" /drivernotbound
//                                         install on an interface without one
//   /reenumeratephantomdevices            re-enumerate (before Windows 7)
//
// The line is split at every "/"; each token, trimmed of blanks, tabs, CR
// and LF, is tested in this order and the first hit decides: contains
// "vid:" (the USB id after it in decimal, 0 to 65535, blanks before it
// allowed; any other text, "0x8c3f" or "-1" say, is no id), "pid:", "infpath:"
// (the rest, double quotes trimmed from both ends), "drivernotbound",
// "hardwareid:" (the rest, quotes trimmed), "reenumeratephantomdevices";
// any other token is ignored. A later switch of a kind overrides an earlier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Rebinder {

inline constexpr uint32_t kNoId = 0xFFFFFFFF;

struct RebinderCommandLine {
  uint32_t vendorId = kNoId;
  uint32_t productId = kNoId;
  std::u16string infPath;
  std::u16string hardwareId;
  bool driverNotBound = false;
  bool reenumeratePhantomDevices = false;
};

// The job a command line selects, in this priority.
enum class RebinderJob { ReenumeratePhantomDevices, UpdateDriver, ReplaceDriver };

// The text after the program's name.
RebinderCommandLine ParseRebinderCommandLine(std::u16string_view commandLine);
RebinderJob JobOf(const RebinderCommandLine &commandLine);

}  // namespace Rebinder
