// The parameter of a control's condition notifications: the condition bits
// before and after a change, and the point the control copies in from its own
// mouse state at each change. Every control keeps one, made with the control
// and updated in place, from a recycling pool like the input parameters
// (ControlBase/Input/InputParams.h).
#pragma once

#include <cstddef>

#include <windows.h>

#include "ControlBase/Input/ParamPool.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/PointT.h"

namespace VN {

// A control's condition word: what looks and listeners react to.
struct ControlCondition {
  enum : DWORD {
    HasFocus = 0x1,
    ContainsFocus = 0x2,
    MouseOver = 0x4,
    Capture = 0x8,
    LeftPressed = 0x10,
    MiddlePressed = 0x20,
    RightPressed = 0x40,
    LeftDrag = 0x80,
    MiddleDrag = 0x100,
    RightDrag = 0x200,
    Enabled = 0x400,
    Visible = 0x800,
    // Mouse over or selected.
    Hover = 0x1000,
  };
};

class LConditionsParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LConditionsParam> Create(DWORD previous = 0, DWORD current = 0,
                                        const PointT<double> &point = PointT<double>());
  VN_PARAM_POOL_MEMBERS(LConditionsParam)

  DWORD previousConditions;
  DWORD newConditions;
  PointT<double> point;

 protected:
  LConditionsParam(DWORD previous, DWORD current, const PointT<double> &where)
      : previousConditions(previous), newConditions(current), point(where) {}
};

}  // namespace VN
