// The COM object base of the driver module. CUnknown is the non-delegating
// unknown of an object that may be aggregated: its owner is the outer unknown
// when there is one, else the object itself. Every live CUnknown counts in the
// module-wide count that DllCanUnloadNow reads (CBaseObject).
#pragma once

#include <windows.h>

#include <atomic>

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
  virtual ~INonDelegatingUnknown() = default;
};

class CBaseObject {
 public:
  CBaseObject();
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject &) = delete;
  CBaseObject &operator=(const CBaseObject &) = delete;

  static LONG ObjectsActive();
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  explicit CUnknown(IUnknown *outer);

  // Answers IUnknown only, with the non-delegating unknown (AddRef'd).
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;
  // Interlocked; the new count, but at least 1 while the object lives.
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  // At 0 the count becomes 1 (the destructor may take and drop references)
  // and the object is deleted; returns 0 then.
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

 protected:
  // The owner's IUnknown calls: the outer unknown's, or the object's own.
  HRESULT OwnerQueryInterface(REFIID riid, void **object);
  ULONG OwnerAddRef();
  ULONG OwnerRelease();

 private:
  // The non-delegating unknown as an IUnknown, for QueryInterface(IUnknown).
  struct InnerUnknown : IUnknown {
    CUnknown *object;
    explicit InnerUnknown(CUnknown *o) : object(o) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
      return object->NonDelegatingQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return object->NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return object->NonDelegatingRelease(); }
  };

  IUnknown *m_outer;
  InnerUnknown m_inner{this};
  std::atomic<LONG> m_refCount{0};
};
