// A buffer that several owners may share through RCPtr<LIBuffer>.
#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Memory/IBuffer.h"

namespace VN {

class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject {
 public:
  // A new buffer of `size` bytes holding this one's bytes from `offset`,
  // zeroed past them.
  virtual RCPtr<LIBuffer> Duplicate(size_t size, size_t offset) const = 0;
};

}  // namespace VN
