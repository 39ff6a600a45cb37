// The combo menu's test skin: a 40 x 20 combo menu with its four looks and
// the popup menu part below it.
#pragma once

#include "PopupMenuFixture.h"

namespace VN::Testing {

inline RCPtr<LControlDescriptor> ComboMenuSkin(const char16_t *name, double x, bool withPopup = true,
                                               double popupWidth = 120) {
  RCPtr<LControlDescriptor> combo = ControlFixture::Descriptor(name, ControlFixture::At(x, 0, 40, 20, false));
  combo->className = u"Framework.ComboMenu";
  RCPtr<LSkinDescriptor> looks = LSkinDescriptor::Create(u"comboMenu");
  looks->lookList = RCPtr<LLookList>(new LLookList);
  for (DWORD k = 0; k < 4; ++k) looks->lookList->Add(SolidLook(0xFF000000 | k));
  combo->SetSkinDescriptor(looks);
  if (withPopup) {
    RCPtr<LControlDescriptor> popup = PopupMenuFixture::PopupDescriptor(u"popupMenu", 0, 20);
    popup->layoutDescriptor->xSizeAbs = popupWidth;
    combo->AddChild(popup);
  }
  return combo;
}

}  // namespace VN::Testing
