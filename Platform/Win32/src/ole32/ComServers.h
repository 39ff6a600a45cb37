// The in-process servers CoCreateInstance loaded: one module reference each,
// kept until the server agrees to unload (CoFreeUnusedLibraries) or COM ends
// in the process. One recursive lock covers loading, creating and unloading,
// so that a server is never unloaded between its DllCanUnloadNow and a
// creation on another thread.
#pragma once

#include <combaseapi.h>

#include <mutex>
#include <vector>

namespace win32 {

class ComServers {
 public:
  static ComServers &Get();

  HRESULT Create(REFCLSID clsid, IUnknown *outer, REFIID riid, void **object);
  void FreeUnused();
  void FreeAll();

 private:
  struct Server {
    HMODULE module;
    LPFNCANUNLOADNOW canUnloadNow;
  };

  HRESULT Load(REFCLSID clsid, HMODULE &module);

  std::recursive_mutex lock_;
  std::vector<Server> servers_;
};

bool ThreadHasCom();

}  // namespace win32
