// The kit's application with a real main window, doing what the panel's
// application classes will: CreateMainWindow makes an OSWindow of the main
// window class with the main layout's position and size, a renderer of the
// asked type and the placement saved under the class name ("WP") restored
// (a minimised one shown normal, its rectangle moved into the desktop and
// cut to it, fitted to what the root control allows, and moved to
// non-negative coordinates: a placement saved on a larger or other desktop
// never opens the window out of reach);
// RunMessageLoop is the class library's loop of the program's CWinApp; the
// exit request closes the main window and quits the loop. Use it with a
// FrameworkWinApp, whose idle hook runs the application's idle pass.
#pragma once

#include <afxwin.h>

#include "Application/OSWindow.h"
#include "TestApplication.h"

namespace VN::Testing {

// The program object: its idle hook drains the application's queues (the
// idle rule of LFrameworkApp::IdlePass) until the application exits.
class FrameworkWinApp : public CWinApp {
 public:
  using CWinApp::CWinApp;
  BOOL OnIdle(LONG idleCount) override;
};

class WindowTestApplication : public TestApplication {
 public:
  // The style of the main window: caption, system menu, minimise box.
  static constexpr DWORD kMainWindowStyle = 0xCA0000;

  static RCPtr<WindowTestApplication> Create(const RCPtr<LControlFactory> &factory,
                                             const RCPtr<LStringTable> &frameworkStringTable) {
    return RCPtr<WindowTestApplication>(new WindowTestApplication(factory, frameworkStringTable));
  }

  // "<application name>_TestWindow".
  HRESULT RunApplicationStartup() override;
  // E_FAIL without the main layout or when the window cannot be created.
  HRESULT CreateMainWindow(LONG rendererType) override;
  HRESULT RunMessageLoop() override;
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;

  // Null once the window is gone.
  OSWindow *GetMainWindow() const;

 protected:
  WindowTestApplication(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable)
      : TestApplication(factory, frameworkStringTable, "") {}

 private:
  HWND m_mainWindow = nullptr;
};

}  // namespace VN::Testing
