/*
 * The application object. The constructor registers it as the running application and creates its
 * hot key manager and clipboard. RunApplicationStartup then registers the controls, loads the hot
 * keys, initialises the clipboard and applies the stored skin. Run paints, drives the message loop
 * and turns a failure into an exit request. Root windows live in one array that most lookups scan
 * from the end. Shutdown releases the factory, the hot keys and the clipboard.
 */
#include "Application/FrameworkApp.h"

#include <algorithm>

#include "Application/BusyScope.h"
#include "Application/FrameworkControlRegistration.h"
#include "Application/RootWindow.h"
#include "Controls/Text/StatusBar.h"
#include "Notification/Notification.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationID.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace VN {

namespace {

LFrameworkApp *g_runningApplication = nullptr;

constexpr const WCHAR *kExitRequest = u"NID_APP_EXIT_REQ";

}  // namespace

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                             const StringT<char, WCHAR> &commandLine)
    : m_factory(factory), m_commandLine(commandLine), m_frameworkStringTable(frameworkStringTable) {
  // The last application constructed becomes the running one.
  g_runningApplication = this;
  m_hotKeyManager =
      LGlobalHotKeyManager::Create(LNotificationCenterManager::GetApplicationCenter()->GetPostingReceiver());
  m_clipboard = LClipboard::Create();
  if (m_factory) m_applicationStringTable = m_factory->GetApplicationStringTable();
}

LFrameworkApp::~LFrameworkApp() {
  UnregisterFromAll();
  LNotificationCenterManager::GetInstance().Reset();
  LNotification::SetPoolingEnabled(false);
  // Cleared only while it still names this object, so a later application stays registered.
  if (g_runningApplication == this) g_runningApplication = nullptr;
}

LFrameworkApp *LFrameworkApp::GetRunningApplication() { return g_runningApplication; }

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasuringRenderer() {
  // The first root window's renderer is used when it has one. Otherwise one GDI renderer is made
  // on first need and reused.
  if (RCPtr<LRootWindow> first = GetRootWindow(0); first && first->GetRenderer())
    return RCPtr<LMeasurementRenderer>(first->GetRenderer());
  if (!m_defaultMeasuringRenderer) m_defaultMeasuringRenderer = RCPtr<LMeasurementRenderer>(new LGDIRenderer);
  return m_defaultMeasuringRenderer;
}

int LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow> &rootWindow) {
  // A window already present returns its existing index instead of being added twice.
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k)
    if (*m_rootWindows.GetAt(k) == rootWindow) return k;
  return m_rootWindows.Add(rootWindow);
}

int LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow> &rootWindow) {
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k)
    if (*m_rootWindows.GetAt(k) == rootWindow) {
      // Later windows move down one index.
      m_rootWindows.RemoveAt(k, 1);
      return k;
    }
  return -1;
}

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow(LONG index) const {
  const RCPtr<LRootWindow> *window = m_rootWindows.GetAt(index);
  // GetAt gives null past the end, which becomes an empty pointer, e.g. GetRootWindow(0) with no
  // windows.
  return window ? *window : RCPtr<LRootWindow>();
}

RCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const {
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LRootWindow> &window = *m_rootWindows.GetAt(k);
    // Scans from the last window, so the most recently added active window wins. Windows without
    // OS services are skipped.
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
  // Bits: 1 left, 2 middle, 4 right, so left and right down gives 5. A failed key query leaves its
  // bit clear.
  for (const auto &[key, bit] : {std::pair<int, int>{VK_LBUTTON, 1}, {VK_MBUTTON, 2}, {VK_RBUTTON, 4}}) {
    bool down = false, toggled = false;
    if (SUCCEEDED(GetKeyState(key, down, toggled)) && down) buttons |= bit;
  }
  return buttons;
}

bool LFrameworkApp::ProcessNotificationQueues(bool idle) {
  bool work = LNotificationCenterManager::GetInstance()->ProcessAllQueues(idle);
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 0; --k) {
    // A window's processing can remove root windows, so the count is checked again on each turn.
    // The local RCPtr keeps the window alive while it works.
    if (k >= m_rootWindows.GetCount()) continue;
    RCPtr<LRootWindow> window(*m_rootWindows.GetAt(k));
    // Every window is processed even after one has reported work.
    if (window->ProcessNotifications(idle)) work = true;
  }
  return work;
}

HRESULT LFrameworkApp::ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                                           const RCPtr<LNotification> &notification) {
  // Other notifications are ignored.
  if (!notification || notification->GetID() != InternNotificationID(kExitRequest)) return S_OK;
  m_exiting = true;
  // Stops at 1, so window 0 gets no EndModal. Every later window leaves its modal loop.
  for (LONG k = m_rootWindows.GetCount() - 1; k >= 1; --k)
    if (RCPtr<LRootWindow> window = GetRootWindow(k)) window->EndModal(0);
  return S_OK;
}

bool LFrameworkApp::Run() {
  if (RCPtr<LRootWindow> first = GetRootWindow(0)) first->RepaintNow();
  BeforeRun();
  ProcessNotificationQueues(true);
  try {
    RunMessageLoop();
  } catch (...) {
    String text, caption;
    if (m_frameworkStringTable) {
      m_frameworkStringTable->Lookup(u"STARTUP_ERROR", text);
      m_frameworkStringTable->Lookup(u"STARTUP_ERROR_CAPTION", caption);
    }
    ShowMessageBox(text, caption, MB_ICONERROR);
    LNotificationCenterManager::GetApplicationCenter()->Enqueue(LNotification::Create(kExitRequest));
  }
  // Reports whether this last queue pass found work.
  return ProcessNotificationQueues(true);
}

RCPtr<LStatusBar> LFrameworkApp::GetStatusBar() { return RCPtr<LStatusBar>(); }

LONG LFrameworkApp::GetSkinIndex() {
  const LONG file = GetSettingsFile(1);
  IIniFileManager *settings = GetIniFileManager();
  // No settings file (0) or no store gives skin 0, and so does a missing value.
  if (file == 0 || !settings) return 0;
  LONG index = 0;
  settings->GetIniValueInt(file, IIniFileManager::Text(u"CurrentSkinIndex"), 0, index);
  return index;
}

HRESULT LFrameworkApp::SetSkin(LONG index) {
  String family;
  float size = 0;
  LONG style = 0;
  const HRESULT result = GetDefaultFont(family, size, style);
  // A failed default font throws before anything is changed.
  if (result < 0) ThrowFailedResult(result, "VN::LFrameworkApp::SetSkin", "Application\\FrameworkApp", 227);
  if (m_factory) {
    m_factory->SetCurrentSkinIndex(index);
    // The skin may replace the default font's family, size and style.
    m_factory->GetSkinFont(family, size, style);
  }
  m_defaultFont = LFont::GetFont(family, size, style);
  for (LONG k = 0; k < m_rootWindows.GetCount(); ++k) {
    RCPtr<LRootWindow> window = GetRootWindow(k);
    // The wait cursor lasts for this one window's relayout and is restored at the end of each
    // turn.
    LBusyScope busy(String(u"Loading Skin..."));
    IWindowOSServices *services = window->GetOSServices();
    // Only a window that was active gets OnKillFocus before the relayout and OnActivate after it.
    const bool tookFocus = services && services->IsActive();
    if (tookFocus) window->OnKillFocus();
    if (m_factory && window->GetRootControl()) m_factory->ApplyLayout(window->GetRootControl());
    const RectT<LONG> &rect = window->GetScreenRect();
    // The whole client area, from 0,0 at the window's width and height, is repainted.
    window->InvalidateRect(RectT<LONG>(0, 0, rect.width, rect.height));
    if (tookFocus) window->OnActivate();
  }
  // The store keeps changes in memory until it is asked to write: the
  // choice is written at once, so that the next start finds it.
  if (const LONG file = GetSettingsFile(1); file != 0)
    if (IIniFileManager *settings = GetIniFileManager())
      if (settings->SetIniValueInt(file, IIniFileManager::Text(u"CurrentSkinIndex"), index) >= 0)
        settings->WriteIniFile(file);
  return S_OK;
}

HRESULT LFrameworkApp::RunApplicationStartup() {
  try {
    LNotification::SetPoolingEnabled(true);
    if (m_factory) RegisterFrameworkControls(*m_factory);
    if (m_applicationStringTable) m_hotKeyManager->AddFromStringTable(m_applicationStringTable, StringW(u"GHK"));
    m_clipboard->Initialize();
    const LONG count = m_factory ? m_factory->GetSkinCount() : 0;
    // Caps the stored index at the last skin: with 3 skins and a stored 5, skin 2 is applied. Only
    // exceptions derived from std::exception become E_FAIL.
    SetSkin(std::min(count - 1, GetSkinIndex()));
  } catch (const std::exception &) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT LFrameworkApp::Shutdown() {
  // Each member is cleared before its object goes, so that nothing its
  // release sets off finds it half gone.
  RCPtr<LControlFactory> factory = m_factory;
  m_factory.Reset();
  factory.Reset();
  RCPtr<LGlobalHotKeyManager> hotKeys = m_hotKeyManager;
  m_hotKeyManager.Reset();
  hotKeys.Reset();
  RCPtr<LClipboard> clipboard = m_clipboard;
  m_clipboard.Reset();
  clipboard.Reset();
  return S_OK;
}

HRESULT LFrameworkApp::SetStatusText(const String &text, bool immediately) {
  RCPtr<LStatusBar> statusBar = GetStatusBar();
  if (!GetRootWindow(0) || !statusBar) return E_FAIL;
  // Immediately sets the text now; otherwise the text is posted to be shown later.
  return immediately ? statusBar->SetStatusText(text) : statusBar->PostStatusText(text);
}

HRESULT LFrameworkApp::RefreshStatusText(bool immediately) {
  RCPtr<LStatusBar> statusBar = GetStatusBar();
  if (!GetRootWindow(0) || !statusBar) return E_FAIL;
  // Puts back the bar's own label text, which is how a busy scope's message is undone.
  const String text = statusBar->GetLabelText();
  return immediately ? statusBar->SetStatusText(text) : statusBar->PostStatusText(text);
}

HRESULT LFrameworkApp::OnCommandLine(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnCommandLineAfterStartup(const String &) { return S_OK; }
HRESULT LFrameworkApp::OnInstanceCommandLine(const String &) { return S_OK; }

}  // namespace VN
