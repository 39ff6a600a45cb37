// The driver module's exports: the class objects of its factory table, the
// unload answer, the register calls (the installer writes the registration)
// and the module entry.
#include <windows.h>

#include <new>

#include "BaseObject.h"
#include "ClassFactory.h"
#include "FactoryTable.h"

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *object) {
  if (!object) return E_POINTER;
  // The interface is checked before the class id is looked at.
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < kFactoryTableCount; ++i) {
    if (*kFactoryTable[i].classId != rclsid) continue;
    auto *factory = new (std::nothrow) CClassFactory(&kFactoryTable[i]);
    *object = factory;
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return CClassFactory::ServerLocks() > 0 || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() { return S_OK; }

STDAPI DllUnregisterServer() { return S_OK; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH)
    for (int i = 0; i < kFactoryTableCount; ++i)
      if (kFactoryTable[i].loadRoutine) kFactoryTable[i].loadRoutine(reason == DLL_PROCESS_ATTACH);
  return TRUE;
}
