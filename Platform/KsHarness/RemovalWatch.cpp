/*
 * Watches for removal of one device interface. Start stores the path and category, creates two
 * manual-reset events, starts a thread in Run and blocks until Run reports whether registration
 * worked. Run owns the message-only window and its notification and pumps messages until WM_QUIT.
 * WindowProc sets gone_ when a matching removal arrives. The destructor stops and joins the thread
 * before closing the events that WindowProc may still signal.
 */
#include "RemovalWatch.h"

#include <corecrt_wstring.h>
#include <dbt.h>

namespace KsHarness {

namespace {
constexpr const WCHAR *kClass = u"KsHarnessRemovalWatch";
}

bool RemovalWatch::Start(const std::u16string &path, const GUID &category) {
  path_ = path;
  category_ = category;
  gone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  registered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!gone_ || !registered_) return false;
  thread_ = CreateThread(nullptr, 0, &Run, this, 0, &threadId_);
  if (!thread_) return false;
  // Run sets registered_ on every path, so this wait returns. registeredOk_ is written before that
  // SetEvent, so Start reads Run's result.
  WaitForSingleObject(registered_, INFINITE);
  return registeredOk_;
}

RemovalWatch::~RemovalWatch() {
  if (thread_) {
    // The thread may not have its queue yet: retry until the quit is taken.
    while (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
      PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
      WaitForSingleObject(thread_, 10);
    }
    // Closed only after the thread has ended, since WindowProc uses gone_ and path_.
    CloseHandle(thread_);
  }
  if (registered_) CloseHandle(registered_);
  if (gone_) CloseHandle(gone_);
}

DWORD WINAPI RemovalWatch::Run(LPVOID self) {
  auto *watch = static_cast<RemovalWatch *>(self);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.lpszClassName = kClass;
  RegisterClassW(&windowClass);  // a second watch finds it registered
  HWND window = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HDEVNOTIFY notification = nullptr;
  if (window) {
    // Lets the static WindowProc find its watch. Messages that arrive before this read a null
    // pointer, which WindowProc checks.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watch));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = watch->category_;
    notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  watch->registeredOk_ = notification != nullptr;
  SetEvent(watch->registered_);
  // With no notification the thread skips the pump and ends by itself, and the destructor's loop
  // then simply finds it finished.
  if (notification) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // Unregistered before the window it was registered with is destroyed.
    UnregisterDeviceNotification(notification);
  }
  if (window) DestroyWindow(window);
  return 0;
}

LRESULT CALLBACK RemovalWatch::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto *watch = reinterpret_cast<RemovalWatch *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lParam);
  // Some device changes carry no record, so record is checked before its type is read. The
  // interface name is compared case-insensitively.
  if (watch && wParam == DBT_DEVICEREMOVECOMPLETE && record && record->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
      _wcsicmp(record->dbcc_name, watch->path_.c_str()) == 0)
    SetEvent(watch->gone_);
  return TRUE;
}

}  // namespace KsHarness
