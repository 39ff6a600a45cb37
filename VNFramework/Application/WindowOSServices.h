// What the framework needs of the operating-system window that hosts one root
// window: its title, invalidation, client rectangle and coordinates,
// placement, focus, cursor, mouse state and its modal loop. The framework
// never calls the window system for a window directly; the OS window
// implements these 22 operations in this slot order. Rectangles are
// (x, y, width, height).
#pragma once

#include <windows.h>

#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class IWindowOSServices {
 public:
  virtual HRESULT SetTitle(const StringT<WCHAR, char> &text) = 0;
  virtual HRESULT InvalidateAll() = 0;
  virtual HRESULT InvalidateRect(const RectT<LONG> &rect) = 0;
  // Leaves `rect` unchanged when the window's client rectangle is inverted.
  virtual HRESULT GetClientRect(RectT<LONG> &rect) = 0;
  virtual PointT<LONG> ScreenToClient(const PointT<LONG> &point) = 0;
  virtual PointT<LONG> ClientToScreen(const PointT<LONG> &point) = 0;
  // Moves the window so that its client area covers `rect` (screen).
  virtual HRESULT SetWindowRect(const RectT<LONG> &rect) = 0;
  // Whether the window was visible before.
  virtual bool Show(int command) = 0;
  virtual HRESULT UpdateNow() = 0;
  virtual HRESULT BringToTop() = 0;
  virtual HRESULT SetTopMost(bool topMost) = 0;
  virtual HRESULT EndModal(LONG result) = 0;
  virtual int RunModalLoop() = 0;
  virtual bool IsModal() = 0;
  virtual bool IsActive() = 0;
  virtual bool HasFocus() = 0;
  virtual HRESULT SetFocus() = 0;
  // The cursor shown before.
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
  // Client coordinates.
  virtual PointT<LONG> GetMousePosition() = 0;
  // Bits 1 left, 2 middle, 4 right.
  virtual int GetMouseButtons() = 0;
  virtual HWND GetNativeHandle() = 0;
  virtual HRESULT SetTextInputActive(bool active, LPARAM context) = 0;

 protected:
  ~IWindowOSServices() = default;
};

}  // namespace VN
