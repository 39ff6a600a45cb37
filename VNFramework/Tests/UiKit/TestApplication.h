// An application for the user-interface tests: the pure operations answer
// scripted values the test sets (clock and tick count, key state, work area,
// default font, message-box answers, cursor position, measuring renderer,
// cursors by name, the settings store and its files, a status bar, the
// message loop) and message boxes are recorded. As the panel's application
// will, its start-up registers it for "NID_APP_EXIT_REQ" on the
// "application" centre after the framework's steps.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Application/FrameworkApp.h"
#include "Controls/Text/StatusBar.h"
#include "ScriptedSettings.h"

namespace VN::Testing {

class TestApplication : public LFrameworkApp {
 public:
  struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT flags;
  };
  struct KeyState {
    bool down = false;
    bool toggled = false;
  };

  static RCPtr<TestApplication> Create(const RCPtr<LControlFactory> &factory,
                                       const RCPtr<LStringTable> &frameworkStringTable = RCPtr<LStringTable>(),
                                       const char *commandLine = "") {
    return RCPtr<TestApplication>(new TestApplication(factory, frameworkStringTable, commandLine));
  }

  // The scripted values.
  double elapsedSeconds = 0;
  DWORD tickCount = 0;
  std::map<int, KeyState> keys;
  RectT<LONG> workArea{0, 0, 1280, 984};
  String fontFamily{u"Segoe UI"};
  float fontSize = 9;
  LONG fontStyle = 0;
  HRESULT fontResult = S_OK;
  LANGID languageId = 0x0409;
  LONG rendererType = 1;
  // The cursor in screen coordinates.
  PointT<LONG> cursorPosition;
  // The measuring renderer; the application's GDI+ renderer when empty.
  RCPtr<LMeasurementRenderer> measuringRenderer;
  // Answers of the next message boxes (IDOK when none is left).
  std::deque<int> messageBoxAnswers;
  // What was shown.
  std::vector<MessageBoxCall> messageBoxes;
  // Cursor handles by name; 0 for others.
  std::map<std::string, HCURSOR> cursors;
  // The settings store and the handles of the user (1) and application (0)
  // files in it; 0 when unavailable.
  ScriptedSettings settings;
  LONG userSettingsFile = 0;
  LONG applicationSettingsFile = 0;
  RCPtr<LStatusBar> statusBar;
  // What RunMessageLoop runs; nothing when empty.
  std::function<HRESULT()> messageLoop;

  String GetCompanyName() override { return String(u"Test Company"); }
  String GetProductName() override { return String(u"Test Product"); }
  String GetProductVersion() override { return String(u"1.0.0"); }
  String GetSettingsSection() override { return String(u"1_0_0"); }
  String GetApplicationName() override { return String(u"Test Product"); }
  String GetMainControlName() override { return String(u"mainControl"); }
  HCURSOR GetCursor(const String &name) override {
    const auto found = cursors.find(name.ToNarrow().GetChars());
    return found != cursors.end() ? found->second : nullptr;
  }
  RCPtr<LStatusBar> GetStatusBar() override { return statusBar; }
  LANGID GetLanguageID() override { return languageId; }
  HRESULT GetDefaultFont(String &family, float &size, LONG &style) override;
  RectT<LONG> GetWorkArea() override { return workArea; }
  String GetFolder(LONG) override { return String(u"::"); }
  RCPtr<LMeasurementRenderer> GetMeasuringRenderer() override {
    return measuringRenderer ? measuringRenderer : LFrameworkApp::GetMeasuringRenderer();
  }
  PointT<LONG> GetCursorScreenPos() override { return cursorPosition; }
  double GetElapsedSeconds() override { return elapsedSeconds; }
  DWORD GetTickCount() override { return tickCount; }
  HRESULT GetKeyState(int virtualKey, bool &down, bool &toggled) override;
  int ShowMessageBox(const String &text, const String &caption, UINT flags) override;
  IIniFileManager *GetIniFileManagerImpl() override { return &settings; }
  LONG GetSettingsFile(LONG which) override { return which == 1 ? userSettingsFile : applicationSettingsFile; }
  LONG LoadRendererType() override { return rendererType; }
  LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return 1; }
  HRESULT CreateMainWindow(LONG) override { return E_NOTIMPL; }
  HRESULT RunApplicationStartup() override;
  HRESULT RunMessageLoop() override { return messageLoop ? messageLoop() : S_OK; }

 protected:
  TestApplication(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                  const char *commandLine)
      : LFrameworkApp(factory, frameworkStringTable, StringT<char, WCHAR>(commandLine)) {}
};

}  // namespace VN::Testing
