// A parameter value as the demo prints it: scalars and strings as text,
// lists item by item, byte blocks in hexadecimal.
#pragma once

#include <string>

#include "Utilities/Storage/Variant.h"

namespace Demo {

std::string ValueText(const VN::Variant &value);

}  // namespace Demo
