// The UI test kit's framework application as a Windows program, started the
// way the panel starts: the factory loads its skin and string tables from
// the program's resources, the main window class is "Demo_TestWindow", and
// a second start hands its command line (UTF-8, dwData 0x465) to the
// running window, raised and restored, and exits. The first instance runs
// start-up, creates the main window with the placement kept under the
// registry key "Tavra Tests", creates "mainControl" in it, shows it and runs
// the application until the exit request (the close box). What reaches
// OnInstanceCommandLine goes to the debugger output as
// "instance command line: <text>\n"; a text "skin <index>" also switches
// to that skin. Settings go through IniFileManager.dll beside the program:
// the user settings file is "UserSettings.ini" beside it (none without the
// library), the application settings file is not used.
#include <memory>
#include <string>

#include "Application/OSWindow.h"
#include "Utilities/Settings/LIniFileManager.h"
#include "Utilities/Storage/UtfConversion.h"
#include "WindowTestApplication.h"

namespace {

using namespace VN;
using VN::Testing::FrameworkWinApp;
using VN::Testing::WindowTestApplication;

class ProgramApplication : public WindowTestApplication {
 public:
  ProgramApplication(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable)
      : WindowTestApplication(factory, frameworkStringTable), m_settings(new LIniFileManager) {
    m_settings->Load(IIniFileManager::Text());
  }
  ~ProgramApplication() override {
    if (m_userFile) m_settings->CloseIniFile(m_userFile, 0);
    m_settings->Unload();
  }

  IIniFileManager *GetIniFileManagerImpl() override { return m_settings.Get(); }
  LONG GetSettingsFile(LONG which) override {
    if (which != 1) return 0;
    if (!m_userFileOpened) {
      m_userFileOpened = true;
      if (m_settings->OpenIniFile(ProgramFolder() + StringW(u"\\UserSettings.ini"), StringW(u"1_0_0"), GetProductName(),
                                  m_userFile) < 0)
        m_userFile = 0;
    }
    return m_userFile;
  }

  HRESULT OnInstanceCommandLine(const String &commandLine) override {
    const std::u16string text(commandLine.GetChars(), static_cast<size_t>(commandLine.GetLength()));
    ::OutputDebugStringW((u"instance command line: " + text + u"\n").c_str());
    const std::u16string skin = text.rfind(u"skin ", 0) == 0 ? text.substr(5) : std::u16string();
    if (skin.empty() || skin.size() > 4 || skin.find_first_not_of(u"0123456789") != std::u16string::npos) return S_OK;
    return SetSkin(static_cast<LONG>(std::stol(std::string(skin.begin(), skin.end()))));
  }

 private:
  static StringW ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    std::u16string folder(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
    return StringW(folder.substr(0, folder.find_last_of(u'\\')).c_str());
  }

  RCPtr<LIniFileManager> m_settings;
  bool m_userFileOpened = false;
  LONG m_userFile = 0;
};

std::string Utf8(const std::u16string &text) {
  std::string bytes(text.size() * 3, '\0');
  const WCHAR *source = text.data();
  char *target = bytes.data();
  ConvertUtf16ToUtf8(&source, text.data() + text.size(), &target, bytes.data() + bytes.size(), lenientConversion);
  bytes.resize(static_cast<size_t>(target - bytes.data()));
  return bytes;
}

class FrameworkTestProgram : public FrameworkWinApp {
 public:
  BOOL InitApplication() override {
    m_factory = LControlFactory::Create(StringW(u"Demo"));
    if (m_factory->LoadResources(StringW(u"::"), 0x0409) < 0) return FALSE;
    OSWindow::SetMainWindowClassName(StringW(u"Demo_TestWindow"));
    HWND running = ::FindWindowW(OSWindow::GetMainWindowClassName().GetChars(), nullptr);
    if (!running) return TRUE;
    if (::IsIconic(running)) ::ShowWindow(running, SW_RESTORE);
    ::SetForegroundWindow(running);
    std::string text = Utf8(m_lpCmdLine ? m_lpCmdLine : u"");
    COPYDATASTRUCT data{OSWindow::kInstanceCommandLine, static_cast<DWORD>(text.size() + 1), text.data()};
    ::SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return FALSE;
  }

  BOOL InitInstance() override {
    SetRegistryKey(u"Tavra Tests");
    return TRUE;
  }

  int Run() override {
    RCPtr<ProgramApplication> app(new ProgramApplication(m_factory, m_factory->GetFrameworkStringTable()));
    if (app->RunApplicationStartup() < 0) return 2;
    if (app->CreateMainWindow(app->LoadRendererType()) < 0) return 3;
    if (app->GetRootWindow(0)->CreateRootControl(app->GetMainControlName()) < 0) return 4;
    OSWindow *window = app->GetMainWindow();
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
    app->Run();
    app->Shutdown();
    return 0;
  }

 private:
  RCPtr<LControlFactory> m_factory;
};

FrameworkTestProgram theProgram;

}  // namespace
