// The parameter of a control's condition notifications: the condition bits
// before and after a change, and the point the control copies in from its own
// mouse state at each change. Every control keeps one, made with the control
// and updated in place, from a recycling pool like the input parameters
// (ControlBase/InputParams.h).
#pragma once

#include <cstddef>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "SystemServices/ReuseAllocator.h"
#include "Utilities/Graphics/PointT.h"

namespace VN {

class LConditionsParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LConditionsParam> Create(DWORD previous = 0, DWORD current = 0,
                                        const PointT<double> &point = PointT<double>());
  static ReuseAllocator<LConditionsParam, 4> &Pool();
  static void *operator new(size_t size);
  static void operator delete(void *p);

  DWORD previousConditions;
  DWORD newConditions;
  PointT<double> point;

 protected:
  LConditionsParam(DWORD previous, DWORD current, const PointT<double> &where)
      : previousConditions(previous), newConditions(current), point(where) {}
};

}  // namespace VN
