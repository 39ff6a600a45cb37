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

// Keeps the guard balanced when an override throws.
class GuardScope {
 public:
  explicit GuardScope(LONG *guard) : m_guard(guard) { InterlockedIncrement(m_guard); }
  ~GuardScope() { InterlockedDecrement(m_guard); }
  GuardScope(const GuardScope &) = delete;
  GuardScope &operator=(const GuardScope &) = delete;

 private:
  LONG *m_guard;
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
  // The last outside owner is leaving: let the internal holders let go, once.
  // The internal count is read first: for most objects it is 0 and the
  // reference count need not be read at all.
  LONG internal = ReadInterlocked(&m_internalRefs);
  if (internal > 0 && ReadInterlocked(&m_refCount) == internal + 1 && ReadInterlocked(&m_releaseGuard) == 0) {
    GuardScope guard(&m_releaseGuard);
    ReleaseInternalReferences();
  }
  LONG remaining = InterlockedDecrement(&m_refCount);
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
