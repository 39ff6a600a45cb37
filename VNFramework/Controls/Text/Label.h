// The framework's static text: a control that shows its text through its
// looks and never takes the keyboard focus. A label whose text is wider than
// its look's text area offers its whole text as its tooltip, so a clipped
// label can still be read.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

class LLabel : public LControl {
 public:
  using LControl::LControl;

  // Marks the label not focusable, whatever the skin says.
  HRESULT OnInitialized() override;
  // The label's own text while it is clipped, else the "TOOLTIP" text.
  String GetToolTipText() override;
};

}  // namespace VN
