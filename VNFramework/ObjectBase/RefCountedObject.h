// The counted base of the framework's objects. Objects are created with new,
// owned through RCPtr/ConstRCPtr and delete themselves at count 0. Internal
// references (held by structures that point back at the object) do not keep
// it alive: the release of its last outside owner asks it to drop them.
//
// Release decides whether it drops the last outside reference and makes its
// decrement in one atomic step, so the last outside release, from whichever
// thread and also when two owners release at once, calls
// ReleaseInternalReferences exactly once, holding its reference meanwhile,
// and then drops it.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"

namespace VN {

template <class C, class O>
class StringT;

struct IStringable {
  virtual StringT<WCHAR, char> ToString() const = 0;
};

struct IUndoable : IStringable {
  virtual void Undo() = 0;
};

class LRefCountedObject : public IUndoable {
 public:
  LRefCountedObject() = default;
  // A copy is a new object: it starts uncounted and shareable.
  LRefCountedObject(const LRefCountedObject &) : IUndoable() {}
  LRefCountedObject &operator=(const LRefCountedObject &);

  // The dynamic class name, as "class VN::LControl".
  StringT<WCHAR, char> ToString() const override;
  void Undo() override;
  virtual LONG AddRef();
  virtual LONG Release();
  virtual HRESULT ReleaseInternalReferences();
  virtual RCPtr<LRefCountedObject> CreateCopy() const;
  virtual ~LRefCountedObject() = default;

  // Locks the object for one owner; refused while others hold it.
  void SetUnshareable(bool unshareable);
  LONG AddInternalReferences(LONG delta);

  LONG GetRefCount() const;
  LONG GetInternalReferenceCount() const;
  bool IsShareable() const { return m_shareable; }

 private:
  LONG m_refCount = 0;
  LONG m_internalRefs = 0;
  LONG m_releaseGuard = 0;
  bool m_shareable = true;
};

}  // namespace VN
