// The buffer size panel ("panelBufferSize", type
// "ControlPanel.Panel.BufferSize", inside the standard properties panel):
// the device's preferred buffer size (parameter 3) among the sizes its range
// allows (parameter 2). It owns no parameter module: the standard properties
// panel hands it both values and writes the "NID_BUFFER_SIZE_CHANGE" (a
// LHolder<long> with the size) that this panel sends for every new size.
//
// The range {minimum, maximum, step} is shown one of two ways:
// - doubling (step -1: minimum, 2 x minimum ... up to the maximum, which
//   caps the last size): "comboBoxBuffer" and "labelBufferSize";
// - fixed step (step >= 0): "slider" with one position per size,
//   "buttonInc", "buttonDec" (auto-repeating: 0.3 s, then every 0.25 s),
//   "labelValue" with the size and "labelBufferSizePow2".
// The other mode's parts are hidden. A range whose minimum is not below its
// maximum has one position in doubling mode.
//
// Contracts:
// - Every change of the shown position ends in one "NID_BUFFER_SIZE_CHANGE"
//   with that position's size: the slider and the combo box announce their
//   own changes, which come back into this panel's handlers. A slider drag
//   sends once, when the slider reports its value outside the drag.
// - A new range keeps the chosen size as the nearest allowed size at or
//   above it (the last one when none is).
// - SetBufferSizes refuses with E_INVALIDARG, changing nothing: a value that
//   is not a list of three, a negative step other than -1, a minimum above
//   the maximum (unsigned), and the two ranges that never reach their
//   maximum (fixed step 0, doubling from 0, each with the minimum below the
//   maximum). Same range again: 1.
// - Sizes are unsigned and computed without overflow, so no range makes the
//   counting loop.
// - Parts missing at Initialize stay null and are skipped at every use.
// - UI thread only.
#pragma once

#include <cstdint>

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"
#include "Utilities/Storage/Variant.h"

namespace VN {

class LBufferSizePanel : public LControlWithHandler<LBufferSizePanel, LPanel> {
 public:
  LBufferSizePanel(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // Binds the parts and starts in doubling mode with the single size 0.
  HRESULT Initialize() override;
  // Shows the current mode's parts and hides the other's. 0.
  HRESULT OnInitialized() override;

  // Parameter 2. 0 applied, 1 unchanged, E_INVALIDARG refused.
  HRESULT SetBufferSizes(const Variant &range);
  // Parameter 3: shows the first position whose size is at least `size`
  // and sends its size. 0, or 1 when that position is shown already.
  HRESULT SelectBufferSize(int32_t size);

  // The size of position p (the maximum beyond the last position).
  uint32_t IndexToSize(uint32_t position) const;
  // The first position whose size is at least `size`, else the last.
  uint32_t SizeToIndex(uint32_t size) const;
  uint64_t PositionCount() const;

  uint32_t GetPosition() const { return m_position; }
  bool IsFixedStep() const { return m_stepMode == 1; }

 private:
  // The parts of the mode, and the slider's range or the combo's items.
  void SetPositionCount(uint64_t count);
  // Moves the slider and the combo box to p and shows its size; true when
  // either control reported a change (which this panel then sends once).
  bool ShowPosition(uint32_t position);
  HRESULT SendBufferSizeChange(uint32_t size);
  // Shows p, remembers it and sends its size.
  void ChoosePosition(uint32_t position, bool send);
  void ShowModeParts();

  HRESULT OnComboSelection(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  HRESULT OnStepButton(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &);
  HRESULT OnSliderValue(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);

  uint32_t m_position = 0;
  int32_t m_stepMode = 0;
  // Set while the panel moves its own controls, whose change notifications
  // then only mark m_controlMoved.
  bool m_showing = false;
  bool m_controlMoved = false;
  int32_t m_step = 0;
  uint32_t m_minimum = 0;
  uint32_t m_maximum = 0;
  RCPtr<LComboBox> m_comboBox;
  RCPtr<LSlider> m_slider;
  RCPtr<LButton> m_incrementButton;
  RCPtr<LButton> m_decrementButton;
  RCPtr<LLabel> m_valueLabel;
  RCPtr<LLabel> m_fixedStepCaption;
  RCPtr<LLabel> m_doublingCaption;
};

}  // namespace VN
