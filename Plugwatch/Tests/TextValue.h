// A string value as the service's registry helpers take and give them.
#pragma once

#include "Utilities/Storage/Variant.h"

inline VN::Variant Text(const char *text) {
  VN::Variant value;
  value.SetString(text);
  return value;
}
