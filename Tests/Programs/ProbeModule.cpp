// A module (ProbeModule.dll) that links the framework, as the package's
// modules do. Its DllMain starts a worker thread at attach; at detach it
// stops the worker when it is unloaded (at process exit Windows has ended
// the worker already), waits for it, and then sets the named event
// "ProbeModuleDetached" when a test created it.
#include <windows.h>

#include <Notification/NotificationCenterManager.h>

namespace {

HMODULE self = nullptr;
HANDLE stop = nullptr;
HANDLE worker = nullptr;

DWORD WINAPI Work(LPVOID) { return WaitForSingleObject(stop, INFINITE); }

}  // namespace

extern "C" {

__declspec(dllexport) const void *ProbeModuleFrameworkGlobal() {
  return &VN::LNotificationCenterManager::GetInstance();
}

__declspec(dllexport) DWORD ProbeModuleFileName(LPWSTR name, DWORD size) {
  return GetModuleFileNameW(self, name, size);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    if (HANDLE refuse = OpenEventW(SYNCHRONIZE, FALSE, u"ProbeModuleRefuseAttach")) {
      CloseHandle(refuse);
      return FALSE;
    }
    stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker = CreateThread(nullptr, 0, Work, nullptr, 0, nullptr);
    return stop && worker;
  }
  if (reason == DLL_PROCESS_DETACH && worker) {
    if (!reserved) SetEvent(stop);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CloseHandle(stop);
    if (HANDLE detached = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"ProbeModuleDetached")) {
      SetEvent(detached);
      CloseHandle(detached);
    }
  }
  return TRUE;
}
}
