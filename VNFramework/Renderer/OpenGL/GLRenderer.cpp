/*
 * Builds the Windows OpenGL renderer around one GL context. The constructor negotiates a pixel
 * format on a hidden probe window and, when that format lacks double-buffered swap-copy, tries
 * WGL_ARB_pixel_format on the real window. InitRenderContextInfo gives each window the chosen
 * format and sets the fixed GL state. RenderStart makes the context current on the frame's device
 * context with a y-down projection and the clip's scissor; RenderFinish presents by swap, flush or
 * a back-to-front copy, goes back to any outer frame, and now and then purges the display-list and
 * texture caches. Setup failures show a message box and throw.
 */
#include "Renderer/OpenGL/GLRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <GL/glu.h>

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "Renderer/OpenGL/GLErrors.h"

namespace VN {

namespace {

constexpr char kGLRendererSource[] = "Renderer\\OpenGL\\GLRenderer";
constexpr DWORD kWindowsProbeStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Limit, terminator included, on the text of the missing-extension message.
constexpr size_t kExtensionMessageChars = 180;

StringT<WCHAR, char> FrameworkString(const WCHAR *id) {
  StringT<WCHAR, char> text;
  if (LFrameworkApp *app = LFrameworkApp::GetRunningApplication())
    if (const RCPtr<LStringTable> &table = app->GetFrameworkStringTable()) table->Lookup(id, text);
  return text;
}

// The format with its "%d" replaced by the code and "%s" by the text, "%%"
// by "%": the format comes from a string table, so it is never handed to a
// printf-like function.
std::u16string FillErrorFormat(const WCHAR *format, DWORD code, const WCHAR *text) {
  // "Error %d: %s" with 5 and "Denied" gives "Error 5: Denied"; other sequences, a trailing "%"
  // included, are copied unchanged.
  std::u16string out;
  for (const WCHAR *p = format; *p != 0; ++p) {
    if (p[0] == u'%' && p[1] == u'd') {
      for (char c : std::to_string(code)) out.push_back(static_cast<char16_t>(c));
      ++p;
    } else if (p[0] == u'%' && p[1] == u's') {
      out += text;
      ++p;
    } else if (p[0] == u'%' && p[1] == u'%') {
      out.push_back(u'%');
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

LGLRenderer::LGLRenderer(const RCPtr<LFontRenderer> &fontRenderer, HWND window)
    : m_fontRenderer(fontRenderer), m_window(window), m_lastPurge(TickCount()) {
  // Loaded before Negotiate, because Fail reads both strings.
  m_caption = FrameworkString(u"GL_ERROR_CAPTION");
  m_updateDriver = FrameworkString(u"GL_ERROR_UPDATE_DRIVER");
  Negotiate();
}

LGLRenderer::~LGLRenderer() {
  // The context is released from the thread before it is deleted.
  wglMakeCurrent(nullptr, nullptr);
  if (m_context != nullptr) wglDeleteContext(m_context);
}

DWORD LGLRenderer::TickCount() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Without a running application the tick stays 0, so the timed purge never runs.
  return app != nullptr ? app->GetTickCount() : 0;
}

void LGLRenderer::Fail(const WCHAR *messageId, const char *function, int line) {
  if (messageId != nullptr) {
    StringT<WCHAR, char> text = FrameworkString(messageId);
    // The message is the looked-up text followed by the driver-update hint; a null id skips the
    // box.
    text.Append(m_updateDriver);
    MessageBoxW(nullptr, text.GetChars(), m_caption.GetChars(), MB_ICONWARNING);
  }
  // Always throws, so callers never continue past a failure.
  ThrowException<std::runtime_error>("", function, kGLRendererSource, line);
}

void LGLRenderer::Negotiate() {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  // m_doubleBuffered's value at this point decides whether a double buffer is asked for.
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | (m_doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 32;

  // What the negotiation holds goes back on every way out, a throw included.
  struct Held {
    HWND window = nullptr;
    HDC windowDc = nullptr;
    HWND probe = nullptr;
    HDC probeDc = nullptr;
    HGLRC *context = nullptr;
    bool done = false;
    ~Held() {
      wglMakeCurrent(nullptr, nullptr);
      if (probeDc != nullptr) ReleaseDC(probe, probeDc);
      if (probe != nullptr) DestroyWindow(probe);
      if (windowDc != nullptr) ReleaseDC(window, windowDc);
      if (!done && *context != nullptr) {
        wglDeleteContext(*context);
        *context = nullptr;
      }
    }
  } held;
  held.window = m_window;
  // Pointing at m_context lets the destructor delete a half-made context; done is set only on
  // success, which keeps it.
  held.context = &m_context;

  held.windowDc = GetDC(m_window);
  // Chosen against the window's DC but set only on the probe, so the window's single format
  // setting is still free.
  m_pixelFormat = ChoosePixelFormat(held.windowDc, &wanted);
  if (m_pixelFormat == 0) Fail(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", "VN::LGLRenderer::LGLRenderer", 146);

  // A 1 x 1 popup without WS_VISIBLE, never shown.
  held.probe = CreateWindowExW(0, u"STATIC", u"", kWindowsProbeStyle, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (held.probe == nullptr) Fail(nullptr, "VN::LGLRenderer::LGLRenderer", 152);
  held.probeDc = GetDC(held.probe);
  if (!SetPixelFormat(held.probeDc, m_pixelFormat, &wanted))
    Fail(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "VN::LGLRenderer::LGLRenderer", 163);
  m_context = wglCreateContext(held.probeDc);
  if (m_context == nullptr) Fail(u"GL_ERROR_MESSAGE_CREATE_CONTEXT", "VN::LGLRenderer::LGLRenderer", 173);

  DescribePixelFormat(held.probeDc, m_pixelFormat, sizeof m_descriptor, &m_descriptor);
  // The flags come from the format actually chosen, which can differ from what was asked for.
  m_doubleBuffered = m_descriptor.dwFlags & PFD_DOUBLEBUFFER;
  // Swap-copy counts only for a format without composition support.
  m_swapCopy = (m_descriptor.dwFlags & PFD_SWAP_COPY) && !(m_descriptor.dwFlags & PFD_SUPPORT_COMPOSITION);
  // The context is made current so that wglGetProcAddress can find the extension functions.
  wglMakeCurrent(held.probeDc, m_context);
  if (!(m_doubleBuffered && m_swapCopy) && HasWGLExtension(held.probeDc, "WGL_ARB_pixel_format"))
    TryExtendedFormat(held.probeDc, held.windowDc);
  held.done = true;
}

void LGLRenderer::TryExtendedFormat(HDC, HDC windowDc) {
  auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
      reinterpret_cast<void *>(wglGetProcAddress("wglChoosePixelFormatARB")));
  if (choose == nullptr) return;
  // Double-buffered RGBA with the copy swap method, ended by a 0 pair.
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_DOUBLE_BUFFER_ARB, 1,
                            WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, 0, 0};
  int formats[64] = {};
  UINT count = 0;
  // Without a match the basic format stays; only the first match is tried.
  if (!choose(windowDc, attributes, nullptr, 64, formats, &count) || count == 0) return;
  PIXELFORMATDESCRIPTOR described{};
  DescribePixelFormat(windowDc, formats[0], sizeof described, &described);
  // A driver describes its own composited swap-copy format as generic there.
  if (described.dwFlags == 0x8465 && formats[0] == 14) described.dwFlags = 0x8425;
  // Generic (software) formats are turned down.
  if (described.dwFlags & PFD_GENERIC_FORMAT) return;
  // A window's format is set once: set on the window, a format on which no
  // context can be made would leave the window unable to take the first
  // format's context (InitRenderContextInfo would fail). So a scratch window
  // tries it first.
  if (!ContextCanBeMade(formats[0], described)) return;
  // Here the format goes on the real window itself, which cannot be undone, so a failure throws.
  if (!SetPixelFormat(windowDc, formats[0], &described))
    Fail(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "VN::LGLRenderer::LGLRenderer", 249);
  HGLRC context = wglCreateContext(windowDc);
  if (context == nullptr) return;
  // The probe context is released before being deleted and replaced.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(m_context);
  m_context = context;
  m_descriptor = described;
  m_pixelFormat = formats[0];
  m_doubleBuffered = described.dwFlags & PFD_DOUBLEBUFFER;
  m_swapCopy = described.dwFlags & PFD_SWAP_COPY;
}

bool LGLRenderer::ContextCanBeMade(int format, const PIXELFORMATDESCRIPTOR &descriptor) {
  HWND scratch = CreateWindowExW(0, u"STATIC", u"", kWindowsProbeStyle, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (scratch == nullptr) return false;
  HDC dc = GetDC(scratch);
  // The scratch window's context only proves one can be made; it is deleted at once.
  HGLRC context = SetPixelFormat(dc, format, &descriptor) ? wglCreateContext(dc) : nullptr;
  if (context != nullptr) wglDeleteContext(context);
  ReleaseDC(scratch, dc);
  DestroyWindow(scratch);
  return context != nullptr;
}

bool LGLRenderer::HasWGLExtension(HDC dc, const char *name) {
  // An empty name or one with a space can never match a single token of the list.
  if (name == nullptr || *name == 0 || std::strchr(name, ' ') != nullptr) return false;
  auto extensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
      reinterpret_cast<void *>(wglGetProcAddress("wglGetExtensionsStringARB")));
  if (extensions == nullptr) {
    // The error code and its system text fill the message's %d and %s.
    const DWORD code = GetLastError();
    WCHAR system[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), system, 512, nullptr);
    StringT<WCHAR, char> format = FrameworkString(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS");
    format.Append(m_updateDriver);
    std::u16string text = FillErrorFormat(format.GetChars(), code, system);
    if (text.size() > kExtensionMessageChars - 1) text.resize(kExtensionMessageChars - 1);
    MessageBoxW(nullptr, text.c_str(), m_caption.GetChars(), MB_OK);
    return false;
  }
  const char *list = extensions(dc);
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  // A hit must be a whole token: "WGL_ARB_pixel_format" inside "WGL_ARB_pixel_format_float" fails
  // the end test, and the search goes on one character later.
  for (const char *at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == 0;
    if (starts && ends) return true;
  }
  return false;
}

HRESULT LGLRenderer::InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                           RCPtr<LRenderContextInfo> &context) {
  // The context's query of the largest viewport and the fixed state need the
  // renderer's GL context current on the window.
  HDC dc = GetDC(window);
  // Whether this context was already current decides below which DC it is made current on again.
  const bool wasCurrent = wglGetCurrentContext() == m_context;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  // On failure the DC is released first, because Fail throws.
  if (!SetPixelFormat(dc, m_pixelFormat, &pfd)) {
    ReleaseDC(window, dc);
    Fail(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "VN::LGLRenderer::InitRenderContextInfo", 336);
  }
  wglMakeCurrent(dc, m_context);
  // Its constructor reads GL_MAX_VIEWPORT_DIMS, so the context must already be current.
  context = RCPtr<LRenderContextInfo>(new LGLRenderContextInfo(clientRect, window, offscreen != FALSE));
  SetupGLState();
  ReleaseDC(window, dc);
  // Back to the frame being drawn, when one is.
  const RCPtr<LRenderContextInfo> current = GetCurrentContext();
  if (wasCurrent && current)
    wglMakeCurrent(current->dc, m_context);
  else
    wglMakeCurrent(nullptr, nullptr);
  return S_OK;
}

void LGLRenderer::SetupGLState() {
  glClearColor(0, 0, 0, 0);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_SMOOTH);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_SCISSOR_TEST);
  // Usual alpha blending: source weighted by its alpha, destination by the rest.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  // Rows of any byte width, as in single-byte alpha atlases, unpack without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only fragments with alpha above 1/255 are kept; fully transparent texels write nothing.
  glAlphaFunc(GL_GREATER, 1.0f / 255.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  DiscardGLErrors();
}

HRESULT LGLRenderer::GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) {
  if (!m_fontRenderer) return E_FAIL;
  return m_fontRenderer->GetFontMetrics(font, height, ascent, descent);
}

HRESULT LGLRenderer::MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) {
  if (!m_fontRenderer) {
    box = RectT<float>();
    return S_OK;
  }
  m_fontRenderer->MeasureText(box, text, font);
  return S_OK;
}

HRESULT LGLRenderer::DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font, const PointT<LONG> &position,
                              const ColorRGBAf &color) {
  if (!m_fontRenderer || text.IsEmpty()) return S_OK;
  glColor4f(color.r, color.g, color.b, color.a);
  const PointT<double> at(position.x, position.y);
  // The translation is undone after the run, keeping the matrix and the base's origin balanced.
  Translate(at);
  m_fontRenderer->RenderGlyphRun(text, font, m_fontRenderer->GetGlyphProcessor(), 0, 0, 15);
  Translate(PointT<double>(-at.x, -at.y));
  return S_OK;
}

HRESULT LGLRenderer::SetViewport(const RectT<LONG> &viewport) {
  LRenderer::SetViewport(viewport);
  if (RCPtr<LRenderContextInfo> current = GetCurrentContext()) current->rect = viewport;
  glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
  GLint actual[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, actual);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Built from the viewport GL reports, as it can clamp the one asked for; 800 x 600 gives left 0,
  // right 800, bottom 600, top 0, so y grows downwards.
  glOrtho(0, actual[2], actual[3], 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  return S_OK;
}

HRESULT LGLRenderer::RenderStart(const RCPtr<LRenderContextInfo> &context) {
  LRenderer::RenderStart(context);
  wglMakeCurrent(context->dc, m_context);
  SetViewport(context->rect);
  // Popped by RenderFinish for this same context.
  glPushMatrix();
  // The scissor box of this context's clip, not of the last frame's.
  const RenderState &state = CurrentState();
  ApplyScissor(RectT<double>(state.clip.x + state.origin.x, state.clip.y + state.origin.y, state.clip.width,
                             state.clip.height));
  return S_OK;
}

HRESULT LGLRenderer::RenderFinish(const RCPtr<LRenderContextInfo> &context) {
  const RCPtr<LRenderContextInfo> current = GetCurrentContext();
  // Only the frame being finished presents; any other context skips straight to the base.
  if (current && current == context) {
    DiscardGLErrors();
    glPopMatrix();
    // An offscreen frame is only flushed and its context is left current.
    if (context->offscreen) {
      glFlush();
    } else {
      if (!m_doubleBuffered) {
        glFlush();
      } else if (m_swapCopy) {
        if (auto *gl = dynamic_cast<LGLRenderContextInfo *>(context.Get())) gl->SwapLayerBuffers();
      } else {
        // Otherwise the back buffer is copied to the front without a swap.
        glFlush();
        CopyBackToFront();
      }
      DiscardGLErrors();
      wglMakeCurrent(nullptr, nullptr);
    }
  }
  LRenderer::RenderFinish(context);
  // After a nested frame the outer one becomes current again, with its viewport.
  const RCPtr<LRenderContextInfo> outer = GetCurrentContext();
  if (!outer) {
    const DWORD now = TickCount();
    // Unsigned subtraction survives the tick wrapping: last 0xFFFFFFF0 and now 5 give 21.
    if (now - m_lastPurge > kPurgeIntervalMs) {
      m_lastPurge = now;
      PurgeCaches();
    }
    return S_OK;
  }
  wglMakeCurrent(outer->dc, m_context);
  // The outer rectangle is held to kPixelLimit before it becomes the viewport.
  auto limit = [](LONG v) { return static_cast<LONG>(std::clamp(static_cast<double>(v), -kPixelLimit, kPixelLimit)); };
  SetViewport(RectT<LONG>(limit(outer->rect.x), limit(outer->rect.y), limit(outer->rect.width),
                          limit(outer->rect.height)));
  return S_OK;
}

void LGLRenderer::CopyBackToFront() {
  // Buffer, matrix, raster and logic-op state is saved here and restored after the copy.
  GLint readBuffer = GL_BACK, drawBuffer = GL_BACK;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_FRONT);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A y-up projection puts raster position (0, 0) at the bottom left, where glCopyPixels starts.
  gluOrtho2D(0, viewport[2], 0, viewport[3]);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  GLfloat raster[4] = {0, 0, 0, 1};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  glRasterPos4f(0, 0, 0, 1);
  GLint logicOp = GL_COPY;
  glGetIntegerv(GL_LOGIC_OP_MODE, &logicOp);
  glLogicOp(GL_COPY);
  // The whole viewport is copied from back to front.
  glCopyPixels(0, 0, viewport[2], viewport[3], GL_COLOR);
  DiscardGLErrors();
  glLogicOp(static_cast<GLenum>(logicOp));
  glRasterPos4fv(raster);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glReadBuffer(static_cast<GLenum>(readBuffer));
  glDrawBuffer(static_cast<GLenum>(drawBuffer));
}

void LGLRenderer::PurgeCaches() {
  for (ListCache *cache : {&m_fillLists, &m_outlineLists, &m_lineLists, &m_polylineLists, &m_colorRectLists}) {
    // Each purge is passed the mark set at the previous one, then the mark moves to the cache's
    // current clock.
    cache->Purge(cache->PurgeMark());
    cache->SetPurgeMark(cache->Clock());
  }
  m_textures.Purge(m_textures.PurgeMark());
  m_textures.SetPurgeMark(m_textures.Clock());
}

void LGLRenderer::ApplyScissor(const RectT<double> &rect) {
  const RCPtr<LRenderContextInfo> current = GetCurrentContext();
  if (!current) return;
  // In doubles: the default clip (-5e15 wide 1e16) is beyond 32 bits, and
  // would wrap to an empty box as integers.
  auto round = [](double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); };
  const double contextWidth = current->rect.width, contextHeight = current->rect.height;
  double x = round(rect.x);
  // Turned to GL's bottom-up rows: context height 600 with y 100 and height 50 gives 450.
  double y = round(contextHeight - (rect.y + rect.height));
  double w = round(rect.width);
  double h = round(rect.height);
  // A box past the left edge is cut: x -10 with width 100 becomes x 0 with width 90.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // Nothing of the window: the box outside the viewport (also for a clip
  // wholly above or right of the window, which starts beyond it).
  if (w < 1 || h < 1 || x >= contextWidth || y >= contextHeight) {
    // A 1 x 1 box just right of the viewport, so nothing is drawn.
    glScissor(current->rect.width, 0, 1, 1);
    return;
  }
  // Widths beyond the 32-bit range are held at its largest value.
  glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(std::min(w, 2147483647.0)),
            static_cast<GLsizei>(std::min(h, 2147483647.0)));
}

HRESULT LGLRenderer::SetClipRect(const RectT<double> &clip) {
  LRenderer::SetClipRect(clip);
  if (!GetCurrentContext()) return S_OK;
  const RenderState &state = CurrentState();
  ApplyScissor(RectT<double>(state.clip.x + state.origin.x, state.clip.y + state.origin.y, state.clip.width,
                             state.clip.height));
  return S_OK;
}

HRESULT LGLRenderer::Translate(const PointT<double> &offset) {
  LRenderer::Translate(offset);
  // A zero offset still reaches the base, but makes no GL call.
  if (offset.x != 0 || offset.y != 0) glTranslatef(static_cast<float>(offset.x), static_cast<float>(offset.y), 0);
  return S_OK;
}

}  // namespace VN
