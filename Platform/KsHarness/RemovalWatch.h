// How the harness learns that its filter's device went, as the audio stack
// does: a message-only window on a thread of its own, registered with
// RegisterDeviceNotificationW for the interface's class, sets an event when
// WM_DEVICECHANGE reports DBT_DEVICEREMOVECOMPLETE for the filter's path.
#pragma once

#include <windows.h>

#include <string>

namespace KsHarness {

class RemovalWatch {
 public:
  RemovalWatch() = default;
  ~RemovalWatch();
  RemovalWatch(const RemovalWatch &) = delete;
  RemovalWatch &operator=(const RemovalWatch &) = delete;

  // Registered once it returns true: every removal from then on is heard.
  bool Start(const std::u16string &path, const GUID &category);
  // Set (manual reset) once the path was removed.
  HANDLE gone() const { return gone_; }

 private:
  static DWORD WINAPI Run(LPVOID self);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::u16string path_;
  GUID category_{};
  HANDLE gone_ = nullptr;
  HANDLE registered_ = nullptr;
  bool registeredOk_ = false;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

}  // namespace KsHarness
