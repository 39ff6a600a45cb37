// The smallest in-process server, for the COM activation tests: one class
// (ComTestServer.h) whose objects answer IUnknown, and DllCanUnloadNow
// answering S_OK once no object lives.
#include <windows.h>

#include <atomic>

#include "ComTestServer.h"

namespace {

// Count of TestObject instances alive right now, raised in the constructor and lowered in the
// destructor; DllCanUnloadNow reads it.
std::atomic<LONG> liveObjects{0};

struct TestObject : IUnknown {
  // Starts at 1 for the creator's reference, so a new object is already owned before anything
  // calls QueryInterface.
  std::atomic<ULONG> references{1};
  TestObject() { ++liveObjects; }
  virtual ~TestObject() { --liveObjects; }
  // Only IUnknown and kComTestClass are answered, and both give the same pointer because the
  // object has only the one interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
    if (riid != IID_IUnknown && riid != kComTestClass) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    // Each successful QueryInterface hands the caller its own reference, which the caller must
    // Release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --references;
    // The last Release deletes the object, which also lowers liveObjects.
    if (count == 0) delete this;
    return count;
  }
};

struct Factory : IClassFactory {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Aggregation is refused. The new object starts at 1 reference; a successful QueryInterface
  // raises that to 2, and the Release below takes it back to 1, held by the caller. A failed
  // QueryInterface leaves it at 1, so the Release deletes it.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto *created = new TestObject;
    const HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
} factory;

}  // namespace

// Only kComTestClass is served. The one static factory answers all requests for it.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *object) {
  if (clsid != kComTestClass) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return liveObjects == 0 ? S_OK : S_FALSE; }
