/*
 * Keeps the in-process COM servers that CoCreateInstance loads. Create looks up the class's
 * InprocServer32 path under HKEY_CLASSES_ROOT and loads that module. It records each distinct
 * module once, with its DllCanUnloadNow, and asks the module's DllGetClassObject for a class
 * factory, which makes the object. FreeUnused drops the modules whose DllCanUnloadNow answers
 * S_OK, FreeAll drops every one, and all three run under the one recursive lock.
 */
#include "ComServers.h"

#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <winreg.h>

#include <algorithm>
#include <string>

namespace win32 {
namespace {

// Text of the module path of a class, in the caller's view; empty when the
// class has no in-process server there.
std::u16string InprocServerPath(REFCLSID clsid) {
  WCHAR guid[40] = {};
  StringFromGUID2(clsid, guid, 40);
  const std::u16string keyPath = u"CLSID\\" + std::u16string(guid) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  WCHAR path[MAX_PATH + 1] = {};
  DWORD type = 0;
  // The size leaves the last WCHAR out of the buffer, so that zeroed unit stays a terminator even
  // when the stored value has none.
  DWORD size = sizeof(path) - sizeof(WCHAR);
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::u16string(path);
}

}  // namespace

ComServers &ComServers::Get() {
  static ComServers servers;
  return servers;
}

HRESULT ComServers::Load(REFCLSID clsid, HMODULE &module) {
  const std::u16string path = InprocServerPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  module = LoadLibraryW(path.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  // LoadLibraryW of a module already loaded answers the same handle with one more reference, so a
  // match means this server is already recorded.
  auto known = std::find_if(servers_.begin(), servers_.end(), [&](const Server &s) { return s.module == module; });
  if (known != servers_.end()) {
    FreeLibrary(module);  // COM keeps one reference per server
    return S_OK;
  }
  // canUnloadNow is null when the module has no such export; FreeUnused then keeps that module
  // until FreeAll.
  servers_.push_back({module, reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"))});
  return S_OK;
}

HRESULT ComServers::Create(REFCLSID clsid, IUnknown *outer, REFIID riid, void **object) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  HMODULE module = nullptr;
  if (HRESULT hr = Load(clsid, module); FAILED(hr)) return hr;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return CO_E_ERRORINDLL;
  IClassFactory *factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory serves this one creation only; the module stays loaded through its record in
  // servers_.
  factory->Release();
  return hr;
}

void ComServers::FreeUnused() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto server = servers_.begin(); server != servers_.end();) {
    if (server->canUnloadNow && server->canUnloadNow() == S_OK) {
      FreeLibrary(server->module);
      server = servers_.erase(server);
    } else {
      ++server;
    }
  }
}

void ComServers::FreeAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  while (!servers_.empty()) {
    FreeLibrary(servers_.back().module);
    servers_.pop_back();
  }
}

}  // namespace win32

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID *object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!win32::ThreadHasCom()) return CO_E_NOTINITIALIZED;
  // Only in-process creation is offered: a context without CLSCTX_INPROC_SERVER is answered as if
  // the class were not registered.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  return win32::ComServers::Get().Create(clsid, outer, riid, object);
}

void WINAPI CoFreeUnusedLibraries() { win32::ComServers::Get().FreeUnused(); }
