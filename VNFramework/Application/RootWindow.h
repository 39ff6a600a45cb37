// The root of one control tree and its bridge to one operating-system window
// (reached through IWindowOSServices): the window's client rectangle, its
// interaction state (keyboard focus, the control that held it before, the
// control holding the mouse capture), the invalid area waiting to be painted,
// and a notification distributor with a queue bound to itself, whose
// "NID_IDLE" the window's controls register for.
//
// Contracts:
// - Create binds the queue to the window itself and counts that binding as
//   one internal reference; ReleaseInternalReferences (run when only internal
//   references remain) drops every registration at the window, forgets the
//   OS services, removes the root control, empties the queue, unbinds it and
//   drops that reference. An installed root control counts as one internal
//   reference too (it holds the window).
// - Input routing (RootWindowInput.cpp): mouse buttons, moves, the wheel
//   and focus cycling do nothing unless the OS window exists and is active;
//   a press goes to the capture control, else to the hit-tested control; a
//   release only to the capture control; keys to the focus control. Any
//   button, wheel or key hides an armed tooltip first.
// - Hover: at a boundary crossing the order is tooltip hide, tooltip show,
//   MouseLeave on the old control, MouseEnter on the new one; while a
//   control holds the capture no other control becomes the hover control.
// - Painting: every state the paint pushes is popped on every path.
// - InvalidateRect keeps only the part inside (0, 0, client width, client
//   height), adds it to the invalid region and passes it on to the OS window.
// - Without OS services (never given, or released): SetBounds, EndModal
//   (E_FAIL), SetCursor (0), GetMouseButtons (0) and GetMousePosition
//   ((0, 0)) do nothing, and GetScreenRect keeps the last rectangle.
// - UI thread only.
#pragma once

#include <windows.h>

#include "Application/WindowOSServices.h"
#include "ControlBase/Input/GlobalHotKeyManager.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class LControl;
class LKeyParam;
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

  // --- The root control. ---
  // Clears focus, previous focus, hover, tooltip and capture (telling
  // nobody), detaches the old root control and removes the window's hot
  // keys; installs the control: its "GHK." strings as hot keys, bound to this
  // window, placed to fill the client area, focused (or the OS window asked
  // for the focus) when nothing has focus; invalidates the whole window.
  HRESULT SetRootControl(const RCPtr<LControl> &control);
  // The control of the current skin's layout of that name (none for an empty
  // name), installed with SetRootControl.
  HRESULT CreateRootControl(const StringT<WCHAR, char> &layoutName);
  const RCPtr<LControl> &GetRootControl() const { return m_rootControl; }
  // The size the root control allows for a requested client size (the user
  // dragging the border), written back: 1 when it differs from the request,
  // 0 when not; E_FAIL without a root control.
  HRESULT ConstrainClientSize(PointT<LONG> &size);

  // --- Input from the OS window (RootWindowInput.cpp). ---
  // action: 0 press, 1 release, 2 double click; button 1, 2 or 4.
  void OnMouseButton(LONG action, LONG button, LONG modifiers, const PointT<LONG> &point);
  void OnMouseMove(const PointT<LONG> &point, LONG modifiers);
  // direction: 0 and 1 vertical, 2 and 3 horizontal.
  void OnMouseWheel(const PointT<LONG> &point, LONG modifiers, LONG direction);
  void OnKey(const RCPtr<LKeyParam> &key);
  void OnActivate();
  void OnKillFocus();
  void OnCaptureChanged();
  // The client size changed: the root control lays out again.
  void OnSize();
  // The next TakeInvalidRegion invalidates the whole client area first.
  void SetResizePending() { m_resizePending = true; }
  // The user closed the window: a dialog root control ends with 2
  // (LDialog::EndDialog, which its listeners may veto); otherwise the modal
  // loop ends with 0.
  void Close();
  // Invalidates the whole client area and lets the OS window paint at once;
  // the OS window's answer (E_FAIL without one).
  HRESULT RepaintNow();

  // --- Hit testing, hover and focus navigation. ---
  // The deepest control under `point` (client coordinates), `local` the
  // point in it; with `updateHover` it becomes the hover control.
  virtual RCPtr<LControl> HitTest(const PointT<LONG> &point, PointT<LONG> &local, bool updateHover);
  HRESULT SetHoverControl(const RCPtr<LControl> &control);
  const RCPtr<LControl> &GetHoverControl() const { return m_hoverControl; }
  const RCPtr<LControl> &GetToolTipControl() const { return m_toolTipControl; }
  // Focus navigation that wrapped past the top of the tree: the next (or,
  // with Shift, the previous) root window takes the focus; with one window
  // the root control focuses its first (last) focusable descendant.
  HRESULT CycleFocus(const RCPtr<LKeyParam> &key);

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
  bool IsModalEndPending() const { return m_modalEndPending; }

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
  // Moves the invalid area, coalesced, into `region` (emptied first); after
  // a size change the whole client area.
  void TakeInvalidRegion(RectRegion &region);
  // Draws the control tree for `region` (client pixels) between the start
  // and the finish of a render pass (RootWindowPaint.cpp). A paint that
  // comes while the renderer's context holds saved states (a drawing pass is
  // under way) invalidates the whole OS window and draws nothing.
  void Paint(const RectRegion &region);
  // Draws the control, then the descendants it reported drawing outside
  // their parents, ordered by Z_Order (equal values as reported), each in
  // its own scope clipped only to its own rectangle.
  void DrawControlTree(const RCPtr<LControl> &control, const RectRegion &region, bool unclippedPass);

  const RCPtr<LRenderer> &GetRenderer() const { return m_renderer; }
  IWindowOSServices *GetOSServices() const { return m_services; }
  // The OS window is going: the window goes on without OS services.
  void ForgetOSServices() { m_services = nullptr; }
  // The window's hot keys, posting to its own queue.
  const RCPtr<LGlobalHotKeyManager> &GetHotKeyManager() const { return m_hotKeyManager; }

 private:
  LRootWindow(const RCPtr<LRenderer> &renderer, IWindowOSServices *services);
  bool IsActive() const { return m_services && m_services->IsActive(); }
  void HideToolTip();
  // The point relative to the capture control's rectangle in the window.
  PointT<LONG> CaptureLocal(const PointT<LONG> &point) const;
  void InvalidateAll();
  void DrawDeferred(const RCPtr<LControl> &control, const RectRegion &region);

  RCPtr<LRenderer> m_renderer;
  IWindowOSServices *m_services;
  RectT<LONG> m_clientRect{0, 0, 1024, 768};
  RectRegion m_invalidRegion;
  RCPtr<LControl> m_rootControl;
  bool m_resizePending = false;
  LONG m_doubleClickBits = 0;
  RCPtr<LControl> m_focusControl;
  RCPtr<LControl> m_previousFocusControl;
  RCPtr<LControl> m_hoverControl;
  RCPtr<LControl> m_toolTipControl;
  RCPtr<LControl> m_captureControl;
  bool m_modalEndPending = false;
  LONG m_modalResult = 0;
  RCPtr<LGlobalHotKeyManager> m_hotKeyManager;
};

}  // namespace VN
