#include "NonClient.h"

#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../Drivers/Null/Surface.h"
#include "Desktop.h"
#include "DisplayDriver.h"
#include "Geometry.h"

namespace ui {
namespace {

// The caption's text in the machine's sans-serif face, 12 pixels (9 points
// at 96 DPI), as the caption font of Windows' default scheme.
constexpr Gdiplus::REAL kCaptionFontPixels = 12;

// What the frame shows, read under the lock.
struct FrameView {
  LONG width = 0, height = 0;  // of the window
  POINT at{};                  // the window's top left in its top-level surface
  RECT insets{};               // FrameInsets
  DWORD style = 0, exStyle = 0;
  bool active = false;
  std::u16string text;
};

Gdiplus::Color SystemColour(int index) {
  const COLORREF c = GetSysColor(index);
  return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

void FillBand(Gdiplus::Graphics &graphics, const Gdiplus::Color &colour, LONG left, LONG top, LONG right, LONG bottom) {
  Gdiplus::SolidBrush brush{colour};
  if (right > left && bottom > top)
    graphics.FillRectangle(&brush, static_cast<INT>(left), static_cast<INT>(top), static_cast<INT>(right - left),
                           static_cast<INT>(bottom - top));
}

// One system button's glyph centred in its box: the close box's cross,
// the maximise box's square, the minimise box's bar.
enum class Glyph { Close, Maximize, Minimize };

void DrawGlyph(Gdiplus::Graphics &graphics, Glyph glyph, const RECT &box, const Gdiplus::Color &colour) {
  const int size = std::max(4, Metric(SM_CYCAPTION) * 10 / 23);
  const LONG left = box.left + (box.right - box.left - size) / 2, top = box.top + (box.bottom - box.top - size) / 2;
  Gdiplus::Pen pen{colour};
  switch (glyph) {
    case Glyph::Close:
      graphics.DrawLine(&pen, static_cast<INT>(left), static_cast<INT>(top), static_cast<INT>(left + size - 1),
                        static_cast<INT>(top + size - 1));
      graphics.DrawLine(&pen, static_cast<INT>(left + size - 1), static_cast<INT>(top), static_cast<INT>(left),
                        static_cast<INT>(top + size - 1));
      break;
    case Glyph::Maximize:
      graphics.DrawRectangle(&pen, static_cast<INT>(left), static_cast<INT>(top), size - 1, size - 1);
      break;
    case Glyph::Minimize:
      graphics.DrawLine(&pen, static_cast<INT>(left), static_cast<INT>(top + size / 2), static_cast<INT>(left + size - 1),
                        static_cast<INT>(top + size / 2));
      break;
  }
}

// The frame drawn on a bitmap of the window's size; the client area is
// left as it is in the surface.
std::unique_ptr<Gdiplus::Bitmap> DrawFrame(const FrameView &view) {
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(view.width), static_cast<INT>(view.height));
  Gdiplus::Graphics graphics(bitmap.get());
  const RECT &in = view.insets;
  const LONG border = in.left;
  // The band between the outline and the caption: a sizing frame in the
  // border colours, a dialog frame in the 3-D face.
  int fill = (view.style & WS_THICKFRAME) ? (view.active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER) : COLOR_BTNFACE;
  FillBand(graphics, SystemColour(fill), 0, 0, view.width, view.height);
  if (border > 0) {
    Gdiplus::Pen outline{SystemColour(view.active ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW)};
    graphics.DrawRectangle(&outline, 0, 0, static_cast<INT>(view.width - 1), static_cast<INT>(view.height - 1));
  }
  if ((view.style & WS_CAPTION) != WS_CAPTION) return bitmap;

  const RECT caption{border, border, view.width - border, in.top};
  FillBand(graphics, SystemColour(view.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION), caption.left,
           caption.top, caption.right, caption.bottom);
  const Gdiplus::Color ink = SystemColour(view.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
  // The system buttons from the right, each SM_CXSIZE wide: the close box
  // (where hit testing answers HTCLOSE), then maximise and minimise when
  // the style has either (the one it lacks greyed), never on tool windows.
  LONG buttonsLeft = caption.right;
  if (view.style & WS_SYSMENU) {
    const LONG wide = Metric(SM_CXSIZE);
    RECT box{caption.right - wide, caption.top, caption.right, caption.bottom};
    DrawGlyph(graphics, Glyph::Close, box, ink);
    buttonsLeft = box.left;
    if ((view.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) && !(view.exStyle & WS_EX_TOOLWINDOW)) {
      const Gdiplus::Color grey = SystemColour(COLOR_GRAYTEXT);
      box = RECT{box.left - wide, box.top, box.left, box.bottom};
      DrawGlyph(graphics, Glyph::Maximize, box, (view.style & WS_MAXIMIZEBOX) ? ink : grey);
      box = RECT{box.left - wide, box.top, box.left, box.bottom};
      DrawGlyph(graphics, Glyph::Minimize, box, (view.style & WS_MINIMIZEBOX) ? ink : grey);
      buttonsLeft = box.left;
    }
  }
  if (!view.text.empty()) {
    Gdiplus::Font font(Gdiplus::FontFamily::GenericSansSerif(), kCaptionFontPixels, Gdiplus::FontStyleRegular,
                       Gdiplus::UnitPixel);
    if (font.GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::SolidBrush brush{ink};
      const Gdiplus::REAL lineHeight = font.GetHeight(static_cast<Gdiplus::REAL>(96));
      const Gdiplus::REAL left = static_cast<Gdiplus::REAL>(caption.left + 4);
      const Gdiplus::RectF layout(left, static_cast<Gdiplus::REAL>(caption.top + caption.bottom) / 2 - lineHeight / 2,
                                  std::max<Gdiplus::REAL>(0, static_cast<Gdiplus::REAL>(buttonsLeft) - left), lineHeight);
      graphics.DrawString(view.text.c_str(), static_cast<INT>(view.text.size()), &font, layout, nullptr, &brush);
    }
  }
  return bitmap;
}

}  // namespace

std::vector<HWND> TakeFramesToPaint(User &user, const Queue &queue) {
  std::vector<HWND> out;
  for (auto &[hwnd, window] : user.windows) {
    if (!window->framePending || window->queue.get() != &queue || !IsShown(user, window.get())) continue;
    window->framePending = false;
    RECT insets = FrameInsets(window->style, window->exStyle);
    if (insets.left || insets.top || insets.right || insets.bottom) out.push_back(hwnd);
  }
  return out;
}

void PaintFrame(HWND hwnd) {
  User &user = Users();
  FrameView view;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    Window *root = window ? user.Root(window) : nullptr;
    if (!window || !root || !root->surface || !IsShown(user, window)) return;
    view.insets = FrameInsets(window->style, window->exStyle);
    if (!view.insets.left && !view.insets.top && !view.insets.right && !view.insets.bottom) return;
    const RECT outer = WindowScreenRect(user, window), rootRect = WindowScreenRect(user, root);
    view.width = outer.right - outer.left;
    view.height = outer.bottom - outer.top;
    view.at = POINT{outer.left - rootRect.left, outer.top - rootRect.top};
    view.style = window->style;
    view.exStyle = window->exStyle;
    view.active = window->frameActive;
    view.text = window->text;
  }
  if (view.width <= 0 || view.height <= 0) return;
  std::unique_ptr<Gdiplus::Bitmap> frame = DrawFrame(view);
  Gdiplus::BitmapData locked{};
  const Gdiplus::Rect all(0, 0, static_cast<INT>(view.width), static_cast<INT>(view.height));
  if (frame->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked) != Gdiplus::Ok) return;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    Window *root = window ? user.Root(window) : nullptr;
    if (root && root->surface) {
      const RECT outer = WindowScreenRect(user, window), rootRect = WindowScreenRect(user, root);
      // The window moved or changed its size meanwhile: its next paint is due.
      const bool same = outer.right - outer.left == view.width && outer.bottom - outer.top == view.height &&
                        outer.left - rootRect.left == view.at.x && outer.top - rootRect.top == view.at.y;
      Surface &surface = *root->surface;
      const RECT &in = view.insets;
      for (LONG y = 0; same && y < view.height; ++y) {
        const LONG sy = view.at.y + y;
        if (sy < 0 || sy >= surface.Height()) continue;
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const BYTE *>(locked.Scan0) + y * locked.Stride);
        const bool band = y < in.top || y >= view.height - in.bottom;
        for (LONG x = 0; x < view.width; ++x) {
          if (!band && x >= in.left && x < view.width - in.right) {
            x = view.width - in.right - 1;  // over the client area
            continue;
          }
          const LONG sx = view.at.x + x;
          if (sx >= 0 && sx < surface.Width()) surface.Pixels()[sy * surface.Width() + sx] = row[x] & 0x00FFFFFF;
        }
      }
    }
  }
  frame->UnlockBits(&locked);
  ShowWindowSurface(hwnd);
}

}  // namespace ui
