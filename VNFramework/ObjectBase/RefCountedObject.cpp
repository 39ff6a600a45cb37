#include "ObjectBase/RefCountedObject.h"

#include <atomic>
#include <typeinfo>

#include "Utilities/Storage/StringT.h"

namespace VN {

namespace {
constexpr const char *kHeader = "objectbase\\RefCountedObject";
constexpr const char *kRefCountedObjectSource = "ObjectBase\\RefCountedObject";

// An atomic load: as exact as a locked read, without the bus lock.
LONG ReadInterlocked(const LONG *value) { return std::atomic_ref<const LONG>(*value).load(); }

// Takes the guard when no release holds it, and gives it back when the
// override returns or throws.
class GuardScope {
 public:
  explicit GuardScope(LONG *guard) : m_guard(guard), m_taken(InterlockedCompareExchange(guard, 1, 0) == 0) {}
  ~GuardScope() {
    if (m_taken) InterlockedExchange(m_guard, 0);
  }
  GuardScope(const GuardScope &) = delete;
  GuardScope &operator=(const GuardScope &) = delete;
  bool Taken() const { return m_taken; }

 private:
  LONG *m_guard;
  bool m_taken;
};
}  // namespace

LRefCountedObject &LRefCountedObject::operator=(const LRefCountedObject &) {
  ThrowException<std::domain_error>("Invalid Assignment of RefCountedObject",
                                    "VN::LRefCountedObject::operator =", kRefCountedObjectSource, 23);
}

StringT<WCHAR, char> LRefCountedObject::ToString() const {
  return StringT<WCHAR, char>(RttiTypeName(typeid(*this)).c_str());
}

void LRefCountedObject::Undo() {
  ThrowException<std::logic_error>("Undo() not implemented for RefCountedObject", "VN::LRefCountedObject::Undo",
                                   kHeader, 157);
}

LONG LRefCountedObject::AddRef() { return InterlockedIncrement(&m_refCount); }

LONG LRefCountedObject::Release() {
  // Whether this is the last outside reference and the decrement are one
  // step: a decrement is made only from the count it was judged on (else the
  // judgement is made again), so of two owners releasing at once exactly one
  // sees itself last. That one keeps its reference while the internal
  // holders let go, and drops it afterwards.
  LONG count = ReadInterlocked(&m_refCount);
  for (;;) {
    const LONG internal = ReadInterlocked(&m_internalRefs);
    if (internal > 0 && count == internal + 1 && ReadInterlocked(&m_releaseGuard) == 0) {
      GuardScope guard(&m_releaseGuard);
      if (guard.Taken()) ReleaseInternalReferences();
      break;
    }
    const LONG seen = InterlockedCompareExchange(&m_refCount, count - 1, count);
    if (seen == count) {
      if (count == 1) delete this;
      return count - 1;
    }
    count = seen;
  }
  const LONG remaining = InterlockedDecrement(&m_refCount);
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT LRefCountedObject::ReleaseInternalReferences() {
  return ReadInterlocked(&m_internalRefs) == 0 && ReadInterlocked(&m_refCount) == 1 ? S_OK : E_FAIL;
}

RCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const {
  ThrowException<std::logic_error>("CreateCopy() not implemented for RefCountedObject",
                                   "VN::LRefCountedObject::CreateCopy", kHeader, 230);
}

void LRefCountedObject::SetUnshareable(bool unshareable) {
  if (unshareable && ReadInterlocked(&m_refCount) > 1)
    ThrowException<std::runtime_error>("", "VN::LRefCountedObject::SetUnshareable", kRefCountedObjectSource, 31);
  m_shareable = !unshareable;
}

LONG LRefCountedObject::AddInternalReferences(LONG delta) { return InterlockedExchangeAdd(&m_internalRefs, delta); }

LONG LRefCountedObject::GetRefCount() const { return ReadInterlocked(&m_refCount); }

LONG LRefCountedObject::GetInternalReferenceCount() const { return ReadInterlocked(&m_internalRefs); }

}  // namespace VN
