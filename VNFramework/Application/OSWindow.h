// The operating-system window that hosts one root window: an MFC window
// whose message map turns every input, paint and size message into a call
// on the root window, and which gives the framework its IWindowOSServices.
// It owns its renderer, the renderer's context for the window and the root
// window; it deletes itself when its window is destroyed (WM_CLOSE, the end
// of its modal loop, EndModal outside one).
//
// Contracts:
// - Until SetRenderer every message gets default processing only.
// - Keys: WM_KEYDOWN/UP and WM_SYSKEYDOWN/UP get no default processing, so
//   Alt+F4 and F10 reach only the root window. The close box (SC_CLOSE) of
//   the application's first root window posts "NID_APP_EXIT_REQ" to the
//   "application" centre and the window stays; on any other window it
//   closes the root window.
// - Mouse: the first press takes the capture; a release outside the window
//   with every button up gives it back and resets the press count; a move
//   with every button up off the client area gives it back; a window in the
//   foreground takes it back when the pointer is over its client area. One
//   OnMouseWheel per message that completes at least one notch (120).
// - A second start's command line (WM_COPYDATA, dwData 0x465) is read from
//   at most cbData bytes, up to the first zero among them; a record without
//   data is ignored (the sender is any process on the desktop).
// - The main window's placement is written as the 44-byte profile value
//   "WP" in the section named by the main window class name when it is
//   destroyed.
// - UI thread only; the current cursor is one value for every OS window.
#pragma once

#include <afxwin.h>

#include "Application/RootWindow.h"
#include "Application/WindowOSServices.h"
#include "ObjectBase/RCPtr.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class OSWindow : public CWnd, public IWindowOSServices {
 public:
  static constexpr ULONG_PTR kInstanceCommandLine = 0x465;

  OSWindow() = default;
  ~OSWindow() override;

  // The class of the main window, fixed by the application at start-up.
  static void SetMainWindowClassName(const StringW &name);
  static const StringW &GetMainWindowClassName();

  // --- IWindowOSServices. ---
  HRESULT SetTitle(const StringT<WCHAR, char> &text) override;
  HRESULT InvalidateAll() override;
  HRESULT InvalidateRect(const RectT<LONG> &rect) override;
  HRESULT GetClientRect(RectT<LONG> &rect) override;
  PointT<LONG> ScreenToClient(const PointT<LONG> &point) override;
  PointT<LONG> ClientToScreen(const PointT<LONG> &point) override;
  HRESULT SetWindowRect(const RectT<LONG> &rect) override;
  bool Show(int command) override;
  HRESULT UpdateNow() override;
  HRESULT BringToTop() override;
  HRESULT SetTopMost(bool topMost) override;
  HRESULT EndModal(LONG result) override;
  int RunModalLoop() override;
  // The class library's loop, with its flags, stays callable beside it.
  int RunModalLoop(DWORD flags) override { return CWnd::RunModalLoop(flags); }
  bool IsModal() override { return m_modal; }
  bool IsActive() override;
  bool HasFocus() override { return m_hWnd && ::GetFocus() == m_hWnd; }
  HRESULT SetFocus() override;
  HCURSOR SetCursor(HCURSOR cursor) override;
  PointT<LONG> GetMousePosition() override;
  int GetMouseButtons() override;
  HWND GetNativeHandle() override { return m_hWnd; }
  HRESULT SetTextInputActive(bool, LPARAM) override { return S_OK; }

  // --- The MFC window. ---
  // Saves the main window's placement first.
  BOOL DestroyWindow() override;
  // The main window's placement as DestroyWindow saved it ("WP"), if any:
  // a minimised window comes back normal, and its normal rectangle is cut
  // to the desktop, fitted to the root control's limits and moved onto the
  // desktop.
  void RestorePlacement();
  // A window rectangle moved into the desktop, and cut to its size where
  // larger.
  static RECT ClampToDesktop(RECT rect, const RECT &desktop);
  // WS_CLIPSIBLINGS and WS_CLIPCHILDREN; the main window class registered
  // once, any other class replaced by a class-library one.
  BOOL PreCreateWindow(CREATESTRUCTW &cs) override;
  void BeginModalState() override { ::EnableWindow(m_hWnd, FALSE); }
  void EndModalState() override { ::EnableWindow(m_hWnd, TRUE); }
  virtual void SetVisible(bool visible) { ::ShowWindow(m_hWnd, visible ? SW_SHOW : SW_HIDE); }
  // Keeps the renderer, sets up its context for the window and creates the
  // root window, registered with the application. 0.
  virtual HRESULT SetRenderer(const RCPtr<LRenderer> &renderer);
  // A renderer of that type for the window (throws for a type it does not
  // know), the 33 ms idle heartbeat (timer 1), then SetRenderer.
  virtual HRESULT CreateRenderer(LONG type);

  // Fits a window rectangle to the size the root control allows for its
  // client area (keeping left and top); true when it changed.
  bool ConstrainSizingRect(RECT &windowRect);

  const RCPtr<LRootWindow> &GetRootWindow() const { return m_rootWindow; }
  const RCPtr<LRenderContextInfo> &GetRenderContext() const { return m_context; }

 protected:
  void PostNcDestroy() override { delete this; }

  afx_msg void OnPaint();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMButtonDown(UINT flags, CPoint point);
  afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnCaptureChanged(CWnd *window);
  afx_msg void OnSetFocus(CWnd *oldWindow);
  afx_msg void OnKillFocus(CWnd *newWindow);
  afx_msg void OnSize(UINT type, int width, int height);
  afx_msg void OnSizing(UINT side, LPRECT rect);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnClose();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM idleCount);
  afx_msg BOOL OnCopyData(CWnd *sender, COPYDATASTRUCT *data);
  afx_msg void OnDestroyClipboard();
  afx_msg void OnRenderFormat(UINT) {}
  afx_msg void OnRenderAllFormats() {}
  afx_msg LRESULT OnDisplayChange(WPARAM, LPARAM);
  afx_msg UINT OnPowerBroadcast(UINT event, LPARAM data);

  DECLARE_MESSAGE_MAP()

 private:
  bool IsMainWindow() const;
  void Press(LONG action, LONG button, UINT flags, CPoint point);
  void Release(LONG button, UINT flags, CPoint point);
  void Key(UINT key, UINT flags, bool down, bool system);
  void Wheel(int axis, short delta, UINT flags, CPoint screenPoint);
  // Outside the client area, inside the window rectangle (screen point).
  bool IsOnFrame(POINT screenPoint) const;
  void RepaintAll();

  RCPtr<LRootWindow> m_rootWindow;
  RCPtr<LRenderer> m_renderer;
  RCPtr<LRenderContextInfo> m_context;
  PointT<LONG> m_lastMouse;
  int m_buttons = 0;
  int m_pressCount = 0;
  int m_wheelRemainder[2] = {0, 0};
  bool m_captured = false;
  bool m_modal = false;
  bool m_offWorkArea = false;
};

}  // namespace VN
