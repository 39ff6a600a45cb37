/*
 * Mirrors top-level windows onto an X display and turns X input back into injected input. Show
 * copies a window's pixels and placement under the window manager's lock, then the lazily opened
 * Connection creates or reuses one X window per root HWND, sets its geometry, title and mapping,
 * and puts the pixels. A detached thread polls the connection, reads events under the connection
 * lock, and translates them into mouse, key, repaint or close input. After each pass it destroys
 * the X windows of vanished HWNDs. XWindowOf and ReadBack answer only when the desktop driver is
 * x11.
 */
#include "X11Driver.h"

#include <ui/X11Driver.h>

#include "../../src/Desktop.h"
#include "../../src/Geometry.h"
#include "../../src/Input.h"
#include "../../src/User.h"
#include "../Null/Surface.h"

#include <machine/Text.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ui::x11 {
namespace {

// The virtual key of an X key symbol (US layout), 0 for none.
BYTE VirtualKeyOf(KeySym symbol) {
  // Virtual-key codes for letters equal upper-case ASCII, so XK_q and XK_Q both give 'Q'.
  if (symbol >= XK_a && symbol <= XK_z) return static_cast<BYTE>('A' + (symbol - XK_a));
  if (symbol >= XK_A && symbol <= XK_Z) return static_cast<BYTE>('A' + (symbol - XK_A));
  if (symbol >= XK_0 && symbol <= XK_9) return static_cast<BYTE>('0' + (symbol - XK_0));
  // F1..F12 and keypad 0..9 are consecutive in both code sets, so an offset maps them.
  if (symbol >= XK_F1 && symbol <= XK_F12) return static_cast<BYTE>(VK_F1 + (symbol - XK_F1));
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return static_cast<BYTE>(VK_NUMPAD0 + (symbol - XK_KP_0));
  // Never destroyed: the event thread may still ask while the process exits.
  static const auto *kKeys = new std::map<KeySym, BYTE>{{XK_BackSpace, VK_BACK},
                                                        {XK_Tab, VK_TAB},
                                                        {XK_Return, VK_RETURN},
                                                        {XK_Escape, VK_ESCAPE},
                                                        {XK_space, VK_SPACE},
                                                        {XK_Delete, VK_DELETE},
                                                        {XK_Insert, VK_INSERT},
                                                        {XK_Home, VK_HOME},
                                                        {XK_End, VK_END},
                                                        {XK_Prior, VK_PRIOR},
                                                        {XK_Next, VK_NEXT},
                                                        {XK_Left, VK_LEFT},
                                                        {XK_Right, VK_RIGHT},
                                                        {XK_Up, VK_UP},
                                                        {XK_Down, VK_DOWN},
                                                        {XK_Shift_L, VK_LSHIFT},
                                                        {XK_Shift_R, VK_RSHIFT},
                                                        {XK_Control_L, VK_LCONTROL},
                                                        {XK_Control_R, VK_RCONTROL},
                                                        {XK_Alt_L, VK_LMENU},
                                                        {XK_Alt_R, VK_RMENU},
                                                        {XK_Caps_Lock, VK_CAPITAL},
                                                        {XK_Num_Lock, VK_NUMLOCK},
                                                        {XK_Pause, VK_PAUSE},
                                                        {XK_minus, VK_OEM_MINUS},
                                                        {XK_equal, VK_OEM_PLUS},
                                                        {XK_comma, VK_OEM_COMMA},
                                                        {XK_period, VK_OEM_PERIOD},
                                                        {XK_slash, VK_OEM_2},
                                                        {XK_grave, VK_OEM_3},
                                                        {XK_bracketleft, VK_OEM_4},
                                                        {XK_backslash, VK_OEM_5},
                                                        {XK_bracketright, VK_OEM_6},
                                                        {XK_apostrophe, VK_OEM_7},
                                                        {XK_semicolon, VK_OEM_1},
                                                        {XK_KP_Add, VK_ADD},
                                                        {XK_KP_Subtract, VK_SUBTRACT},
                                                        {XK_KP_Multiply, VK_MULTIPLY},
                                                        {XK_KP_Divide, VK_DIVIDE},
                                                        {XK_KP_Decimal, VK_DECIMAL},
                                                        {XK_KP_Enter, VK_RETURN}};
  // Any symbol not listed gives 0, which Deliver drops.
  auto found = kKeys->find(symbol);
  return found == kKeys->end() ? 0 : found->second;
}

// X errors: the Xlib calls a driver entry makes are named here while they
// run, so that an error (a window gone under the call) is logged with the
// call that met it; errors that arrive with events are "events".
thread_local const char *t_call = "events";

// Sets the thread's call name for its scope and puts back the enclosing one, so nested named calls
// unwind correctly.
struct NamedCall {
  explicit NamedCall(const char *name) : outer(std::exchange(t_call, name)) {}
  ~NamedCall() { t_call = outer; }
  NamedCall(const NamedCall &) = delete;
  NamedCall &operator=(const NamedCall &) = delete;
  const char *outer;
};

// Logs a protocol error and lets the program go on, where Xlib's own
// handler would end it. Every connection of the process comes here.
int LogXError(Display *display, XErrorEvent *error) {
  // Zero-filled so the text is terminated even if nothing is written; XGetErrorText fills at most
  // sizeof text bytes.
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  const std::string line = std::string(t_call) + ": X error " + std::to_string(error->error_code) + " (" + text +
                           ") of request " + std::to_string(error->request_code) + "." +
                           std::to_string(error->minor_code) + " on resource " + std::to_string(error->resourceid);
  Trace("x11", line.c_str());
  return 0;
}

// Only logs. Returning lets Xlib go on to the exit handler that the Connection constructor
// installs, which marks the connection lost.
int LogXIOError(Display *) {
  Trace("x11", (std::string(t_call) + ": the connection to the X display is lost").c_str());
  return 0;
}

// What Show needs of a window, copied under the window manager's lock.
struct Picture {
  HWND root = nullptr;
  RECT rect{};  // screen
  bool shown = false;
  std::string title;  // UTF-8
  std::vector<uint32_t> pixels;
};

// Resolves any HWND to its top-level root. Copies the pixels so the X calls can run after
// user.lock is released.
std::optional<Picture> PictureOf(HWND hwnd) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Root(user.Find(hwnd));
  if (!window || !window->surface) return std::nullopt;
  Picture picture;
  picture.root = window->handle;
  picture.rect = WindowScreenRect(user, window);
  picture.shown = IsShown(user, window);
  picture.title = machine::ToUtf8(window->text);
  Surface &surface = *window->surface;
  picture.pixels.assign(surface.Pixels(), surface.Pixels() + static_cast<size_t>(surface.Width()) *
                                                                 static_cast<size_t>(surface.Height()));
  // The rectangle takes its size from the surface, so the X window and the image always agree. For
  // example, an 800x600 surface at (10,20) gives 10,20,810,620.
  picture.rect.right = picture.rect.left + surface.Width();
  picture.rect.bottom = picture.rect.top + surface.Height();
  return picture;
}

class Connection {
 public:
  // The static is initialised once, even with concurrent callers. A failed open is cached as null
  // and never retried.
  static Connection *Get() {
    static Connection *connection = [] {
      // Must precede every other Xlib call, since the pump thread and the driver's callers share
      // the display.
      XInitThreads();
      XSetErrorHandler(&LogXError);
      XSetIOErrorHandler(&LogXIOError);
      auto *opened = new Connection(TheDesktop().x11Display);  // for the process's life: the thread runs on
      if (!opened->display_) {
        Trace("x11", ("cannot open the X display " + TheDesktop().x11Display).c_str());
        delete opened;
        return static_cast<Connection *>(nullptr);
      }
      return opened;
    }();
    return connection;
  }

  void Show(const Picture &picture) {
    LONG width = picture.rect.right - picture.rect.left, height = picture.rect.bottom - picture.rect.top;
    if (width <= 0 || height <= 0) return;
    // Named before locking, so any error raised by the XSync below is logged as "Show".
    NamedCall call("Show");
    std::lock_guard<std::mutex> held(lock_);
    // lost_ is checked under the lock, and once it is set, no further request is made.
    if (lost_) return;
    ::Window window = WindowFor(picture.root, picture.rect);
    XMoveResizeWindow(display_, window, picture.rect.left, picture.rect.top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    Xutf8SetWMProperties(display_, window, picture.title.c_str(), picture.title.c_str(), nullptr, 0, nullptr, nullptr,
                         nullptr);
    if (picture.shown)
      XMapWindow(display_, window);
    else
      XUnmapWindow(display_, window);
    // Depth 24 at 32 bits per pixel with width*4 bytes per line matches the surface's packed
    // 0xXXRRGGBB rows.
    XImage *image = XCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char *>(const_cast<uint32_t *>(picture.pixels.data())),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    XPutImage(display_, window, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XDestroyImage frees the data it points to, and that buffer belongs to the picture's vector.
    image->data = nullptr;  // the picture's pixels
    XDestroyImage(image);
    // Waits for the server, so the errors of these requests reach LogXError while this call is
    // still named.
    XSync(display_, False);
  }

  // Returns 0 for a root that has never been shown.
  unsigned long XWindowOf(HWND root) {
    std::lock_guard<std::mutex> held(lock_);
    auto found = windows_.find(root);
    return found == windows_.end() ? 0 : found->second;
  }

  // Reads back what the server actually holds, at the X window's current size, and masks the
  // unused byte as the Null driver does.
  bool ReadBack(HWND root, ui::null::Pixels *out) {
    NamedCall call("ReadBack");
    std::lock_guard<std::mutex> held(lock_);
    if (lost_) return false;
    auto found = windows_.find(root);
    if (found == windows_.end()) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, found->second, &attributes)) return false;
    XImage *image = XGetImage(display_, found->second, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    out->width = attributes.width;
    out->height = attributes.height;
    out->rgb.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    for (LONG y = 0; y < out->height; ++y)
      for (LONG x = 0; x < out->width; ++x)
        out->rgb[static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
  }

 private:
  explicit Connection(const std::string &name) : display_(XOpenDisplay(name.c_str())) {
    // On failure the thread is never started, so Get can delete the object safely.
    if (!display_) return;
    // A server that goes away ends the drawing, not the program: the
    // connection is marked lost and never used again.
    XSetIOErrorExitHandler(
        display_, [](Display *, void *self) { static_cast<Connection *>(self)->lost_ = true; }, this);
    // One graphics context, shared by every XPutImage call.
    gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
    // WindowFor registers this atom on each window, so the window manager's close sends a
    // ClientMessage instead of destroying the window.
    deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // The thread captures this; Get never deletes an opened Connection, so the pointer stays
    // valid.
    std::thread([this] { Pump(); }).detach();
  }

  ::Window WindowFor(HWND root, const RECT &rect) {
    // Called with lock_ held. rect only sizes a new window; Show moves and resizes it on every
    // call.
    auto found = windows_.find(root);
    if (found != windows_.end()) return found->second;
    int screen = DefaultScreen(display_);
    ::Window window = XCreateSimpleWindow(
        display_, DefaultRootWindow(display_), rect.left, rect.top, static_cast<unsigned>(rect.right - rect.left),
        static_cast<unsigned>(rect.bottom - rect.top), 0, BlackPixel(display_, screen), BlackPixel(display_, screen));
    // Selects exactly the event kinds that Deliver handles.
    XSelectInput(
        display_, window,
        ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
    XSetWMProtocols(display_, window, &deleteWindow_, 1);
    // Where the window manager would put it elsewhere: the machine decides.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(display_, window, &hints);
    windows_[root] = window;
    return window;
  }

  // The window whose X window an event came to, and its screen origin.
  HWND WindowOfEvent(::Window window, POINT *origin) {
    // Searches the map for the X window. GetWindowRect supplies the origin that turns
    // window-relative X coordinates into screen coordinates.
    std::lock_guard<std::mutex> held(lock_);
    for (const auto &[hwnd, x] : windows_)
      if (x == window) {
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        *origin = POINT{rect.left, rect.top};
        return hwnd;
      }
    return nullptr;
  }

  // Runs on the pump thread without lock_ held, which WindowOfEvent needs because it takes the
  // lock itself. Events for X windows no longer in the map are dropped.
  void Deliver(XEvent &event) {
    POINT origin{};
    HWND hwnd = WindowOfEvent(event.xany.window, &origin);
    if (!hwnd) return;
    DWORD time = GetTickCount();
    switch (event.type) {
      case MotionNotify:
        // Example: with the window at (100,50), motion at (3,4) is injected at (103,54).
        InjectMouseMove(POINT{origin.x + event.xmotion.x, origin.y + event.xmotion.y}, time);
        break;
      case ButtonPress:
      case ButtonRelease: {
        POINT at{origin.x + event.xbutton.x, origin.y + event.xbutton.y};
        bool down = event.type == ButtonPress;
        unsigned button = event.xbutton.button;
        // X buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one; 4 and 7 give
        // +WHEEL_DELTA. For example, button 5 gives -WHEEL_DELTA, vertical.
        if (button >= Button4 && button <= 7) {
          // Wheel clicks come as presses (and releases, ignored).
          if (down)
            InjectMouseWheel(at, (button == Button4 || button == 7) ? WHEEL_DELTA : -WHEEL_DELTA, button >= 6, time);
          break;
        }
        // Indexed by X button number, where 1, 2 and 3 are left, middle and right. Buttons above 7
        // are ignored.
        static const BYTE kButtons[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
        if (button <= 3) InjectMouseButton(kButtons[button], down, at, time);
        break;
      }
      case KeyPress:
      case KeyRelease:
        // Index 0 takes the unshifted symbol, so Shift does not change the virtual key.
        if (BYTE vk = VirtualKeyOf(XLookupKeysym(&event.xkey, 0))) InjectKey(vk, event.type == KeyPress, time);
        break;
      case Expose:
        // A count of 0 marks the last Expose in a series, so each series triggers one
        // invalidation.
        if (event.xexpose.count == 0) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE);
        break;
      case ClientMessage:
        // The window manager's close becomes SC_CLOSE, handled as if chosen from the system menu.
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      default:
        break;
    }
  }

  // Windows that went away lose their X window; hidden ones are unmapped.
  void Reconcile() {
    // Runs after every pump pass, so at least every 50 ms. Shown windows are not mapped here; Show
    // does that.
    NamedCall call("Reconcile");
    std::lock_guard<std::mutex> held(lock_);
    if (lost_) return;
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (!IsWindow(it->first)) {
        XDestroyWindow(display_, it->second);
        it = windows_.erase(it);
        continue;
      }
      if (!IsWindowVisible(it->first)) XUnmapWindow(display_, it->second);
      ++it;
    }
    XFlush(display_);
  }

  // The connection is read only under the lock, so that the errors of a
  // call's requests reach the handler inside that call (its XSync).
  void Pump() {
    // The 50 ms timeout lets Reconcile and the lost_ check run even when no events arrive.
    pollfd watch{ConnectionNumber(display_), POLLIN, 0};
    std::vector<XEvent> events;
    while (!lost_) {
      poll(&watch, 1, 50);
      {
        std::lock_guard<std::mutex> held(lock_);
        // Events are only collected under lock_ and delivered after it is released. Deliver's
        // WindowOfEvent locks lock_ again, and std::mutex is not recursive.
        while (!lost_ && XPending(display_)) {
          XNextEvent(display_, &events.emplace_back());
        }
      }
      for (XEvent &event : events) Deliver(event);
      events.clear();
      Reconcile();
    }
  }

  Display *display_;
  // Atomic because the exit handler sets it on whichever thread meets the failure, while Pump
  // reads it outside the lock.
  std::atomic<bool> lost_{false};
  GC gc_ = nullptr;
  Atom deleteWindow_ = 0;
  std::mutex lock_;
  // Maps each root HWND to its X window; guarded by lock_.
  std::map<HWND, ::Window> windows_;
};

}  // namespace

void Show(HWND hwnd) {
  Connection *connection = Connection::Get();
  if (!connection) return;
  // PictureOf takes and releases user.lock before Connection::Show takes lock_, so this path never
  // holds both locks.
  if (std::optional<Picture> picture = PictureOf(hwnd)) connection->Show(*picture);
}

unsigned long XWindowOf(HWND topLevel) {
  // Checking the driver first keeps other drivers from opening an X display.
  if (TheDesktop().driver != "x11") return 0;
  Connection *connection = Connection::Get();
  return connection ? connection->XWindowOf(topLevel) : 0;
}

bool ReadBack(HWND topLevel, ui::null::Pixels *out) {
  // A null out is refused here, before the connection is ever touched.
  if (TheDesktop().driver != "x11" || !out) return false;
  Connection *connection = Connection::Get();
  return connection && connection->ReadBack(topLevel, out);
}

}  // namespace ui::x11
