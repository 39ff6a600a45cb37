// The drawable form of a skin part, built once from its descriptor. Its
// bitmap, colorizer and drawing arrive with the drawing code; the descriptors
// only hold it.
#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LVisualPart : public virtual LRefCountedObject {};

}  // namespace VN
