// The array of strings, with lookups by text and by character address.
#pragma once

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

template <class C, class O>
class StringArrayT : public Array<StringT<C, O>> {
 public:
  // The first element that shares the argument's buffer, or equals it
  // (ignoring case without the flag); -1 when none does.
  LONG Find(const StringT<C, O> &text, bool caseSensitive) const {
    const LONG count = this->GetCount();
    for (LONG i = 0; i < count; ++i) {
      const StringT<C, O> &item = *this->GetAt(i);
      if (item.GetBuffer().Get() == text.GetBuffer().Get()) return i;
      if (caseSensitive ? item.EqualsChars(text.GetChars())
                        : item.GetChars() == text.GetChars() || item.Compare(text, false) == 0)
        return i;
    }
    return -1;
  }

  // The last element whose characters are at exactly that address; -1 when none.
  LONG FindPointer(const C *chars) const {
    for (LONG i = this->GetCount() - 1; i >= 0; --i)
      if (this->GetAt(i)->GetChars() == chars) return i;
    return -1;
  }
};

using StringArrayW = StringArrayT<WCHAR, char>;

}  // namespace VN
