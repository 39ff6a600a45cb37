// The framework application of a class-library program: answers the
// framework's platform questions (version strings, fonts, work area, time,
// keys, message boxes, the ini file manager, the main window) and leaves
// what is particular to one program (settings files, skin and renderer
// choice, cursors, its own control types) to the class it is made for.
//
// Contracts:
// - Start-up raises the timer resolution to 1 ms, fixes the main window
//   class, runs the framework's start-up (E_FAIL when that fails, and then
//   nothing else) and subscribes "NID_APP_EXIT_REQ" on the "application"
//   centre. Shutdown is the framework's, then the timer resolution back.
// - "NID_APP_EXIT_REQ": when MayClose agrees, the framework sees it, the
//   main window gets WM_CLOSE and the thread's loop a quit message; when it
//   does not, nothing happens.
// - CreateMainWindow throws the Runtime Error "Null Pointer : Invalid
//   Control Name" without the main layout; E_FAIL when the window cannot be
//   created. A fixed-size layout gives caption, system menu and minimise
//   box; otherwise a sizing border too, and a maximise box when the layout
//   sets no maximum size.
// - The placement saved as the profile value "WP" under the main window
//   class is applied, restored when minimised and kept on the desktop.
// - The version strings are read once, from the program's own module.
// - UI thread only.
#pragma once

#include <afxwin.h>
#include <timeapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Application/FrameworkApp.h"
#include "Application/OSWindow.h"
#include "Application/RootWindow.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationID.h"
#include "ObjectBase/Exception.h"
#include "ProgramVersion.h"
#include "ShellNames.h"
#include "Utilities/Settings/LIniFileManager.h"

namespace VN {

template <class Application>
class LApplicationBase : public LFrameworkApp {
 public:
  static constexpr WORD kProgramIconId = 128;

  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    if (!notification || notification->GetID() != InternNotificationID(u"NID_APP_EXIT_REQ"))
      return LFrameworkApp::ReceiveNotification(sender, notification);
    if (!MayClose()) return S_OK;
    const HRESULT result = LFrameworkApp::ReceiveNotification(sender, notification);
    if (m_mainWindow && ::IsWindow(m_mainWindow)) ::PostMessageW(m_mainWindow, WM_CLOSE, 0, 0);
    ::PostQuitMessage(0);
    return result;
  }

  String GetCompanyName() override { return Version().GetString(u"CompanyName"); }
  String GetProductName() override { return Version().GetString(u"ProductName"); }
  String GetProductVersion() override { return Version().GetString(u"ProductVersion"); }
  String GetApplicationName() override { return GetProductName(); }
  // The locale chosen at start: the user's default, as the program object
  // loaded the resources for it. Not the factory's, which falls back to
  // the language its string tables hold (English for every locale today),
  // so that the skin follows the user's language whatever the texts.
  LANGID GetLanguageID() override { return static_cast<LANGID>(::GetUserDefaultLCID() & 0xFFFF); }

  // The system's icon-title font; size in points at 96 dots per inch.
  HRESULT GetDefaultFont(String &family, float &size, LONG &style) override {
    LOGFONTW font{};
    if (!::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return E_FAIL;
    family = String(font.lfFaceName);
    size = static_cast<float>(std::abs(font.lfHeight)) * 72.0f / 96.0f;
    style = (font.lfWeight >= FW_BOLD ? 1 : 0) | (font.lfItalic ? 2 : 0) | (font.lfUnderline ? 4 : 0) |
            (font.lfStrikeOut ? 8 : 0);
    return S_OK;
  }

  RectT<LONG> GetWorkArea() override {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return RectT<LONG>(area.left, area.top, area.right - area.left, area.bottom - area.top);
  }

  double GetElapsedSeconds() override {
    const DWORD now = ::timeGetTime();
    m_elapsedSeconds += static_cast<DWORD>(now - m_lastTime) / 1000.0;
    m_lastTime = now;
    return m_elapsedSeconds;
  }
  DWORD GetTickCount() override { return ::timeGetTime(); }

  HRESULT GetKeyState(int virtualKey, bool &down, bool &toggled) override {
    const SHORT state = ::GetKeyState(virtualKey);
    down = (state & 0x8000) != 0;
    toggled = (state & 1) != 0;
    return S_OK;
  }

  // Owned by the active root window's OS window, else the first's, once a
  // main window exists.
  int ShowMessageBox(const String &text, const String &caption, UINT flags) override {
    HWND owner = nullptr;
    if (m_mainWindow) {
      RCPtr<LRootWindow> root = GetActiveRootWindow();
      if (!root) root = GetRootWindow(0);
      if (root && root->GetOSServices()) owner = root->GetOSServices()->GetNativeHandle();
    }
    return ::MessageBoxW(owner, text.GetChars(), caption.GetChars(), flags);
  }

  IIniFileManager *GetIniFileManagerImpl() override { return m_iniFileManager.Get(); }
  LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return TRUE; }

  HRESULT CreateMainWindow(LONG rendererType) override {
    const RCPtr<LControlDescriptor> &layout = GetControlFactory()->FindLayout(GetMainControlName());
    if (!layout || !layout->layoutDescriptor)
      ThrowException<std::runtime_error>("Null Pointer : Invalid Control Name",
                                         "VN::LApplicationBase<LApplication>::CreateMainWindow", "ApplicationBase",
                                         __LINE__);
    const LLayoutDescriptor &place = *layout->layoutDescriptor;
    auto *window = new OSWindow;
    if (!window->CreateEx(0, OSWindow::GetMainWindowClassName().GetChars(), GetCompanyName().GetChars(),
                          MainWindowStyle(place), static_cast<int>(place.xPositionAbs),
                          static_cast<int>(place.yPositionAbs), static_cast<int>(place.xSizeAbs),
                          static_cast<int>(place.ySizeAbs), nullptr, nullptr)) {
      delete window;
      return E_FAIL;
    }
    m_mainWindow = window->m_hWnd;
    if (HICON icon = GetApplicationIcon()) {
      ::SendMessageW(window->m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      ::SendMessageW(window->m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (CWinApp *program = AfxGetApp()) program->m_pMainWnd = window;
    const HRESULT result = window->CreateRenderer(rendererType);
    window->RestorePlacement();
    return result;
  }

  HRESULT RunApplicationStartup() override {
    ::timeBeginPeriod(1);
    OSWindow::SetMainWindowClassName(StringW(PanelShell::MainWindowClassName().c_str()));
    if (LFrameworkApp::RunApplicationStartup() < 0) return E_FAIL;
    RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                         u"NID_APP_EXIT_REQ");
    return S_OK;
  }

  // The class library's loop of the program object (not its Run, which is
  // the whole program).
  HRESULT RunMessageLoop() override {
    CWinApp *program = AfxGetApp();
    if (!program) return E_FAIL;
    program->CWinThread::Run();
    return S_OK;
  }

  HRESULT Shutdown() override {
    const HRESULT result = LFrameworkApp::Shutdown();
    ::timeEndPeriod(1);
    return result;
  }

  // Whether an exit request may end the program.
  virtual bool MayClose() { return true; }
  // The program's icon resource 128.
  virtual HICON GetApplicationIcon() { return ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kProgramIconId)); }

  // Null until CreateMainWindow, and once the window is gone.
  HWND GetMainWindow() const { return m_mainWindow && ::IsWindow(m_mainWindow) ? m_mainWindow : nullptr; }

 protected:
  LApplicationBase(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                   const StringT<char, WCHAR> &commandLine)
      : LFrameworkApp(factory, frameworkStringTable, commandLine),
        m_lastTime(::timeGetTime()),
        m_iniFileManager(new LIniFileManager) {
    m_iniFileManager->Load(IIniFileManager::Text());
  }
  ~LApplicationBase() override { m_iniFileManager->Unload(); }

 private:
  static DWORD MainWindowStyle(const LLayoutDescriptor &place) {
    const bool hasMaximum = place.xMaxSizeAbs > 0 && place.yMaxSizeAbs > 0;
    const bool fixed = hasMaximum && place.xMinSizeAbs == place.xMaxSizeAbs && place.yMinSizeAbs == place.yMaxSizeAbs;
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!fixed) style |= WS_THICKFRAME | (hasMaximum ? 0 : WS_MAXIMIZEBOX);
    return style;
  }

  const PanelShell::LProgramVersion &Version() {
    if (!m_version)
      m_version = std::make_unique<PanelShell::LProgramVersion>(::GetModuleHandleW(nullptr), GetFrameworkStringTable());
    return *m_version;
  }

  HWND m_mainWindow = nullptr;
  DWORD m_lastTime;
  double m_elapsedSeconds = 0;
  RCPtr<LIniFileManager> m_iniFileManager;
  std::unique_ptr<PanelShell::LProgramVersion> m_version;
};

}  // namespace VN
