#include "Application/FrameworkApp.h"

#include "Application/RootWindow.h"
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
  m_hotKeyManager =
      LGlobalHotKeyManager::Create(LNotificationCenterManager::GetApplicationCenter()->GetPostingReceiver());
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
  if (RCPtr<LRootWindow> first = GetRootWindow(0); first && first->GetRenderer())
    return RCPtr<LMeasurementRenderer>(first->GetRenderer());
  if (!m_defaultMeasuringRenderer) m_defaultMeasuringRenderer = RCPtr<LMeasurementRenderer>(new LGDIRenderer);
  return m_defaultMeasuringRenderer;
}

int LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow> &rootWindow) {
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k)
    if (*m_rootWindows.GetAt(k) == rootWindow) return k;
  return m_rootWindows.Add(rootWindow);
}

int LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow> &rootWindow) {
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k)
    if (*m_rootWindows.GetAt(k) == rootWindow) {
      m_rootWindows.RemoveAt(k, 1);
      return k;
    }
  return -1;
}

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow(LONG index) const {
  const RCPtr<LRootWindow> *window = m_rootWindows.GetAt(index);
  return window ? *window : RCPtr<LRootWindow>();
}

RCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const {
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LRootWindow> &window = *m_rootWindows.GetAt(k);
    if (window->GetOSServices() && window->GetOSServices()->IsActive()) return window;
  }
  return RCPtr<LRootWindow>();
}

PointT<LONG> LFrameworkApp::GetCursorScreenPos() {
  if (RCPtr<LRootWindow> active = GetActiveRootWindow())
    return active->GetOSServices()->ClientToScreen(active->GetMousePosition());
  POINT point{};
  GetCursorPos(&point);
  return PointT<LONG>(point.x, point.y);
}

int LFrameworkApp::GetMouseButtons() {
  if (RCPtr<LRootWindow> active = GetActiveRootWindow()) return active->GetMouseButtons();
  int buttons = 0;
  for (const auto &[key, bit] : {std::pair<int, int>{VK_LBUTTON, 1}, {VK_MBUTTON, 2}, {VK_RBUTTON, 4}}) {
    bool down = false, toggled = false;
    if (SUCCEEDED(GetKeyState(key, down, toggled)) && down) buttons |= bit;
  }
  return buttons;
}

bool LFrameworkApp::ProcessNotificationQueues(bool idle) {
  bool work = LNotificationCenterManager::GetInstance()->ProcessAllQueues(idle);
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k) {
    if (k >= m_rootWindows.GetCount()) continue;
    RCPtr<LRootWindow> window(*m_rootWindows.GetAt(k));
    if (window->ProcessNotifications(idle)) work = true;
  }
  return work;
}

HRESULT LFrameworkApp::OnCommandLine(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnCommandLineAfterStartup(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnInstanceCommandLine(const String &) { return S_OK; }

}  // namespace VN
