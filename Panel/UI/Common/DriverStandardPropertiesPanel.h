// The driver standard properties panel ("panelDriverStandardProperties",
// type "ControlPanel.Panel.DriverStandardProperties", in the device view):
// the parameter module of ids 2-8 on the user-interface side. The main
// control's dispatch hands it the buffer-size range and size (to the buffer
// size panel), the rate list and rate (to the sample rate panel), the clock
// source, its list and lock state (shown here), and it turns the user's
// choices in the three places into writes of parameters 3, 5 and 6 through
// the window's root control as its IRootModule.
//
// Contracts:
// - Values may arrive in any order: a buffer size (above 0) before the first
//   range and a clock index before the first clock list wait for them.
// - A value the panel cannot use changes nothing: a range or clock list
//   refused by its target (neither is then marked known), a rate list of
//   fewer than two items, a clock index outside the stored codes while the
//   list is known.
// - The clock combo box is enabled while attached and, while attached,
//   follows the changeable flag of each rate list. The sample rate panel is
//   enabled only while an internal clock is selected and the device is
//   attached.
// - The lock warnings follow parameter 7 only (0 no signal, 2 other rate,
//   1 neither, any other value leaves them). The latency labels are kept
//   hidden; their texts follow every buffer size and rate.
// - Parts missing at Initialize stay null and are skipped at every use.
// - UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Common/BufferSizePanel.h"
#include "Common/SampleRatePanel.h"
#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"
#include "ParameterModules/LeafModules.h"
#include "Protocol/ParamValues.h"

namespace VN {

class LDriverStandardPropertiesPanel : public LControlWithHandler<LDriverStandardPropertiesPanel, LPanel>,
                                       public IDriverStandardProperties {
 public:
  LDriverStandardPropertiesPanel(const RCPtr<LControl> &parent, const String &name)
      : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;
  // Shows the lock state the engine holds and "labelBufferInfo". 0.
  HRESULT OnInitialized() override;

  // Parameters 2-8 from the main control's dispatch; 0. Any other id
  // throws the Logic Error "VN::LDriverStandardPropertiesPanel::SetParamValueLocal".
  int SetParamValueLocal(int id, const Variant &value) override;

  // The attach state (id -2), from the device view.
  void SetAttachedState(bool attached);

  // Parameter 8: fills the clock combo box. 0; E_FAIL at the first unknown
  // code (the entries before it filled); E_INVALIDARG for a value that is
  // not a clock list (nothing changed).
  HRESULT SetClockSources(const Variant &list);
  // Parameter 6. E_INVALIDARG for an index outside the stored codes.
  HRESULT SelectClockSource(int32_t index);
  void ShowClockLockState(int32_t state);
  // The latencies (id -248) read through the engine.
  void UpdateLatencyLabels();

  bool IsClockListKnown() const { return m_clockListKnown; }
  bool IsRangeKnown() const { return m_rangeKnown; }

 private:
  // The stored codes and the combo box's entries of the list; E_FAIL at
  // the first unknown code.
  HRESULT FillClockEntries(const std::vector<ClockSourcePair> &pairs);
  // The selected clock entry's code, or false without a selected entry.
  bool SelectedClockCode(uint32_t &code) const;
  void SetSampleRatePanelEnabled(bool enabled);
  void EnableClockComboBox(bool enabled);
  void SetLabelText(const RCPtr<LLabel> &label, const String &text);
  // Writes a parameter through the window's root control.
  void SendParam(int offset, const Variant &value);

  HRESULT OnBufferSizeChange(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnSampleRateChange(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnClockSelection(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);

  RCPtr<LComboBox> m_clockComboBox;
  RCPtr<LLabel> m_bufferInfoLabel;
  RCPtr<LLabel> m_externalAbsentLabel;
  RCPtr<LLabel> m_rateMismatchLabel;
  RCPtr<LLabel> m_inputLatencyCaption;
  RCPtr<LLabel> m_inputLatencyLabel;
  RCPtr<LLabel> m_outputLatencyCaption;
  RCPtr<LLabel> m_outputLatencyLabel;
  RCPtr<LLabel> m_roundTripLatencyCaption;
  RCPtr<LLabel> m_roundTripLatencyLabel;
  RCPtr<LSampleRatePanel> m_sampleRatePanel;
  RCPtr<LBufferSizePanel> m_bufferSizePanel;
  int32_t m_pendingBufferSize = 0;
  bool m_rangeKnown = false;
  int32_t m_pendingClockIndex = 20;
  bool m_clockListKnown = false;
  // Set while a clock list refills the combo box, whose selection changes
  // are then not the user's.
  bool m_fillingClockList = false;
  bool m_attached = false;
  std::vector<uint32_t> m_clockCodes;
};

}  // namespace VN
