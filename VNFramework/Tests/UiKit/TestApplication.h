// An application for the user-interface tests: the pure operations answer
// scripted values the test sets (clock and tick count, key state, work area,
// default font, message-box answers, cursor position, measuring renderer) and message boxes
// are recorded.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Application/FrameworkApp.h"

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

  String GetCompanyName() override { return String(u"Test Company"); }
  String GetProductName() override { return String(u"Test Product"); }
  String GetProductVersion() override { return String(u"1.0.0"); }
  String GetSettingsSection() override { return String(u"1_0_0"); }
  String GetApplicationName() override { return String(u"Test Product"); }
  String GetMainControlName() override { return String(u"mainControl"); }
  HCURSOR GetCursor(const String &) override { return nullptr; }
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
  IIniFileManager *GetIniFileManagerImpl() override { return nullptr; }
  LONG GetSettingsFile(LONG) override { return 0; }
  LONG LoadRendererType() override { return rendererType; }
  LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return 1; }
  HRESULT CreateMainWindow(LONG) override { return E_NOTIMPL; }
  HRESULT RunMessageLoop() override { return S_OK; }

 private:
  TestApplication(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                  const char *commandLine)
      : LFrameworkApp(factory, frameworkStringTable, StringT<char, WCHAR>(commandLine)) {}
};

}  // namespace VN::Testing
