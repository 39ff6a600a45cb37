// A control that, once pressed with the left mouse button, is dragged by
// the mouse at once (it moves itself, on both axes, from the first mouse
// move) and leaves its parent when the drag ends: the parent hides it and
// removes it at its next idle call. It carries no file handling of its own;
// what a layout does with it is the layout's. Skins create it as
// "Framework.FileDropper".
//
// Contracts:
// - Not focusable; visible once initialised.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

class LFileDropper : public LControl {
 public:
  using LControl::LControl;

  HRESULT EndDrag() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnInitialized() override;
};

}  // namespace VN
