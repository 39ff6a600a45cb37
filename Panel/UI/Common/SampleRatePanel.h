// The sample rate panel ("panelSampleRate", type
// "ControlPanel.Panel.SampleRate", inside the standard properties panel):
// the device's rate among those it offers. It owns no parameter module: the
// standard properties panel hands it the rate list (parameter 4), the rate
// (parameter 5) and whether an external clock is selected, and writes the
// "NID_SAMPLE_RATE_CHANGE" (a LHolder<double> with the rate) that this panel
// sends for the user's choice.
//
// The rates show in "comboBoxSampleRate" (one item per offered rate, without
// decimals), in up to eight rate buttons ("button8000" ... "button192000",
// radio buttons of fixed rates), or both; every part is optional.
//
// Contracts:
// - The user's choice is sent, never shown as the device's state: the next
//   rate list confirms or replaces it, also one equal to the list before. Selections the panel makes itself
//   send nothing, and neither does a combo selection of no item (-1).
// - SetSampleRates refuses an empty list and an index outside it
//   (E_INVALIDARG), and a panel without combo box and buttons answers
//   E_NOTIMPL; a refusal changes nothing.
// - An offered rate that one of the eight buttons stands for, while the
//   skin lacks that button, is reported with an error box once per list
//   applied; other rates the buttons do not cover are left out silently.
// - With an external clock and no rate buttons the shown rate follows the
//   rate value (parameter 5), otherwise the list's current index.
// - Parts missing at Initialize stay null and are skipped at every use.
// - UI thread only; the error box is modal inside the value's dispatch.
#pragma once

#include <cstdint>
#include <vector>

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"

namespace VN {

class LSampleRatePanel : public LControlWithHandler<LSampleRatePanel, LPanel> {
 public:
  static constexpr int kRateButtonCount = 8;
  struct RateButton {
    const char16_t *name;
    double rate;
  };
  static const RateButton kRateButtons[kRateButtonCount];

  LSampleRatePanel(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;

  // Parameter 4: 0 when the list or the index changed or the user's choice
  // was shown, 1 otherwise.
  HRESULT SetSampleRates(const std::vector<double> &rates, int32_t index, bool changeable);
  // Parameter 5. 0, or E_NOTIMPL without combo box and buttons.
  HRESULT SelectSampleRate(double rate);
  // Whether an external clock source is selected.
  void SetExternalClock(bool external);

  bool IsExternalClock() const { return m_externalClock; }

 private:
  bool HasRateButton() const;
  // Enables the offered rates' buttons (only the current one when locked)
  // and presses the current one.
  void UpdateRateButtons(bool locked);
  void ShowRateNotSupported(double rate);
  // Sets the combo box's text to the rate, as the panel's own change.
  void ShowRateText(double rate);
  HRESULT SendSampleRateChange(double rate);

  HRESULT OnRateSelection(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  HRESULT OnRateButton(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &);

  RCPtr<LComboBox> m_comboBox;
  RCPtr<LButton> m_rateButtons[kRateButtonCount];
  std::vector<double> m_rates;
  int32_t m_currentIndex = 0;
  double m_currentRate = 0.0;
  bool m_externalClock = true;
  bool m_updating = false;
  // The combo box shows the user's choice, which no rate list has
  // confirmed yet.
  bool m_choiceShown = false;
};

}  // namespace VN
