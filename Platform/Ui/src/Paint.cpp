// Paint: the update region of each window (its bounding rectangle), kept
// until the window validates it; WM_PAINT is produced from it on demand.
#include "Paint.h"

#include "DisplayDriver.h"
#include "Geometry.h"

#include <algorithm>

namespace ui {
namespace {

// A null rect validates everything. A bounding rectangle shrinks only by a band spanning it at one
// edge: update {0,0,100,100} minus {0,0,100,30} leaves top 30, while {10,10,20,20} changes
// nothing.
void ValidateLocked(Window *window, const RECT *rect) {
  if (!window->dirty) return;
  RECT &update = window->update;
  if (rect) {
    RECT cut = Intersect(*rect, update);
    if (IsEmpty(cut)) return;
    bool fullWidth = cut.left == update.left && cut.right == update.right;
    bool fullHeight = cut.top == update.top && cut.bottom == update.bottom;
    if (!(fullWidth && fullHeight)) {
      // A bounding rectangle can lose only a band that spans it.
      if (fullWidth && cut.top == update.top) update.top = cut.bottom;
      else if (fullWidth && cut.bottom == update.bottom) update.bottom = cut.top;
      else if (fullHeight && cut.left == update.left) update.left = cut.right;
      else if (fullHeight && cut.right == update.right) update.right = cut.left;
      return;
    }
  }
  // A cut covering the whole update region clears it and any erase still owed.
  window->dirty = false;
  window->erase = false;
  window->update = RECT{};
}

// A null hwnd targets every top-level window, and an unknown one targets nothing. The children
// loop reads the growing vector, so all descendants are appended level by level.
std::vector<HWND> Targets(User &user, HWND hwnd, bool children) {
  std::vector<HWND> out;
  if (!hwnd) {
    out = user.topLevel;
  } else if (user.Find(hwnd)) {
    out.push_back(hwnd);
  }
  if (children) {
    for (size_t i = 0; i < out.size(); ++i)
      if (Window *window = user.Find(out[i])) out.insert(out.end(), window->children.begin(), window->children.end());
  }
  return out;
}

// The DC from GetDC is released once WM_ERASEBKGND has been answered.
void EraseNow(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
  ReleaseDC(hwnd, dc);
}

}  // namespace

// The area is clipped to the client rectangle and merged into the bounding rectangle. An owed
// erase stays until cleared, and waking the queue lets a waiting thread produce WM_PAINT.
void InvalidateLocked(User &user, Window *window, const RECT *rect, bool erase) {
  (void)user;
  RECT client = ClientRect(window);
  RECT area = rect ? Intersect(*rect, client) : client;
  if (IsEmpty(area)) return;
  window->update = window->dirty ? Union(window->update, area) : area;
  window->dirty = true;
  window->erase = window->erase || erase;
  window->queue->Wake();
}

}  // namespace ui

using namespace ui;

// A null hwnd invalidates every top-level window and its descendants whole, ignoring rect.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (hwnd && !user.Lookup(hwnd)) return FALSE;
  for (HWND target : Targets(user, hwnd, !hwnd)) InvalidateLocked(user, user.Find(target), hwnd ? rect : nullptr, erase);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT *rect) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (hwnd && !user.Lookup(hwnd)) return FALSE;
  for (HWND target : Targets(user, hwnd, false)) ValidateLocked(user.Find(target), rect);
  return TRUE;
}

// The erase is sent after the lock is released, since the window procedure answers it.
BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool pending, erasing;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    pending = window->dirty;
    if (rect) *rect = pending ? window->update : RECT{};
    erasing = erase && pending && window->erase;
    if (erasing) window->erase = false;
  }
  if (erasing) EraseNow(hwnd);
  return pending;
}

// A frame still to paint goes first: WM_NCPAINT precedes WM_PAINT, so no
// one sees a painted client inside an unpainted frame.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  // Hidden windows are skipped. Both messages are sent synchronously rather than left for the
  // queue.
  bool paint, frame = false;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return FALSE;
    const bool shown = IsShown(user, window);
    paint = window->dirty && shown;
    if (window->framePending && shown) {
      const RECT insets = FrameInsets(window->style, window->exStyle);
      frame = insets.left || insets.top || insets.right || insets.bottom;
      if (frame) window->framePending = false;
    }
  }
  if (frame) Send(hwnd, WM_NCPAINT, 1, 0);
  if (paint) Send(hwnd, WM_PAINT);
  return TRUE;
}

// region only produces a trace; rect, or the whole client, is what is redrawn.
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT *rect, HRGN region, UINT flags) {
  if (region) {
    Trace("RedrawWindow", "update regions are not implemented; the rectangle or the whole window is redrawn");
  }
  std::vector<HWND> targets;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    if (hwnd && !user.Lookup(hwnd)) return FALSE;
    targets = Targets(user, hwnd, (flags & RDW_ALLCHILDREN) || !hwnd);
    for (HWND target : targets) {
      Window *window = user.Find(target);
      const RECT *area = target == hwnd ? rect : nullptr;
      if (flags & RDW_INVALIDATE) InvalidateLocked(user, window, area, (flags & RDW_ERASE) != 0);
      if (flags & RDW_VALIDATE) ValidateLocked(window, area);
      // Applied after any invalidation above, so RDW_NOERASE clears an erase that RDW_ERASE would
      // have set.
      if (flags & RDW_NOERASE) window->erase = false;
    }
  }
  // Erasing and updating run per target with the lock released, since both reach window
  // procedures.
  for (HWND target : targets) {
    if (flags & (RDW_ERASENOW | RDW_UPDATENOW)) {
      bool erase;
      {
        User &user = Users();
        std::lock_guard<std::mutex> held(user.lock);
        Window *window = user.Find(target);
        erase = window && window->erase && IsShown(user, window);
        if (erase) window->erase = false;
      }
      if (erase) EraseNow(target);
    }
    if (flags & RDW_UPDATENOW) UpdateWindow(target);
  }
  return TRUE;
}

// The update area is captured and validated before drawing, so invalidations made while painting
// stay pending. The DC is clipped to that area, and fErase is set when an erase was owed but
// WM_ERASEBKGND returned 0.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool erase;
  RECT area;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return nullptr;
    erase = window->erase;
    area = window->dirty ? window->update : RECT{};
    ValidateLocked(window, nullptr);
  }
  HDC dc = GetDC(hwnd);
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    auto found = user.dcs.find(dc);
    if (found != user.dcs.end()) {
      found->second.clipped = true;
      found->second.clip = area;
    }
  }
  bool erased = erase && Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)) != 0;
  *paint = PAINTSTRUCT{dc, erase && !erased, area, FALSE, FALSE, {}};
  return dc;
}

// Unclips the DC, releases it and shows the window's surface.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT *paint) {
  if (!paint) return FALSE;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    auto found = user.dcs.find(paint->hdc);
    if (found != user.dcs.end()) found->second.clipped = false;
  }
  ReleaseDC(hwnd, paint->hdc);
  ShowWindowSurface(hwnd);
  return TRUE;
}
