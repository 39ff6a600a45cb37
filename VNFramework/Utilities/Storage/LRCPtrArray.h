// A pointer array that is itself a counted, taggable object.
#pragma once

#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

template <class T, size_t G = 1, size_t S = 0>
class LRCPtrArray : public RCPtrArray<T, G, S>, public LTaggableObject {
 public:
  using RCPtrArray<T, G, S>::RCPtrArray;
};

}  // namespace VN
