// The font and look list of one control in one skin (or, for a skin's root,
// the skin's own font).
#pragma once

#include <windows.h>

#include "ControlBase/Skins/LookDescriptor.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LSkinDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LSkinDescriptor> Create(const StringT<WCHAR, char> &name) {
    RCPtr<LSkinDescriptor> skin(new LSkinDescriptor());
    skin->name = name;
    return skin;
  }

  StringT<WCHAR, char> name;
  RCPtr<LLookList> lookList;
  bool fontInheritsFromParent = false;
  bool fontSizeIsRelative = false;
  StringT<WCHAR, char> fontName;
  float fontSize = 0;
  LONG fontStyle = -1;  // none

 private:
  LSkinDescriptor() = default;
};

}  // namespace VN
