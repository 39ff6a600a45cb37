// The parameter classes' create functions.

#include "ControlBase/Input/InputParams.h"

#include "ControlBase/Control/ConditionsParam.h"
#include "ControlBase/Control/Control.h"

namespace VN {

// The parameter constructors declared in InputParams.h are protected, so these Create functions
// are how a parameter is made, and each hands the new object straight to an RCPtr.
RCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const PointT<LONG> &point, DWORD modifiers) {
  return RCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers));
}

RCPtr<LMouseButtonParam> LMouseButtonParam::Create(DWORD button, const PointT<LONG> &point, DWORD modifiers,
                                                   bool doubleClick, DWORD buttonState) {
  return RCPtr<LMouseButtonParam>(new LMouseButtonParam(button, point, modifiers, doubleClick, buttonState));
}

RCPtr<LMouseWheelParam> LMouseWheelParam::Create(const PointT<LONG> &point, DWORD modifiers, DWORD direction) {
  return RCPtr<LMouseWheelParam>(new LMouseWheelParam(point, modifiers, direction));
}

// The values are stored as given. Nothing here keeps normalized within [0, 1].
RCPtr<LValueParam> LValueParam::Create(double normalized, double mapped) {
  return RCPtr<LValueParam>(new LValueParam(normalized, mapped));
}

RCPtr<LMenuActivationParam> LMenuActivationParam::Create(const ConstRCPtr<LMenuDescriptor> &menu, LONG value) {
  return RCPtr<LMenuActivationParam>(new LMenuActivationParam(menu, value));
}

RCPtr<LConditionsParam> LConditionsParam::Create(DWORD previous, DWORD current, const PointT<double> &point) {
  return RCPtr<LConditionsParam>(new LConditionsParam(previous, current, point));
}

// seenBy starts empty. The constructor and destructor are defined here, not inline.
LKeyParam::LKeyParam(const KeyCode &code, BYTE osFlag) : keyCode(code), flag(osFlag) {}

LKeyParam::~LKeyParam() = default;

// LKeyParam has no pool members, so this new takes a plain heap block.
RCPtr<LKeyParam> LKeyParam::Create(const KeyCode &keyCode, BYTE flag) {
  return RCPtr<LKeyParam>(new LKeyParam(keyCode, flag));
}

}  // namespace VN
