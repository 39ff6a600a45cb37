// The two interfaces every COM object and in-process server speak. Interfaces
// that cross modules are pure virtual classes without a virtual destructor, so
// that the slot order is the declaration order.
#pragma once

#include <guiddef.h>
#include <winerror.h>
#include <winnt.h>

extern WINBASEAPI const IID IID_IUnknown;       // {00000000-0000-0000-C000-000000000046}
extern WINBASEAPI const IID IID_IClassFactory;  // {00000001-0000-0000-C000-000000000046}

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown *LPUNKNOWN;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
typedef IClassFactory *LPCLASSFACTORY;

// What an in-process server exports, found by name.
typedef HRESULT(STDMETHODCALLTYPE *LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDMETHODCALLTYPE *LPFNCANUNLOADNOW)();
