// A job that a threader or the thread pool runs on one of its threads. Its
// ToString text names the thread that runs it.
#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LThreadWorker : public virtual LRefCountedObject {
 public:
  // The result is not looked at by the threaders.
  virtual int Run(const RCPtr<LRefCountedObject> &parameters) = 0;
};

}  // namespace VN
