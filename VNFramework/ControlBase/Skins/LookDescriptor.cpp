/*
 * Builds docked parts and looks and fills in a look's client part and text settings. Each setter
 * only stores what it is given and always answers S_OK.
 */
#include "ControlBase/Skins/LookDescriptor.h"

namespace VN {

RCPtr<LDockedPart> LDockedPart::Create(const RCPtr<LVisualPartDescriptor> &part, LONG offsetMask, LONG offsetLeft,
                                       LONG offsetTop, LONG offsetRight, LONG offsetBottom, bool hasWidth, LONG width,
                                       bool hasHeight, LONG height) {
  // The offsets are stored as given whether or not their bit is set in offsetMask. hasWidth and
  // hasHeight tell whether width and height apply.
  RCPtr<LDockedPart> docked(new LDockedPart());
  docked->part = part;
  docked->offsetMask = offsetMask;
  docked->offsetLeft = offsetLeft;
  docked->offsetTop = offsetTop;
  docked->offsetRight = offsetRight;
  docked->offsetBottom = offsetBottom;
  docked->hasWidth = hasWidth;
  docked->width = width;
  docked->hasHeight = hasHeight;
  docked->height = height;
  return docked;
}

RCPtr<LLookDescriptor> LLookDescriptor::Create(const StringT<WCHAR, char> &name) {
  RCPtr<LLookDescriptor> look(new LLookDescriptor());
  look->name = name;
  return look;
}

HRESULT LLookDescriptor::SetClientPart(const RCPtr<LDockedPart> &part) {
  // A later call replaces the earlier client part.
  clientPart = part;
  return S_OK;
}

HRESULT LLookDescriptor::SetTextProperties(const LookTextProperties &textProperties,
                                           const RCPtr<LVisualPartDescriptor> &foregroundPart) {
  text = textProperties;
  textForegroundPart = foregroundPart;
  // This flag is set nowhere else in the shown code. A look's text fields count as valid only
  // after this call.
  hasTextProperties = true;
  return S_OK;
}

}  // namespace VN
