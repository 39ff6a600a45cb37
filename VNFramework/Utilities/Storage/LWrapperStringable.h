// Makes a value type a counted object: the object is the value (first base)
// and a B (a counted base), and its text is the text function applied to it.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

template <class T, StringW (*ToText)(const T &), class B>
class LWrapperStringable : public T, public B {
 public:
  explicit LWrapperStringable(const T &value) : T(value) {}
  // The counted wrapper of a value, as lists and combo boxes take items.
  static RCPtr<LWrapperStringable> CreateTag(const T &value) {
    return RCPtr<LWrapperStringable>(new LWrapperStringable(value));
  }
  StringW ToString() const override { return ToText(*this); }
};

// The text of a wide string is a copy of it.
inline StringW StringToString(const StringW &text) { return text; }

using LWrappedString = LWrapperStringable<StringW, &StringToString, LTaggableObject>;

}  // namespace VN
