// The parameters of input, value and condition events: small counted objects
// that the root window hands to a control's input slots and that controls
// send with their notifications. Each is made by its static Create and held
// through RCPtr.
//
// Contracts:
// - The frequent classes (mouse moves, buttons, wheel, values, menu
//   activations and conditions) come from a recycling pool of their own
//   class (ControlBase/Input/ParamPool.h): after a thread's pools have grown to the
//   most objects alive at once, making and releasing one allocates nothing.
//   An object of a class derived from a pooled one (another size) takes a
//   plain heap block.
// - Any thread may make and release them, without a lock: each thread keeps
//   its own free lists, and a parameter released on another thread than its
//   maker's joins the releasing thread's list.
#pragma once

#include <cstddef>

#include <windows.h>

#include "ControlBase/Input/KeyCode.h"
#include "ControlBase/Input/ParamPool.h"
#include "Controls/Menus/MenuDescriptor.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

class LControl;

// A point; relative to the receiving control unless a class says otherwise.
class LPointParam : public virtual LRefCountedObject {
 public:
  PointT<LONG> point;

 protected:
  explicit LPointParam(const PointT<LONG> &where) : point(where) {}
};

// A mouse move. Modifiers: 1 Ctrl, 8 Shift, 0x40 Alt.
class LPointWithModifiersParam : public LPointParam {
 public:
  static RCPtr<LPointWithModifiersParam> Create(const PointT<LONG> &point, DWORD modifiers);
  VN_PARAM_POOL_MEMBERS(LPointWithModifiersParam)

  DWORD modifiers;

 protected:
  LPointWithModifiersParam(const PointT<LONG> &where, DWORD mods) : LPointParam(where), modifiers(mods) {}
};

// A button pressed or released. Button: 1 left, 2 middle, 4 right; the
// button state holds the same bits for every button down at the event.
class LMouseButtonParam : public LPointWithModifiersParam {
 public:
  enum Button : DWORD { kLeft = 1, kMiddle = 2, kRight = 4 };

  static RCPtr<LMouseButtonParam> Create(DWORD button, const PointT<LONG> &point, DWORD modifiers, bool doubleClick,
                                         DWORD buttonState);
  VN_PARAM_POOL_MEMBERS(LMouseButtonParam)

  DWORD button;
  bool doubleClick;
  DWORD buttonState;

 protected:
  LMouseButtonParam(DWORD which, const PointT<LONG> &where, DWORD mods, bool isDouble, DWORD state)
      : LPointWithModifiersParam(where, mods), button(which), doubleClick(isDouble), buttonState(state) {}
};

// A wheel notch; its point is in root-window client coordinates.
class LMouseWheelParam : public LPointWithModifiersParam {
 public:
  enum Direction : DWORD { kTowardsUser = 0, kAwayFromUser = 1, kLeftward = 2, kRightward = 3 };

  static RCPtr<LMouseWheelParam> Create(const PointT<LONG> &point, DWORD modifiers, DWORD direction);
  VN_PARAM_POOL_MEMBERS(LMouseWheelParam)

  DWORD direction;

 protected:
  LMouseWheelParam(const PointT<LONG> &where, DWORD mods, DWORD towards)
      : LPointWithModifiersParam(where, mods), direction(towards) {}
};

// A control's new value: normalised in [0, 1] and mapped into its range.
class LValueParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LValueParam> Create(double normalized, double mapped);
  VN_PARAM_POOL_MEMBERS(LValueParam)

  double normalized;
  double mapped;

 protected:
  LValueParam(double normalizedValue, double mappedValue) : normalized(normalizedValue), mapped(mappedValue) {}
};

// A popup-menu item was chosen: the menu level that holds it and its row.
class LMenuActivationParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LMenuActivationParam> Create(const ConstRCPtr<LMenuDescriptor> &menu, LONG value);
  VN_PARAM_POOL_MEMBERS(LMenuActivationParam)

  ConstRCPtr<LMenuDescriptor> menu;
  LONG value;

 protected:
  LMenuActivationParam(const ConstRCPtr<LMenuDescriptor> &level, LONG row) : menu(level), value(row) {}
};

// A key on its way through the controls (plain heap): the flag is set to 1
// by the OS window; `seenBy` lists the controls that were offered it already.
class LKeyParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LKeyParam> Create(const KeyCode &keyCode, BYTE flag);
  ~LKeyParam() override;

  KeyCode keyCode;
  BYTE flag;
  RCPtrArray<LControl> seenBy;

 protected:
  LKeyParam(const KeyCode &code, BYTE osFlag);
};

}  // namespace VN
