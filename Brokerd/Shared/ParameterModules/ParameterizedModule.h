// The base of every parameter module. A device's parameters form one tree: a
// root, one device module under it and four leaves under the device, each
// owning a contiguous range of ids. Reads and writes are routed through the
// tree by id; only the root stores values or talks to the outside.
//
// The broker's parameter model and the panel's engine and views implement
// this one layout, so the order of the virtual operations below is fixed.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Variant.h"

class LParameterizedModule : public virtual VN::LRefCountedObject {
 public:
  // Stores the parent (not owned: a parent owns its children), the first id
  // and a third value that every caller passes as 0.
  virtual void SetFirstParamID(LParameterizedModule *parent, int firstId, int third);
  // The module that owns `id`, or null. The base answers itself.
  virtual VN::ConstRCPtr<LParameterizedModule> GetConstParamModule(int id);
  virtual VN::RCPtr<LParameterizedModule> GetParamModule(int id);
  // Without an override these hand the call to the parent's ...Child
  // operation, so writes and reads issued at a leaf climb to the root.
  // Without a parent: -1 and an empty value.
  virtual int SetParamValueLocal(int id, const VN::Variant &value);
  virtual VN::Variant GetParamValueLocal(int id) const;
  virtual int SetParamValueChild(int id, const VN::Variant &value);
  virtual VN::Variant GetParamValueChild(int id) const;
  // Without a parent: E_FAIL and an empty value.
  virtual int UpdateParamValue(int id, const VN::Variant &value);
  virtual VN::Variant GetStoredParamValue(int id) const;

  LParameterizedModule *GetParent() const { return m_parent; }
  int GetOwnParamCount() const { return m_ownParamCount; }
  int GetFirstParamID() const { return m_firstParamId; }
  int GetThirdValue() const { return m_third; }

 protected:
  explicit LParameterizedModule(int ownParamCount) : m_ownParamCount(ownParamCount) {}

 private:
  LParameterizedModule *m_parent = nullptr;
  int m_ownParamCount;
  int m_firstParamId = 0;
  int m_third = 0;
};
