// Test hook of the OpenGL stand-in (WGL over GLX), for table tests inside
// one process, which reads machine.json only once: the switches that force
// the pixel-format negotiation's branches, and the WGL calls made. Programs
// in a machine take the switches from machine.json ("opengl"). Never called
// by a deliverable.
#pragma once

#include <machine/MachineConfig.h>
#include <win32/export.h>

#include <string>
#include <vector>

namespace platform {

// Replaces the machine's switches for this process, and whether it withholds
// "opengl32!wglGetExtensionsStringARB", and forgets which formats
// ChoosePixelFormat and wglChoosePixelFormatARB answered.
WINBASEAPI void SetOpenGLSwitches(const machine::OpenGLConfig &switches, bool withholdExtensionsString = false);
// The WGL and pixel-format calls since the last take, by name, in order.
WINBASEAPI std::vector<std::string> TakeWglCalls();

}  // namespace platform
