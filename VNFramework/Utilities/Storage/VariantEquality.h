// Equality of two values, as the parameter caches decide whether a reported
// value is a change: equal only when the types are equal; empty values are
// equal; bool and the integers compare their values; float and double
// compare numerically (a NaN equals nothing); borrowed blocks (6, 7) compare
// their data pointer and length; owned data (8-10) its length and bytes.
#pragma once

#include "Utilities/Storage/Variant.h"

namespace VN {

bool VariantEquals(const Variant &a, const Variant &b);

}  // namespace VN
