// The framework half of the panel's application object, one per process:
// the control factory with its skins and string tables, the root windows,
// the global hot keys, the clipboard and the default font, and the
// operations through which the framework reaches application-wide services
// (fonts, key state, cursor, clock, message boxes, settings). It registers
// the framework's control types, applies the initial skin, runs the message
// loop behind a catch-all, drains every notification queue when the program
// is idle, switches skins and turns an exit request into the end of every
// other window's modal loop. The application classes implement the pure
// operations.
//
// Contracts:
// - The constructor makes the object the process's running application; the
//   destructor clears it, leaves every distributor, releases the
//   notification-centre manager (so every centre goes with the application)
//   and switches notification pooling off.
// - RunApplicationStartup turns every exception of its steps (a failed
//   registration, a failed default font) into E_FAIL; SetSkin called
//   anywhere else lets the font failure through, having changed nothing.
// - Run shows any exception leaving the message loop as the "STARTUP_ERROR"
//   message box and then posts "NID_APP_EXIT_REQ" to the "application"
//   centre; the exception's own text is not shown.
// - Idle (IdlePass): "NID_IDLE" goes out on the first call of an idle period
//   only, and at most three passes are asked for per idle period.
// - UI thread only.
#pragma once

#include <windows.h>

#include "ControlBase/Skins/ControlFactory.h"
#include "ControlBase/Input/GlobalHotKeyManager.h"
#include "ControlBase/Skins/StringTable.h"
#include "Notification/NotificationClient.h"
#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Renderer.h"
#include "System/ClipBoard.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Settings/IIniFileManager.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LRootWindow;
class LStatusBar;

class LFrameworkApp : public LNotificationClient {
 public:
  using String = StringT<WCHAR, char>;

  LFrameworkApp(const RCPtr<LControlFactory> &factory, const RCPtr<LStringTable> &frameworkStringTable,
                const StringT<char, WCHAR> &commandLine);
  ~LFrameworkApp() override;

  // The application of this process; null before one is constructed and
  // after it is destroyed.
  static LFrameworkApp *GetRunningApplication();

  // The idle rule shared by the application's idle hook and the OS window's
  // modal loop: a queue pass (with "NID_IDLE" for idle count 0); whether to
  // be called again in this idle period.
  static bool IdlePass(LFrameworkApp &application, LONG idleCount) {
    return application.ProcessNotificationQueues(idleCount == 0) && idleCount < 2;
  }

  // "NID_APP_EXIT_REQ": the application is exiting, and the modal loop of
  // every root window but the first ends with 0 (the last first). Other ids
  // are ignored.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;

  // Told the command line before start-up, after a successful start-up, and
  // when a second start of the program forwards its own. Return 0.
  virtual HRESULT OnCommandLine(const String &commandLine);
  virtual HRESULT OnCommandLineAfterStartup(const String &commandLine);
  virtual HRESULT OnInstanceCommandLine(const String &commandLine);
  // Paints the first root window at once, drains the queues with "NID_IDLE"
  // and runs the message loop behind the catch-all; whether queue work
  // remained at the end.
  virtual bool Run();
  virtual bool IsExiting() const { return m_exiting; }
  virtual String GetCompanyName() = 0;
  virtual String GetProductName() = 0;
  virtual String GetProductVersion() = 0;
  virtual String GetSettingsSection() = 0;
  virtual String GetApplicationName() = 0;
  // The layout name of the main window's root control.
  virtual String GetMainControlName() = 0;
  // The cursor for a name such as "UI_CURSOR_WAIT".
  virtual HCURSOR GetCursor(const String &name) = 0;
  // The registered status bar; none is registered, so empty here.
  virtual RCPtr<LStatusBar> GetStatusBar();
  virtual LANGID GetLanguageID() = 0;
  // Family, size in points and style; negative on failure.
  virtual HRESULT GetDefaultFont(String &family, float &size, LONG &style) = 0;
  // The desktop work area as x, y, width, height.
  virtual RectT<LONG> GetWorkArea() = 0;
  virtual String GetFolder(LONG folder) = 0;
  // The renderer that measures text and font metrics: the first root
  // window's renderer, else the application's own GDI+ renderer, made on
  // first use and kept for the application's life.
  virtual RCPtr<LMeasurementRenderer> GetMeasuringRenderer();
  // "CurrentSkinIndex" of the user settings file (default 0); 0 without one.
  virtual LONG GetSkinIndex();
  // Makes the skin current with the default font it overrides, lays out and
  // repaints every root window under the wait cursor and stores the index in
  // the user settings file, which is written at once. Throws "Failed Result : VNRESULT = <code> :
  // VN::LFrameworkApp::SetSkin : Application\FrameworkApp : Line 227" when
  // GetDefaultFont fails. 0.
  virtual HRESULT SetSkin(LONG index);
  // Seconds since the application started: the clock of the controls' timing.
  virtual double GetElapsedSeconds() = 0;
  // Milliseconds.
  virtual DWORD GetTickCount() = 0;
  virtual HRESULT GetKeyState(int virtualKey, bool &down, bool &toggled) = 0;
  // The button pressed.
  virtual int ShowMessageBox(const String &text, const String &caption, UINT flags) = 0;
  // The index of the window in the list (appended unless listed already).
  virtual int AddRootWindow(const RCPtr<LRootWindow> &rootWindow);
  // The index it had; negative when it was not listed.
  virtual int RemoveRootWindow(const RCPtr<LRootWindow> &rootWindow);
  virtual IIniFileManager *GetIniFileManager() { return GetIniFileManagerImpl(); }
  virtual IIniFileManager *GetIniFileManagerImpl() = 0;
  // The settings file (1 the user's, 0 the application's) as a handle of the
  // ini file manager; 0 when unavailable.
  virtual LONG GetSettingsFile(LONG which) = 0;
  // The active root window's mouse position in screen coordinates, else the
  // system's cursor position.
  virtual PointT<LONG> GetCursorScreenPos();
  // Bits 1 left, 2 middle, 4 right: the active root window's, else from the
  // key state of the mouse buttons.
  virtual int GetMouseButtons();
  // One pass over every notification centre's queue, then every root
  // window's (the last first); true while any has work left.
  virtual bool ProcessNotificationQueues(bool idle);
  // The renderer type: 0 OpenGL, 1 GDI+, 2 Direct3D 9.
  virtual LONG LoadRendererType() = 0;
  virtual LRESULT OnPowerBroadcast(WPARAM event, LPARAM data) = 0;
  // Creates the main window with a renderer of that type and its root window.
  virtual HRESULT CreateMainWindow(LONG rendererType) = 0;
  // Notification pooling on, the framework's control types, the "GHK" hot
  // keys, the clipboard's edit requests and the skin GetSkinIndex names
  // (beyond the last: the last). 0, or E_FAIL when a step threw.
  virtual HRESULT RunApplicationStartup();
  // A hook before the message loop starts; does nothing.
  virtual void BeforeRun() {}
  // Runs the message loop until the program ends.
  virtual HRESULT RunMessageLoop() = 0;
  // Releases the factory, the hot keys and the clipboard. 0.
  virtual HRESULT Shutdown();

  // The registered status bar's text now or posted to it for its next idle
  // call; E_FAIL without a first root window or a status bar.
  HRESULT SetStatusText(const String &text, bool immediately);
  // The status bar's own text of the skin again, in place of a temporary one.
  HRESULT RefreshStatusText(bool immediately);

  const RCPtr<LControlFactory> &GetControlFactory() const { return m_factory; }
  const StringT<char, WCHAR> &GetCommandLine() const { return m_commandLine; }
  const RCPtr<LStringTable> &GetFrameworkStringTable() const { return m_frameworkStringTable; }
  const RCPtr<LStringTable> &GetApplicationStringTable() const { return m_applicationStringTable; }
  // The application's hot keys, posting to the "application" centre's queue.
  const RCPtr<LGlobalHotKeyManager> &GetHotKeyManager() const { return m_hotKeyManager; }
  const RCPtr<LClipboard> &GetClipboard() const { return m_clipboard; }
  // The font of the current skin (SetSkin); empty before the first skin.
  const RCPtr<LFont> &GetSkinFont() const { return m_defaultFont; }
  // The last listed root window whose OS window is active; null when none.
  RCPtr<LRootWindow> GetActiveRootWindow() const;
  // Null for an index outside the list.
  RCPtr<LRootWindow> GetRootWindow(LONG index) const;
  LONG GetRootWindowCount() const { return m_rootWindows.GetCount(); }

 protected:
  void SetExiting() { m_exiting = true; }

 private:
  RCPtr<LControlFactory> m_factory;
  StringT<char, WCHAR> m_commandLine;
  RCPtr<LStringTable> m_frameworkStringTable;
  RCPtr<LStringTable> m_applicationStringTable;
  RCPtr<LGlobalHotKeyManager> m_hotKeyManager;
  bool m_exiting = false;
  RCPtr<LFont> m_defaultFont;
  RCPtr<LClipboard> m_clipboard;
  RCPtr<LMeasurementRenderer> m_defaultMeasuringRenderer;
  RCPtrArray<LRootWindow, 1, 0> m_rootWindows;
};

}  // namespace VN
