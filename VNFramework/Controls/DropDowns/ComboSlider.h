// The combo slider: a value shown as a whole number in the control's text,
// with a "dropDownPanel" (type "Framework.ComboSlider.DropDownPanel", a
// plain panel) that drops down holding a "slider". Moving the slider sets
// the control's value; a value set on the control moves the slider. Type
// name "Framework.ComboSlider".
//
// Contracts:
// - The text is the mapped value formatted "%0.0f" (rounded by the
//   formatting), kept after every value change.
// - "NID_VALUE_CHANGE" goes out from the combo slider once per change,
//   whether the slider or code changed it.
// - The panel keeps its skin offset under the control unless it would
//   stick out past the top-level control's right edge: then it moves left
//   until the edges meet, never past the top-level control's left edge.
// - Without "dropDownPanel" or its "slider" the control still keeps its
//   value and text; without the panel it never opens (ShowDropDown
//   E_FAIL).
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/DropDowns/DropDownControl.h"
#include "Controls/Containers/Panel.h"
#include "Controls/Values/Slider.h"

namespace VN {

class LComboSlider : public LControlWithHandler<LComboSlider, LDropDownControl> {
 public:
  LComboSlider(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  double SetValue(double value) override;
  HRESULT OnValueChanged() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT Initialize() override;
  bool IsDropDownVisible() override;
  HRESULT ShowDropDown(bool show) override;

  const RCPtr<LPanel> &GetDropDownPanel() const { return m_dropDownPanel; }
  // The panel's "slider", looked up on every use; null without one.
  RCPtr<LSlider> GetSlider() const;

 private:
  HRESULT OnSliderValue(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  // Moves the panel left where it would pass the top-level control's edge.
  void PlacePanel(LPanel &panel);

  RCPtr<LPanel> m_dropDownPanel;
};

}  // namespace VN
