// CWnd: windows met at creation through a WH_CBT hook, subclassed with
// AfxWndProc, their messages routed through the message maps.
#include <afxwin.h>

#include "ThreadState.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <cstdio>
#include <cstring>

namespace {

// The windows CWnd objects own, and the temporary wrappers FromHandle made.
std::mutex g_mapLock;
// Holds no ownership. Entries leave on WM_NCDESTROY, on Detach, or when the CWnd is destroyed.
std::map<HWND, CWnd *> g_permanent;
// Owns the wrappers. A FromHandle call that misses the permanent map drops those whose windows are
// gone, and attaching a window drops its wrapper.
std::map<HWND, std::unique_ptr<CWnd>> g_temporary;

// The message being handled on this thread, for Default().
struct CurrentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Saved and restored around each WindowProc call. A handler that sends another message gets that
// message's arguments for Default, and gets its own back afterwards. Outside any handler it is all
// zeros.
thread_local CurrentMessage t_current{};
// Set only around CreateWindowExW. The hook swaps it back to null at the first HCBT_CREATEWND, so
// only one window is attached to the object.
thread_local CWnd *t_creating = nullptr;

// Drops a temporary wrapper under the map's lock: it is in no permanent
// entry, so it forgets its window first, and its destructor then does not
// take the lock again (it once did, and the thread waited on itself).
void DropTemporaryLocked(std::map<HWND, std::unique_ptr<CWnd>>::iterator entry) {
  entry->second->m_hWnd = nullptr;
  g_temporary.erase(entry);
}

void AttachLocked(CWnd *wnd, HWND hwnd) {
  wnd->m_hWnd = hwnd;
  g_permanent[hwnd] = wnd;
  // From here FromHandle returns wnd. The wrapper it returned earlier for this window is
  // destroyed.
  if (auto wrapper = g_temporary.find(hwnd); wrapper != g_temporary.end()) DropTemporaryLocked(wrapper);
}

}  // namespace

void AFXAPI AfxThrowResourceException() { throw CResourceException(); }

// HCBT_CREATEWND arrives before the new window's first message. Subclassing here therefore lets
// WindowProc see WM_NCCREATE and WM_CREATE. Returning 0 lets the creation proceed.
LRESULT CALLBACK AfxCreationHook(int code, WPARAM wParam, LPARAM) {
  if (code != HCBT_CREATEWND || !t_creating) return 0;
  CWnd *wnd = std::exchange(t_creating, nullptr);
  HWND hwnd = reinterpret_cast<HWND>(wParam);
  {
    std::lock_guard<std::mutex> held(g_mapLock);
    AttachLocked(wnd, hwnd);
  }
  // The class's own procedure is kept so that DefWindowProc passes unhandled messages on to it.
  wnd->m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  return 0;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd *wnd = CWnd::FromHandlePermanent(hwnd);
  // A window without a permanent CWnd gets plain default processing.
  if (!wnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  CurrentMessage outer = std::exchange(t_current, CurrentMessage{hwnd, message, wParam, lParam});
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  t_current = outer;
  // The window is unmapped only after its last message has been handled. PostNcDestroy comes last,
  // and wnd is not touched after it.
  if (message == WM_NCDESTROY) {
    {
      std::lock_guard<std::mutex> held(g_mapLock);
      g_permanent.erase(hwnd);
    }
    wnd->m_hWnd = nullptr;
    wnd->PostNcDestroy();
  }
  return result;
}

CWnd::CWnd() = default;

// A temporary wrapper arrives here with a null handle, so it neither locks nor erases.
CWnd::~CWnd() {
  if (m_hWnd) {
    std::lock_guard<std::mutex> held(g_mapLock);
    g_permanent.erase(m_hWnd);
  }
}

// Takes g_mapLock itself, so it must not be called while that lock is held.
CWnd *CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard<std::mutex> held(g_mapLock);
  auto found = g_permanent.find(hwnd);
  return found == g_permanent.end() ? nullptr : found->second;
}

// A null handle gives null. Otherwise the permanent object wins; failing that, wrappers of dead
// windows are pruned and an existing or new wrapper is returned.
CWnd *CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd *permanent = FromHandlePermanent(hwnd)) return permanent;
  std::lock_guard<std::mutex> held(g_mapLock);
  for (auto entry = g_temporary.begin(); entry != g_temporary.end();) {
    // The iterator is saved before a possible erase, which would invalidate entry.
    auto next = std::next(entry);
    if (!IsWindow(entry->first)) DropTemporaryLocked(entry);
    entry = next;
  }
  std::unique_ptr<CWnd> &wrapper = g_temporary[hwnd];
  if (!wrapper) {
    wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = hwnd;
  }
  return wrapper.get();
}

BOOL CWnd::Attach(HWND hwnd) {
  // Fails for a null handle or an object that already has a window. It only maps the handle and
  // does not subclass the window.
  if (!hwnd || m_hWnd) return FALSE;
  std::lock_guard<std::mutex> held(g_mapLock);
  AttachLocked(this, hwnd);
  return TRUE;
}

// Removes the mapping and hands back the handle; the window itself stays alive.
HWND CWnd::Detach() {
  std::lock_guard<std::mutex> held(g_mapLock);
  g_permanent.erase(m_hWnd);
  return std::exchange(m_hWnd, nullptr);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW &cs) {
  // Equal style and cursor produce the same class name, so the default class is registered only
  // once.
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID param) {
  // The fields follow CREATESTRUCTW's own order: create params, instance, menu, parent, cy, cx, y,
  // x, style, name, class, exStyle. PreCreateWindow may change any of them before the window is
  // made.
  CREATESTRUCTW cs{param,  AfxGetInstanceHandle(), menu,       parent,    height, width,
                   y,      x,                      static_cast<LONG>(style), windowName, className, exStyle};
  if (!PreCreateWindow(cs)) {
    // A refusal ends the object as a destroyed window would, through PostNcDestroy.
    PostNcDestroy();
    return FALSE;
  }
  // The hook is installed for the calling thread only, which is the thread CreateWindowExW runs
  // on.
  HHOOK hook = SetWindowsHookExW(WH_CBT, AfxCreationHook, nullptr, GetCurrentThreadId());
  t_creating = this;
  HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                              cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Cleared again in case creation failed before the hook fired, so that a later unrelated window
  // is not attached to this object.
  t_creating = nullptr;
  UnhookWindowsHookEx(hook);
  return hwnd != nullptr;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_pfnSuper ? CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam)
                    : DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Forwards the message AfxWndProc is currently handling on this thread. Outside any handler it
// forwards message 0 with zero parameters.
LRESULT CWnd::Default() {
  return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

const AFX_MSGMAP *CWnd::GetThisMessageMap() {
  // Holds only the terminator, and the null base-map pointer ends the search of the chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, AfxSig_end, {}}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP *CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  const AFX_MSGMAP_ENTRY *entry = nullptr;
  // Searches the most-derived map first, then its bases. The first entry whose message matches
  // wins, so a derived entry hides a base entry for the same message.
  for (const AFX_MSGMAP *map = GetMessageMap(); map && !entry; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->nSig != AfxSig_end; ++e)
      if (e->nMessage == message) {
        entry = e;
        break;
      }
  if (!entry) return FALSE;
  *result = 0;
  // For WM_SIZE, an lParam of 0x00C80140 gives low 320 (width) and high 200 (height).
  UINT low = LOWORD(lParam), high = HIWORD(lParam);
  switch (entry->nSig) {
    case AfxSig_vv: (this->*entry->pfn.vv)(); break;
    case AfxSig_vwww:
      (this->*entry->pfn.vwww)(static_cast<UINT>(wParam), low, high);
      break;
    case AfxSig_vwp: (this->*entry->pfn.vwp)(static_cast<UINT>(wParam), CPoint(lParam)); break;
    // The wheel delta is the signed high word of wParam, so 0xFF88 becomes −120.
    case AfxSig_bwsp:
      *result = (this->*entry->pfn.bwsp)(
          LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam));
      break;
    case AfxSig_vwsp:
      (this->*entry->pfn.vwsp)(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                                                                   CPoint(lParam));
      break;
    case AfxSig_vW: {
      // WM_CAPTURECHANGED carries the other window in lParam; the other messages of this signature
      // carry it in wParam. The object passed in may be a temporary wrapper.
      HWND other = reinterpret_cast<HWND>(message == WM_CAPTURECHANGED ? lParam : static_cast<LPARAM>(wParam));
      (this->*entry->pfn.vW)(FromHandle(other));
      break;
    }
    // The SHORT casts keep negative coordinates, so 0xFFF6 becomes −10.
    case AfxSig_vwii:
      (this->*entry->pfn.vwii)(static_cast<UINT>(wParam), static_cast<SHORT>(low),
                                                              static_cast<SHORT>(high));
      break;
    case AfxSig_vwSIZING:
      (this->*entry->pfn.vwSIZING)(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam));
      *result = TRUE;
      break;
    case AfxSig_vii:
      (this->*entry->pfn.vii)(static_cast<SHORT>(low), static_cast<SHORT>(high));
      break;
    case AfxSig_vwl: (this->*entry->pfn.vwl)(static_cast<UINT>(wParam), lParam); break;
    case AfxSig_lwl: *result = (this->*entry->pfn.lwl)(wParam, lParam); break;
    case AfxSig_bWCDS:
      *result = (this->*entry->pfn.bWCDS)(
          FromHandle(reinterpret_cast<HWND>(wParam)), reinterpret_cast<COPYDATASTRUCT *>(lParam));
      break;
    case AfxSig_vw: (this->*entry->pfn.vw)(static_cast<UINT>(wParam)); break;
    case AfxSig_is:
      *result = (this->*entry->pfn.is)(reinterpret_cast<LPCREATESTRUCTW>(lParam));
      break;
    case AfxSig_vt: (this->*entry->pfn.vt)(static_cast<UINT_PTR>(wParam)); break;
    case AfxSig_uwl:
      *result = (this->*entry->pfn.uwl)(static_cast<UINT>(wParam), lParam);
      break;
    // A signature without a case counts as unhandled, and WindowProc then calls DefWindowProc.
    default: return FALSE;
  }
  return TRUE;
}

// Returns the nearest ancestor whose permanent object is a CFrameWnd. Ancestors without a CWnd are
// skipped.
CFrameWnd *CWnd::GetParentFrame() const {
  for (HWND hwnd = ::GetParent(m_hWnd); hwnd; hwnd = ::GetParent(hwnd))
    if (auto *frame = dynamic_cast<CFrameWnd *>(FromHandlePermanent(hwnd))) return frame;
  return nullptr;
}

CWnd *CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

// The result is always stored. WM_NULL is posted only while the loop runs, to wake its blocked
// GetMessageW so that it sees ContinueModal become false.
void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    PostMessage(WM_NULL);
  }
}

void CWnd::BeginModalState() { ::EnableWindow(m_hWnd, FALSE); }
void CWnd::EndModalState() { ::EnableWindow(m_hWnd, TRUE); }

// Works like Run, but while idle it shows a hidden window once if MLF_SHOWONIDLE is set. At the
// start of each idle period it sends WM_ENTERIDLE to the parent, then sends WM_KICKIDLE with a
// rising count until that returns 0. It returns m_nModalResult once ContinueModal is false, or −1
// on WM_QUIT.
int CWnd::RunModalLoop(DWORD flags) {
  bool idle = true;
  LONG idleCount = 0;
  bool showIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
  HWND parent = ::GetParent(m_hWnd);
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  MSG msg;
  CWinThread *thread = AfxGetApp();
  // This is a reference to the thread's slot, so after each AfxPumpMessage it holds the message
  // just pumped.
  const MSG &current = mfc::CurrentMessage();
  for (;;) {
    while (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (showIdle) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showIdle = false;
      }
      if (!(flags & MLF_NOIDLEMSG) && parent && idleCount == 0)
        ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      if ((flags & MLF_NOKICKIDLE) || !SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++)) idle = false;
    }
    do {
      if (!AfxPumpMessage()) {
        // WM_QUIT is reposted so that the enclosing Run loop also receives it and ends.
        PostQuitMessage(0);
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return -1;
      }
      // A window waiting to be shown on idle is also shown on WM_SYSTIMER or WM_SYSKEYDOWN.
      if (showIdle && (current.message == WM_SYSTIMER || current.message == WM_SYSKEYDOWN)) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showIdle = false;
      }
      if (!ContinueModal()) {
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return m_nModalResult;
      }
      // The message is copied because CWinThread::IsIdleMessage takes a non-const pointer.
      MSG last = current;
      if (thread ? thread->IsIdleMessage(&last) : mfc::IsIdleMessage(last)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

CDC *CWnd::GetDC() {
  // Each call reuses the window's single CDC object and gives it the new handle.
  m_dc.m_hDC = ::GetDC(m_hWnd);
  return m_dc.m_hDC ? &m_dc : nullptr;
}

int CWnd::ReleaseDC(CDC *dc) {
  if (!dc) return 0;
  int released = ::ReleaseDC(m_hWnd, dc->m_hDC);
  dc->m_hDC = nullptr;
  return released;
}

CWnd *CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}
void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// The default handlers: default processing of the message being handled.
void CWnd::OnPaint() { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseHWheel(UINT, short, CPoint) { Default(); }
void CWnd::OnCaptureChanged(CWnd *) { Default(); }
void CWnd::OnSetFocus(CWnd *) { Default(); }
void CWnd::OnKillFocus(CWnd *) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnSizing(UINT, LPRECT) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnCopyData(CWnd *, COPYDATASTRUCT *) { return static_cast<BOOL>(Default()); }
void CWnd::OnDestroyClipboard() { Default(); }
void CWnd::OnRenderFormat(UINT) { Default(); }
void CWnd::OnRenderAllFormats() { Default(); }
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) { return static_cast<UINT>(Default()); }
int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }

// The class name encodes all four arguments; for example, style 8, cursor 0x10003 and no brush or
// icon give "Afx:8:10003:0:0". Equal arguments therefore share one class. The set keeps each
// returned string alive. A class of that name registered elsewhere is accepted.
LPCWSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex lock;
  static std::set<std::u16string> names;
  char text[80];
  std::snprintf(text, sizeof(text), "Afx:%x:%lx:%lx:%lx", classStyle, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(cursor)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(background)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(icon)));
  std::u16string name(text, text + std::strlen(text));
  std::lock_guard<std::mutex> held(lock);
  auto found = names.find(name);
  if (found != names.end()) return found->c_str();
  WNDCLASSW wc{classStyle, DefWindowProcW, 0, 0, AfxGetInstanceHandle(), icon, cursor, background, nullptr, name.c_str()};
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) AfxThrowResourceException();
  return names.insert(name).first->c_str();
}
