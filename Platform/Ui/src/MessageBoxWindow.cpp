/*
 * Shows a message box as a topmost popup window drawn with GDI+ and answers it from a click, Enter
 * or Escape. ShowBoxWindow splits the text into lines and measures them on a scratch bitmap. It
 * lines the buttons up along the bottom right and creates the window, handing it a BoxView through
 * GWLP_USERDATA. BoxProc reads that view for painting and input and deletes it on WM_NCDESTROY.
 * Answer ends the box through EndBox, stores the result in user.boxAnswers under the box id and
 * wakes the window's queue, so the thread waiting on that id picks it up.
 */
#include "MessageBoxWindow.h"

#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <machine/WindowMessages.h>

#include "MachineWindows.h"
#include "User.h"

namespace ui {
namespace {

using namespace Gdiplus;

constexpr const WCHAR *kBoxClass = u"#32770";
constexpr REAL kFontPixels = 12;
constexpr int kLineHeight = 16;
constexpr int kMinWidth = 240;
constexpr ARGB kCaptionBar = 0xFF1F4E9A, kCaptionText = 0xFFFFFFFF, kBody = 0xFFF0F0F0, kText = 0xFF000000;
constexpr ARGB kButtonFace = 0xFFE1E1E1, kButtonEdge = 0xFFADADAD, kDefaultEdge = 0xFF0078D7;

// Ids outside the listed buttons get an empty label.
const WCHAR *ButtonLabel(int button) {
  switch (button) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    case IDTRYAGAIN: return u"Try Again";
    case IDCONTINUE: return u"Continue";
    default: return u"";
  }
}

// Buttons keep the order of BoxButtons. The first is the default: it is drawn with its own edge
// colour, and Enter chooses it.
struct BoxView {
  std::u16string caption;
  std::vector<std::u16string> lines;
  UINT type = 0;
  uint32_t id = 0;
  bool answered = false;
  std::vector<std::pair<int, RECT>> buttons;  // in client coordinates
};

// The width of a line of text in the box's font, in pixels.
REAL TextWidth(Graphics &graphics, const Font &font, std::u16string_view text) {
  if (text.empty()) return 0;
  StringFormat format(StringFormatFlagsMeasureTrailingSpaces);
  CharacterRange range(0, static_cast<INT>(text.size()));
  format.SetMeasurableCharacterRanges(1, &range);
  Region region;
  RectF bounds;
  if (graphics.MeasureCharacterRanges(text.data(), static_cast<INT>(text.size()), &font, RectF(), &format, 1,
                                      &region) != Ok ||
      region.GetBounds(&bounds, &graphics) != Ok)
    return 0;
  return bounds.Width;
}

std::unique_ptr<Font> BoxFont() { return std::make_unique<Font>(FontFamily::GenericSansSerif(), kFontPixels, 0, UnitPixel); }

// answered is set before EndBox, so a second click cannot end the box twice. Buttons the box type
// does not have, such as Escape's IDCANCEL on a box with only OK, are dropped. The lock is taken
// only after the machine call.
void Answer(HWND hwnd, BoxView &view, int button) {
  if (view.answered || !machine::IsBoxButton(view.type, button)) return;
  view.answered = true;
  int answer = EndBox(view.id, view.type, button);
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // The stored value is what EndBox returned, which may differ from the button clicked.
  user.boxAnswers[view.id] = answer;
  Window *window = user.Find(hwnd);
  if (window && window->queue) window->queue->Wake();
}

void Paint(HWND hwnd, const BoxView &view) {
  PAINTSTRUCT paint;
  BeginPaint(hwnd, &paint);
  RECT client;
  GetClientRect(hwnd, &client);
  {
    Graphics graphics(hwnd);
    std::unique_ptr<Font> font = BoxFont();
    SolidBrush body{Color{kBody}}, bar{Color{kCaptionBar}}, caption{Color{kCaptionText}}, text{Color{kText}},
        face{Color{kButtonFace}};
    Pen edge{Color{kButtonEdge}}, defaultEdge{Color{kDefaultEdge}};
    graphics.FillRectangle(&body, 0, 0, static_cast<INT>(client.right), static_cast<INT>(client.bottom));
    graphics.FillRectangle(&bar, 0, 0, static_cast<INT>(client.right), kBoxCaptionHeight);
    graphics.DrawString(view.caption.c_str(), -1, font.get(), PointF(kBoxMargin / 2.0f, 5), &caption);
    // Line i is drawn at y = kBoxCaptionHeight + kBoxMargin + i × 16.
    for (size_t i = 0; i < view.lines.size(); ++i)
      graphics.DrawString(view.lines[i].c_str(), -1, font.get(),
                          PointF(kBoxMargin, static_cast<REAL>(kBoxCaptionHeight + kBoxMargin + i * kLineHeight)), &text);
    for (size_t i = 0; i < view.buttons.size(); ++i) {
      const auto &[button, rect] = view.buttons[i];
      graphics.FillRectangle(&face, static_cast<INT>(rect.left), static_cast<INT>(rect.top), kBoxButtonWidth,
                             kBoxButtonHeight);
      // The outline is one pixel smaller so that it stays inside the filled face.
      graphics.DrawRectangle(i == 0 ? &defaultEdge : &edge, static_cast<INT>(rect.left), static_cast<INT>(rect.top),
                             kBoxButtonWidth - 1, kBoxButtonHeight - 1);
      const WCHAR *label = ButtonLabel(button);
      REAL width = TextWidth(graphics, *font, label);
      // The label is centred on the button, then nudged 2 pixels left (kFontPixels / 6 = 12 / 6).
      graphics.DrawString(label, -1, font.get(),
                          PointF(static_cast<REAL>(rect.left) + (kBoxButtonWidth - width) / 2 - kFontPixels / 6,
                                 static_cast<REAL>(rect.top + 4)),
                          &text);
    }
  }
  EndPaint(hwnd, &paint);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The view is null until ShowBoxWindow stores it after CreateWindowExW, so earlier messages fall
  // through to DefWindowProcW.
  auto *view = reinterpret_cast<BoxView *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT:
      if (!view) break;
      Paint(hwnd, *view);
      return 0;
    case WM_LBUTTONUP: {
      if (!view) break;
      // The SHORT casts keep negative client coordinates negative.
      POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      for (const auto &[button, rect] : view->buttons)
        if (at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom) Answer(hwnd, *view, button);
      return 0;
    }
    case WM_KEYDOWN:
      if (!view) break;
      // Enter answers the first (default) button; Escape asks for IDCANCEL, which Answer drops if
      // the type has no Cancel.
      if (wParam == VK_RETURN) Answer(hwnd, *view, view->buttons.front().first);
      if (wParam == VK_ESCAPE) Answer(hwnd, *view, IDCANCEL);
      return 0;
    case WM_NCDESTROY:
      // The window owns the view; the pointer is cleared so that any later message sees null.
      delete view;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND ShowBoxWindow(HWND owner, std::u16string_view caption, std::u16string_view text, UINT type, uint32_t id) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = BoxProc;
  windowClass.lpszClassName = kBoxClass;
  RegisterClassW(&windowClass);  // fails harmlessly once registered

  auto view = std::make_unique<BoxView>();
  view->caption = caption;
  view->type = type;
  view->id = id;
  // Splits on '\n' and strips one trailing '\r' from each line. Empty text gives one empty line,
  // and a final newline adds an empty last line.
  for (size_t start = 0;;) {
    size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    view->lines.emplace_back(line);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }

  // The size from the measured texts and the buttons.
  Bitmap scratch(1, 1);
  Graphics measure(&scratch);
  std::unique_ptr<Font> font = BoxFont();
  // The caption gets kFontPixels of extra room beyond its measured width.
  REAL widest = TextWidth(measure, *font, caption) + kFontPixels;
  for (const std::u16string &line : view->lines) widest = std::max(widest, TextWidth(measure, *font, line));
  int buttonCount = 0;
  // Zero entries in BoxButtons are empty slots and are not counted.
  for (int32_t button : machine::BoxButtons(type)) buttonCount += button != 0;
  int buttonsWidth = buttonCount * kBoxButtonWidth + (buttonCount - 1) * kBoxButtonGap;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Width is at least kMinWidth, and at most the screen width unless the screen is narrower than
  // that. The +1 makes up for truncating the measured width.
  int width = std::clamp(std::max(static_cast<int>(widest) + 1, buttonsWidth) + 2 * kBoxMargin, kMinWidth,
                         std::max(kMinWidth, screenWidth));
  int height = kBoxCaptionHeight + 2 * kBoxMargin + static_cast<int>(view->lines.size()) * kLineHeight + kBoxMargin +
               kBoxButtonHeight;
  // The buttons are right-aligned, so the last one ends kBoxMargin from the right edge.
  int left = width - kBoxMargin - buttonsWidth;
  for (int32_t button : machine::BoxButtons(type)) {
    if (button == 0) continue;
    RECT rect{left, height - kBoxMargin - kBoxButtonHeight, left + kBoxButtonWidth, height - kBoxMargin};
    view->buttons.emplace_back(button, rect);
    left += kBoxButtonWidth + kBoxButtonGap;
  }

  RECT around{0, 0, screenWidth, screenHeight};
  if (owner && IsWindow(owner)) GetWindowRect(owner, &around);
  // A foreign owner is used only for centring, never as the created window's owner.
  HWND ownWindow = owner && IsWindow(owner) && !IsForeign(owner) ? owner : nullptr;  // an owner of this process
  // The box is centred on the owner's rectangle, or on the screen, and clamped so it never starts
  // at a negative position.
  int boxLeft = std::max(0, (around.left + around.right - width) / 2);
  int boxTop = std::max(0, (around.top + around.bottom - height) / 2);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kBoxClass, std::u16string(caption).c_str(), WS_POPUP, boxLeft, boxTop,
                              width, height, ownWindow, nullptr, nullptr, nullptr);
  // On failure the unique_ptr still owns the view and frees it, and the caller gets null.
  if (!hwnd) return nullptr;
  // Ownership of the view passes to the window only after creation succeeded.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.release()));
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
  return hwnd;
}

}  // namespace ui
