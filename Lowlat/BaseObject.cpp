/*
 * Keeps a module-wide count of live objects and the reference counting of the non-delegating
 * unknown. The Owner calls go to the outer unknown when the object is aggregated, else to the
 * object's own counting.
 */
#include "BaseObject.h"

namespace {

std::atomic<LONG> objectsActive{0};

}  // namespace

CBaseObject::CBaseObject() { objectsActive.fetch_add(1); }

CBaseObject::~CBaseObject() { objectsActive.fetch_sub(1); }

LONG CBaseObject::ObjectsActive() { return objectsActive.load(); }

CUnknown::CUnknown(IUnknown *outer) : m_outer(outer) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (!object) return E_POINTER;
  if (riid != IID_IUnknown) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IUnknown *>(&m_inner);
  NonDelegatingAddRef();
  return S_OK;
}

ULONG CUnknown::NonDelegatingAddRef() {
  const LONG count = m_refCount.fetch_add(1) + 1;
  // The count can still be 1 here after NonDelegatingRelease parked it there during destruction,
  // and the reported value is never below 1.
  return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG CUnknown::NonDelegatingRelease() {
  const LONG count = m_refCount.fetch_sub(1) - 1;
  if (count == 0) {
    // Parked at 1 so that AddRef and Release pairs inside the destructor step 1 to 2 to 1 and
    // never reach 0 again, which would delete twice.
    m_refCount.store(1);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count > 1 ? count : 1);
}

HRESULT CUnknown::OwnerQueryInterface(REFIID riid, void **object) {
  return m_outer ? m_outer->QueryInterface(riid, object) : NonDelegatingQueryInterface(riid, object);
}

ULONG CUnknown::OwnerAddRef() { return m_outer ? m_outer->AddRef() : NonDelegatingAddRef(); }

ULONG CUnknown::OwnerRelease() { return m_outer ? m_outer->Release() : NonDelegatingRelease(); }
