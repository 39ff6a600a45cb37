// Platform-private: the machine's desktop as its configuration
// (machine.json) describes it, for libUi.so, which cannot reach the machine
// link of libWin32.so. Read once per process, as every machine setting is.
#pragma once

#include <cstdint>

#include <machine/MachineConfig.h>
#include <win32/export.h>

namespace platform {

struct DisplaySettings {
  const char *driver;  // lower case: "null" or "x11"
  const char *x11Display;  // the X display of the "x11" driver
  uint32_t width;
  uint32_t height;
  uint32_t dpi;
  uint32_t taskbarHeight;
  const char *fontFamily;  // UTF-8
  uint32_t fontPoints;
};

// The strings live as long as the process.
WINBASEAPI DisplaySettings MachineDisplay();

// The OpenGL stand-in's switches, and whether this Windows lacks an export
// of one of its modules ("opengl32", "wglGetExtensionsStringARB").
WINBASEAPI const machine::OpenGLConfig &MachineOpenGL();
WINBASEAPI bool MachineWithholds(const char *module, const char *exportName);

}  // namespace platform
