// The program object of a framework program over the class library: joins
// the class library's start (InitApplication, InitInstance, Run) to the
// framework application `Application`, which Run creates.
//
// Contracts:
// - InitApplication starts GDI+, loads the string tables and skins of the
//   program's resources for the user's default locale and decides the
//   single instance. A later start that finds the running program's main
//   window hands it over (PanelShell::HandOverToRunningPanel) and ends with
//   -1; one that finds only the mutex runs as a program of its own. Any
//   exception shows the start-up error box and ends the program with -1.
// - InitInstance applies the debug-console switch and keys the profile
//   under the version resource's company name.
// - Run returns 1 after a normal run and after a start-up that failed with
//   one of the framework's start-up codes (the class library's loop then
//   runs until a quit message); any other failure of start-up, of the main
//   window or of its main layout shows the start-up error box and gives -1.
// - Idle time drains the framework's notification queues.
// - GDI+ is shut down and the factory and string table released once the
//   program ends, whichever way.
#pragma once

#include <afxwin.h>
#include <commctrl.h>
#include <gdiplus.h>

#include "CommandLineSwitches.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "ObjectBase/Exception.h"
#include "ProgramVersion.h"
#include "SingleInstance.h"
#include "StartupError.h"

namespace VN {

template <class Application>
class MFCFrameworkApp : public CWinApp {
 public:
  // The application name of the program's string tables and skins.
  explicit MFCFrameworkApp(const WCHAR *applicationName) : m_applicationName(applicationName) {}
  ~MFCFrameworkApp() override { ReleaseResources(); }

  BOOL InitApplication() override {
    if (!CWinApp::InitApplication()) return FALSE;
    m_ownsGdiplus = false;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
    m_locale = static_cast<LANGID>(::GetUserDefaultLCID() & 0xFFFF);
    try {
      m_factory = LControlFactory::Create(StringW(m_applicationName));
      m_factory->SetResourceModule(m_hInstance);
      const HRESULT loaded = m_factory->LoadResources(StringW(u"::"), m_locale);
      if (loaded < 0) ThrowFailedResult(loaded, "VN::MFCFrameworkApp<LApplication>::InitApplication", __FILE__, __LINE__);
      m_frameworkStrings = m_factory->GetFrameworkStringTable();
      m_firstInstance = PanelShell::ClaimFirstInstance();
      if (m_firstInstance) return TRUE;
      if (!PanelShell::HandOverToRunningPanel(PanelShell::ToUtf8(m_lpCmdLine))) return TRUE;
    } catch (const std::exception &) {
      PanelShell::ShowStartupError(m_frameworkStrings);
    }
    ReleaseResources();
    return FALSE;
  }

  BOOL InitInstance() override {
    ::InitCommonControls();
    PanelShell::ApplyDebugConsoleSwitch(PanelShell::ParseDebugConsoleSwitch(PanelShell::ToUtf8(::GetCommandLineW())));
    try {
      PanelShell::LProgramVersion version(::GetModuleHandleW(nullptr), m_frameworkStrings);
      m_profileKey = version.GetString(u"CompanyName");
    } catch (const std::exception &) {
      PanelShell::ShowStartupError(m_frameworkStrings);
      return FALSE;
    }
    SetRegistryKey(m_profileKey.GetChars());
    return TRUE;
  }

  // The framework's idle rule while the application runs and is not
  // exiting: the notification queues, "NID_IDLE" on an idle period's first
  // call, more idle time while work remains (at most three passes).
  BOOL OnIdle(LONG idleCount) override {
    LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
    if (!application || application->IsExiting()) return FALSE;
    return LFrameworkApp::IdlePass(*application, idleCount) ? TRUE : FALSE;
  }

  int ExitInstance() override {
    ReleaseResources();
    return CWinApp::ExitInstance();
  }

  int Run() override {
    int code = 1;
    RCPtr<Application> application =
        Application::Create(m_factory, m_frameworkStrings, StringT<char, WCHAR>(::GetCommandLineW()));
    try {
      application->OnCommandLine(StringW(::GetCommandLineW()));
      const HRESULT started = application->RunApplicationStartup();
      if (started < 0 && !IsStartupCode(started)) Fail(started);
      if (started < 0) {
        CWinThread::Run();
      } else {
        if (const HRESULT created = application->CreateMainWindow(application->LoadRendererType()); created < 0)
          Fail(created);
        if (const HRESULT loaded = application->GetRootWindow(0)->CreateRootControl(application->GetMainControlName());
            loaded < 0)
          Fail(loaded);
        ::ShowWindow(application->GetMainWindow(), SW_SHOW);
        ::UpdateWindow(application->GetMainWindow());
        application->Run();
      }
    } catch (const std::exception &) {
      PanelShell::ShowStartupError(m_frameworkStrings);
      if (HWND window = application->GetMainWindow()) ::DestroyWindow(window);
      code = -1;
    }
    application->Shutdown();
    application.Reset();
    ReleaseResources();
    return code;
  }

 private:
  // The framework's start-up codes after which the program waits for its
  // quit message instead of opening its window.
  static bool IsStartupCode(HRESULT code) {
    switch (static_cast<DWORD>(code)) {
      case 0x8000A000:
      case 0x8000A001:
      case 0x8000A002:
      case 0x8000A003:
      case 0x8000A010:
      case 0x8000A020:
        return true;
      default:
        return false;
    }
  }
  [[noreturn]] static void Fail(HRESULT code) {
    ThrowFailedResult(code, "VN::MFCFrameworkApp<LApplication>::Run", __FILE__, __LINE__);
  }

  void ReleaseResources() {
    if (!m_ownsGdiplus && m_gdiplusToken) Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
    m_frameworkStrings.Reset();
    m_factory.Reset();
  }

  const WCHAR *m_applicationName;
  bool m_ownsGdiplus = true;
  ULONG_PTR m_gdiplusToken = 0;
  RCPtr<LControlFactory> m_factory;
  RCPtr<LStringTable> m_frameworkStrings;
  bool m_firstInstance = true;
  LANGID m_locale = 0;
  StringW m_profileKey;
};

}  // namespace VN
