/*
 * Runs a framework test application inside a real MFC main window. FrameworkWinApp's idle hook
 * runs LFrameworkApp::IdlePass until the application exits. WindowTestApplication names the main
 * window class before the base start-up runs. It builds the window from the main layout's
 * rectangle, makes it the program's main window, creates its renderer and restores its placement,
 * then runs MFC's own loop.
 */
#include "WindowTestApplication.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Notification/NotificationID.h"

namespace VN::Testing {

BOOL FrameworkWinApp::OnIdle(LONG idleCount) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // FALSE tells MFC that idle processing is finished, so no idle pass runs for a missing or
  // exiting application.
  if (!application || application->IsExiting()) return FALSE;
  return LFrameworkApp::IdlePass(*application, idleCount) ? TRUE : FALSE;
}

HRESULT WindowTestApplication::RunApplicationStartup() {
  OSWindow::SetMainWindowClassName(GetControlFactory()->GetApplicationName() + StringW(u"_TestWindow"));
  return TestApplication::RunApplicationStartup();
}

OSWindow *WindowTestApplication::GetMainWindow() const {
  // Only the handle is kept. Once the window is destroyed, MFC's permanent map no longer holds it
  // and this yields null.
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
    // Creation failed, so this object never owned a window, and m_mainWindow keeps its previous
    // value.
    delete window;
    return E_FAIL;
  }
  m_mainWindow = window->m_hWnd;
  if (CWinApp *program = AfxGetApp()) program->m_pMainWnd = window;
  const HRESULT result = window->CreateRenderer(rendererType);
  window->RestorePlacement();
  return result;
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
  // The base class sees the notification first. Both messages are posted, so the window closes and
  // the loop ends only after this returns.
  if (notification && notification->GetID() == InternNotificationID(u"NID_APP_EXIT_REQ")) {
    if (m_mainWindow) ::PostMessageW(m_mainWindow, WM_CLOSE, 0, 0);
    ::PostQuitMessage(0);
  }
  return result;
}

}  // namespace VN::Testing
