// The class factory of one factory-table entry. Its reference count and the
// module-wide server lock count are atomic: COM's "Both" model lets a host
// create, lock and release from several threads at once.
#pragma once

#include <windows.h>

#include <atomic>

#include "FactoryTable.h"

class CClassFactory : public IClassFactory {
 public:
  explicit CClassFactory(const FactoryTableEntry *entry);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  static LONG ServerLocks();

 private:
  virtual ~CClassFactory() = default;

  const FactoryTableEntry *m_entry;
  std::atomic<LONG> m_refCount{0};
};
