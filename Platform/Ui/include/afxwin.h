// The MFC subset the package's programs use: our own classes with MFC's
// published names. CWinApp drives the program (AfxWinMain, idle processing
// in Run), CWnd wraps a window (creation through PreCreateWindow, message
// maps, the modal loop), CFrameWnd is the frame type GetParentFrame finds.
// Programs link the static library Mfc, which also holds the wWinMain that
// calls AfxWinMain (never libUi.so: win32_entry prefers a wWinMain it can
// see, and every program with windows loads libUi.so).
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#define afx_msg
#define AFXAPI

// Messages of the class library.
#define WM_KICKIDLE 0x036A
#define WM_SYSTIMER 0x0118

// RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// CWnd::m_nFlags.
#define WF_MODALLOOP 0x0008
#define WF_CONTINUEMODAL 0x0010

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x, int y) : POINT{x, y} {}
  explicit CPoint(LPARAM lParam)
      : POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))} {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class CObject {
 public:
  virtual ~CObject() = default;
};

class CException : public CObject, public std::exception {};
// Thrown when a window class cannot be registered.
class CResourceException : public CException {
 public:
  const char *what() const noexcept override { return "resource exception"; }
};
[[noreturn]] void AFXAPI AfxThrowResourceException();

class CCmdTarget : public CObject {};

class CWnd;
struct AFX_MSGMAP_ENTRY;

// A message map: the class's entries and its base class's map.
struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

// How a handler is called: its signature.
enum AfxSig : UINT {
  AfxSig_end = 0,
  AfxSig_vv,        // void ()
  AfxSig_vwww,      // void (UINT, UINT, UINT): keys and characters
  AfxSig_vwp,       // void (UINT, CPoint): mouse buttons and moves
  AfxSig_bwsp,      // BOOL (UINT, short, CPoint): the wheel
  AfxSig_vwsp,      // void (UINT, short, CPoint): the horizontal wheel
  AfxSig_vW,        // void (CWnd *)
  AfxSig_vwii,      // void (UINT, int, int): WM_SIZE
  AfxSig_vwSIZING,  // void (UINT, LPRECT)
  AfxSig_vii,       // void (int, int): WM_MOVE
  AfxSig_vwl,       // void (UINT, LPARAM): WM_SYSCOMMAND
  AfxSig_lwl,       // LRESULT (WPARAM, LPARAM): ON_MESSAGE
  AfxSig_bWCDS,     // BOOL (CWnd *, COPYDATASTRUCT *)
  AfxSig_vw,        // void (UINT)
  AfxSig_is,        // int (LPCREATESTRUCTW)
  AfxSig_vt,        // void (UINT_PTR): WM_TIMER
  AfxSig_uwl,       // UINT (UINT, LPARAM): WM_POWERBROADCAST
};

// The handler of an entry, in the member its signature names.
union AFX_PMSG {
  void (CWnd::*vv)();
  void (CWnd::*vwww)(UINT, UINT, UINT);
  void (CWnd::*vwp)(UINT, CPoint);
  BOOL (CWnd::*bwsp)(UINT, short, CPoint);
  void (CWnd::*vwsp)(UINT, short, CPoint);
  void (CWnd::*vW)(CWnd *);
  void (CWnd::*vwii)(UINT, int, int);
  void (CWnd::*vwSIZING)(UINT, LPRECT);
  void (CWnd::*vii)(int, int);
  void (CWnd::*vwl)(UINT, LPARAM);
  LRESULT (CWnd::*lwl)(WPARAM, LPARAM);
  BOOL (CWnd::*bWCDS)(CWnd *, COPYDATASTRUCT *);
  void (CWnd::*vw)(UINT);
  int (CWnd::*is)(LPCREATESTRUCTW);
  void (CWnd::*vt)(UINT_PTR);
  UINT (CWnd::*uwl)(UINT, LPARAM);
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nSig;
  AFX_PMSG pfn;
};

class CDC {
 public:
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
};

class CFrameWnd;

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The CWnd attached to a window; FromHandle gives a temporary wrapper
  // for a window no CWnd owns (kept until the window goes).
  static CWnd *FromHandle(HWND hwnd);
  static CWnd *FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();

  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU menu, LPVOID param = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCTW &cs);
  virtual BOOL DestroyWindow();
  virtual void PostNcDestroy();
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Default processing of the message being handled.
  LRESULT Default();

  CFrameWnd *GetParentFrame() const;
  CWnd *GetParent() const;

  virtual int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);
  virtual void BeginModalState();
  virtual void EndModalState();

  CDC *GetDC();
  int ReleaseDC(CDC *dc);
  CWnd *SetFocus();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetWindowText(LPCWSTR text);
  BOOL ShowWindow(int command);
  void UpdateWindow();
  void Invalidate(BOOL erase = TRUE);
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  DWORD GetStyle() const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);

  int m_nFlags = 0;
  int m_nModalResult = 0;

 protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  virtual const AFX_MSGMAP *GetMessageMap() const;
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);

  // The default handlers: each gives the message its default processing.
  afx_msg void OnPaint();
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnMButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnNcMButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnNcRButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  afx_msg void OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt);
  afx_msg void OnCaptureChanged(CWnd *pWnd);
  afx_msg void OnSetFocus(CWnd *pOldWnd);
  afx_msg void OnKillFocus(CWnd *pNewWnd);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnClose();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg BOOL OnCopyData(CWnd *pWnd, COPYDATASTRUCT *pCopyDataStruct);
  afx_msg void OnDestroyClipboard();
  afx_msg void OnRenderFormat(UINT nFormat);
  afx_msg void OnRenderAllFormats();
  afx_msg UINT OnPowerBroadcast(UINT nPowerEvent, LPARAM nEventData);
  afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR nIDEvent);

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK AfxCreationHook(int, WPARAM, LPARAM);
  WNDPROC m_pfnSuper = nullptr;
  CDC m_dc;
};

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CFrameWnd : public CWnd {};

class CWinThread : public CCmdTarget {
 public:
  CWnd *m_pMainWnd = nullptr;
  MSG m_msgCur{};

  virtual BOOL InitInstance();
  // Idle processing while no message waits, then the messages; returns
  // ExitInstance() at WM_QUIT.
  virtual int Run();
  virtual BOOL OnIdle(LONG lCount);
  virtual int ExitInstance();
  virtual BOOL PumpMessage();
  virtual BOOL PreTranslateMessage(MSG *msg);
  // A message after which a new idle period begins: not WM_PAINT, not the
  // system timer, not a mouse move that repeats the last position.
  virtual BOOL IsIdleMessage(MSG *msg);
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWDEFAULT;
  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG lCount) override;

  // With a registry key the profile lives under
  // HKEY_CURRENT_USER\Software\<key>\<program name>; without one in the
  // file m_pszProfileName ("<program name>.INI" from AfxWinInit on, so in
  // the Windows folder), binary values as letters (see Mfc/IniProfile.h).
  void SetRegistryKey(LPCWSTR key);
  BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);
  // *data is allocated with new[]; the caller deletes it.
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE *data, UINT *bytes);
  UINT GetProfileIntW(LPCWSTR section, LPCWSTR entry, int defaultValue);
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);

 private:
  friend BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
  void EnsureAppName();
  void SetDefaultProfileName();
  bool UsesIniFile() const;
  HKEY OpenSection(LPCWSTR section, bool create);
  std::u16string appName_, registryKey_, profileName_;
};

CWinApp *AFXAPI AfxGetApp();
CWnd *AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
void AFXAPI AfxWinTerm();
int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
BOOL AFXAPI AfxPumpMessage();
// A window class registered for the class library (DefWindowProcW, which the
// CWnd subclasses); its name lives as long as the process.
LPCWSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                  HICON icon = nullptr);

// Message maps.
#define DECLARE_MESSAGE_MAP()                          \
 protected:                                            \
  static const AFX_MSGMAP *GetThisMessageMap();        \
  const AFX_MSGMAP *GetMessageMap() const override;    \
                                                       \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                   \
    typedef theClass ThisClass;                                                       \
    typedef baseClass TheBaseClass;                                                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                           \
  {0, AfxSig_end, {}}                                                               \
  }                                                                                 \
  ;                                                                                 \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]};    \
  return &map;                                                                      \
  }

// An entry checks the handler's signature as it stores it.
#define AFX_ENTRY(message, sig, type, handler) {message, AfxSig_##sig, {.sig = static_cast<type>(&ThisClass::handler)}},

#define ON_MESSAGE(message, handler) AFX_ENTRY(message, lwl, LRESULT (CWnd::*)(WPARAM, LPARAM), handler)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, vv, void (CWnd::*)(), OnPaint)
#define ON_WM_KEYDOWN() AFX_ENTRY(WM_KEYDOWN, vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() AFX_ENTRY(WM_KEYUP, vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_ENTRY(WM_SYSKEYDOWN, vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_ENTRY(WM_SYSKEYUP, vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyUp)
#define ON_WM_CHAR() AFX_ENTRY(WM_CHAR, vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define AFX_MOUSE_ENTRY(message, handler) AFX_ENTRY(message, vwp, void (CWnd::*)(UINT, CPoint), handler)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_MBUTTONDBLCLK, OnMButtonDblClk)
#define ON_WM_MBUTTONUP() AFX_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCMBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCMBUTTONDOWN, OnNcMButtonDown)
#define ON_WM_NCRBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCRBUTTONDOWN, OnNcRButtonDown)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL() AFX_ENTRY(WM_MOUSEWHEEL, bwsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_MOUSEHWHEEL() AFX_ENTRY(WM_MOUSEHWHEEL, vwsp, void (CWnd::*)(UINT, short, CPoint), OnMouseHWheel)
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, vW, void (CWnd::*)(CWnd *), OnCaptureChanged)
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, vW, void (CWnd::*)(CWnd *), OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, vW, void (CWnd::*)(CWnd *), OnKillFocus)
#define ON_WM_SIZE() AFX_ENTRY(WM_SIZE, vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_SIZING() AFX_ENTRY(WM_SIZING, vwSIZING, void (CWnd::*)(UINT, LPRECT), OnSizing)
#define ON_WM_MOVE() AFX_ENTRY(WM_MOVE, vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, vv, void (CWnd::*)(), OnClose)
#define ON_WM_SYSCOMMAND() AFX_ENTRY(WM_SYSCOMMAND, vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_COPYDATA() AFX_ENTRY(WM_COPYDATA, bWCDS, BOOL (CWnd::*)(CWnd *, COPYDATASTRUCT *), OnCopyData)
#define ON_WM_DESTROYCLIPBOARD() AFX_ENTRY(WM_DESTROYCLIPBOARD, vv, void (CWnd::*)(), OnDestroyClipboard)
#define ON_WM_RENDERFORMAT() AFX_ENTRY(WM_RENDERFORMAT, vw, void (CWnd::*)(UINT), OnRenderFormat)
#define ON_WM_RENDERALLFORMATS() AFX_ENTRY(WM_RENDERALLFORMATS, vv, void (CWnd::*)(), OnRenderAllFormats)
#define ON_WM_POWERBROADCAST() AFX_ENTRY(WM_POWERBROADCAST, uwl, UINT (CWnd::*)(UINT, LPARAM), OnPowerBroadcast)
#define ON_WM_CREATE() AFX_ENTRY(WM_CREATE, is, int (CWnd::*)(LPCREATESTRUCTW), OnCreate)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, vt, void (CWnd::*)(UINT_PTR), OnTimer)
