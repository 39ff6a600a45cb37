// GDI on windows: device contexts of windows and of the screen, brushes,
// and drawing into the top-level window's surface of the display driver.
// The screen has no surface of its own here: drawing on it draws nothing.
#include "Desktop.h"
#include "Geometry.h"
#include "Paint.h"
#include "User.h"

#include "../Drivers/Null/Surface.h"

#include <optional>

namespace ui {
namespace {

// Resolves the brushes this layer hands out to a colour. Unknown handles give nullopt, which
// FillRect reports as an invalid handle.
std::optional<COLORREF> BrushColor(User &user, HBRUSH brush) {
  uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  // A class background may name a system colour as its index plus one.
  if (value >= 1 && value <= 31) return GetSysColor(static_cast<int>(value - 1));
  switch (handles::Kind(brush)) {
    case handles::kSysColorBrush:
      return GetSysColor(static_cast<int>(handles::Index(brush)));
    case handles::kStockObject: {
      // Only the first five stock indexes have a colour; any higher stock index gives nullopt.
      static const COLORREF kStock[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      uintptr_t index = handles::Index(brush);
      if (index < 5) return kStock[index];
      return std::nullopt;
    }
    case handles::kBrush: {
      auto found = user.brushes.find(brush);
      if (found != user.brushes.end()) return found->second;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Swaps the red and blue bytes between COLORREF order and surface pixel order, so 0x0000FF becomes
// 0xFF0000. ColorOf makes the same swap, so each undoes the other.
uint32_t PixelOf(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

COLORREF ColorOf(uint32_t pixel) {
  return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

// Where a device context draws: the surface, the offset of the context's
// origin in it, and the clip in the context's coordinates.
struct Target {
  Surface *surface = nullptr;
  POINT origin{};
  RECT clip{};
};

// Returns nullopt only for an unknown context. A screen context, or a window whose root has no
// surface, gets a target with no surface, which FillRect treats as a success that draws nothing.
std::optional<Target> TargetOf(User &user, HDC dc) {
  auto found = user.dcs.find(dc);
  if (found == user.dcs.end()) return std::nullopt;
  const DeviceContext &context = found->second;
  Target target;
  if (!context.hwnd) return target;
  Window *window = user.Find(context.hwnd);
  Window *root = user.Root(window);
  if (!window || !root || !root->surface) return target;
  RECT rootRect = WindowScreenRect(user, root);
  RECT area = context.whole ? WindowScreenRect(user, window) : ClientScreenRect(user, window);
  target.surface = root->surface.get();
  // The origin is the drawn area's offset inside the root's window rectangle: a root at (100, 50)
  // and a client at (108, 81) give (8, 31). The clip starts as the whole area in the context's own
  // coordinates and is narrowed by any clip the context holds.
  target.origin = POINT{area.left - rootRect.left, area.top - rootRect.top};
  target.clip = RECT{0, 0, area.right - area.left, area.bottom - area.top};
  if (context.clipped) target.clip = Intersect(target.clip, context.clip);
  return target;
}

HDC NewDc(User &user, HWND hwnd, bool whole) {
  // Counts from 1 to 0xFFFFFF and then wraps to 1, so the index always fits below the kind byte
  // and is never 0.
  user.nextDc = user.nextDc % 0xFFFFFF + 1;
  HDC dc = handles::Make(handles::kDc, user.nextDc);
  user.dcs[dc] = DeviceContext{hwnd, whole, false, {}, nullptr, false};
  return dc;
}

// The surface pixel at a context's point, null outside its clip or surface.
uint32_t *PixelAt(User &user, HDC dc, int x, int y) {
  std::optional<Target> target = TargetOf(user, dc);
  // A point is checked against the clip first and then against the surface, because the area may
  // reach past the surface's edges.
  if (!target || !target->surface || !Contains(target->clip, POINT{x, y})) return nullptr;
  LONG sx = x + target->origin.x, sy = y + target->origin.y;
  Surface &surface = *target->surface;
  if (sx < 0 || sy < 0 || sx >= surface.Width() || sy >= surface.Height()) return nullptr;
  return surface.Pixels() + static_cast<size_t>(sy) * static_cast<size_t>(surface.Width()) + static_cast<size_t>(sx);
}

}  // namespace

void ReleaseWindowDcs(HWND hwnd) {
  // Every context of the window is removed, including one it owns through CS_OWNDC.
  std::erase_if(Users().dcs, [&](const auto &entry) { return entry.second.hwnd == hwnd; });
}

}  // namespace ui

using namespace ui;

HDC WINAPI GetDC(HWND hwnd) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // A null window gives a screen context, which has no surface to draw on.
  if (!hwnd) return NewDc(user, nullptr, false);
  Window *window = user.Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window of a CS_OWNDC class keeps one context, made on the first request and marked owned.
  // Every later GetDC returns it, and ReleaseDC leaves it in place.
  if (window->windowClass->style & CS_OWNDC) {
    if (!window->ownDc) {
      window->ownDc = NewDc(user, hwnd, false);
      user.dcs[window->ownDc].owned = true;
    }
    return window->ownDc;
  }
  return NewDc(user, hwnd, false);
}

HDC WINAPI GetWindowDC(HWND hwnd) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (hwnd && !user.Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // whole is set for a window, so its target covers the window rectangle rather than the client
  // area; a screen context does not set it.
  return NewDc(user, hwnd, hwnd != nullptr);
}

int WINAPI ReleaseDC(HWND, HDC dc) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  auto found = user.dcs.find(dc);
  if (found == user.dcs.end()) return 0;
  // Owned contexts stay in place and still report 1; unknown contexts report 0.
  if (!found->second.owned) user.dcs.erase(found);
  return 1;
}

HWND WINAPI WindowFromDC(HDC dc) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  auto found = user.dcs.find(dc);
  return found == user.dcs.end() ? nullptr : found->second.hwnd;
}

int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
  if (!rect) return 0;
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  std::optional<Target> target = TargetOf(user, dc);
  std::optional<COLORREF> color = BrushColor(user, brush);
  if (!target || !color) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Without a surface there is nothing to draw, but the call still succeeds.
  if (!target->surface) return 1;
  RECT area = Intersect(*rect, target->clip);
  if (IsEmpty(area)) return 1;
  RECT bounds{0, 0, target->surface->Width(), target->surface->Height()};
  // The clipped rectangle is moved into surface coordinates and cut to the surface. This keeps
  // every row and column inside the pixel buffer, whose row length is the surface width.
  area = Intersect(RECT{area.left + target->origin.x, area.top + target->origin.y, area.right + target->origin.x,
                        area.bottom + target->origin.y},
                   bounds);
  uint32_t pixel = PixelOf(*color);
  for (LONG y = area.top; y < area.bottom; ++y) {
    uint32_t *row = target->surface->Pixels() + static_cast<size_t>(y) * static_cast<size_t>(bounds.right);
    std::fill(row + area.left, row + area.right, pixel);
  }
  return 1;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  uint32_t *pixel = PixelAt(user, dc, x, y);
  return pixel ? ColorOf(*pixel) : CLR_INVALID;
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  uint32_t *pixel = PixelAt(user, dc, x, y);
  if (!pixel) return CLR_INVALID;
  *pixel = PixelOf(color);
  return color;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    // Only the context's existence is checked. Every answer describes the desktop, whatever window
    // the context belongs to.
    if (!user.dcs.count(dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  const Desktop &desktop = TheDesktop();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return static_cast<int>(desktop.dpi);
    case HORZRES: return desktop.width;
    case VERTRES: return desktop.height;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    default:
      Trace("GetDeviceCaps", "this index is not implemented");
      return 0;
  }
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Uses the same 1 to 0xFFFFFF cycle as device contexts, and the colour's top byte is dropped.
  user.nextBrush = user.nextBrush % 0xFFFFFF + 1;
  HBRUSH brush = handles::Make(handles::kBrush, user.nextBrush);
  user.brushes[brush] = color & 0xFFFFFF;
  return brush;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  // Only indexes from WHITE_BRUSH to NULL_BRUSH get a handle, and the index is kept inside it.
  if (index < WHITE_BRUSH || index > NULL_BRUSH) {
    Trace("GetStockObject", "only the stock brushes are implemented");
    return nullptr;
  }
  return handles::Make(handles::kStockObject, static_cast<uintptr_t>(index));
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  auto found = user.dcs.find(dc);
  if (found == user.dcs.end() || !object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A context that never had an object selected reports the white stock brush as the previous one.
  // Any non-null object is stored without checking its kind.
  HGDIOBJ previous = found->second.brush ? found->second.brush : handles::Make(handles::kStockObject, WHITE_BRUSH);
  found->second.brush = object;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Stock and system colour brushes are shared, so they are never deleted yet still report
  // success. Other handles succeed only if they are brushes made by CreateSolidBrush.
  if (handles::Kind(object) == handles::kStockObject || handles::Kind(object) == handles::kSysColorBrush) return TRUE;
  return user.brushes.erase(object) ? TRUE : FALSE;
}
