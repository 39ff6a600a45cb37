/*
 * Compares two values by type code, then by type: numbers through the getters, borrowed data by
 * address, owned data by bytes.
 */
#include "Utilities/Storage/VariantEquality.h"

#include <cstring>

#include "Utilities/Storage/VariantBlock.h"

namespace VN {

bool VariantEquals(const Variant &a, const Variant &b) {
  using namespace VariantBlock;
  if (a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case kEmpty:
      return true;
    case kBool:
      return a.GetBool() == b.GetBool();
    case kInt32:
      return a.GetInt32() == b.GetInt32();
    case kInt64:
      return a.GetInt64() == b.GetInt64();
    case kFloat:
      return a.GetFloat() == b.GetFloat();
    case kDouble:
      return a.GetDouble() == b.GetDouble();
    case kReference:
    case kReference2:
    case kBlob:
    case kString:
    case kList: {
      size_t sizeA = 0, sizeB = 0;
      const void *dataA = a.GetData(&sizeA);
      const void *dataB = b.GetData(&sizeB);
      if (sizeA != sizeB) return false;
      // Two references to equal bytes at different addresses are unequal.
      if (a.GetType() <= kReference2) return dataA == dataB;
      // For size 0 memcmp is skipped, since the pointers may be null.
      return sizeA == 0 || std::memcmp(dataA, dataB, sizeA) == 0;
    }
    default:
      return false;
  }
}

}  // namespace VN
