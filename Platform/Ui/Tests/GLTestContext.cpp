/*
 * Makes an OpenGL context through GLX on the Xvfb display and prepares it for drawing tests. It
 * also defines C-linkage GL entry points that note each call in a shared Recorded and then call
 * the same-named function found next in the symbol search order. The constructor goes step by step
 * from the display to a current context. The first step that fails leaves its name in m_failure
 * and returns with m_current false, and the destructor releases only what was made. Recording() is
 * one object shared by every context and wrapper, emptied when a constructor finishes, so tests
 * see only calls made after setup.
 */
#include "GLTestContext.h"

#include <GL/glx.h>
#include <dlfcn.h>

#include "XvfbFixture.h"

namespace gltest {

namespace {

::testing::Environment *const kXvfb = ::testing::AddGlobalTestEnvironment(new uitest::XvfbEnvironment);

// dlsym with RTLD_NEXT skips this object and finds the next definition of name, which is how each
// wrapper below reaches the library function it shadows; the result is cast to the wrapper's exact
// signature.
template <class F>
F Real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Null or zero in a field means that step did not happen, which the destructor checks before
// releasing it.
struct GLTestContext::Glx {
  Display *display = nullptr;
  Window window = 0;
  Colormap colormap = 0;
  GLXContext context = nullptr;
};

// A function-local static made on first use, so every wrapper and every test shares one Recorded
// until Clear resets it.
Recorded &Recording() {
  static Recorded recorded;
  return recorded;
}

GLTestContext::GLTestContext() : m_glx(std::make_unique<Glx>()) {
  // Without a display name there is no server to open; this and every later failure return early,
  // leaving IsCurrent false and Failure naming the step.
  if (uitest::XvfbEnvironment::Display().empty()) {
    m_failure = "no Xvfb";
    return;
  }
  Glx &glx = *m_glx;
  glx.display = XOpenDisplay(uitest::XvfbEnvironment::Display().c_str());
  if (glx.display == nullptr) {
    m_failure = "XOpenDisplay " + uitest::XvfbEnvironment::Display();
    return;
  }
  // An RGBA, double-buffered visual with at least 8 bits each of red, green and blue; None ends
  // the attribute list.
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  XVisualInfo *visual = glXChooseVisual(glx.display, DefaultScreen(glx.display), attributes);
  if (visual == nullptr) {
    m_failure = "glXChooseVisual";
    return;
  }
  const Window root = RootWindow(glx.display, visual->screen);
  // A window with a visual of its own needs a colormap for that visual, passed in through
  // CWColormap; the window is kSize square and never mapped.
  glx.colormap = XCreateColormap(glx.display, root, visual->visual, AllocNone);
  XSetWindowAttributes window{};
  window.colormap = glx.colormap;
  glx.window = XCreateWindow(glx.display, root, 0, 0, kSize, kSize, 0, visual->depth, InputOutput, visual->visual,
                             CWColormap, &window);
  // True asks for direct rendering. The visual is freed right after, as only window and context
  // creation need it.
  glx.context = glXCreateContext(glx.display, visual, nullptr, True);
  XFree(visual);
  if (glx.context == nullptr || !glXMakeCurrent(glx.display, glx.window, glx.context)) {
    m_failure = glx.context == nullptr ? "glXCreateContext" : "glXMakeCurrent";
    return;
  }
  m_current = true;
  // Maps GL coordinates to window pixels with y pointing down: glOrtho puts the top at 0 and the
  // bottom at kSize, so (0, 0) is the top-left pixel.
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, kSize, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Source-alpha blending and modulated textures, then a clear to transparent black and a white
  // current colour, so an untinted texture draws in its own colours.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  // The setup's own glClear went through the recording wrapper below, so the record is emptied
  // last.
  Recording().Clear();
}

GLTestContext::~GLTestContext() {
  Glx &glx = *m_glx;
  // A null display means the constructor stopped before opening anything. Otherwise the context is
  // released before it is destroyed, then the window, colormap and connection go, skipping what
  // was never made.
  if (glx.display == nullptr) return;
  glXMakeCurrent(glx.display, None, nullptr);
  if (glx.context != nullptr) glXDestroyContext(glx.display, glx.context);
  if (glx.window != 0) XDestroyWindow(glx.display, glx.window);
  if (glx.colormap != 0) XFreeColormap(glx.display, glx.colormap);
  XCloseDisplay(glx.display);
}

uint32_t GLTestContext::Pixel(int x, int y) const {
  // glFinish makes all drawing reach the back buffer before it is read; pack alignment 1 keeps a
  // single 4-byte pixel read unpadded.
  glFinish();
  glReadBuffer(GL_BACK);
  uint8_t rgba[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom, so y down becomes kSize - 1 - y: y 0 reads row 63.
  glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Reorders the RGBA bytes to 0xAARRGGBB: bytes 10 20 30 FF become 0xFF102030.
  return (uint32_t{rgba[3]} << 24) | (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
}

}  // namespace gltest

// The recording layer: the code under test calls these, which count and
// forward to Mesa's entry points.
extern "C" {

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                     GLenum type, const void *pixels) {
  // Looked up once, on the first call, and kept in the function-local static. Every wrapper does
  // the same, counts or records its arguments, then forwards them unchanged.
  static const auto real = gltest::Real<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                                 const void *)>("glTexSubImage2D");
  ++gltest::Recording().subImageUploads;
  real(target, level, x, y, w, h, format, type, pixels);
}

void glTexCoord2f(GLfloat s, GLfloat t) {
  static const auto real = gltest::Real<void (*)(GLfloat, GLfloat)>("glTexCoord2f");
  gltest::Recording().textureCoordinates.push_back(s);
  gltest::Recording().textureCoordinates.push_back(t);
  real(s, t);
}

}  // extern "C"

extern "C" {

void glNewList(GLuint list, GLenum mode) {
  static const auto real = gltest::Real<void (*)(GLuint, GLenum)>("glNewList");
  ++gltest::Recording().listCompilations;
  real(list, mode);
}

void glCallList(GLuint list) {
  static const auto real = gltest::Real<void (*)(GLuint)>("glCallList");
  ++gltest::Recording().listCalls;
  real(list);
}

void glBegin(GLenum mode) {
  static const auto real = gltest::Real<void (*)(GLenum)>("glBegin");
  // Only GL_QUADS begins are counted; other primitives pass straight through.
  if (mode == GL_QUADS) ++gltest::Recording().quads;
  real(mode);
}

void glClear(GLbitfield mask) {
  static const auto real = gltest::Real<void (*)(GLbitfield)>("glClear");
  ++gltest::Recording().clears;
  real(mask);
}

void glVertex2f(GLfloat x, GLfloat y) {
  static const auto real = gltest::Real<void (*)(GLfloat, GLfloat)>("glVertex2f");
  gltest::Recording().vertices.push_back(x);
  gltest::Recording().vertices.push_back(y);
  real(x, y);
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  static const auto real = gltest::Real<void (*)(GLint, GLint, GLsizei, GLsizei)>("glScissor");
  // Each box is kept as one four-number vector, x, y, width, height, in GL's bottom-up window
  // coordinates.
  gltest::Recording().scissorBoxes.push_back({x, y, width, height});
  real(x, y, width, height);
}

}  // extern "C"
