/*
 * Computes where windows are from their style bits and the window tree. FrameInsets gives the
 * frame width on each side for a style. Screen rectangles come from walking up parents, because a
 * child's rect is relative to its parent's client area, and client areas come from taking the
 * insets off those rectangles. WindowAt and HitTest use both to find the window and area under a
 * point. Rectangles are half-open, with right and bottom excluded. User's top-level list doubles
 * as the z-order, front first, which RaiseTopLevel and LowerTopLevel keep with topmost windows
 * leading.
 */
#include "Geometry.h"

#include "Desktop.h"

#include <algorithm>

namespace ui {

RECT FrameInsets(DWORD style, DWORD exStyle) {
  // Only one kind of frame counts, in this order: a sizing frame beats a dialog frame, which beats
  // a thin border, and every side gets the same width.
  int border = 0;
  if (style & WS_THICKFRAME)
    border = Metric(SM_CXSIZEFRAME) + Metric(SM_CXPADDEDBORDER);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    border = Metric(SM_CXFIXEDFRAME);
  else if (style & WS_BORDER)
    border = Metric(SM_CXBORDER);
  int caption = 0;
  // WS_CAPTION is two bits, so both must be set for a caption; tool windows take the small caption
  // height.
  if ((style & WS_CAPTION) == WS_CAPTION)
    caption = (exStyle & WS_EX_TOOLWINDOW) ? Metric(SM_CYSMCAPTION) : Metric(SM_CYCAPTION);
  // The caption sits inside the top inset, so a border of 8 with a caption of 23 gives {8, 31, 8,
  // 8}.
  return RECT{border, border + caption, border, border};
}

RECT WindowScreenRect(User &user, const Window *window) {
  RECT rect = window->rect;
  // The parent's client origin is added. The recursion through ClientScreenRect climbs until it
  // reaches a top-level window, whose rect is already in screen coordinates.
  if (window->parent) {
    RECT origin = ClientScreenRect(user, user.Find(window->parent));
    rect = RECT{rect.left + origin.left, rect.top + origin.top, rect.right + origin.left, rect.bottom + origin.top};
  }
  return rect;
}

RECT ClientScreenRect(User &user, const Window *window) {
  RECT outer = WindowScreenRect(user, window);
  RECT frame = FrameInsets(window->style, window->exStyle);
  RECT client{outer.left + frame.left, outer.top + frame.top, outer.right - frame.right, outer.bottom - frame.bottom};
  // Clamping means a window smaller than its frame gets an empty client rect at the inner edge
  // rather than an inverted one.
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  return client;
}

RECT ClientRect(const Window *window) {
  RECT frame = FrameInsets(window->style, window->exStyle);
  // This is the same subtraction as ClientScreenRect, but on the window's own rect, so no parents
  // are walked.
  LONG width = window->rect.right - window->rect.left - frame.left - frame.right;
  LONG height = window->rect.bottom - window->rect.top - frame.top - frame.bottom;
  return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

bool IsShown(User &user, const Window *window) {
  // The walk goes up through the parents. A parent handle that no longer resolves ends the walk as
  // if the top had been reached.
  for (; window; window = window->parent ? user.Find(window->parent) : nullptr)
    if (!(window->style & WS_VISIBLE)) return false;
  return true;
}

bool IsEnabledWindow(const Window *window) { return !(window->style & WS_DISABLED); }

bool Contains(const RECT &rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

RECT Intersect(const RECT &a, const RECT &b) {
  RECT out{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // {0,0,10,10} and {20,0,30,10} give left 20 against right 10, so the result is the zero rect.
  return IsEmpty(out) ? RECT{} : out;
}

RECT Union(const RECT &a, const RECT &b) {
  // An empty side adds nothing, so a Union with the zero rect returns the other rect unchanged.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT &rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

namespace {

Window *ChildAt(User &user, Window *parent, POINT screen) {
  // A point on the frame, outside the client area, belongs to the window itself and not to any of
  // its children.
  if (!Contains(ClientScreenRect(user, parent), screen)) return parent;
  // The first visible child containing the point wins, so the order of the children list settles
  // overlaps. A disabled child stops the descent, and its parent takes the point.
  for (HWND hwnd : parent->children) {
    Window *child = user.Find(hwnd);
    if (!child || !(child->style & WS_VISIBLE) || !Contains(WindowScreenRect(user, child), screen)) continue;
    return IsEnabledWindow(child) ? ChildAt(user, child, screen) : parent;
  }
  return parent;
}

}  // namespace

Window *WindowAt(User &user, POINT screen) {
  // topLevel is front-first, so the frontmost visible window containing the point is the one
  // chosen.
  for (HWND hwnd : user.topLevel) {
    Window *window = user.Find(hwnd);
    if (window && (window->style & WS_VISIBLE) && Contains(WindowScreenRect(user, window), screen))
      return ChildAt(user, window, screen);
  }
  return nullptr;
}

int HitTest(User &user, const Window *window, POINT screen) {
  RECT outer = WindowScreenRect(user, window);
  if (!Contains(outer, screen)) return HTNOWHERE;
  RECT client = ClientScreenRect(user, window);
  if (Contains(client, screen)) return HTCLIENT;
  RECT frame = FrameInsets(window->style, window->exStyle);
  // Each flag marks a band along one edge. The top band is only as tall as the side border, so a
  // point in the caption below it falls through to the close or caption results.
  bool left = screen.x < outer.left + frame.left, right = screen.x >= outer.right - frame.right;
  bool top = screen.y < outer.top + frame.left, bottom = screen.y >= outer.bottom - frame.bottom;
  // Only sizing frames report edges and corners. Corners are tested first because they set two
  // flags.
  if (window->style & WS_THICKFRAME) {
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  } else if (left || right || top || bottom) {
    return HTBORDER;
  }
  // The close area is a SM_CXSIZE-wide strip at the right end of the caption, just inside the
  // right border.
  if ((window->style & WS_SYSMENU) && screen.x >= outer.right - frame.right - Metric(SM_CXSIZE)) return HTCLOSE;
  return HTCAPTION;
}

void RaiseTopLevel(User &user, HWND hwnd) {
  Window *window = user.Find(hwnd);
  // Child windows and unknown handles are not in the z-order list, so they are ignored.
  if (!window || window->parent) return;
  std::erase(user.topLevel, hwnd);
  auto at = user.topLevel.begin();
  // A window that is not topmost goes right after the run of topmost windows at the front; a
  // topmost window goes to the very front.
  if (!(window->exStyle & WS_EX_TOPMOST))
    while (at != user.topLevel.end() && (user.Find(*at)->exStyle & WS_EX_TOPMOST)) ++at;
  user.topLevel.insert(at, hwnd);
}

void LowerTopLevel(User &user, HWND hwnd) {
  Window *window = user.Find(hwnd);
  // Topmost windows are never lowered, which keeps them leading the list.
  if (!window || window->parent || (window->exStyle & WS_EX_TOPMOST)) return;
  std::erase(user.topLevel, hwnd);
  user.topLevel.push_back(hwnd);
}

}  // namespace ui
