/*
 * Hosts a root window in an MFC window. It turns Win32 key, mouse, wheel, focus, size, move and
 * paint messages into the root window's calls, and gives the root window OS services such as
 * title, invalidation, coordinate conversion, cursor, modal loop and saved placement. SetRenderer
 * (through CreateRenderer) builds the render context and a fresh root window and lists it with the
 * running application, and the destructor unlists it. The mouse handlers share the capture state
 * (m_captured, m_pressCount, m_buttons, m_lastMouse), which the mouse queries read back. Idle time
 * and a system-menu close of the main window are handed to the application.
 */
#include "Application/OSWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Application/FrameworkApp.h"
#include "Application/OSWindowInput.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "Notification/NotificationCenterManager.h"

namespace VN {

namespace {

// Process-wide, not per window: a repeat of the last cursor set by any OSWindow skips the update.
// It starts null, so the first non-null cursor always applies.
HCURSOR g_currentCursor = nullptr;

// Function-local static, so the name is built on first use. It stays empty until
// SetMainWindowClassName, and while it is empty PreCreateWindow always takes an MFC-generated
// class.
StringW &MainWindowClassName() {
  static StringW name;
  return name;
}

// The high bit of GetKeyState is the key's state when the current message was generated, not the
// live hardware state.
bool IsDown(int virtualKey) { return (::GetKeyState(virtualKey) & 0x8000) != 0; }

bool AnyMouseButtonDown() { return IsDown(VK_LBUTTON) || IsDown(VK_RBUTTON) || IsDown(VK_MBUTTON); }

// Ctrl and Shift come from the mouse message's own flags. Alt is not among those flags, so it is
// read from the key state.
LONG MouseModifiers(UINT flags) {
  LONG modifiers = 0;
  if (flags & MK_CONTROL) modifiers |= KeyCode::kFlagCtrl;
  if (flags & MK_SHIFT) modifiers |= KeyCode::kFlagShift;
  if (IsDown(VK_MENU)) modifiers |= KeyCode::kFlagAlt;
  return modifiers;
}

}  // namespace

BEGIN_MESSAGE_MAP(OSWindow, CWnd)
ON_WM_PAINT()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SYSKEYDOWN()
ON_WM_SYSKEYUP()
ON_WM_CHAR()
ON_WM_LBUTTONDOWN()
ON_WM_MBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MBUTTONDBLCLK()
ON_WM_RBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_MBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_NCLBUTTONDOWN()
ON_WM_NCMBUTTONDOWN()
ON_WM_NCRBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEHWHEEL()
ON_WM_CAPTURECHANGED()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_SIZE()
ON_WM_SIZING()
ON_WM_MOVE()
ON_WM_CLOSE()
ON_WM_SYSCOMMAND()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_WM_COPYDATA()
ON_WM_DESTROYCLIPBOARD()
ON_WM_RENDERFORMAT()
ON_WM_RENDERALLFORMATS()
ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
ON_WM_POWERBROADCAST()
END_MESSAGE_MAP()

OSWindow::~OSWindow() {
  // Unlisted first, while the application still exists, so it no longer hands this root window
  // out. After the application is destroyed there is nothing to unlist from.
  if (LFrameworkApp *application = LFrameworkApp::GetRunningApplication(); application && m_rootWindow)
    application->RemoveRootWindow(m_rootWindow);
  // Cuts the root window's link back to this window before the context, renderer and root window
  // references are released in that order.
  if (m_rootWindow) m_rootWindow->ForgetOSServices();
  m_context.Reset();
  m_renderer.Reset();
  m_rootWindow.Reset();
}

void OSWindow::SetMainWindowClassName(const StringW &name) { MainWindowClassName() = name; }
const StringW &OSWindow::GetMainWindowClassName() { return MainWindowClassName(); }

bool OSWindow::IsMainWindow() const {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // The main window is the one whose root window is at index 0 of the application's list.
  return m_rootWindow && application && application->GetRootWindow(0) == m_rootWindow;
}

// --- Services. ---

HRESULT OSWindow::SetTitle(const StringT<WCHAR, char> &text) {
  // Without an OS window there is nothing to title. The frame's caption follows only when this
  // non-popup window is a direct child of its parent frame.
  if (!m_hWnd) return E_FAIL;
  ::SetWindowTextW(m_hWnd, text.GetChars());
  CFrameWnd *frame = GetParentFrame();
  if (!(GetStyle() & WS_POPUP) && frame && ::GetParent(m_hWnd) == frame->m_hWnd)
    ::SetWindowTextW(frame->m_hWnd, text.GetChars());
  return S_OK;
}

HRESULT OSWindow::InvalidateAll() {
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  return S_OK;
}

HRESULT OSWindow::InvalidateRect(const RectT<LONG> &rect) {
  // Converts x, y, width, height into edges: (10, 20, 100, 50) becomes {10, 20, 110, 70}. Unlike
  // InvalidateAll, the background is not erased.
  const RECT edges{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  ::InvalidateRect(m_hWnd, &edges, FALSE);
  return S_OK;
}

HRESULT OSWindow::GetClientRect(RectT<LONG> &rect) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // An inverted client rect leaves the caller's rect unchanged, yet S_OK is returned all the same.
  if (client.right >= client.left && client.bottom >= client.top)
    rect = RectT<LONG>(client.left, client.top, client.right - client.left, client.bottom - client.top);
  return S_OK;
}

PointT<LONG> OSWindow::ScreenToClient(const PointT<LONG> &point) {
  POINT p{point.x, point.y};
  ::ScreenToClient(m_hWnd, &p);
  return PointT<LONG>(p.x, p.y);
}

PointT<LONG> OSWindow::ClientToScreen(const PointT<LONG> &point) {
  POINT p{point.x, point.y};
  ::ClientToScreen(m_hWnd, &p);
  return PointT<LONG>(p.x, p.y);
}

// Takes the wanted client area in screen coordinates and derives the outer window rect. With the
// window left at 100 and the client origin at screen x 108, rect.x 200 gives x 192. A window 416
// wide with a client 400 wide adds 16 to the width (client.right is the client width, since
// client.left is 0).
HRESULT OSWindow::SetWindowRect(const RectT<LONG> &rect) {
  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  const PointT<LONG> origin = ClientToScreen(PointT<LONG>());
  const int x = rect.x - origin.x + window.left;
  const int y = rect.y - origin.y + window.top;
  const int width = rect.width + (window.right - window.left) - client.right;
  const int height = rect.height + (window.bottom - window.top) - client.bottom;
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER);
  return S_OK;
}

bool OSWindow::Show(int command) { return ::ShowWindow(m_hWnd, command) != FALSE; }

HRESULT OSWindow::UpdateNow() {
  // Invalidates and erases the whole window, then paints it before returning.
  return ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE) ? S_OK : E_FAIL;
}

HRESULT OSWindow::BringToTop() {
  if (!m_hWnd) return E_FAIL;
  ::BringWindowToTop(m_hWnd);
  return S_OK;
}

HRESULT OSWindow::SetTopMost(bool topMost) {
  if (!m_hWnd) return E_FAIL;
  ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return S_OK;
}

HRESULT OSWindow::EndModal(LONG result) {
  // Inside RunModalLoop this ends the loop with the result. Otherwise the window is destroyed
  // straight away, together with this object.
  if (m_modal) {
    EndModalLoop(result);
    m_modal = false;
  } else {
    DestroyWindow();
  }
  return S_OK;
}

int OSWindow::RunModalLoop() {
  m_modal = true;
  const HWND parent = ::GetParent(m_hWnd);
  // The parent is disabled only when it is a real window and was enabled, so re-enabling
  // afterwards restores exactly what was changed.
  const bool disableParent = parent && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent);
  if (disableParent) ::EnableWindow(parent, FALSE);
  ::EnableWindow(m_hWnd, TRUE);
  // MLF_SHOWONIDLE shows the window the first time the loop goes idle. The loop's idle calls come
  // back through OnKickIdle.
  const int result = CWnd::RunModalLoop(MLF_SHOWONIDLE);
  m_modal = false;
  if (disableParent) {
    ::EnableWindow(parent, TRUE);
    // Activation is handed to the parent before destruction, so the parent, rather than some other
    // window, becomes active. The result is held in a local because the members are gone after
    // DestroyWindow.
    if (::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
  }
  DestroyWindow();  // deletes this object
  return result;
}

bool OSWindow::IsActive() {
  const HWND active = ::GetActiveWindow();
  if (!m_hWnd || !active) return false;
  // The main window also counts as active when its parent window is the active one.
  return active == m_hWnd || (IsMainWindow() && active == ::GetParent(m_hWnd));
}

HRESULT OSWindow::SetFocus() {
  if (!m_hWnd) return E_FAIL;
  ::SetFocus(m_hWnd);
  return S_OK;
}

// Setting the class cursor as well keeps default WM_SETCURSOR handling from resetting the cursor.
// The value returned is the last cursor any window set, which is not necessarily this window's.
HCURSOR OSWindow::SetCursor(HCURSOR cursor) {
  const HCURSOR previous = g_currentCursor;
  if (cursor != g_currentCursor) {
    ::SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    ::SetCursor(cursor);
    g_currentCursor = cursor;
  }
  return previous;
}

PointT<LONG> OSWindow::GetMousePosition() {
  // While captured, this returns the client position recorded by the last mouse message. Otherwise
  // it queries the cursor, converts it to client coordinates and records it.
  if (m_captured) return m_lastMouse;
  POINT p{};
  ::GetCursorPos(&p);
  m_lastMouse = ScreenToClient(PointT<LONG>(p.x, p.y));
  return m_lastMouse;
}

int OSWindow::GetMouseButtons() {
  if (m_captured) return m_buttons;
  // With left and right held, this gives 1 | 4 = 5.
  m_buttons = (IsDown(VK_LBUTTON) ? 1 : 0) | (IsDown(VK_MBUTTON) ? 2 : 0) | (IsDown(VK_RBUTTON) ? 4 : 0);
  return m_buttons;
}

// --- The MFC window. ---

BOOL OSWindow::DestroyWindow() {
  CWinApp *program = AfxGetApp();
  // Only the main window, and only when it is not hosted in an MFC frame, saves its placement
  // under the class-name section, key "WP", for RestorePlacement to read back.
  if (m_hWnd && program && IsMainWindow() && !GetParentFrame()) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (::GetWindowPlacement(m_hWnd, &placement))
      program->WriteProfileBinary(GetMainWindowClassName().GetChars(), u"WP", reinterpret_cast<LPBYTE>(&placement),
                                  sizeof placement);
  }
  return CWnd::DestroyWindow();
}

void OSWindow::RestorePlacement() {
  CWinApp *program = AfxGetApp();
  if (!m_hWnd || !program) return;
  LPBYTE bytes = nullptr;
  UINT size = 0;
  if (!program->GetProfileBinary(GetMainWindowClassName().GetChars(), u"WP", &bytes, &size)) return;
  // MFC's GetProfileBinary allocates the buffer with new[] and leaves it to the caller. The
  // unique_ptr frees it on every return below.
  std::unique_ptr<BYTE[]> owned(bytes);
  // Rejects stored data whose size does not match this structure.
  if (size != sizeof(WINDOWPLACEMENT)) return;
  WINDOWPLACEMENT placement;
  std::memcpy(&placement, bytes, sizeof placement);
  // Each minimized state is stored as normal, so the window never reopens minimized.
  if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE ||
      placement.showCmd == SW_SHOWMINNOACTIVE)
    placement.showCmd = SW_SHOWNORMAL;
  // The virtual screen spans every monitor, and its origin can be negative.
  const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN), desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT desktop{desktopLeft, desktopTop, desktopLeft + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     desktopTop + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  placement.rcNormalPosition = ClampToDesktop(placement.rcNormalPosition, desktop);
  ConstrainSizingRect(placement.rcNormalPosition);
  RECT &normal = placement.rcNormalPosition;
  // Shifts the rect right and down by however far its left or top lies below zero, keeping its
  // size. Left -50 with top 10 moves it by 50 and 0.
  const LONG right = std::max(normal.left, LONG{0}) - normal.left, down = std::max(normal.top, LONG{0}) - normal.top;
  normal = RECT{normal.left + right, normal.top + down, normal.right + right, normal.bottom + down};
  ::SetWindowPlacement(m_hWnd, &placement);
}

// Shrinks the rect to at most the desktop's size, then clamps its origin so it fits inside. On a
// desktop from 0 to 1920, left 1800 and width 400 become 1520 to 1920.
RECT OSWindow::ClampToDesktop(RECT rect, const RECT &desktop) {
  const LONG width = std::min(rect.right - rect.left, desktop.right - desktop.left);
  const LONG height = std::min(rect.bottom - rect.top, desktop.bottom - desktop.top);
  const LONG left = std::clamp(rect.left, desktop.left, desktop.right - width);
  const LONG top = std::clamp(rect.top, desktop.top, desktop.bottom - height);
  return RECT{left, top, left + width, top + height};
}

BOOL OSWindow::PreCreateWindow(CREATESTRUCTW &cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  // The clip styles keep this window from painting over its children and siblings. CS_OWNDC gives
  // the window a private device context that lasts its lifetime.
  cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  const UINT classStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  const StringW &mainClass = GetMainWindowClassName();
  // A window using the main class name registers that class once, with this instance and an arrow
  // cursor. A failed registration throws an MFC resource exception. Any other window gets an
  // MFC-generated class with the same styles.
  if (cs.lpszClass && !mainClass.IsEmpty() && mainClass.EqualsChars(cs.lpszClass)) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!::GetClassInfoExW(AfxGetInstanceHandle(), cs.lpszClass, &existing)) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = classStyle;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = AfxGetInstanceHandle();
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = cs.lpszClass;
      if (!::RegisterClassExW(&wc)) AfxThrowResourceException();
    }
  } else {
    cs.lpszClass = AfxRegisterWndClass(classStyle, ::LoadCursorW(nullptr, IDC_ARROW));
  }
  return TRUE;
}

HRESULT OSWindow::SetRenderer(const RCPtr<LRenderer> &renderer) {
  m_renderer = renderer;
  RectT<LONG> client(0, 0, 0, 0);
  GetClientRect(client);
  m_context.Reset();
  // The context is rebuilt from the current client size, and with no renderer it stays empty,
  // which makes OnPaint fall back to default painting.
  if (m_renderer) m_renderer->InitRenderContextInfo(client, m_hWnd, FALSE, m_context);
  if (m_rootWindow) m_rootWindow->ForgetOSServices();
  // A fresh root window is made for the new renderer after the old one is cut loose. The new one
  // is appended to the running application's list.
  m_rootWindow = LRootWindow::Create(m_renderer, this);
  if (LFrameworkApp *application = LFrameworkApp::GetRunningApplication()) application->AddRootWindow(m_rootWindow);
  return S_OK;
}

HRESULT OSWindow::CreateRenderer(LONG type) {
  RCPtr<LRenderer> renderer = LRenderer::Create(type, m_hWnd);
  ::SetTimer(m_hWnd, 1, 33, nullptr);
  return SetRenderer(renderer);
}

bool OSWindow::ConstrainSizingRect(RECT &windowRect) {
  if (!m_rootWindow) return false;
  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  // The frame size is measured on the current window and applied to the proposed rect. With a 16
  // by 39 frame, a proposed 0,0,516,439 asks the root window about a 500 by 400 client area.
  const LONG frameWidth = (window.right - window.left) - (client.right - client.left);
  const LONG frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
  PointT<LONG> size(windowRect.right - windowRect.left - frameWidth, windowRect.bottom - windowRect.top - frameHeight);
  // The rect is rewritten only when the root window returns 1, and its left and top are kept, so
  // any change in size moves the right and bottom edges.
  if (m_rootWindow->ConstrainClientSize(size) != 1) return false;
  windowRect.right = windowRect.left + size.x + frameWidth;
  windowRect.bottom = windowRect.top + size.y + frameHeight;
  return true;
}

// --- Messages. ---

void OSWindow::OnPaint() {
  // Without a root window, renderer and context, the OS does the painting.
  if (!m_rootWindow || !m_renderer || !m_context) {
    Default();
    return;
  }
  // The update rect is read before ValidateRect empties it. Validating up front stops WM_PAINT
  // from repeating.
  RECT update{};
  ::GetUpdateRect(m_hWnd, &update, FALSE);
  ::ValidateRect(m_hWnd, nullptr);
  RectRegion region;
  m_rootWindow->TakeInvalidRegion(region);
  RectRegion &presented = m_context->invalidRegion;
  presented.Clear();
  presented.AppendRegion(region);
  if (update.right > update.left && update.bottom > update.top)
    presented.AddRect(EdgeRect{update.left, update.top, update.right, update.bottom});
  m_renderer->RenderStart(m_context);
  const RectT<LONG> &target = m_context->rect;
  const RectNode *first = presented.First();
  // The root window paints the combined region only when that region is exactly one rect equal to
  // the render target, as with 0,0,800,600 on an 800 by 600 target. Otherwise it paints its own
  // invalid region, while the context still carries the combined one.
  const bool whole = presented.GetCount() == 1 && first->left == target.x && first->top == target.y &&
                     first->right == target.x + target.width && first->bottom == target.y + target.height;
  m_rootWindow->Paint(whole ? presented : region);
  m_renderer->RenderFinish(m_context);
}

void OSWindow::Key(UINT key, UINT flags, bool down, bool system) {
  KeyCode code;
  // Key messages that do not translate are dropped. With a root window, key messages never reach
  // default processing.
  if (TranslateKeyMessage(key, flags, down, system, &IsDown, code)) m_rootWindow->OnKey(LKeyParam::Create(code, 1));
}

void OSWindow::OnKeyDown(UINT key, UINT, UINT flags) {
  if (m_rootWindow) Key(key, flags, true, false);
  else Default();
}
void OSWindow::OnKeyUp(UINT key, UINT, UINT flags) {
  if (m_rootWindow) Key(key, flags, false, false);
  else Default();
}
void OSWindow::OnSysKeyDown(UINT key, UINT, UINT flags) {
  if (m_rootWindow) Key(key, flags, true, true);
  else Default();
}
void OSWindow::OnSysKeyUp(UINT key, UINT, UINT flags) {
  if (m_rootWindow) Key(key, flags, false, true);
  else Default();
}

void OSWindow::OnChar(UINT character, UINT, UINT flags) {
  KeyCode code;
  if (m_rootWindow && TranslateCharMessage(character, flags, &IsDown, code))
    m_rootWindow->OnKey(LKeyParam::Create(code, 1));
  // Unlike key messages, characters always go on to default processing as well.
  Default();
}

// action is 0 for a press and 2 for a double-click; button is 1, 2 or 4 as in GetMouseButtons.
void OSWindow::Press(LONG action, LONG button, UINT flags, CPoint point) {
  if (m_rootWindow) {
    m_lastMouse = PointT<LONG>(point.x, point.y);
    // The window takes keyboard focus only when no control in the root window already holds it.
    if (!m_rootWindow->GetFocusControl()) ::SetFocus(m_hWnd);
    m_buttons |= button;
    // Capture is taken on the first press of a sequence. m_pressCount returns to zero only on a
    // release outside the window with no buttons held, or on losing capture.
    if (m_pressCount++ == 0 && !m_captured) {
      ::SetCapture(m_hWnd);
      m_captured = true;
    }
    m_rootWindow->OnMouseButton(action, button, MouseModifiers(flags), m_lastMouse);
  }
  Default();
}

void OSWindow::Release(LONG button, UINT flags, CPoint point) {
  if (m_rootWindow) {
    m_lastMouse = PointT<LONG>(point.x, point.y);
    m_buttons &= ~button;
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    // Released over another window with no button held, capture and press tracking are dropped
    // before the root window hears of the release. Either way it receives action 1.
    if (::WindowFromPoint(screen) != m_hWnd && !AnyMouseButtonDown() && m_pressCount != 0) {
      m_pressCount = 0;
      m_captured = false;
      m_rootWindow->OnMouseButton(1, button, MouseModifiers(flags), m_lastMouse);
      ::ReleaseCapture();
    } else {
      m_rootWindow->OnMouseButton(1, button, MouseModifiers(flags), m_lastMouse);
    }
  }
  Default();
}

void OSWindow::OnLButtonDown(UINT flags, CPoint point) { Press(0, 1, flags, point); }
void OSWindow::OnMButtonDown(UINT flags, CPoint point) { Press(0, 2, flags, point); }
void OSWindow::OnRButtonDown(UINT flags, CPoint point) { Press(0, 4, flags, point); }
void OSWindow::OnLButtonDblClk(UINT flags, CPoint point) { Press(2, 1, flags, point); }
void OSWindow::OnMButtonDblClk(UINT flags, CPoint point) { Press(2, 2, flags, point); }
void OSWindow::OnRButtonDblClk(UINT flags, CPoint point) { Press(2, 4, flags, point); }
void OSWindow::OnLButtonUp(UINT flags, CPoint point) { Release(1, flags, point); }
void OSWindow::OnMButtonUp(UINT flags, CPoint point) { Release(2, flags, point); }
void OSWindow::OnRButtonUp(UINT flags, CPoint point) { Release(4, flags, point); }

void OSWindow::OnNcLButtonDown(UINT, CPoint) {
  // A click on the title bar or border activates the root window. The middle and right buttons
  // reuse the left-button path.
  if (m_rootWindow) m_rootWindow->OnActivate();
  Default();
}
void OSWindow::OnNcMButtonDown(UINT hitTest, CPoint point) { OnNcLButtonDown(hitTest, point); }
void OSWindow::OnNcRButtonDown(UINT hitTest, CPoint point) { OnNcLButtonDown(hitTest, point); }

bool OSWindow::IsOnFrame(POINT screenPoint) const {
  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  POINT clientPoint = screenPoint;
  ::ScreenToClient(m_hWnd, &clientPoint);
  // The bounds are half-open, so a point on the right or bottom edge is outside. "On the frame"
  // means inside the window rect but outside the client area, such as the caption or a border.
  const bool inClient = clientPoint.x >= client.left && clientPoint.x < client.right && clientPoint.y >= client.top &&
                        clientPoint.y < client.bottom;
  const bool inWindow = screenPoint.x >= window.left && screenPoint.x < window.right &&
                        screenPoint.y >= window.top && screenPoint.y < window.bottom;
  return !inClient && inWindow;
}

void OSWindow::OnMouseMove(UINT flags, CPoint point) {
  if (m_rootWindow) {
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    // Hover capture is dropped once no button is held and the pointer has left this window or sits
    // on its frame.
    if (m_captured) {
      const bool overThis = ::WindowFromPoint(screen) == m_hWnd;
      if (!AnyMouseButtonDown() && (!overThis || IsOnFrame(screen))) {
        ::ReleaseCapture();
        m_captured = false;
      }
    } else {
      const HWND foreground = ::GetForegroundWindow();
      CFrameWnd *frame = GetParentFrame();
      // Capture is taken while the parent frame is foreground, or while this window is foreground
      // with the pointer off its frame. Moves outside the window then keep arriving here until the
      // rule above releases capture.
      if ((frame && foreground == frame->m_hWnd) || (foreground == m_hWnd && !IsOnFrame(screen))) {
        ::SetCapture(m_hWnd);
        m_captured = true;
      }
    }
    m_lastMouse = PointT<LONG>(point.x, point.y);
    m_rootWindow->OnMouseMove(m_lastMouse, MouseModifiers(flags));
  }
  Default();
}

void OSWindow::Wheel(int axis, short delta, UINT flags, CPoint screenPoint) {
  LONG direction = 0;
  // AddWheelDelta keeps each axis's leftover in m_wheelRemainder[axis] (0 vertical, 1 horizontal).
  // The root window is told only when a direction results. Wheel points arrive in screen
  // coordinates.
  if (!AddWheelDelta(axis, delta, m_wheelRemainder[axis], direction)) return;
  m_lastMouse = ScreenToClient(PointT<LONG>(screenPoint.x, screenPoint.y));
  m_rootWindow->OnMouseWheel(m_lastMouse, MouseModifiers(flags), direction);
}

BOOL OSWindow::OnMouseWheel(UINT flags, short delta, CPoint point) {
  if (m_rootWindow) Wheel(0, delta, flags, point);
  // Vertical wheel messages always go on to default processing as well; horizontal ones do so only
  // without a root window.
  return static_cast<BOOL>(Default());
}

void OSWindow::OnMouseHWheel(UINT flags, short delta, CPoint point) {
  if (m_rootWindow) Wheel(1, delta, flags, point);
  else Default();
}

void OSWindow::OnCaptureChanged(CWnd *window) {
  // Losing capture to another window, or to none, clears press tracking so the next press takes
  // capture again.
  if (m_rootWindow && (!window || window->m_hWnd != m_hWnd)) {
    m_pressCount = 0;
    m_captured = false;
    m_rootWindow->OnCaptureChanged();
  }
  if (!m_rootWindow) Default();
}

void OSWindow::OnSetFocus(CWnd *) {
  if (m_rootWindow) m_rootWindow->OnActivate();
  Default();
}

void OSWindow::OnKillFocus(CWnd *) {
  if (m_rootWindow) {
    // Any capture held is released on focus loss, before the root window hears of it.
    if (m_captured) {
      m_captured = false;
      ::ReleaseCapture();
    }
    m_rootWindow->OnKillFocus();
  }
  Default();
}

void OSWindow::OnSize(UINT type, int width, int height) {
  if (m_rootWindow) {
    // Minimizing causes no relayout, but the context rect follows every size message, so a
    // minimize sets it to 0 by 0.
    if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) {
      m_rootWindow->OnSize();
      m_rootWindow->SetResizePending();
    }
    if (m_context) m_context->rect = RectT<LONG>(0, 0, width, height);
  }
  Default();
}

void OSWindow::OnSizing(UINT, LPRECT rect) {
  if (m_rootWindow && rect) ConstrainSizingRect(*rect);
  Default();
}

void OSWindow::OnMove(int, int) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (m_rootWindow && application) {
    // A move after one that left part of the window outside the work area marks a resize pending
    // once, so coming back in lays the window out again.
    if (m_offWorkArea) {
      m_rootWindow->SetResizePending();
      m_offWorkArea = false;
    }
    const RectT<LONG> work = application->GetWorkArea();
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    if (window.left < work.x || window.top < work.y || window.right > work.x + work.width ||
        window.bottom > work.y + work.height)
      m_offWorkArea = true;
  }
  Default();
}

void OSWindow::OnClose() {
  // The window goes, and with it this object (PostNcDestroy).
  DestroyWindow();
}

void OSWindow::OnSysCommand(UINT id, LPARAM) {
  // The low four bits of a system command id are reserved by the system, so they are masked off
  // before comparing with SC_CLOSE.
  if ((id & 0xFFF0) != SC_CLOSE || !m_rootWindow) {
    Default();
    return;
  }
  // Default processing is skipped, so nothing is destroyed here. The main window posts the exit
  // request to the "application" centre, and any other window asks its root window to close.
  if (IsMainWindow())
    LNotificationCenterManager::GetApplicationCenter()->Enqueue(LNotification::Create(u"NID_APP_EXIT_REQ"));
  else
    m_rootWindow->Close();
}

LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM idleCount) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // lParam is the modal loop's idle count. A nonzero return asks MFC for another idle call.
  return application && LFrameworkApp::IdlePass(*application, static_cast<LONG>(idleCount)) ? 1 : 0;
}

BOOL OSWindow::OnCopyData(CWnd *, COPYDATASTRUCT *data) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // Only data tagged kInstanceCommandLine, non-empty and with a buffer, is read as a forwarded
  // command line.
  if (m_rootWindow && application && data && data->dwData == kInstanceCommandLine && data->cbData != 0 &&
      data->lpData) {
    const char *bytes = static_cast<const char *>(data->lpData);
    const void *zero = std::memchr(bytes, 0, data->cbData);
    // The text ends at the first zero byte or at the end of the buffer: 12 bytes with a zero at
    // offset 9 give 9 bytes, read as UTF-8.
    const int length = static_cast<int>(zero ? static_cast<const char *>(zero) - bytes : data->cbData);
    StringW text;
    text.AssignUtf8(bytes, length);
    // The application hears of the command line only if this window could be brought to the
    // foreground.
    if (::SetForegroundWindow(m_hWnd)) application->OnInstanceCommandLine(text);
  }
  return static_cast<BOOL>(Default());
}

void OSWindow::OnDestroyClipboard() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // When another owner takes the clipboard, the application's clipboard drops its data.
  if (application && application->GetClipboard()) application->GetClipboard()->SetData(RCPtr<LRefCountedObject>());
}

void OSWindow::RepaintAll() {
  // Invalidates the root window's whole area in its own coordinates, starting at 0,0 and using its
  // screen rect's size.
  const RectT<LONG> &rect = m_rootWindow->GetScreenRect();
  m_rootWindow->InvalidateRect(RectT<LONG>(0, 0, rect.width, rect.height));
}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM) {
  if (!m_rootWindow) return Default();
  RepaintAll();
  return 1;
}

UINT OSWindow::OnPowerBroadcast(UINT event, LPARAM data) {
  if (!m_rootWindow) return static_cast<UINT>(Default());
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // Only the main window consults the application, and any other window answers 1. The whole
  // window is repaint-queued after every power event.
  const UINT result = IsMainWindow() && application ? static_cast<UINT>(application->OnPowerBroadcast(event, data)) : 1;
  RepaintAll();
  return result;
}

}  // namespace VN
