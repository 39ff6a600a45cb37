// The text of the framework exception of type T a call throws, or
// "no exception".
#pragma once

#include <string>

#include "ObjectBase/Exception.h"

namespace VN::Testing {

template <class T, class F>
std::string ExceptionText(F &&call) {
  try {
    call();
  } catch (const VN::Exception<T> &e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace VN::Testing
