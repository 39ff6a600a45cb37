#include "Application/FrameworkApp.h"

#include "Notification/Notification.h"
#include "Notification/NotificationCenterManager.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace VN {

namespace {

LFrameworkApp *g_runningApplication = nullptr;

}  // namespace

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                             const StringT<char, WCHAR> &commandLine)
    : m_factory(factory), m_commandLine(commandLine), m_frameworkStringTable(frameworkStringTable) {
  g_runningApplication = this;
  if (m_factory) m_applicationStringTable = m_factory->GetApplicationStringTable();
}

LFrameworkApp::~LFrameworkApp() {
  UnregisterFromAll();
  LNotificationCenterManager::GetInstance().Reset();
  LNotification::SetPoolingEnabled(false);
  if (g_runningApplication == this) g_runningApplication = nullptr;
}

LFrameworkApp *LFrameworkApp::GetRunningApplication() { return g_runningApplication; }

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasuringRenderer() {
  if (!m_defaultMeasuringRenderer) m_defaultMeasuringRenderer = RCPtr<LMeasurementRenderer>(new LGDIRenderer);
  return m_defaultMeasuringRenderer;
}

HRESULT LFrameworkApp::OnCommandLine(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnCommandLineAfterStartup(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnInstanceCommandLine(const String &) { return S_OK; }

}  // namespace VN
