// CWinThread and CWinApp: the program's start (AfxWinMain, and the wWinMain
// of every program that links this library), the message pump with its
// idle processing, and the profile: in the registry under the key of
// SetRegistryKey, else in "<program>.INI" in the Windows folder.
#include <afxwin.h>

#include "IniProfile.h"
#include "ThreadState.h"

#include <algorithm>
#include <string>
#include <vector>

#include <cstdio>
#include <memory>

namespace mfc {
namespace {

// Filled in place by AfxPumpMessage through CurrentMessageSlot. PumpMessage and RunModalLoop read
// it after each pump.
thread_local MSG t_current{};
thread_local POINT t_lastMouse{-1, -1};
// It starts at 0, so the thread's first mouse move can never match and always counts as starting
// an idle period.
thread_local UINT t_lastMouseMessage = 0;

}  // namespace

const MSG &CurrentMessage() { return t_current; }
MSG &CurrentMessageSlot() { return t_current; }

// Updates the stored mouse state as it checks, so the same move given twice returns true, then
// false. For example, WM_MOUSEMOVE at (10,20) twice gives true then false, and then (11,20) gives
// true. WM_PAINT and WM_SYSTIMER never start an idle period; every other message does.
bool IsIdleMessage(const MSG &msg) {
  if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
    bool repeat = msg.message == t_lastMouseMessage && msg.pt.x == t_lastMouse.x && msg.pt.y == t_lastMouse.y;
    t_lastMouse = msg.pt;
    t_lastMouseMessage = msg.message;
    return !repeat;
  }
  return msg.message != WM_PAINT && msg.message != WM_SYSTIMER;
}

}  // namespace mfc

namespace {

CWinApp *g_app = nullptr;

}  // namespace

CWinApp *AFXAPI AfxGetApp() { return g_app; }
CWnd *AFXAPI AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
// Falls back to the executable's module handle when there is no application object or before
// AfxWinInit has stored one.
HINSTANCE AFXAPI AfxGetInstanceHandle() { return g_app && g_app->m_hInstance ? g_app->m_hInstance : GetModuleHandleW(nullptr); }

// Blocks in GetMessageW and returns FALSE only for WM_QUIT. A message the application's
// PreTranslateMessage accepts is neither translated nor dispatched.
BOOL AFXAPI AfxPumpMessage() {
  MSG &msg = mfc::CurrentMessageSlot();
  if (!GetMessageW(&msg, nullptr, 0, 0)) return FALSE;
  if (!g_app || !g_app->PreTranslateMessage(&msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return TRUE;
}

BOOL CWinThread::InitInstance() { return FALSE; }
BOOL CWinThread::OnIdle(LONG) { return FALSE; }
// After WM_QUIT this is the code given to PostQuitMessage.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
BOOL CWinThread::PreTranslateMessage(MSG *) { return FALSE; }
BOOL CWinThread::IsIdleMessage(MSG *msg) { return msg && mfc::IsIdleMessage(*msg); }

BOOL CWinThread::PumpMessage() {
  BOOL more = AfxPumpMessage();
  // Copied so that IsIdleMessage and ExitInstance see the message just pumped, because Run's
  // PeekMessageW calls also write m_msgCur.
  m_msgCur = mfc::CurrentMessage();
  return more;
}

// While the queue is empty, calls OnIdle with 0, 1, 2, … until it returns FALSE. It then pumps
// every waiting message. Any idle-starting message re-enables idling with the count reset to 0.
// WM_QUIT ends the loop with ExitInstance's code.
int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE))
      if (!OnIdle(idleCount++)) idle = false;
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName) appName_ = appName;
  // m_pszAppName points into appName_. With a null name it stays null until EnsureAppName fills it
  // in.
  m_pszAppName = appName ? appName_.c_str() : nullptr;
  // The most recently constructed CWinApp becomes the application; the destructor clears it only
  // while it is still this object.
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
BOOL CWinApp::OnIdle(LONG) { return FALSE; }

// For example, a module path ending in "\Demo.exe" gives "Demo", and "a.b.exe" gives "a.b". A name
// already set is kept.
void CWinApp::EnsureAppName() {
  if (!appName_.empty()) return;
  // MFC's default application name: the program's file name without its
  // folder and extension.
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  appName_ = path;
  size_t slash = appName_.find_last_of(u"\\/");
  if (slash != std::u16string::npos) appName_.erase(0, slash + 1);
  size_t dot = appName_.rfind(u'.');
  if (dot != std::u16string::npos) appName_.erase(dot);
  m_pszAppName = appName_.c_str();
}

// Once this is called, the profile name is the bare application name, and the registry path
// becomes Software\<key>\<app>\<section>.
void CWinApp::SetRegistryKey(LPCWSTR key) {
  EnsureAppName();
  registryKey_ = key ? key : u"";
  m_pszRegistryKey = registryKey_.c_str();
  profileName_ = appName_;
  m_pszProfileName = profileName_.c_str();
}

// Keeps a profile name that is already set. Otherwise it uses "<app>.INI", a name without a
// folder, which the private-profile calls look for in the Windows folder.
void CWinApp::SetDefaultProfileName() {
  EnsureAppName();
  if (m_pszProfileName) return;
  profileName_ = appName_ + u".INI";
  m_pszProfileName = profileName_.c_str();
}

// The .ini file is used exactly while the registry key is empty, including after
// SetRegistryKey(nullptr).
bool CWinApp::UsesIniFile() const { return registryKey_.empty(); }

// For key "K", application "Demo" and section "Opts", this opens HKCU\Software\K\Demo\Opts. Reads
// do not create the key, so a missing section gives null and callers fall back. The caller closes
// the returned key.
HKEY CWinApp::OpenSection(LPCWSTR section, bool create) {
  if (!section) return nullptr;
  std::u16string path = u"Software\\" + registryKey_ + u"\\" + profileName_ + u"\\" + section;
  HKEY key = nullptr;
  LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                            nullptr, &key, nullptr)
                          : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
  if (UsesIniFile()) {
    std::u16string text = mfc::EncodeIniBinary(data, bytes);
    return WritePrivateProfileStringW(section, entry, text.c_str(), m_pszProfileName);
  }
  HKEY key = OpenSection(section, true);
  if (!key) return FALSE;
  LSTATUS status = RegSetValueExW(key, entry, 0, REG_BINARY, data, bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE *data, UINT *bytes) {
  if (!data || !bytes) return FALSE;
  *data = nullptr;
  *bytes = 0;
  if (UsesIniFile()) {
    std::u16string text = mfc::GetPrivateProfileText(section, entry, m_pszProfileName);
    std::vector<BYTE> decoded;
    if (!mfc::DecodeIniBinary(text, &decoded)) return FALSE;
    *data = new BYTE[decoded.size()];
    std::copy(decoded.begin(), decoded.end(), *data);
    *bytes = static_cast<UINT>(decoded.size());
    return TRUE;
  }
  HKEY key = OpenSection(section, false);
  if (!key) return FALSE;
  DWORD type = 0, size = 0;
  LSTATUS status = RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type == REG_BINARY) {
    // The first query only measures the value. A zero-length value still gets a 1-byte buffer, so
    // the call succeeds with *bytes 0.
    auto buffer = std::make_unique<BYTE[]>(size ? size : 1);
    status = RegQueryValueExW(key, entry, nullptr, &type, buffer.get(), &size);
    if (status == ERROR_SUCCESS) {
      *data = buffer.release();
      *bytes = size;
    }
  }
  RegCloseKey(key);
  // Succeeds only if a buffer was handed out. A value of another type, or a failed second read,
  // leaves *data null.
  return *data != nullptr;
}

UINT CWinApp::GetProfileIntW(LPCWSTR section, LPCWSTR entry, int defaultValue) {
  // In the registry only a REG_DWORD is accepted; anything else gives the default. A negative
  // default comes back wrapped, so −1 becomes 0xFFFFFFFF.
  if (UsesIniFile()) return GetPrivateProfileIntW(section, entry, defaultValue, m_pszProfileName);
  HKEY key = OpenSection(section, false);
  if (!key) return static_cast<UINT>(defaultValue);
  DWORD type = 0, value = 0, size = sizeof(value);
  LSTATUS status = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD ? value : static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  if (UsesIniFile()) {
    // to_string produces only ASCII, so widening each char is exact; for example −5 becomes u"-5".
    std::string digits = std::to_string(value);
    return WritePrivateProfileStringW(section, entry, std::u16string(digits.begin(), digits.end()).c_str(),
                                      m_pszProfileName);
  }
  HKEY key = OpenSection(section, true);
  if (!key) return FALSE;
  // A negative value is stored as its two's-complement bits, so −1 becomes 0xFFFFFFFF, which
  // GetProfileIntW returns as the same UINT.
  DWORD word = static_cast<DWORD>(value);
  LSTATUS status = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&word), sizeof(word));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
  // Without an application object this still succeeds, and AfxWinMain then returns −1 itself.
  if (!g_app) return TRUE;
  g_app->m_hInstance = instance;
  g_app->m_lpCmdLine = commandLine;
  g_app->m_nCmdShow = show;
  // Runs after the application object's constructor and before InitInstance, so a SetRegistryKey
  // call in InitInstance replaces this name.
  g_app->SetDefaultProfileName();
  return TRUE;
}

void AFXAPI AfxWinTerm() {}

// Calls InitApplication, then InitInstance, then Run. If InitInstance fails, the main window is
// destroyed and ExitInstance's code is returned. If InitApplication fails, the result is −1.
int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  CWinApp *app = AfxGetApp();
  if (!AfxWinInit(instance, previous, commandLine, show) || !app) return -1;
  int code = -1;
  if (app->InitApplication()) {
    if (app->InitInstance()) {
      code = app->Run();
    } else {
      if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
      code = app->ExitInstance();
    }
  }
  AfxWinTerm();
  return code;
}

// The entry of every program that links the class library; in the same
// object as CWinApp's constructor, which each such program's application
// object pulls in, so that win32_entry's weak reference finds it.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  return AfxWinMain(instance, previous, commandLine, show);
}
