// The parameter classes' pools and create functions.

#include "ControlBase/InputParams.h"

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/Control.h"

namespace VN {

// A pooled class's pool, made at first use and never destroyed (a parameter
// released during the program's exit still finds it), and its allocation
// operators: every allocation and release of the class goes through them.
#define VN_DEFINE_PARAM_POOL(Class)                              \
  ParamPool<Class> &Class::Pool() {                              \
    static auto *pool = new ParamPool<Class>(false);             \
    return *pool;                                                \
  }                                                              \
  void *Class::operator new(size_t size) { return Pool().Allocate(size); } \
  void Class::operator delete(void *p) { Pool().Free(p); }

VN_DEFINE_PARAM_POOL(LPointWithModifiersParam)
VN_DEFINE_PARAM_POOL(LMouseButtonParam)
VN_DEFINE_PARAM_POOL(LMouseWheelParam)
VN_DEFINE_PARAM_POOL(LValueParam)
VN_DEFINE_PARAM_POOL(LMenuActivationParam)
VN_DEFINE_PARAM_POOL(LConditionsParam)

#undef VN_DEFINE_PARAM_POOL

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

RCPtr<LValueParam> LValueParam::Create(double normalized, double mapped) {
  return RCPtr<LValueParam>(new LValueParam(normalized, mapped));
}

RCPtr<LMenuActivationParam> LMenuActivationParam::Create(const RCPtr<LRefCountedObject> &itemDescriptor,
                                                         LONG value) {
  return RCPtr<LMenuActivationParam>(new LMenuActivationParam(itemDescriptor, value));
}

RCPtr<LConditionsParam> LConditionsParam::Create(DWORD previous, DWORD current, const PointT<double> &point) {
  return RCPtr<LConditionsParam>(new LConditionsParam(previous, current, point));
}

LKeyParam::LKeyParam(const KeyCode &code, BYTE osFlag) : keyCode(code), flag(osFlag) {}

LKeyParam::~LKeyParam() = default;

RCPtr<LKeyParam> LKeyParam::Create(const KeyCode &keyCode, BYTE flag) {
  return RCPtr<LKeyParam>(new LKeyParam(keyCode, flag));
}

}  // namespace VN
