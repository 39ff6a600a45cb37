// WGL over GLX: pixel formats, contexts and buffer swaps of windows, drawn
// by Mesa on the machine's X display (the x11 driver's). Under the Null
// driver there is no OpenGL: ChoosePixelFormat answers 0.
//
// - The formats are the display's GLX configurations that are RGBA with
//   8-bit red, green and blue, single-sampled, can back a pbuffer and have
//   an X visual of their buffer's depth, in
//   GLX's order (index 1 is the first). Each is described as drawing to a
//   window with OpenGL; double-buffered ones as DOUBLEBUFFER | SWAP_COPY (a
//   swap copies the back buffer, which stays as it was), ones GLX calls slow
//   as GENERIC_FORMAT. The switches of machine.json ("opengl") or of the
//   test hook replace the flags of ChoosePixelFormat's and of the extended
//   search's answers and what that search finds.
// - A window's pixels are drawn in a pbuffer of its client area's size (made
//   again when the size changed, when a context becomes current on it). The
//   front buffer is what the window shows: a swap copies back to front and
//   puts the front on the window's surface, as does releasing the context
//   (wglMakeCurrent to another window or to nothing), which is where a frame
//   drawn into the front buffer or copied there reaches the window.
// - The failures of ChoosePixelFormat, SetPixelFormat and wglCreateContext
//   come from the fault plan; "opengl32!wglGetExtensionsStringARB" withheld
//   makes wglGetProcAddress answer null for it.
#include <windows.h>
#include <wingdi_opengl.h>

#include <platform/Display.h>
#include <platform/FaultPlan.h>
#include <platform/OpenGLSwitches.h>

#include "../Drivers/X11/X11Driver.h"
#include "Desktop.h"
#include "DisplayDriver.h"
#include "WindowCanvas.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ui::wgl {
namespace {

// One pixel format: its GLX configuration, its Windows description, and the accumulation total
// before the description caps it at 255.
struct PixelFormat {
  GLXFBConfig config = nullptr;
  PIXELFORMATDESCRIPTOR description{};
  int accumBits = 0;
};

// A window's pbuffer, with the format and size it was made for; BufferOf compares these to decide
// whether to reuse it.
struct WindowBuffer {
  GLXPbuffer pbuffer = 0;
  int format = 0;
  int width = 0;
  int height = 0;
};

// thread and window are set by wglMakeCurrent and cleared by ReleaseCurrent.
struct RenderingContext {
  GLXContext glx = nullptr;
  int format = 0;
  DWORD thread = 0;  // the thread it is current on, 0 for none
  HWND window = nullptr;
};

// All state sits behind one lock. Pixel format n is formats[n - 1], windowFormats holds what
// SetPixelFormat set, and contexts are keyed by the handle value.
struct Wgl {
  std::mutex lock;
  bool opened = false;
  ::Display *display = nullptr;
  std::vector<PixelFormat> formats;
  std::map<HWND, int> windowFormats;
  std::map<HWND, WindowBuffer> buffers;
  std::map<uintptr_t, RenderingContext> contexts;
  // Cycles through 1 to 0xFFFF to build handles.
  uintptr_t nextContext = 0;
  std::optional<machine::OpenGLConfig> switches;  // the test hook's, else the machine's
  bool withholdExtensionsString = false;            // with the test hook's switches
  std::set<int> chosenFormats;                      // ChoosePixelFormat's answers
  int extendedAnswer = 0;                           // wglChoosePixelFormatARB's first answer
  // Names of the calls made, drained by TakeWglCalls.
  std::vector<std::string> calls;
};

Wgl &TheWgl() {
  static Wgl *wgl = new Wgl;  // kept to the process's end: contexts may outlive static destruction
  return *wgl;
}

// The calling thread's current context and DC, as wglGetCurrentContext and wglGetCurrentDC answer
// them.
thread_local HGLRC t_current = nullptr;
thread_local HDC t_currentDc = nullptr;

const machine::OpenGLConfig &Switches(Wgl &wgl) {
  return wgl.switches ? *wgl.switches : platform::MachineOpenGL();
}

int Attribute(::Display *display, GLXFBConfig config, int name) {
  // The query's status is ignored; value starts at 0.
  int value = 0;
  glXGetFBConfigAttrib(display, config, name, &value);
  return value;
}

PixelFormat Describe(::Display *display, GLXFBConfig config) {
  PixelFormat format;
  format.config = config;
  PIXELFORMATDESCRIPTOR &d = format.description;
  d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  d.nVersion = 1;
  const bool doubleBuffered = Attribute(display, config, GLX_DOUBLEBUFFER) != 0;
  d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if (doubleBuffered) d.dwFlags |= PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
  if (Attribute(display, config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG) d.dwFlags |= PFD_GENERIC_FORMAT;
  d.iPixelType = PFD_TYPE_RGBA;
  d.cRedBits = d.cGreenBits = d.cBlueBits = 8;
  d.cAlphaBits = static_cast<BYTE>(Attribute(display, config, GLX_ALPHA_SIZE));
  // With 8 alpha bits the colour depth is 32, otherwise 24; the shifts give blue, green, red and
  // then alpha from the low byte up.
  d.cColorBits = static_cast<BYTE>(24 + d.cAlphaBits);
  d.cBlueShift = 0;
  d.cGreenShift = 8;
  d.cRedShift = 16;
  d.cAlphaShift = d.cAlphaBits ? 24 : 0;
  d.cAccumRedBits = static_cast<BYTE>(Attribute(display, config, GLX_ACCUM_RED_SIZE));
  d.cAccumGreenBits = static_cast<BYTE>(Attribute(display, config, GLX_ACCUM_GREEN_SIZE));
  d.cAccumBlueBits = static_cast<BYTE>(Attribute(display, config, GLX_ACCUM_BLUE_SIZE));
  d.cAccumAlphaBits = static_cast<BYTE>(Attribute(display, config, GLX_ACCUM_ALPHA_SIZE));
  // For example 16 bits in each accumulation channel sum to 64; cAccumBits is capped at 255
  // because it is one byte, while accumBits keeps the full sum for ChoosePixelFormat's ranking.
  format.accumBits = d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits;
  d.cAccumBits = static_cast<BYTE>(std::min(format.accumBits, 255));
  d.cDepthBits = static_cast<BYTE>(Attribute(display, config, GLX_DEPTH_SIZE));
  d.cStencilBits = static_cast<BYTE>(Attribute(display, config, GLX_STENCIL_SIZE));
  d.cAuxBuffers = static_cast<BYTE>(Attribute(display, config, GLX_AUX_BUFFERS));
  d.iLayerType = PFD_MAIN_PLANE;
  return format;
}

// Opens the display and lists the formats once; false without OpenGL.
bool Open(Wgl &wgl) {
  // opened is set before any work, so a failed open is remembered and never retried.
  if (wgl.opened) return wgl.display != nullptr;
  wgl.opened = true;
  // OpenGL exists only under the x11 driver.
  if (TheDesktop().driver != "x11") return false;
  wgl.display = XOpenDisplay(TheDesktop().x11Display.c_str());
  if (!wgl.display) return false;
  int count = 0;
  GLXFBConfig *configs = glXGetFBConfigs(wgl.display, DefaultScreen(wgl.display), &count);
  for (int i = 0; i < count; ++i) {
    GLXFBConfig config = configs[i];
    auto attribute = [&](int name) { return Attribute(wgl.display, config, name); };
    // Skips configurations that are not RGBA, cannot back a pbuffer, lack 8-bit red, green and
    // blue, or are multisampled, stereo or overlay.
    if (!(attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) || !(attribute(GLX_DRAWABLE_TYPE) & GLX_PBUFFER_BIT) ||
        attribute(GLX_RED_SIZE) != 8 || attribute(GLX_GREEN_SIZE) != 8 || attribute(GLX_BLUE_SIZE) != 8 ||
        attribute(GLX_SAMPLE_BUFFERS) != 0 || attribute(GLX_STEREO) != 0 || attribute(GLX_LEVEL) != 0)
      continue;
    // Mesa writes a pbuffer through the X server at its visual's depth: a
    // buffer of another depth (alpha on a 24-bit visual) is refused there.
    XVisualInfo *visual = glXGetVisualFromFBConfig(wgl.display, config);
    // A configuration without a visual is skipped.
    const bool fits = visual && visual->depth == attribute(GLX_BUFFER_SIZE);
    if (visual) XFree(visual);
    // Appended in GLX's order, so a format's number is its position plus 1.
    if (fits) wgl.formats.push_back(Describe(wgl.display, config));
  }
  if (configs) XFree(configs);
  return true;
}

// Formats are numbered from 1.
bool ValidFormat(const Wgl &wgl, int format) { return format >= 1 && format <= static_cast<int>(wgl.formats.size()); }

// The description with the switches' flags.
PIXELFORMATDESCRIPTOR Description(Wgl &wgl, int format) {
  PIXELFORMATDESCRIPTOR d = wgl.formats[static_cast<size_t>(format - 1)].description;
  const machine::OpenGLConfig &switches = Switches(wgl);
  // firstFormatFlags covers every format ChoosePixelFormat has answered since the switches were
  // last set; extendedFormatFlags, applied second, wins for the extended search's first answer.
  if (switches.firstFormatFlags != 0 && wgl.chosenFormats.count(format)) d.dwFlags = switches.firstFormatFlags;
  if (switches.extendedFormatFlags != 0 && format == wgl.extendedAnswer) d.dwFlags = switches.extendedFormatFlags;
  return d;
}

bool DoubleBuffered(const Wgl &wgl, int format) {
  // Reads the stored flags, not the switched ones.
  return wgl.formats[static_cast<size_t>(format - 1)].description.dwFlags & PFD_DOUBLEBUFFER;
}

// The window a device context draws on, with its pixel format (0 for none).
std::optional<std::pair<HWND, int>> WindowOf(Wgl &wgl, HDC dc) {
  // A DC with no window gives ERROR_INVALID_HANDLE; a window without a pixel format pairs with 0.
  HWND hwnd = dc ? WindowFromDC(dc) : nullptr;
  if (!hwnd) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  auto found = wgl.windowFormats.find(hwnd);
  return std::make_pair(hwnd, found == wgl.windowFormats.end() ? 0 : found->second);
}

RenderingContext *ContextOf(Wgl &wgl, HGLRC context) {
  auto found = wgl.contexts.find(reinterpret_cast<uintptr_t>(context));
  return found == wgl.contexts.end() ? nullptr : &found->second;
}

// Puts the current drawable's front buffer on its window's surface. The
// calling thread's context is current on hwnd's buffer.
void PublishFront(HWND hwnd, const WindowBuffer &buffer) {
  // One 32-bit BGRA value per pixel of the pbuffer.
  std::vector<uint32_t> pixels(static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.height));
  GLint readBuffer = GL_BACK;
  // The read buffer and the pack state are saved and restored around the read, so the
  // application's GL state is the same afterwards.
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glReadBuffer(GL_FRONT);
  glReadPixels(0, 0, buffer.width, buffer.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glPopClientAttrib();
  glReadBuffer(static_cast<GLenum>(readBuffer));
  // Drains GL's error flags so the application's glGetError does not see errors raised here.
  while (glGetError() != GL_NO_ERROR) {
  }
  {
    std::optional<WindowCanvas> canvas = OpenWindowCanvas(hwnd);
    if (!canvas || !canvas->pixels) return;
    // Only the overlap of the buffer and the current client area is copied.
    const int rows = std::min<int>(buffer.height, canvas->clientHeight);
    const int columns = std::min<int>(buffer.width, canvas->clientWidth);
    for (int y = 0; y < rows; ++y) {
      const LONG sy = canvas->origin.y + y;
      // Rows and columns outside the canvas are skipped.
      if (sy < 0 || sy >= canvas->height) continue;
      // GL rows run bottom-up: with height 100, y 0 takes row 99.
      const uint32_t *source = &pixels[static_cast<size_t>(buffer.height - 1 - y) * static_cast<size_t>(buffer.width)];
      for (int x = 0; x < columns; ++x) {
        const LONG sx = canvas->origin.x + x;
        if (sx < 0 || sx >= canvas->width) continue;
        canvas->pixels[static_cast<size_t>(sy) * static_cast<size_t>(canvas->width) + static_cast<size_t>(sx)] =
            source[x] & 0x00FFFFFF;
      }
    }
  }
  ShowWindowSurface(hwnd);
}

// Copies the back buffer to the front of the current drawable.
void CopyBackToFront(const WindowBuffer &buffer) {
  using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
  // Looked up once per process; without it a swap copies nothing.
  static const auto blit = reinterpret_cast<BlitFramebuffer>(
      glXGetProcAddress(reinterpret_cast<const GLubyte *>("glBlitFramebuffer")));
  if (!blit) return;
  GLint readBuffer = GL_BACK, drawBuffer = GL_BACK;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  // Scissoring is turned off for the blit so the whole buffer is copied, then restored with both
  // buffer bindings.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_FRONT);
  blit(0, 0, buffer.width, buffer.height, 0, 0, buffer.width, buffer.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glReadBuffer(static_cast<GLenum>(readBuffer));
  glDrawBuffer(static_cast<GLenum>(drawBuffer));
  if (scissor) glEnable(GL_SCISSOR_TEST);
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Releases the calling thread's context, putting its front buffer on its window.
void ReleaseCurrent(Wgl &wgl) {
  RenderingContext *current = ContextOf(wgl, t_current);
  if (current) {
    auto buffer = wgl.buffers.find(current->window);
    if (buffer != wgl.buffers.end()) {
      // glFinish makes sure all drawing is done before the front buffer is read.
      glFinish();
      PublishFront(current->window, buffer->second);
    }
    current->thread = 0;
    current->window = nullptr;
  }
  // GLX is unbound only when a context was current.
  if (t_current) glXMakeContextCurrent(wgl.display, None, None, nullptr);
  t_current = nullptr;
  t_currentDc = nullptr;
}

// The pbuffer of a window's client area at its present size.
WindowBuffer *BufferOf(Wgl &wgl, HWND hwnd, int format) {
  // Drops the pbuffers of windows that no longer exist; the window asked for is kept.
  for (auto it = wgl.buffers.begin(); it != wgl.buffers.end();) {
    if (it->first != hwnd && !IsWindow(it->first)) {
      glXDestroyPbuffer(wgl.display, it->second.pbuffer);
      it = wgl.buffers.erase(it);
    } else {
      ++it;
    }
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  // A client area of zero width or height still gets a 1 by 1 pbuffer.
  const int width = std::max<int>(1, client.right - client.left);
  const int height = std::max<int>(1, client.bottom - client.top);
  WindowBuffer &buffer = wgl.buffers[hwnd];
  // Reused only when size and format both match; otherwise it is made again and its contents are
  // lost.
  if (buffer.pbuffer && buffer.width == width && buffer.height == height && buffer.format == format) return &buffer;
  if (buffer.pbuffer) glXDestroyPbuffer(wgl.display, buffer.pbuffer);
  // Preserved contents keep the pixels between frames.
  const int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True, None};
  buffer = WindowBuffer{glXCreatePbuffer(wgl.display, wgl.formats[static_cast<size_t>(format - 1)].config, attributes),
                        format, width, height};
  if (!buffer.pbuffer) {
    // A failed creation leaves no entry behind.
    wgl.buffers.erase(hwnd);
    return nullptr;
  }
  return &buffer;
}

bool Swap(HDC dc) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  std::optional<std::pair<HWND, int>> window = WindowOf(wgl, dc);
  if (!window) return false;
  // A window without a pixel format fails with ERROR_INVALID_PIXEL_FORMAT.
  if (!window->second) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return false;
  }
  RenderingContext *current = ContextOf(wgl, t_current);
  auto buffer = wgl.buffers.find(window->first);
  // Succeeds without doing anything unless this thread's context is current on this window's
  // pbuffer.
  if (!current || current->window != window->first || buffer == wgl.buffers.end()) return true;
  // A single-buffered format has no back buffer to copy; its drawing is already in the front.
  if (DoubleBuffered(wgl, buffer->second.format)) CopyBackToFront(buffer->second);
  glFinish();
  PublishFront(window->first, buffer->second);
  return true;
}

// wglChoosePixelFormatARB's wishes that a format must meet.
struct Wishes {
  // An unset optional sets no condition; the bit counts are minimums.
  std::optional<bool> doubleBuffer;
  std::optional<bool> generic;
  std::optional<int> swapMethod;
  int colorBits = 0;
  int alphaBits = 0;
  int depthBits = 0;
  int stencilBits = 0;
};

bool ReadWishes(const int *attributes, Wishes &wishes) {
  // A null list means no wishes; keys and values come in pairs until a key of 0.
  for (const int *pair = attributes; pair && pair[0] != 0; pair += 2) {
    const int value = pair[1];
    switch (pair[0]) {
      case WGL_DRAW_TO_WINDOW_ARB:
      case WGL_SUPPORT_OPENGL_ARB:
        if (value == 0) return false;  // every format draws to windows with OpenGL
        break;
      case WGL_PIXEL_TYPE_ARB:
        // A refusal without an error makes the caller answer TRUE with no formats.
        if (value != WGL_TYPE_RGBA_ARB) return false;
        break;
      case WGL_DOUBLE_BUFFER_ARB:
        wishes.doubleBuffer = value != 0;
        break;
      case WGL_SWAP_METHOD_ARB:
        wishes.swapMethod = value;
        break;
      case WGL_ACCELERATION_ARB:
        // Generic acceleration is refused here; full acceleration wants non-generic formats and no
        // acceleration wants generic ones.
        if (value == WGL_GENERIC_ACCELERATION_ARB) return false;
        wishes.generic = value == WGL_NO_ACCELERATION_ARB;
        break;
      case WGL_COLOR_BITS_ARB:
        wishes.colorBits = value;
        break;
      case WGL_ALPHA_BITS_ARB:
        wishes.alphaBits = value;
        break;
      case WGL_DEPTH_BITS_ARB:
        wishes.depthBits = value;
        break;
      case WGL_STENCIL_BITS_ARB:
        wishes.stencilBits = value;
        break;
      default:
        // An unknown attribute sets ERROR_INVALID_PARAMETER, which turns the caller's answer into
        // FALSE.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
  }
  return true;
}

bool Meets(const PIXELFORMATDESCRIPTOR &d, const Wishes &wishes) {
  const bool doubleBuffered = d.dwFlags & PFD_DOUBLEBUFFER;
  // The swap method is read off PFD_SWAP_COPY: copy when set, undefined otherwise.
  const int swapMethod = (d.dwFlags & PFD_SWAP_COPY) ? WGL_SWAP_COPY_ARB : WGL_SWAP_UNDEFINED_ARB;
  return (!wishes.doubleBuffer || *wishes.doubleBuffer == doubleBuffered) &&
         (!wishes.generic || *wishes.generic == static_cast<bool>(d.dwFlags & PFD_GENERIC_FORMAT)) &&
         (!wishes.swapMethod || *wishes.swapMethod == swapMethod) && d.cColorBits >= wishes.colorBits &&
         d.cAlphaBits >= wishes.alphaBits && d.cDepthBits >= wishes.depthBits && d.cStencilBits >= wishes.stencilBits;
}

BOOL WINAPI ChoosePixelFormatARB(HDC dc, const int *intAttributes, const FLOAT *floatAttributes, UINT maxFormats,
                                 int *formats, UINT *numFormats) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("wglChoosePixelFormatARB");
  // The float attributes must be empty, i.e. null or starting with 0.
  if (!numFormats || (maxFormats && !formats) || (floatAttributes && floatAttributes[0] != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WindowOf(wgl, dc) || !Open(wgl)) return FALSE;
  Wishes wishes;
  if (!ReadWishes(intAttributes, wishes)) {
    *numFormats = 0;
    // A wish no format can meet answers TRUE with zero formats; an unknown attribute answers
    // FALSE.
    return GetLastError() != ERROR_INVALID_PARAMETER;
  }
  const machine::OpenGLConfig &switches = Switches(wgl);
  std::vector<int> found;
  // With Search::Format, the configured format leads the answers when it is a valid number.
  if (switches.extendedSearch == machine::OpenGLConfig::Search::Format &&
      ValidFormat(wgl, static_cast<int>(switches.extendedFormat)))
    found.push_back(static_cast<int>(switches.extendedFormat));
  // With Search::NoFormat, the list stays empty apart from anything the line above added.
  if (switches.extendedSearch != machine::OpenGLConfig::Search::NoFormat) {
    // Formats of the driver's own first, as a driver ranks its accelerated ones.
    for (bool generic : {false, true})
      for (int format = 1; ValidFormat(wgl, format); ++format) {
        const PIXELFORMATDESCRIPTOR &d = wgl.formats[static_cast<size_t>(format - 1)].description;
        if (static_cast<bool>(d.dwFlags & PFD_GENERIC_FORMAT) == generic && Meets(d, wishes) &&
            std::find(found.begin(), found.end(), format) == found.end())
          found.push_back(format);
      }
  }
  // Remembered for Description's flag switch and for wglCreateContext's extendedContext check.
  wgl.extendedAnswer = found.empty() ? 0 : found.front();
  *numFormats = static_cast<UINT>(std::min<size_t>(found.size(), maxFormats));
  std::copy_n(found.begin(), *numFormats, formats);
  return TRUE;
}

const char *WINAPI GetExtensionsStringARB(HDC) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("wglGetExtensionsStringARB");
  // WGL_ARB_pixel_format is listed only when the arbPixelFormat switch is on.
  return Switches(wgl).arbPixelFormat ? "WGL_ARB_extensions_string WGL_ARB_pixel_format"
                                      : "WGL_ARB_extensions_string";
}

}  // namespace
}  // namespace ui::wgl

using namespace ui::wgl;

namespace platform {

void SetOpenGLSwitches(const machine::OpenGLConfig &switches, bool withholdExtensionsString) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.switches = switches;
  wgl.withholdExtensionsString = withholdExtensionsString;
  // The remembered answers are cleared so the new switches' flag overrides start from nothing.
  wgl.chosenFormats.clear();
  wgl.extendedAnswer = 0;
}

std::vector<std::string> TakeWglCalls() {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  // Returns the recorded names and leaves the list empty.
  return std::exchange(wgl.calls, {});
}

}  // namespace platform

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *wanted) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("ChoosePixelFormat");
  // A planned fault wins before any argument is checked.
  if (DWORD fault = win32::PlannedFault("ChoosePixelFormat")) {
    SetLastError(fault);
    return 0;
  }
  if (!wanted || !WindowFromDC(dc)) {
    // A null descriptor fails with ERROR_INVALID_PARAMETER, a DC with no window with
    // ERROR_INVALID_HANDLE.
    SetLastError(wanted ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!Open(wgl) || wanted->iPixelType != PFD_TYPE_RGBA) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // The closest format: the double buffering asked for, then the driver's own
  // before generic ones, then what falls short of the wish, then the fewest
  // bits beyond it.
  const bool dontCare = wanted->dwFlags & PFD_DOUBLEBUFFER_DONTCARE;
  const bool doubleBuffer = wanted->dwFlags & PFD_DOUBLEBUFFER;
  int best = 0;
  // Tuples compare element by element, so each earlier element outranks all later ones. For a wish
  // of double buffering and 24 depth bits, two non-generic double-buffered formats with 24 depth
  // bits and 8 versus 0 stencil bits differ first in the stencil element, so the 0-stencil one
  // wins. The format number, the last element, breaks ties toward the lower number.
  std::tuple<int, int, int, int, int, int, int, int, int> bestScore{};
  for (int format = 1; ValidFormat(wgl, format); ++format) {
    const PixelFormat &candidate = wgl.formats[static_cast<size_t>(format - 1)];
    const PIXELFORMATDESCRIPTOR &d = candidate.description;
    auto shortOf = [](int have, int want) { return have < want ? 1 : 0; };
    std::tuple<int, int, int, int, int, int, int, int, int> score{
        !dontCare && static_cast<bool>(d.dwFlags & PFD_DOUBLEBUFFER) != doubleBuffer,
        (d.dwFlags & PFD_GENERIC_FORMAT) ? 1 : 0,
        shortOf(d.cColorBits, wanted->cColorBits) + shortOf(d.cAlphaBits, wanted->cAlphaBits) +
            shortOf(d.cDepthBits, wanted->cDepthBits) + shortOf(d.cStencilBits, wanted->cStencilBits),
        d.cDepthBits - wanted->cDepthBits < 0 ? 0 : d.cDepthBits - wanted->cDepthBits,
        d.cStencilBits,
        candidate.accumBits,
        d.cAuxBuffers,
        d.cAlphaBits >= wanted->cAlphaBits ? d.cAlphaBits - wanted->cAlphaBits : 0,
        format};
    // The first candidate is always taken; after that only a strictly lower score replaces it.
    if (!best || score < bestScore) {
      best = format;
      bestScore = score;
    }
  }
  if (!best) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Recorded so firstFormatFlags can apply to it.
  wgl.chosenFormats.insert(best);
  return best;
}

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("SetPixelFormat");
  if (DWORD fault = win32::PlannedFault("SetPixelFormat")) {
    SetLastError(fault);
    return FALSE;
  }
  std::optional<std::pair<HWND, int>> window = WindowOf(wgl, dc);
  if (!window) return FALSE;
  // A window's format can be set only once; setting the same format again succeeds.
  if (!Open(wgl) || !ValidFormat(wgl, format) || (window->second != 0 && window->second != format)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  wgl.windowFormats[window->first] = format;
  return TRUE;
}

int WINAPI GetPixelFormat(HDC dc) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  std::optional<std::pair<HWND, int>> window = WindowOf(wgl, dc);
  if (!window) return 0;
  // A window without a format answers 0 with ERROR_INVALID_PIXEL_FORMAT.
  if (!window->second) SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return window->second;
}

int WINAPI DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("DescribePixelFormat");
  if (!WindowOf(wgl, dc)) return 0;
  if (!Open(wgl) || wgl.formats.empty()) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return 0;
  }
  // A null descriptor only asks for the count; bytes limits how much is copied.
  if (descriptor) {
    if (!ValidFormat(wgl, format)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    PIXELFORMATDESCRIPTOR description = Description(wgl, format);
    std::memcpy(descriptor, &description, std::min<size_t>(bytes, sizeof description));
  }
  // Always the number of formats, not the one described.
  return static_cast<int>(wgl.formats.size());
}

BOOL WINAPI SwapBuffers(HDC dc) { return Swap(dc) ? TRUE : FALSE; }

BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes) {
  // The main plane must be included; other planes are ignored.
  if (!(planes & WGL_SWAP_MAIN_PLANE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Swap(dc) ? TRUE : FALSE;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("wglCreateContext");
  if (DWORD fault = win32::PlannedFault("wglCreateContext")) {
    SetLastError(fault);
    return nullptr;
  }
  std::optional<std::pair<HWND, int>> window = WindowOf(wgl, dc);
  if (!window) return nullptr;
  const int format = window->second;
  // With extendedContext off, the extended search's first answer cannot get a context.
  if (!format || !Open(wgl) || (!Switches(wgl).extendedContext && format == wgl.extendedAnswer)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  GLXContext glx =
      glXCreateNewContext(wgl.display, wgl.formats[static_cast<size_t>(format - 1)].config, GLX_RGBA_TYPE, nullptr, True);
  if (!glx) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Handles run from 0x10001 to 0x1FFFF; after 0xFFFF the counter goes to 0xFFFF % 0xFFFF + 1 = 1.
  wgl.nextContext = wgl.nextContext % 0xFFFF + 1;
  const uintptr_t handle = 0x00010000 | wgl.nextContext;
  wgl.contexts[handle] = RenderingContext{glx, format, 0, nullptr};
  return reinterpret_cast<HGLRC>(handle);
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("wglDeleteContext");
  RenderingContext *found = ContextOf(wgl, context);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A context current on another thread cannot be deleted.
  if (found->thread != 0 && context != t_current) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // A context current on this thread is released first, which puts its front buffer on the window.
  if (context == t_current) ReleaseCurrent(wgl);
  glXDestroyContext(wgl.display, found->glx);
  wgl.contexts.erase(reinterpret_cast<uintptr_t>(context));
  return TRUE;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back("wglMakeCurrent");
  if (!context) {
    // A null context releases the current one, and that always succeeds.
    ReleaseCurrent(wgl);
    return TRUE;
  }
  RenderingContext *found = ContextOf(wgl, context);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found->thread != 0 && found->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  std::optional<std::pair<HWND, int>> window = WindowOf(wgl, dc);
  if (!window) return FALSE;
  // The DC's window must have the format the context was made with.
  if (window->second != found->format) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // The current context is released unless it is the same context on the same window, so switching
  // windows publishes the old window's front buffer.
  if (t_current && (t_current != context || found->window != window->first)) ReleaseCurrent(wgl);
  // Made again if the client area changed size since the last make-current.
  WindowBuffer *buffer = BufferOf(wgl, window->first, found->format);
  if (!buffer || !glXMakeContextCurrent(wgl.display, buffer->pbuffer, buffer->pbuffer, found->glx)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->thread = GetCurrentThreadId();
  found->window = window->first;
  t_current = context;
  t_currentDc = dc;
  return TRUE;
}

HGLRC WINAPI wglGetCurrentContext() { return t_current; }

HDC WINAPI wglGetCurrentDC() { return t_currentDc; }

PROC WINAPI wglGetProcAddress(LPCSTR name) {
  Wgl &wgl = TheWgl();
  std::lock_guard<std::mutex> held(wgl.lock);
  wgl.calls.push_back(std::string("wglGetProcAddress ") + (name ? name : ""));
  // Without a current context on this thread, every name answers null.
  if (!name || !t_current) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const std::string wanted = name;
  PROC found = nullptr;
  if (wanted == "wglGetExtensionsStringARB") {
    // Under the test hook, the hook's withhold flag decides; otherwise the machine's withholding
    // for opengl32 does.
    const bool withheld =
        wgl.switches ? wgl.withholdExtensionsString : platform::MachineWithholds("opengl32", name);
    if (!withheld) found = reinterpret_cast<PROC>(reinterpret_cast<void *>(&GetExtensionsStringARB));
  } else if (wanted == "wglChoosePixelFormatARB") {
    if (Switches(wgl).arbPixelFormat && (wgl.switches || !platform::MachineWithholds("opengl32", name)))
      found = reinterpret_cast<PROC>(reinterpret_cast<void *>(&ChoosePixelFormatARB));
  } else if (wanted.rfind("gl", 0) == 0) {
    // Names starting with "gl" come from GLX; every other name answers null.
    found = reinterpret_cast<PROC>(reinterpret_cast<void *>(glXGetProcAddress(reinterpret_cast<const GLubyte *>(name))));
  }
  if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
  return found;
}
