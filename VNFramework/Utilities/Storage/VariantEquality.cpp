#include "Utilities/Storage/VariantEquality.h"

#include <cstring>

namespace VN {

namespace {

enum : int32_t {
  kEmpty = 0,
  kBool = 1,
  kInt32 = 2,
  kInt64 = 3,
  kFloat = 4,
  kDouble = 5,
  kReference = 6,
  kReference2 = 7,
  kBlob = 8,
  kString = 9,
  kList = 10,
};

}  // namespace

bool VariantEquals(const Variant &a, const Variant &b) {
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
      if (a.GetType() <= kReference2) return dataA == dataB;
      return sizeA == 0 || std::memcmp(dataA, dataB, sizeA) == 0;
    }
    default:
      return false;
  }
}

}  // namespace VN
