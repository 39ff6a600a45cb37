// The root of one control tree and its bridge to one operating-system window
// (reached through IWindowOSServices): the window's client rectangle, its
// interaction state (keyboard focus, the control that held it before, the
// control holding the mouse capture), the invalid area waiting to be painted,
// and a notification distributor with a queue bound to itself, whose
// "NID_IDLE" the window's controls register for.
//
// This is the part the controls call; routing, hit testing, hover, tooltips,
// installing the root control and painting join with the input issue's work.
//
// Contracts:
// - Create binds the queue to the window itself and counts that binding as
//   one internal reference; ReleaseInternalReferences (run when only internal
//   references remain) drops every registration at the window, forgets the
//   OS services, empties the queue, unbinds it and drops that reference.
// - InvalidateRect keeps only the part inside (0, 0, client width, client
//   height), adds it to the invalid region and passes it on to the OS window.
// - Without OS services (never given, or released): SetBounds, EndModal
//   (E_FAIL), SetCursor (0), GetMouseButtons (0) and GetMousePosition
//   ((0, 0)) do nothing, and GetScreenRect keeps the last rectangle.
// - UI thread only.
#pragma once

#include <windows.h>

#include "Application/WindowOSServices.h"
#include "ControlBase/GlobalHotKeyManager.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class LControl;
class LRenderer;

class LRootWindow : public LNotificationDistributor, public LNotificationQueue {
 public:
  // Modifier bits of GetModifierKeys.
  static constexpr LONG kCtrl = 1;
  static constexpr LONG kShift = 8;
  static constexpr LONG kAlt = 0x40;

  static RCPtr<LRootWindow> Create(const RCPtr<LRenderer> &renderer, IWindowOSServices *services);
  ~LRootWindow() override;

  HRESULT ReleaseInternalReferences() override;

  // Moves the OS window so that its client area covers `rect` (screen
  // coordinates), when it differs from the current client rectangle.
  void SetBounds(const RectT<LONG> &rect);
  // The client rectangle (screen position of the client origin, client
  // size), refreshed from the OS window when there is one.
  const RectT<LONG> &GetScreenRect();
  PointT<LONG> GetClientSize() const { return PointT<LONG>(m_clientRect.width, m_clientRect.height); }

  // One pass over the window's own queue (with "NID_IDLE" when `idle`), then
  // a pending modal end; true when notifications remain.
  bool ProcessNotifications(bool idle);
  // Marks the modal loop to end with `result` after the next queue pass.
  HRESULT EndModal(LONG result);

  // Stores the control without telling anybody.
  void SetFocusControl(const RCPtr<LControl> &control);
  // The focus control becomes the previous focus control.
  void KillFocusControl();
  // The control that held the capture loses it first. E_INVALIDARG for null.
  HRESULT SetDragControl(const RCPtr<LControl> &control);
  HRESULT ClearDragControl();
  const RCPtr<LControl> &GetFocusControl() const { return m_focusControl; }
  const RCPtr<LControl> &GetPreviousFocusControl() const { return m_previousFocusControl; }
  const RCPtr<LControl> &GetDragControl() const { return m_captureControl; }

  // The previous cursor; 0 selects the arrow.
  HCURSOR SetCursor(HCURSOR cursor);
  // Text input starts only while `textBox` holds the focus; it always stops.
  void NotifyTextInput(bool active, const RCPtr<LControl> &textBox, LPARAM context);
  LONG GetModifierKeys() const;
  int GetMouseButtons() const;
  // Client coordinates.
  PointT<LONG> GetMousePosition() const;

  // (x, y, width, height) in client coordinates.
  void InvalidateRect(const RectT<LONG> &rect);
  // Moves the invalid area, coalesced, into `region` (emptied first).
  void TakeInvalidRegion(RectRegion &region);

  const RCPtr<LRenderer> &GetRenderer() const { return m_renderer; }
  IWindowOSServices *GetOSServices() const { return m_services; }
  // The window's hot keys, posting to its own queue.
  const RCPtr<LGlobalHotKeyManager> &GetHotKeyManager() const { return m_hotKeyManager; }

 private:
  LRootWindow(const RCPtr<LRenderer> &renderer, IWindowOSServices *services);

  RCPtr<LRenderer> m_renderer;
  IWindowOSServices *m_services;
  RectT<LONG> m_clientRect{0, 0, 1024, 768};
  RectRegion m_invalidRegion;
  RCPtr<LControl> m_focusControl;
  RCPtr<LControl> m_previousFocusControl;
  RCPtr<LControl> m_captureControl;
  bool m_modalEndPending = false;
  LONG m_modalResult = 0;
  RCPtr<LGlobalHotKeyManager> m_hotKeyManager;
};

}  // namespace VN
