// A counted object that carries one tag: any counted object its user attaches.
#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LTaggableObject : public virtual LRefCountedObject {
 public:
  const RCPtr<LRefCountedObject> &GetTag() const { return m_tag; }
  void SetTag(const RCPtr<LRefCountedObject> &tag) { m_tag = tag; }

 private:
  RCPtr<LRefCountedObject> m_tag;
};

}  // namespace VN
