// The parameter of a control's condition notifications: the condition bits
// before and after a change, and the point the control copies in from its own
// mouse state at each change. Every control keeps one, made with the control.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/PointT.h"

namespace VN {

class LConditionsParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LConditionsParam> Create(DWORD previous = 0, DWORD current = 0,
                                        const PointT<double> &point = PointT<double>()) {
    return RCPtr<LConditionsParam>(new LConditionsParam(previous, current, point));
  }

  DWORD previousConditions;
  DWORD newConditions;
  PointT<double> point;

 private:
  LConditionsParam(DWORD previous, DWORD current, const PointT<double> &where)
      : previousConditions(previous), newConditions(current), point(where) {}
};

}  // namespace VN
