/*
 * Implements the single-instance rule with the shared names: a named mutex tells whether a panel
 * has already started, and a later start finds the running panel's window by its class.
 */
#include "SingleInstance.h"

#include "ShellNames.h"

namespace PanelShell {

bool ClaimFirstInstance() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, InstanceMutexName().c_str());
  // GetLastError is read right after CreateMutexW, before another call can change it; an existing
  // mutex still returns a handle, so only the error code tells.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Released, not closed: the name must live as long as this panel.
  if (mutex) ReleaseMutex(mutex);
  return !existed;
}

bool HandOverToRunningPanel(const std::string &commandLineUtf8) {
  HWND running = FindWindowW(MainWindowClassName().c_str(), nullptr);
  if (!running) return false;
  BringWindowToTop(running);
  if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
  HWND popup = GetLastActivePopup(running);
  if (popup && popup != running) BringWindowToTop(popup);
  if (!commandLineUtf8.empty()) {
    // cbData counts the terminating zero, e.g. 24 for a 23-character line.
    COPYDATASTRUCT data{kCommandLineCopyDataCode, static_cast<DWORD>(commandLineUtf8.size() + 1),
                        const_cast<char *>(commandLineUtf8.c_str())};
    SendMessageW(running, WM_COPYDATA, kCommandLineCopyDataCode, reinterpret_cast<LPARAM>(&data));
  }
  return true;
}

}  // namespace PanelShell
