// Locales and the desktop from the machine's configuration.
#include <windows.h>

#include <platform/Display.h>

#include "MachineSettings.h"

// The locale ids come straight from the machine's settings.
LCID WINAPI GetUserDefaultLCID() { return win32::MachineSettings().userLocale; }
LCID WINAPI GetSystemDefaultLCID() { return win32::MachineSettings().systemLocale; }
// LANGIDFROMLCID keeps the LCID's low 16 bits.
LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID WINAPI GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
// The UI language is the same as the user's default language.
LANGID WINAPI GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }

namespace platform {

DisplaySettings MachineDisplay() {
  const machine::DisplayConfig &display = win32::MachineSettings().display;
  // The fields are copied in DisplaySettings' order, with the strings passed as c_str pointers
  // into the configuration.
  return DisplaySettings{display.driver.c_str(), display.x11Display.c_str(), display.width,
                         display.height,         display.dpi,                display.taskbarHeight,
                         display.fontFamily.c_str(), display.fontPoints};
}

const machine::OpenGLConfig &MachineOpenGL() { return win32::MachineSettings().opengl; }

// The decision about a module's export is made by the settings' Withholds.
bool MachineWithholds(const char *module, const char *exportName) {
  return win32::MachineSettings().Withholds(module, exportName);
}

}  // namespace platform
