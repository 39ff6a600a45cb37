// Windows of this process: creation and destruction with their messages,
// the default procedure, showing, moving and the window data.
#include "Classes.h"
#include "Desktop.h"
#include "Geometry.h"
#include "Input.h"
#include "MachineWindows.h"
#include "NonClient.h"
#include "Paint.h"
#include "User.h"

#include "../Drivers/Null/Surface.h"

#include <platform/FaultPlan.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include <machine/Text.h>
#include <platform/MachineCall.h>

#include <unistd.h>

namespace ui {

Window::~Window() = default;

namespace {

// A fixed handle handed out by GetDesktopWindow; GetClientRect and MapWindowPoints test for it
// before any table lookup, so it needs no entry of its own.
const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00010010));

// Window handles are unique on the machine and fit in 32 bits: the process
// id (up to 22 bits on Linux) above a 10-bit number within the process.
HWND NewHandle(User &user) {
  // Example: process 0x1234 and number 5 give (0x1234 << 10) | 5; masking to 22 bits keeps the
  // shifted value within 32 bits.
  uintptr_t process = static_cast<uintptr_t>(getpid()) & 0x3FFFFF;
  // At most one try per possible number, so a process whose 1023 numbers are all taken gets
  // nullptr instead of looping forever.
  for (int tries = 0; tries < 1023; ++tries) {
    // Cycles 1, 2, …, 1023, 1, …: after 1023 the expression gives 1023 % 1023 + 1 = 1, so the low
    // part is never 0.
    user.nextWindow = user.nextWindow % 1023 + 1;
    HWND hwnd = reinterpret_cast<HWND>((process << 10) | user.nextWindow);
    if (!user.Find(hwnd)) return hwnd;
  }
  return nullptr;
}

// Gives the client area's top left as WM_MOVE reports it: screen coordinates for a top-level
// window, and relative to the parent's client area for a child. Example: child client at screen
// (130, 90) inside a parent client at (100, 60) gives (30, 30).
POINT ClientOrigin(User &user, const Window *window) {
  RECT client = ClientScreenRect(user, window);
  POINT origin{client.left, client.top};
  if (window->parent) {
    RECT parent = ClientScreenRect(user, user.Find(window->parent));
    origin = POINT{origin.x - parent.left, origin.y - parent.top};
  }
  return origin;
}

// Moves and sizes a window; WM_MOVE and WM_SIZE follow when the position or
// size changed (or always, with the size type, for minimize and maximize).
void Place(HWND hwnd, RECT rect, int sizeType = -1) {
  // The new rectangle is stored and the change worked out under the lock. WM_SIZE and WM_MOVE are
  // sent only after it is released, because a window procedure that calls back into these
  // functions would try to lock the same non-recursive std::mutex again.
  User &user = Users();
  bool moved, sized;
  RECT client;
  POINT origin;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    if (!window) return;
    RECT old = window->rect;
    // Inverted extents collapse to zero rather than going negative: left 50, right 20 becomes
    // right 50, width 0.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    window->rect = rect;
    // The restore rectangle follows only moves made while neither minimized nor maximized, so
    // SetState(Normal) can return to it later.
    if (!window->minimized && !window->maximized) window->normal = rect;
    moved = old.left != rect.left || old.top != rect.top;
    sized = (old.right - old.left) != (rect.right - rect.left) || (old.bottom - old.top) != (rect.bottom - rect.top);
    // Only top-level windows own a surface; it follows the outer size, frame included.
    if (sized && window->surface) window->surface->Resize(rect.right - rect.left, rect.bottom - rect.top);
    if (sized) {
      // A size change invalidates the whole window, marks the frame for repainting and wakes the
      // owning queue; Show does the same wake for a window whose frame went pending while it was
      // hidden.
      InvalidateLocked(user, window, nullptr, true);
      window->framePending = true;
      window->queue->Wake();
    }
    // Captured before unlocking so the messages below carry values from the same moment as the
    // move.
    client = ClientRect(window);
    origin = ClientOrigin(user, window);
  }
  // A size type forces both messages even when nothing changed, e.g. maximizing a window that
  // already covers the work area still reports SIZE_MAXIMIZED.
  if (sized || sizeType >= 0)
    Send(hwnd, WM_SIZE, static_cast<WPARAM>(sizeType >= 0 ? sizeType : SIZE_RESTORED),
         MAKELPARAM(client.right, client.bottom));
  // Each coordinate is cut to a SHORT to fit MAKELPARAM; the -32000 minimized position still fits.
  if (moved || sizeType >= 0) Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<SHORT>(origin.x), static_cast<SHORT>(origin.y)));
  Publish(hwnd);
}

void Show(HWND hwnd) {
  User &user = Users();
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    // Already visible: nothing happens, so WM_SHOWWINDOW is not sent twice.
    if (!window || (window->style & WS_VISIBLE)) return;
  }
  // Sent while the window is still hidden and with the lock free, so the procedure sees the state
  // before the change.
  Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
  {
    std::lock_guard<std::mutex> held(user.lock);
    // Looked up again because the procedure may have destroyed the window during WM_SHOWWINDOW.
    Window *window = user.Find(hwnd);
    if (!window) return;
    window->style |= WS_VISIBLE;
    InvalidateLocked(user, window, nullptr, true);
    if (window->framePending) window->queue->Wake();
  }
  Publish(hwnd);
}

void Hide(HWND hwnd) {
  // Sent unconditionally; ShowWindow calls Hide only for a visible window.
  Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
  bool topLevel;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    if (!window) return;
    window->style &= ~WS_VISIBLE;
    topLevel = !window->parent;
  }
  Publish(hwnd);
  // Activation passes on only from top-level windows, and only after the lock and the published
  // state are settled.
  if (topLevel) ActivateNext(hwnd);
}

// The thread's WH_CBT hooks, newest first; a hook that answers nonzero
// refuses the window.
thread_local std::vector<HOOKPROC> t_cbtHooks;

bool CallCreationHooks(HWND hwnd, CREATESTRUCTW *create) {
  // Iterates a copy so that a hook which unhooks itself or adds another while running does not
  // invalidate the loop.
  std::vector<HOOKPROC> hooks = t_cbtHooks;
  // The creation info names HWND_TOP as the window's place in the z-order.
  CBT_CREATEWNDW info{create, HWND_TOP};
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if ((*it)(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info))) return false;
  return true;
}

enum class State { Normal, Minimized, Maximized };

// Flags and style bits change under the lock before Place runs. That order matters: Place keeps
// the restore rectangle only for a window that is neither minimized nor maximized, so setting the
// flags first stops the minimized or maximized rectangle from overwriting it.
void SetState(HWND hwnd, State state) {
  User &user = Users();
  RECT target;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    if (!window) return;
    if (state == State::Minimized) {
      // A fixed 160 by 28 rectangle at -32000, -32000.
      target = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
    } else if (state == State::Maximized) {
      RECT frame = FrameInsets(window->style, window->exStyle);
      RECT work = WorkArea();
      // The work area is grown by the frame insets, so the frame lies outside it and the client
      // area covers it.
      target = RECT{work.left - frame.left, work.top - frame.left, work.right + frame.right, work.bottom + frame.bottom};
    } else {
      // Back to the rectangle saved while restored; Place then stores it again as normal,
      // unchanged.
      target = window->normal;
    }
    window->minimized = state == State::Minimized;
    window->maximized = state == State::Maximized;
    if (state == State::Minimized) window->style |= WS_MINIMIZE;
    else window->style &= ~WS_MINIMIZE;
    if (state == State::Maximized) window->style |= WS_MAXIMIZE;
    else window->style &= ~WS_MAXIMIZE;
  }
  // The size type makes WM_SIZE carry SIZE_MINIMIZED, SIZE_MAXIMIZED or SIZE_RESTORED even when
  // the rectangle did not change.
  Place(hwnd, target,
        state == State::Minimized ? SIZE_MINIMIZED : state == State::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

// Drops every reference to the handle: the parent's child list, the top-level z-order, the owning
// queue's timers, posted and input messages, focus, capture, activation, the remembered click and
// its device contexts. The table entry goes last, because the earlier steps read the window's
// parent and queue.
void Remove(HWND hwnd) {
  User &user = Users();
  std::unique_lock<std::mutex> held(user.lock);
  Window *window = user.Find(hwnd);
  if (!window) return;
  bool topLevel = !window->parent;
  // Also run for top-level windows; their parent handle is null, and the erase happens only if
  // that lookup finds a window.
  if (Window *parent = user.Find(window->parent)) std::erase(parent->children, hwnd);
  std::erase(user.topLevel, hwnd);
  Queue &queue = *window->queue;
  std::erase_if(queue.timers, [&](const Timer &timer) { return timer.hwnd == hwnd; });
  std::erase_if(queue.posted, [&](const MSG &msg) { return msg.hwnd == hwnd; });
  std::erase_if(queue.input, [&](const InputMessage &input) { return input.msg.hwnd == hwnd; });
  if (user.focus == hwnd) user.focus = nullptr;
  if (user.capture == hwnd) user.capture = nullptr;
  if (user.active == hwnd) user.active = nullptr;
  if (user.lastClick.hwnd == hwnd) user.lastClick = ClickMemory{};
  ReleaseWindowDcs(hwnd);
  // Erasing the entry destroys the Window; the window pointer above must not be used after this.
  user.windows.erase(hwnd);
  held.unlock();
  // Other processes learn of the removal only for top-level windows, and only once the lock is
  // free.
  if (topLevel) Unpublish(hwnd);
}

// WM_DESTROY goes to a window before its children, WM_NCDESTROY after them.
void DestroyTree(HWND hwnd) {
  // The window is still fully in the table here, so its WM_DESTROY handler can query it and its
  // children.
  Send(hwnd, WM_DESTROY);
  std::vector<HWND> children;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    // The child list is copied because each child's Remove erases it from this vector while the
    // loop runs.
    if (Window *window = user.Find(hwnd)) children = window->children;
  }
  // Each child's whole subtree is destroyed before this window gets WM_NCDESTROY.
  for (HWND child : children) DestroyTree(child);
  Send(hwnd, WM_NCDESTROY);
  // Removal comes last, after WM_NCDESTROY, so the procedure can still reach the window while
  // handling it.
  Remove(hwnd);
}

// Fills in CW_USEDEFAULT values. The x value decides both coordinates and the width decides both
// extents, so y and height are taken as given unless their partner is defaulted.
RECT DefaultRect(User &user, DWORD style, HWND parent, int x, int y, int width, int height) {
  bool overlapped = !(style & (WS_POPUP | WS_CHILD));
  const Desktop &desktop = TheDesktop();
  if (x == CW_USEDEFAULT) {
    if (overlapped) {
      // Overlapped windows cascade: with 3 top-level windows and a caption height of 23, step is
      // 69 and x = y = 92; the ninth window starts over at one caption.
      int step = static_cast<int>(user.topLevel.size() % 8) * Metric(SM_CYCAPTION);
      x = y = step + Metric(SM_CYCAPTION);
    } else {
      x = y = 0;
    }
  }
  if (width == CW_USEDEFAULT) {
    // Overlapped windows default to three quarters of the desktop, e.g. 1440 by 810 on 1920 by
    // 1080; child and popup windows default to zero size.
    width = overlapped ? desktop.width * 3 / 4 : 0;
    height = overlapped ? desktop.height * 3 / 4 : 0;
  }
  (void)parent;
  // Negative extents become zero.
  return RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

}  // namespace
}  // namespace ui

using namespace ui;

// Creation runs in a fixed order: the planned fault, then validation and table entry under the
// lock, then CBT hooks, WM_NCCREATE, WM_CREATE, the first WM_SIZE and WM_MOVE, and finally
// showing. Each way to fail undoes exactly what has happened so far.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // An integer atom class name is reported to the fault plan as an empty string, since it is not a
  // pointer to text.
  if (DWORD fault = win32::PlannedFault("CreateWindowExW", IS_INTRESOURCE(className) ? u"" : className)) {
    SetLastError(fault);
    return nullptr;
  }
  // The window belongs to the calling thread's queue; DestroyWindow later refuses callers on any
  // other queue.
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  HWND hwnd;
  {
    std::lock_guard<std::mutex> held(user.lock);
    std::shared_ptr<WindowClass> windowClass = FindClass(user, className);
    if (!windowClass) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE counts as no parent here, so such a window is built as a top-level window with
    // its own surface.
    Window *parentWindow = parent && parent != HWND_MESSAGE ? user.Find(parent) : nullptr;
    if ((style & WS_CHILD) && !parentWindow) {
      // A child with no parent at all gets ERROR_TLW_WITH_WSCHILD; a child whose parent handle is
      // unknown gets ERROR_INVALID_WINDOW_HANDLE.
      SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // A non-child with an unknown parent (its would-be owner) fails the same way.
    if (parent && parent != HWND_MESSAGE && !parentWindow) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    hwnd = NewHandle(user);
    if (!hwnd) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto window = std::make_unique<Window>();
    window->handle = hwnd;
    window->windowClass = windowClass;
    window->proc = windowClass->proc;
    // WS_VISIBLE is withheld during creation so no messages arrive as if the window were shown;
    // ShowWindow applies it at the end.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->instance = instance;
    window->queue = self;
    // Sized from the class's per-window extra bytes; resize value-initializes the new elements.
    window->extra.resize(static_cast<size_t>(windowClass->windowExtra));
    window->rect = DefaultRect(user, style, parent, x, y, width, height);
    window->normal = window->rect;
    if (style & WS_CHILD) {
      window->parent = parent;
      window->id = reinterpret_cast<LONG_PTR>(menu);
      // New children go to the front of the list, which GetWindow and SetWindowPos treat as the
      // top of the z-order.
      parentWindow->children.insert(parentWindow->children.begin(), hwnd);
    } else {
      Window *root = user.Root(parentWindow);
      // The owner is the top-level root of the given parent, so naming a child as parent makes its
      // top-level window the owner; with no parent there is no owner.
      window->owner = root ? root->handle : nullptr;
      // Only non-child windows get a surface, sized to the outer rectangle.
      window->surface = std::make_unique<Surface>(window->rect.right - window->rect.left,
                                                  window->rect.bottom - window->rect.top);
    }
    user.windows[hwnd] = std::move(window);
    RaiseTopLevel(user, hwnd);
  }
  // Aggregate initialization follows the struct's declaration order, which puts height before
  // width and y before x; the values are the caller's, not the defaulted rectangle.
  CREATESTRUCTW create{param,  instance, menu,   parent, height,      width,
                       y,      x,        static_cast<LONG>(style), windowName, className, exStyle};
  // A refused window disappears without any message reaching its procedure.
  if (!CallCreationHooks(hwnd, &create)) {
    Remove(hwnd);
    return nullptr;
  }
  // A FALSE from WM_NCCREATE gets only WM_NCDESTROY before removal, since WM_CREATE never ran.
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    Send(hwnd, WM_NCDESTROY);
    Remove(hwnd);
    return nullptr;
  }
  // A -1 from WM_CREATE goes through the full destroy path, so WM_DESTROY is sent as well.
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RECT client, rect;
  POINT origin;
  {
    std::lock_guard<std::mutex> held(user.lock);
    // Looked up again because the procedure may have destroyed the window during creation.
    Window *window = user.Find(hwnd);
    if (!window) return nullptr;
    client = ClientRect(window);
    origin = ClientOrigin(user, window);
    rect = window->rect;
  }
  // The first WM_SIZE and WM_MOVE are always sent once, whether or not anything has changed.
  Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<SHORT>(origin.x), static_cast<SHORT>(origin.y)));
  Publish(hwnd, machine::kWindowRaised);
  // Children are shown with SW_SHOWNA, without activation; other windows with SW_SHOW, which
  // activates a top-level window.
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  (void)rect;
  // Checked once more because procedures run while showing may have destroyed the window.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Owned windows are destroyed first, then activation moves on if the window was visible, then the
// window and its children get their messages and are removed.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::vector<HWND> owned;
  bool shown;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    // Only the thread whose queue created the window may destroy it; any other caller gets
    // ERROR_ACCESS_DENIED.
    if (window->queue != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The flag makes a second call during destruction, such as from a WM_DESTROY handler, return
    // TRUE without repeating the work.
    if (window->destroying) return TRUE;
    window->destroying = true;
    // Owned windows are collected under the lock and destroyed after it is released, because each
    // recursive call takes the lock itself.
    for (auto &[other, candidate] : user.windows)
      if (candidate->owner == hwnd) owned.push_back(other);
    shown = window->style & WS_VISIBLE;
    // Hidden at once so activation cannot pick this window while it is going away.
    window->style &= ~WS_VISIBLE;
  }
  for (HWND other : owned) DestroyWindow(other);
  if (shown) ActivateNext(hwnd);
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Goes through CallProcedure rather than calling proc directly.
  return CallProcedure(proc, hwnd, message, wParam, lParam);
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  User &user = Users();
  switch (message) {
    case WM_NCCREATE: {
      auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
      // Only a text title is stored; a null name or an integer resource id leaves the text empty.
      if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName)) {
        std::lock_guard<std::mutex> held(user.lock);
        if (Window *window = user.Find(hwnd)) window->text = create->lpszName;
      }
      return TRUE;
    }
    case WM_CLOSE:
      // The default response to a close request destroys the window.
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before the comparison.
      switch (wParam & 0xFFF0) {
        // Sent rather than acted on directly, so the procedure's own WM_CLOSE handler can still
        // decline.
        case SC_CLOSE: Send(hwnd, WM_CLOSE); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_NCLBUTTONUP:
      // The close box: Windows tracks the press and, on its release over
      // the box, sends SC_CLOSE with the release's screen point.
      if (wParam == HTCLOSE) Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 is posted, so the close runs after the key message has been handled; the Alt state
      // comes from KF_ALTDOWN in the high word of lParam.
      if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // A BeginPaint and EndPaint pair with no drawing, so an unhandled WM_PAINT still completes a
      // paint cycle.
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      RECT client;
      {
        std::lock_guard<std::mutex> held(user.lock);
        Window *window = user.Find(hwnd);
        if (!window) return 0;
        // The class background brush is read under the lock, and the fill happens after it is
        // released.
        brush = window->windowClass->background;
        client = ClientRect(window);
      }
      // No brush means nothing was erased, so 0 is returned.
      if (!brush) return 0;
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_NCHITTEST: {
      std::lock_guard<std::mutex> held(user.lock);
      Window *window = user.Find(hwnd);
      // Each word goes through SHORT so negative coordinates keep their sign: a low word of 0xFFF6
      // gives x = -10.
      POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      return window ? HitTest(user, window, point) : HTNOWHERE;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> held(user.lock);
        Window *window = user.Find(hwnd);
        if (!window) return FALSE;
        // A null lParam clears the text.
        window->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      }
      // Published so other processes see the new title, and the frame is repainted so the caption
      // shows it.
      Publish(hwnd);
      PaintFrame(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> held(user.lock);
      Window *window = user.Find(hwnd);
      auto *out = reinterpret_cast<WCHAR *>(lParam);
      // wParam is the buffer size in characters, terminator included.
      if (!window || !out || wParam == 0) return 0;
      // At most wParam - 1 characters are copied. Example: text "Hello" with wParam 4 copies
      // "Hel", terminates it and returns 3.
      size_t copied = window->text.copy(out, wParam - 1);
      out[copied] = 0;
      return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> held(user.lock);
      Window *window = user.Find(hwnd);
      return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      std::lock_guard<std::mutex> held(user.lock);
      Window *window = user.Find(hwnd);
      if (!window) return 0;
      // ICON_BIG uses slot 1 and any other value uses slot 0; both messages return the previous
      // icon.
      HICON &slot = window->icons[wParam == ICON_BIG ? 1 : 0];
      HICON previous = slot;
      if (message == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_ACTIVATE:
      // Focus follows activation, except when the window is being activated while minimized (high
      // word nonzero).
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE: {
      {
        std::lock_guard<std::mutex> held(user.lock);
        Window *window = user.Find(hwnd);
        if (!window) return TRUE;
        // The caption's active state is stored before the repaint that draws it.
        window->frameActive = wParam != FALSE;
      }
      PaintFrame(hwnd);
      return TRUE;
    }
    case WM_NCPAINT:
      PaintFrame(hwnd);
      return 0;
    // Ending the session is always allowed, and a mouse click always activates.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    // Any other message is answered with 0.
    default:
      return 0;
  }
}

namespace {

// A yes-or-no question about a window; no for a window that is not there.
template <typename Question>
BOOL Ask(HWND hwnd, Question question) {
  // The question runs with the lock held, so it must not call anything that takes the lock again.
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Find(hwnd);
  return window && question(user, *window);
}


// The same question about another process's top-level window, answered
// from the machine's registry.
BOOL AskMachine(HWND hwnd, uint32_t flag, bool set) {
  // Compares whether the flag is present with set: for enabled, flag kWindowDisabled and set false
  // give TRUE exactly when the flag is clear. A window missing from the registry always gives
  // FALSE.
  std::optional<machine::WindowEntry> entry = MachineWindow(hwnd);
  return entry && ((entry->flags & flag) != 0) == set;
}

}  // namespace

BOOL WINAPI IsWindow(HWND hwnd) {
  // Another process's handle counts as a window only while the registry holds it.
  if (IsForeign(hwnd)) return MachineWindow(hwnd).has_value();
  return Ask(hwnd, [](User &, Window &) { return true; });
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  if (IsForeign(hwnd)) return AskMachine(hwnd, machine::kWindowVisible, true);
  return Ask(hwnd, [](User &user, Window &window) { return IsShown(user, &window); });
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  if (IsForeign(hwnd)) return AskMachine(hwnd, machine::kWindowDisabled, false);
  return Ask(hwnd, [](User &, Window &window) { return IsEnabledWindow(&window); });
}

BOOL WINAPI IsIconic(HWND hwnd) {
  if (IsForeign(hwnd)) return AskMachine(hwnd, machine::kWindowIconic, true);
  return Ask(hwnd, [](User &, Window &window) { return window.minimized; });
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  return Ask(hwnd, [](User &, Window &window) { return window.maximized; });
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Walks only the parent chain; owners do not count, and a window is not its own child.
  for (Window *window = user.Find(hwnd); window && window->parent; window = user.Find(window->parent))
    if (window->parent == parent) return TRUE;
  return FALSE;
}

// Returns the previous disabled state. Disabling a window that holds focus, or an ancestor of that
// window, clears focus before WM_ENABLE is sent.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  User &user = Users();
  bool wasDisabled, loseFocus = false;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    wasDisabled = !IsEnabledWindow(window);
    // No change: returns without a message or publication.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
      window->style &= ~WS_DISABLED;
    } else {
      window->style |= WS_DISABLED;
      // Climbs from the focused window through its parents, so disabling any ancestor of the focus
      // also takes focus away.
      for (Window *focused = user.Find(user.focus); focused; focused = user.Find(focused->parent))
        if (focused == window) loseFocus = true;
    }
  }
  // Run after the lock is released, since SetFocus may send messages.
  if (loseFocus) SetFocus(nullptr);
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  Publish(hwnd);
  return wasDisabled;
}

namespace {

// An action on another process's window, run by its thread; FALSE when it
// went first.
BOOL ActOnForeign(HWND hwnd, machine::WindowAction action, UINT value = 0) {
  LRESULT result;
  // The other thread's result is passed on as a BOOL.
  return CallForeign(hwnd, action, 0, 0, nullptr, value, &result) ? static_cast<BOOL>(result) : FALSE;
}

}  // namespace

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  // Another process's window is shown by its own thread, with the command passed on unchanged.
  if (IsForeign(hwnd)) return ActOnForeign(hwnd, machine::WindowAction::Show, static_cast<UINT>(command));
  User &user = Users();
  bool wasVisible, topLevel, minimized, maximized;
  {
    std::lock_guard<std::mutex> held(user.lock);
    // The state is captured once under the lock; the helpers below each take the lock again.
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    wasVisible = window->style & WS_VISIBLE;
    topLevel = !window->parent;
    minimized = window->minimized;
    maximized = window->maximized;
  }
  // Only top-level windows are activated; children never are.
  auto activate = [&] {
    if (topLevel) Activate(hwnd, WA_ACTIVE);
  };
  switch (command) {
    case SW_HIDE:
      if (wasVisible) Hide(hwnd);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
    case SW_SHOWMINIMIZED:
      // The minimize commands all show the window. SW_SHOWMINIMIZED activates it; the others hand
      // activation to the next top-level window.
      if (!minimized) SetState(hwnd, State::Minimized);
      Show(hwnd);
      if (command == SW_SHOWMINIMIZED) activate();
      else if (topLevel) ActivateNext(hwnd);
      break;
    case SW_MAXIMIZE:
      if (!maximized) SetState(hwnd, State::Maximized);
      Show(hwnd);
      activate();
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
      // Restoring changes the rectangle only when the window is minimized or maximized; otherwise
      // it just shows it.
      if (minimized || maximized) SetState(hwnd, State::Normal);
      Show(hwnd);
      if (command != SW_SHOWNOACTIVATE) activate();
      break;
    case SW_SHOW:
      Show(hwnd);
      activate();
      break;
    case SW_SHOWNA:
      Show(hwnd);
      break;
    default:
      // An unknown command fails with ERROR_INVALID_PARAMETER before anything changes.
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // Returns whether the window was visible before the call, not whether the command worked.
  return wasVisible;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  User &user = Users();
  RECT rect;
  bool topLevel;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    topLevel = !window->parent;
    // Z-order changes are made under the lock and among the window's own siblings: top-level
    // windows or the parent's children, front being top.
    if (!(flags & SWP_NOZORDER)) {
      // The topmost style can change only for top-level windows.
      if (insertAfter == HWND_TOPMOST && topLevel) window->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST && topLevel) window->exStyle &= ~WS_EX_TOPMOST;
      std::vector<HWND> &siblings = topLevel ? user.topLevel : user.Find(window->parent)->children;
      // HWND_BOTTOM moves the window to the end of the list.
      if (insertAfter == HWND_BOTTOM) {
        std::erase(siblings, hwnd);
        siblings.push_back(hwnd);
      } else if (user.Find(insertAfter) && insertAfter != hwnd) {
        std::erase(siblings, hwnd);
        // The window is erased before the search, so its own position does not skew the result; if
        // insertAfter is not a sibling, the window is appended at the end.
        auto at = std::find(siblings.begin(), siblings.end(), insertAfter);
        siblings.insert(at == siblings.end() ? at : at + 1, hwnd);
      } else if (topLevel) {
        // Any other value raises a top-level window.
        RaiseTopLevel(user, hwnd);
      } else {
        std::erase(siblings, hwnd);
        // Any other value moves a child to the front of its parent's list.
        siblings.insert(siblings.begin(), hwnd);
      }
    }
    rect = window->rect;
  }
  // Moving keeps the old size: rect (10, 10, 110, 60) moved to (50, 40) becomes (50, 40, 150, 90).
  if (!(flags & SWP_NOMOVE)) rect = RECT{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
  // Sizing keeps the possibly moved top left, with negative sizes clamped to zero.
  if (!(flags & SWP_NOSIZE)) rect = RECT{rect.left, rect.top, rect.left + std::max(width, 0), rect.top + std::max(height, 0)};
  // Called even when both SWP_NOMOVE and SWP_NOSIZE are set; Place sends messages only for real
  // changes.
  Place(hwnd, rect);
  // Other processes hear of the raise only for HWND_TOP or HWND_TOPMOST.
  if (!(flags & SWP_NOZORDER) && topLevel && (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST))
    Publish(hwnd, machine::kWindowRaised);
  if (flags & SWP_SHOWWINDOW) Show(hwnd);
  if (flags & SWP_HIDEWINDOW) Hide(hwnd);
  // Activation needs a visible top-level window and no SWP_NOACTIVATE or SWP_HIDEWINDOW.
  if (!(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && topLevel && IsWindowVisible(hwnd)) Activate(hwnd, WA_ACTIVE);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The z-order and activation stay as they are.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hwnd) {
  if (IsForeign(hwnd)) return ActOnForeign(hwnd, machine::WindowAction::BringToTop);
  // Without SWP_NOACTIVATE, so a visible top-level window is also activated.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *placement) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  // The handle is checked before the pointer, so an unknown window fails without
  // ERROR_INVALID_PARAMETER.
  if (!window) return FALSE;
  if (!placement) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  // Minimized comes before maximized and visibility; a hidden window reports SW_HIDE.
  placement->showCmd = window->minimized   ? SW_SHOWMINIMIZED
                       : window->maximized ? SW_SHOWMAXIMIZED
                       : (window->style & WS_VISIBLE) ? SW_SHOWNORMAL
                                                      : SW_HIDE;
  // The minimized and maximized positions are always reported as (-1, -1).
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  // Workspace coordinates: the work area starts at the screen's origin here.
  placement->rcNormalPosition = window->normal;
  return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT *placement) {
  // The caller must set length to exactly sizeof(WINDOWPLACEMENT).
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool restored;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    window->normal = placement->rcNormalPosition;
    restored = !window->minimized && !window->maximized;
  }
  // The window moves now only if it is restored; otherwise the new rectangle is kept for the next
  // restore.
  if (restored) Place(hwnd, placement->rcNormalPosition);
  // ShowWindow's result is ignored; this call returns TRUE once the placement is stored.
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // Checked first so that an unknown handle sets ERROR_INVALID_WINDOW_HANDLE.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return static_cast<BOOL>(Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int size) {
  // A null or empty buffer returns 0 without a message.
  if (!text || size <= 0) return 0;
  // Cleared first, so an empty string is left whenever nothing is copied.
  text[0] = 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH)); }

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  // The desktop window's client area is the whole screen, at (0, 0).
  if (hwnd == kDesktopWindow && rect) {
    // The desktop window covers the screen.
    *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window || !rect) return FALSE;
  *rect = ClientRect(window);
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (IsForeign(hwnd)) {
    // Another process's window uses the rectangle kept in the registry.
    std::optional<machine::WindowEntry> window = MachineWindow(hwnd);
    if (!window || !rect) return FALSE;
    *rect = RECT{window->left, window->top, window->right, window->bottom};
    return TRUE;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window || !rect) return FALSE;
  *rect = WindowScreenRect(user, window);
  return TRUE;
}

// A null or desktop end stands for the screen, at origin (0, 0). The offset is the from-origin
// minus the to-origin: mapping from a client area at (100, 50) to the screen gives dx = 100, dy =
// 50, so point (5, 5) becomes (105, 55).
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  POINT origin[2]{};
  HWND ends[2] = {from, to};
  for (int i = 0; i < 2; ++i) {
    if (!ends[i] || ends[i] == kDesktopWindow) continue;
    Window *window = user.Lookup(ends[i]);
    // Any unknown window fails the whole call with 0, before any point is moved.
    if (!window) return 0;
    RECT client = ClientScreenRect(user, window);
    origin[i] = POINT{client.left, client.top};
  }
  LONG dx = origin[0].x - origin[1].x, dy = origin[0].y - origin[1].y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Cleared so a caller can tell a zero offset from a failure.
  SetLastError(0);
  // The low word holds dx and the high word dy, each cut to 16 bits.
  return MAKELONG(static_cast<SHORT>(dx), static_cast<SHORT>(dy));
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!IsWindow(hwnd) || !point) return FALSE;
  MapWindowPoints(hwnd, nullptr, point, 1);
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!IsWindow(hwnd) || !point) return FALSE;
  MapWindowPoints(nullptr, hwnd, point, 1);
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT frame = FrameInsets(style, exStyle);
  rect->left -= frame.left;
  // Grows the rectangle outward by the frame; a menu bar adds its height above. Example: client
  // (0, 0, 200, 100) with 8-pixel sides, a 31-pixel top and a 20-pixel menu becomes (-8, -51, 208,
  // 108).
  rect->top -= frame.top + (menu ? Metric(SM_CYMENU) : 0);
  rect->right += frame.right;
  rect->bottom += frame.bottom;
  return TRUE;
}

// Another process's window answers with its top-level window: their
// children are not known outside their process.
HWND WINAPI WindowFromPoint(POINT point) {
  if (platform::MachineLinked()) {
    // Only another process's window is answered from the registry; a hit on this process's own
    // window falls through to the local search below, which can find children.
    HWND top = MachineWindowAt(point);
    if (IsForeign(top)) return top;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = WindowAt(user, point);
  return window ? window->handle : nullptr;
}

HWND WINAPI GetDesktopWindow() { return kDesktopWindow; }

HWND WINAPI GetParent(HWND hwnd) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return nullptr;
  // A child reports its parent, a popup its owner, and an overlapped window nullptr even when it
  // has an owner.
  if (window->parent) return window->parent;
  return (window->style & WS_POPUP) ? window->owner : nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return nullptr;
  // A top-level window's parent is the desktop window.
  if (flags == GA_PARENT) return window->parent ? window->parent : kDesktopWindow;
  Window *root = user.Root(window);
  // GA_ROOTOWNER goes on from the root through the owner chain; any other flag stops at the root.
  if (flags == GA_ROOTOWNER)
    while (Window *owner = user.Find(root->owner)) root = owner;
  return root->handle;
}

HWND WINAPI GetWindow(HWND hwnd, UINT relation) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return nullptr;
  if (relation == GW_OWNER) return window->owner;
  // The front child is the top of the z-order.
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  const std::vector<HWND> &siblings = window->parent ? user.Find(window->parent)->children : user.topLevel;
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    // Next and previous are nullptr at either end of the list, or if the window is missing from
    // it.
    case GW_HWNDNEXT: return (at == siblings.end() || at + 1 == siblings.end()) ? nullptr : *(at + 1);
    case GW_HWNDPREV: return (at == siblings.begin() || at == siblings.end()) ? nullptr : *(at - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND WINAPI GetLastActivePopup(HWND hwnd) {
  if (IsForeign(hwnd)) {
    std::optional<machine::WindowEntry> window = MachineWindow(hwnd);
    if (!window) return nullptr;
    // The registry stores the handle as an integer.
    HWND last = reinterpret_cast<HWND>(static_cast<uintptr_t>(window->lastActivePopup));
    std::optional<machine::WindowEntry> popup = last ? MachineWindow(last) : std::nullopt;
    // The popup counts only if it is still owned by this window, visible and enabled; otherwise
    // the window itself is returned.
    bool usable = popup && popup->owner == window->hwnd && (popup->flags & machine::kWindowVisible) &&
                  !(popup->flags & machine::kWindowDisabled);
    return usable ? last : hwnd;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return nullptr;
  Window *popup = user.Find(window->lastActivePopup);
  // The same test for this process's windows.
  if (popup && popup->owner == hwnd && IsShown(user, popup) && IsEnabledWindow(popup)) return popup->handle;
  return hwnd;
}

namespace {

// Another process's window: the style, extended style and id, which the
// machine's registry keeps for every top-level window; 0 for the rest.
LONG_PTR ForeignWindowLong(HWND hwnd, int index) {
  std::optional<machine::WindowEntry> window = MachineWindow(hwnd);
  if (!window) return 0;
  switch (index) {
    case GWLP_ID: return static_cast<LONG_PTR>(window->id);
    case GWL_STYLE: return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(window->exStyle);
    default: return 0;
  }
}

// Sets a field and returns its old value, or 0 for an unknown window. Any index without its own
// case addresses the window's extra bytes, pointer-sized.
LONG_PTR SetOwnWindowLong(HWND hwnd, int index, LONG_PTR value) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return 0;
  LONG_PTR previous;
  switch (index) {
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWLP_ID:
      previous = window->id;
      window->id = value;
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(window->style);
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(window->exStyle);
      window->exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      previous = window->userData;
      window->userData = value;
      return previous;
    default: return SwapExtra(window->extra, index, sizeof(LONG_PTR), value);
  }
}

}  // namespace

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  if (IsForeign(hwnd)) return ForeignWindowLong(hwnd, index);
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return 0;
  switch (index) {
    // Negative indexes name fields; any other index reads pointer-sized extra bytes at that
    // offset.
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    // Reports the parent for a child and the owner for any other window.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWLP_ID: return window->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_USERDATA: return window->userData;
    default: return ReadExtra(window->extra, index, sizeof(LONG_PTR));
  }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  // The setter's lock is released on return, so publishing below runs unlocked.
  const LONG_PTR previous = SetOwnWindowLong(hwnd, index, value);
  // Other processes read these three through the machine's registry.
  if (index == GWLP_ID || index == GWL_STYLE || index == GWL_EXSTYLE) Publish(hwnd);
  return previous;
}

// The 32-bit calls read and write 4 of the extra bytes, so a LONG at index 4
// leaves the one at 8 alone and fits where a LONG_PTR would not.
LONG WINAPI GetWindowLongW(HWND hwnd, int index) {
  // Negative indexes are the named fields, read through the pointer-sized call and cut to a LONG.
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  return window ? static_cast<LONG>(ReadExtra(window->extra, index, sizeof(LONG))) : 0;
}

LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  // Negative indexes go through SetWindowLongPtrW, so style and id changes are also published.
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  return window ? static_cast<LONG>(SwapExtra(window->extra, index, sizeof(LONG), value)) : 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  if (IsForeign(hwnd)) {
    std::optional<machine::WindowEntry> window = MachineWindow(hwnd);
    if (!window) return 0;
    if (processId) *processId = window->processId;
    // Another process's window reports the ids kept in the registry.
    return window->threadId;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return 0;
  if (processId) *processId = GetCurrentProcessId();
  // The thread is the one that owns the window's queue.
  return window->queue->threadId;
}

HHOOK WINAPI SetWindowsHookExW(int hookId, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Only WH_CBT hooks for the calling thread (thread id 0 or its own) are accepted; anything else
  // gets ERROR_CALL_NOT_IMPLEMENTED.
  if (hookId != WH_CBT || !proc || (threadId && threadId != GetCurrentThreadId())) {
    Trace("SetWindowsHookExW", "only a WH_CBT hook of the calling thread is implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  t_cbtHooks.push_back(proc);
  // The handle is the procedure itself, so registering one procedure twice gives two equal
  // handles.
  return reinterpret_cast<HHOOK>(proc);
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  // Removes the first match, which is the oldest registration of that procedure.
  auto found = std::find(t_cbtHooks.begin(), t_cbtHooks.end(), reinterpret_cast<HOOKPROC>(hook));
  if (found == t_cbtHooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  t_cbtHooks.erase(found);
  return TRUE;
}

// Every hook of the thread is called in turn by CreateWindowExW itself.
LRESULT WINAPI CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

namespace {

// Class names are compared case-folded, titles exactly; a null argument matches anything.
bool IsNamed(const Window &window, LPCWSTR className, LPCWSTR title) {
  if (className && Folded(className) != Folded(window.windowClass->name.c_str())) return false;
  return !title || window.text == title;
}

}  // namespace

// Over the machine's registry when the process is part of a machine (every
// process's windows, z-order first), else over this process's windows.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR title) {
  std::u16string atomName;
  // An integer atom is turned into its registered class name, so the searches below can compare
  // strings.
  if (className && IS_INTRESOURCE(className)) {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    std::shared_ptr<WindowClass> windowClass = FindClass(user, className);
    // An atom with no registered class finds nothing.
    if (!windowClass) return nullptr;
    atomName = windowClass->name;
    // atomName keeps the string alive for as long as className points into it.
    className = atomName.c_str();
  }
  if (platform::MachineLinked()) return FindMachineWindow(className, title);
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Searches this process's top-level windows in z-order, front first.
  for (HWND top : user.topLevel)
    if (IsNamed(*user.Find(top), className, title)) return top;
  return nullptr;
}

// Narrow names are UTF-8, the machine's code page as CreateFileA reads it.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title) {
  // Null and integer atoms turn into empty strings here; the argument below keeps them as they
  // were.
  auto widen = [](LPCSTR text) { return text && !IS_INTRESOURCE(text) ? machine::ToUtf16(text) : std::u16string(); };
  std::u16string wideClass = widen(className), wideTitle = widen(title);
  // A null class stays null and an atom is passed through unchanged; only real text uses the
  // widened copy.
  LPCWSTR classArgument = !className ? nullptr
                          : IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className)
                                                      : wideClass.c_str();
  return FindWindowW(classArgument, title ? wideTitle.c_str() : nullptr);
}
