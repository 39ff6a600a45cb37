/*
 * Implements the progress bar window procedure, whose Progress state sits behind window-extra slot
 * 0 from WM_NCCREATE until WM_NCDESTROY. The PBM_* messages change the range, position, step or
 * colours through MoveTo, SetRange and SetColour, and each returns the value it replaced. A change
 * that alters what is shown invalidates the client area, and WM_PAINT then fills it in two parts.
 * The common-controls initialisers only check their argument.
 */
#include "ProgressBar.h"

#include <commctrl.h>

#include <algorithm>

namespace ui {
namespace {

// Default range 0 to 100 with step 10; CLR_DEFAULT colours are resolved to system colours only at
// paint time.
struct Progress {
  int low = 0;
  int high = 100;
  int position = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF background = CLR_DEFAULT;
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared the slot.
Progress *StateOf(HWND hwnd) { return reinterpret_cast<Progress *>(GetWindowLongPtrW(hwnd, 0)); }

// Moves the position (kept inside the range) and repaints; the previous
// position is the result of every position message.
LRESULT MoveTo(HWND hwnd, Progress &state, int position) {
  const int previous = state.position;
  // The upper bound is at least low, so the bounds given to std::clamp never cross: with low 50
  // and high 10 the position is pinned to 50.
  state.position = std::clamp(position, state.low, std::max(state.low, state.high));
  if (state.position != previous) InvalidateRect(hwnd, nullptr, FALSE);
  return previous;
}

LRESULT SetRange(HWND hwnd, Progress &state, int low, int high) {
  // MAKELONG keeps only 16 bits of each bound, low in the low word.
  const LRESULT previous = MAKELONG(state.low, state.high);
  state.low = low;
  state.high = high;
  // Pulls the old position into the new range; that repaint fires only on a change, so the line
  // below always repaints because the filled share changes with the range.
  MoveTo(hwnd, state, state.position);
  InvalidateRect(hwnd, nullptr, FALSE);
  return previous;
}

LRESULT SetColour(HWND hwnd, COLORREF &colour, LPARAM value) {
  const COLORREF previous = colour;
  colour = static_cast<COLORREF>(value);
  InvalidateRect(hwnd, nullptr, FALSE);
  return static_cast<LRESULT>(previous);
}

void Fill(HDC dc, const RECT &rect, COLORREF colour, int systemColour) {
  // An empty part is skipped, e.g. no bar fill at the low end or no background at the high end.
  if (rect.right <= rect.left) return;
  HBRUSH brush = CreateSolidBrush(colour == CLR_DEFAULT ? GetSysColor(systemColour) : colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Paint(HWND hwnd, const Progress &state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client;
  GetClientRect(hwnd, &client);
  // Widened to 64 bits so the range and the product below cannot overflow. For a width of 200,
  // range 0 to 100 and position 25, the bar is 200 * 25 / 100 = 50 pixels wide; a span of zero or
  // less fills nothing.
  const long long span = static_cast<long long>(state.high) - state.low;
  const LONG filled =
      span > 0 ? static_cast<LONG>(client.right * (static_cast<long long>(state.position) - state.low) / span) : 0;
  Fill(dc, RECT{0, 0, filled, client.bottom}, state.bar, COLOR_HIGHLIGHT);
  Fill(dc, RECT{filled, 0, client.right, client.bottom}, state.background, COLOR_BTNFACE);
  EndPaint(hwnd, &paint);
}

}  // namespace

LRESULT CALLBACK ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Created before StateOf runs, so WM_NCCREATE itself already finds the state.
  if (message == WM_NCCREATE) SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new Progress));
  Progress *state = StateOf(hwnd);
  if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case PBM_SETRANGE:
      return SetRange(hwnd, *state, LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32:
      return SetRange(hwnd, *state, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
      if (auto *range = reinterpret_cast<PPBRANGE>(lParam)) *range = PBRANGE{state->low, state->high};
      // A nonzero wParam asks for the low bound, zero for the high one.
      return wParam ? state->low : state->high;
    }
    case PBM_SETPOS:
      return MoveTo(hwnd, *state, static_cast<int>(wParam));
    case PBM_DELTAPOS:
      return MoveTo(hwnd, *state, state->position + static_cast<int>(wParam));
    case PBM_GETPOS:
      return state->position;
    case PBM_SETSTEP: {
      const int previous = state->step;
      state->step = static_cast<int>(wParam);
      return previous;
    }
    case PBM_STEPIT: {
      // Past the end the bar starts over from the low end.
      int next = state->position + state->step;
      // With range 0 to 100, position 95 and step 10: next is 105, which becomes 0 + 5 = 5.
      if (next > state->high) next = state->low + (next - state->high);
      return MoveTo(hwnd, *state, next);
    }
    case PBM_SETBARCOLOR:
      return SetColour(hwnd, state->bar, lParam);
    case PBM_SETBKCOLOR:
      return SetColour(hwnd, state->background, lParam);
    case WM_ERASEBKGND:
      // Paint covers the whole client area itself, so the background is never erased first.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *state);
      return 0;
    case WM_NCDESTROY:
      // The slot is cleared before the delete, so any later message finds null and goes to
      // DefWindowProcW.
      SetWindowLongPtrW(hwnd, 0, 0);
      delete state;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace ui

void WINAPI InitCommonControls() {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *controls) {
  // TRUE only for a non-null structure whose dwSize matches.
  return controls && controls->dwSize == sizeof(INITCOMMONCONTROLSEX);
}
