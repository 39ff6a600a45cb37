// COM's per-thread initialisation. There are no apartments to set up: the
// count only decides whether a thread may create objects, and the process's
// last CoUninitialize unloads the servers, as on Windows.
#include <combaseapi.h>

#include <atomic>

#include "ComServers.h"

namespace {

struct ThreadCom {
  unsigned count = 0;
  DWORD model = 0;
};
thread_local ThreadCom threadCom;
std::atomic<unsigned> initialisedThreads{0};

}  // namespace

namespace win32 {

bool ThreadHasCom() { return threadCom.count > 0; }

}  // namespace win32

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (threadCom.count > 0) {
    if (threadCom.model != model) return RPC_E_CHANGED_MODE;
    ++threadCom.count;
    return S_FALSE;
  }
  threadCom.count = 1;
  threadCom.model = model;
  initialisedThreads.fetch_add(1);
  return S_OK;
}

void WINAPI CoUninitialize() {
  if (threadCom.count == 0 || --threadCom.count > 0) return;
  if (initialisedThreads.fetch_sub(1) == 1) win32::ComServers::Get().FreeAll();
}
