#include "WindowTestApplication.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Notification/NotificationID.h"

namespace VN::Testing {

BOOL FrameworkWinApp::OnIdle(LONG idleCount) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (!application || application->IsExiting()) return FALSE;
  return LFrameworkApp::IdlePass(*application, idleCount) ? TRUE : FALSE;
}

HRESULT WindowTestApplication::RunApplicationStartup() {
  OSWindow::SetMainWindowClassName(GetControlFactory()->GetApplicationName() + StringW(u"_TestWindow"));
  return TestApplication::RunApplicationStartup();
}

OSWindow *WindowTestApplication::GetMainWindow() const {
  return m_mainWindow ? dynamic_cast<OSWindow *>(CWnd::FromHandlePermanent(m_mainWindow)) : nullptr;
}

HRESULT WindowTestApplication::CreateMainWindow(LONG rendererType) {
  const RCPtr<LControlDescriptor> &layout = GetControlFactory()->FindLayout(GetMainControlName());
  if (!layout || !layout->layoutDescriptor) return E_FAIL;
  const LLayoutDescriptor &place = *layout->layoutDescriptor;
  auto *window = new OSWindow;
  const StringW &className = OSWindow::GetMainWindowClassName();
  if (!window->CreateEx(0, className.GetChars(), GetApplicationName().GetChars(), kMainWindowStyle,
                        static_cast<int>(place.xPositionAbs), static_cast<int>(place.yPositionAbs),
                        static_cast<int>(place.xSizeAbs), static_cast<int>(place.ySizeAbs), nullptr, nullptr)) {
    delete window;
    return E_FAIL;
  }
  m_mainWindow = window->m_hWnd;
  if (CWinApp *program = AfxGetApp()) program->m_pMainWnd = window;
  const HRESULT result = window->CreateRenderer(rendererType);
  RestorePlacement(*window);
  return result;
}

void WindowTestApplication::RestorePlacement(OSWindow &window) {
  CWinApp *program = AfxGetApp();
  if (!program || !program->m_pszRegistryKey) return;  // no profile without a registry key
  LPBYTE bytes = nullptr;
  UINT size = 0;
  if (!program->GetProfileBinary(OSWindow::GetMainWindowClassName().GetChars(), u"WP", &bytes, &size)) return;
  std::unique_ptr<BYTE[]> owned(bytes);
  if (size != sizeof(WINDOWPLACEMENT)) return;
  WINDOWPLACEMENT placement;
  std::memcpy(&placement, bytes, sizeof placement);
  if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE ||
      placement.showCmd == SW_SHOWMINNOACTIVE)
    placement.showCmd = SW_SHOWNORMAL;
  const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN), desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT desktop{desktopLeft, desktopTop, desktopLeft + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     desktopTop + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  placement.rcNormalPosition = ClampToDesktop(placement.rcNormalPosition, desktop);
  window.ConstrainSizingRect(placement.rcNormalPosition);
  RECT &normal = placement.rcNormalPosition;
  const LONG right = std::max(normal.left, LONG{0}) - normal.left, down = std::max(normal.top, LONG{0}) - normal.top;
  normal = RECT{normal.left + right, normal.top + down, normal.right + right, normal.bottom + down};
  ::SetWindowPlacement(window.m_hWnd, &placement);
}

RECT WindowTestApplication::ClampToDesktop(RECT rect, const RECT &desktop) {
  const LONG width = std::min(rect.right - rect.left, desktop.right - desktop.left);
  const LONG height = std::min(rect.bottom - rect.top, desktop.bottom - desktop.top);
  const LONG left = std::clamp(rect.left, desktop.left, desktop.right - width);
  const LONG top = std::clamp(rect.top, desktop.top, desktop.bottom - height);
  return RECT{left, top, left + width, top + height};
}

HRESULT WindowTestApplication::RunMessageLoop() {
  // The class library's loop itself: a program's Run override (the
  // start-up, as the panel's) calls this one.
  CWinApp *program = AfxGetApp();
  return program ? (program->CWinApp::Run(), S_OK) : E_FAIL;
}

HRESULT WindowTestApplication::ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                                   const RCPtr<LNotification> &notification) {
  const HRESULT result = TestApplication::ReceiveNotification(sender, notification);
  if (notification && notification->GetID() == InternNotificationID(u"NID_APP_EXIT_REQ")) {
    if (m_mainWindow) ::PostMessageW(m_mainWindow, WM_CLOSE, 0, 0);
    ::PostQuitMessage(0);
  }
  return result;
}

}  // namespace VN::Testing
