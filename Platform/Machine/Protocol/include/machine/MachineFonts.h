// The machine's fonts: its fonts folder, C:\Windows\Fonts, filled at boot
// with copies of the DejaVu fonts of the host (links would be refused by
// the path resolver), and a fontconfig configuration of the machine's own
// that names that folder as the only font source, so that every program
// of the machine (GDI+ and FreeType alike) sees the same files.
#pragma once

#include <string>

namespace machine {

// The DejaVu fonts that Debian's fonts-dejavu-core installs.
inline constexpr const char *kHostDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// <root>/drive_c/Windows/Fonts and <root>/Machine/fonts.conf.
std::string FontsFolder(const std::string &systemRoot);
std::string FontConfigFile(const std::string &systemRoot);

// Copies the fonts missing from the fonts folder and writes the
// configuration; false with a reason when either cannot be done.
bool PrepareMachineFonts(const std::string &systemRoot, const std::string &hostFolder, std::string *error);

}  // namespace machine
