// The input interface of every control: the root window calls only these
// thirteen operations, in this slot order. Points are in the receiving
// control's own coordinates, except a wheel parameter's (window coordinates).
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"

namespace VN {

class LPointWithModifiersParam;
class LMouseButtonParam;
class LMouseWheelParam;
class LKeyParam;

class UITarget {
 public:
  virtual HRESULT MouseEnter() = 0;
  virtual HRESULT MouseMove(const RCPtr<LPointWithModifiersParam> &param) = 0;
  virtual HRESULT MouseDown(const RCPtr<LMouseButtonParam> &param) = 0;
  virtual HRESULT MouseUp(const RCPtr<LMouseButtonParam> &param) = 0;
  virtual HRESULT MouseLeave() = 0;
  virtual HRESULT BeginMouseCapture(LONG button, LONG x, LONG y) = 0;
  virtual HRESULT CaptureLost() = 0;
  virtual HRESULT KeyDown(const RCPtr<LKeyParam> &param) = 0;
  virtual HRESULT MouseWheel(const RCPtr<LMouseWheelParam> &param) = 0;
  virtual HRESULT MouseHWheel(const RCPtr<LMouseWheelParam> &param) = 0;
  // The root window or a parent reports a new size.
  virtual HRESULT OnSize() = 0;
  virtual bool CanLoseFocus() = 0;
  virtual HRESULT KillFocus() = 0;

 protected:
  ~UITarget() = default;
};

}  // namespace VN
