// A counted key and value, the parameter of notifications that carry a
// parameter id with its value ("NID_PARAM_MODULE_STATE_CHANGE").
#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

template <class K, class V, StringW (*KeyToText)(K)>
class LPair : public virtual LRefCountedObject {
 public:
  LPair(K key, const V &value) : first(key), second(value) {}

  StringW ToString() const override { return KeyToText(first); }

  K first;
  V second;
};

// The decimal text of a number.
StringW UnsignedToString(unsigned int value);

}  // namespace VN
