// A framework string as std::string, for assertions and their messages.
#pragma once

#include <string>

#include "Utilities/Storage/StringT.h"

namespace VN::Testing {

inline std::string Narrow(const VN::StringW &text) { return text.ToNarrow().GetChars(); }

}  // namespace VN::Testing
