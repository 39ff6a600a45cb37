/*
 * Implements the class factory that makes objects through a table entry's creator, and counts
 * LockServer calls across the module.
 */
#include "ClassFactory.h"

#include "BaseObject.h"

namespace {

std::atomic<LONG> serverLocks{0};

}  // namespace

CClassFactory::CClassFactory(const FactoryTableEntry *entry) : m_entry(entry) {}

LONG CClassFactory::ServerLocks() { return serverLocks.load(); }

HRESULT CClassFactory::QueryInterface(REFIID riid, void **object) {
  if (!object) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IClassFactory *>(this);
  AddRef();
  return S_OK;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(m_refCount.fetch_add(1) + 1); }

ULONG CClassFactory::Release() {
  const LONG count = m_refCount.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CClassFactory::CreateInstance(IUnknown *outer, REFIID riid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregated object may only be asked for IUnknown, as COM requires.
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown *created = m_entry->creator(outer, &hr);
  if (!created) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete created;
    return hr;
  }
  // The temporary reference keeps the object alive through the query; the Release then leaves the
  // caller's reference, or deletes the object when the query failed.
  created->NonDelegatingAddRef();
  hr = created->NonDelegatingQueryInterface(riid, object);
  created->NonDelegatingRelease();
  return hr;
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  serverLocks.fetch_add(lock ? 1 : -1);
  return S_OK;
}
