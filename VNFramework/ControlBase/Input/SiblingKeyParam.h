// The parameter of "NID_SIBLING_KEY": a key that one child of a container
// did not handle, offered to the children listening at the container's
// distributor. A receiver that takes the key sets `result` to 0; it stays 1
// (not handled) while nobody has.
#pragma once

#include <windows.h>

#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/KeyCode.h"

namespace VN {

class LSiblingKeyParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LSiblingKeyParam> Create(const KeyCode &key, const RCPtr<LControl> &from) {
    return RCPtr<LSiblingKeyParam>(new LSiblingKeyParam(key, from));
  }

  KeyCode keyCode;
  // The control the key came from (the last one in the key's chain).
  RCPtr<LControl> source;
  LONG result = 1;

 private:
  LSiblingKeyParam(const KeyCode &key, const RCPtr<LControl> &from) : keyCode(key), source(from) {}
};

}  // namespace VN
