/*
 * Connects the device's buffer, sample-rate and clock parameters to this panel's controls and to
 * its buffer size and sample rate sub-panels. SetParamValueLocal turns an incoming id into an
 * offset from the panel's first id and hands the value on. It holds a buffer size or clock index
 * back until the first accepted range or clock list has arrived. User changes come back as
 * notifications from the sub-panels and the clock combo box, and SendParam writes them as
 * parameters on the root module. m_fillingClockList keeps list refills from being sent as choices,
 * and m_attached gates what may be enabled.
 */
#include "Common/DriverStandardPropertiesPanel.h"

#include <PrivatePropertySets.h>

#include "Common/ApplicationText.h"
#include "Common/PartLookup.h"
#include "ObjectBase/Holder.h"
#include "PanelApplication.h"
#include "Protocol/ParamValues.h"

namespace VN {

namespace {

// Names this source both in the part lookup and in the exception that SetParamValueLocal throws.
constexpr const char *kStandardPropertiesSource = "UI\\Common\\DriverStandardPropertiesPanel";

// The clock sources the panel can name; the driver defines the first three.
struct ClockSourceName {
  uint32_t code;
  const WCHAR *key;
};
// Several codes share one text key. ClockSourceKey returns the key of the first entry with the
// code, and a code missing from this table makes FillClockEntries stop with E_FAIL.
constexpr ClockSourceName kClockSourceNames[] = {
    {kClockSourceInternal, u"CLOCK_SOURCE_INTERNAL"}, {kClockSourceSpdif, u"CLOCK_SOURCE_SPDIF"},
    {0x7370646F /* 'spdo' */, u"CLOCK_SOURCE_SPDIF"}, {0x77726463 /* 'wrdc' */, u"CLOCK_SOURCE_WORDCLOCK"},
    {0x6164746F /* 'adto' */, u"CLOCK_SOURCE_ADAT"},  {0x61647439 /* 'adt9' */, u"CLOCK_SOURCE_ADAT"},
    {kClockSourceAesEbu, u"CLOCK_SOURCE_AES"},
};

// The engine's value of a parameter the panel is not handed; empty without
// the panel's application.
Variant EngineValue(int id) {
  Variant value;
  if (IPanelApplication *application = PanelUi::RunningPanelApplication()) application->GetEngineParamValue(id, value);
  return value;
}

const WCHAR *ClockSourceKey(uint32_t code) {
  for (const ClockSourceName &name : kClockSourceNames)
    if (name.code == code) return name.key;
  return nullptr;
}

// Parameter offsets from the panel's first id.
enum StandardProperty {
  // Each offset is the parameter's id minus the range's offset, and SendParam adds that range
  // offset back. A write therefore lands on the root's first id plus the parameter's own id.
  kOffsetBufferSizeRange = ParamIdBufferSizeRange - kDriverStandardPropertiesRange.offset,
  kOffsetBufferSize = ParamIdBufferSize - kDriverStandardPropertiesRange.offset,
  kOffsetSampleRateList = ParamIdSampleRateList - kDriverStandardPropertiesRange.offset,
  kOffsetSampleRate = ParamIdSampleRate - kDriverStandardPropertiesRange.offset,
  kOffsetClockSource = ParamIdClockSource - kDriverStandardPropertiesRange.offset,
  kOffsetClockLock = ParamIdClockLock - kDriverStandardPropertiesRange.offset,
  kOffsetClockSourceList = ParamIdClockSourceList - kDriverStandardPropertiesRange.offset,
};

}  // namespace

HRESULT LDriverStandardPropertiesPanel::Initialize() {
  HRESULT result = LPanel::Initialize();
  // Binding and listening run only when the base panel initialized. A part that Bind cannot take
  // throws, which ends the binding and leaves result at the base panel's value.
  if (result >= 0) {
    OwnHandler &handler = CreateOwnHandler();
    const PartLookup lookup(*this, "LDriverStandardPropertiesPanel", "VN::LDriverStandardPropertiesPanel::Initialize",
                            kStandardPropertiesSource);
    bool complete = true;
    try {
      lookup.Bind(u"comboBoxClockSource", m_clockComboBox);
      lookup.Bind(u"panelBufferSize", m_bufferSizePanel);
      lookup.Bind(u"panelSampleRate", m_sampleRatePanel);
      lookup.Bind(u"labelBufferInfo", m_bufferInfoLabel);
      lookup.Bind(u"labelClockExternalAbsent", m_externalAbsentLabel);
      lookup.Bind(u"labelClockRateMismatch", m_rateMismatchLabel);
      lookup.Bind(u"labelInputLatencyLabel", m_inputLatencyCaption);
      lookup.Bind(u"labelInputLatency", m_inputLatencyLabel);
      lookup.Bind(u"labelOutputLatencyLabel", m_outputLatencyCaption);
      lookup.Bind(u"labelOutputLatency", m_outputLatencyLabel);
      lookup.Bind(u"labelRoundTripLatencyLabel", m_roundTripLatencyCaption);
      lookup.Bind(u"labelRoundTripLatency", m_roundTripLatencyLabel);
    } catch (const std::runtime_error &) {
      complete = false;
    }
    lookup.Listen(handler, &LDriverStandardPropertiesPanel::OnBufferSizeChange, m_bufferSizePanel.Get(),
                  u"NID_BUFFER_SIZE_CHANGE");
    lookup.Listen(handler, &LDriverStandardPropertiesPanel::OnSampleRateChange, m_sampleRatePanel.Get(),
                  u"NID_SAMPLE_RATE_CHANGE");
    lookup.Listen(handler, &LDriverStandardPropertiesPanel::OnClockSelection, m_clockComboBox.Get(),
                  u"NID_SELECTION_CHANGE");
    if (complete) result = S_OK;
  }
  // The latency labels are hidden whatever the result; UpdateLatencyLabels only changes their
  // text.
  for (const RCPtr<LLabel> &label : {m_inputLatencyCaption, m_inputLatencyLabel, m_outputLatencyCaption,
                                     m_outputLatencyLabel, m_roundTripLatencyCaption, m_roundTripLatencyLabel})
    if (label) label->SetVisible(false);
  return result;
}

HRESULT LDriverStandardPropertiesPanel::OnInitialized() {
  const HRESULT result = LPanel::OnInitialized();
  // Reads the lock state from the engine rather than waiting for parameter 7. A value outside the
  // three lock states leaves the warnings unchanged.
  ShowClockLockState(EngineValue(ParamIdClockLock).GetInt32());
  if (m_bufferInfoLabel) m_bufferInfoLabel->SetVisible(true);
  return result < 0 ? result : S_OK;
}

// --- Values from the device. ---

int LDriverStandardPropertiesPanel::SetParamValueLocal(int id, const Variant &value) {
  // Holds a reference to the panel while the sub-panels and controls react to the value.
  RCPtr<LControl> keepAlive(this);
  switch (id - GetFirstParamID()) {
    case kOffsetBufferSizeRange:
      // A refused range, or a missing buffer size panel, leaves m_rangeKnown false, so a later
      // size keeps waiting.
      if (!m_bufferSizePanel || m_bufferSizePanel->SetBufferSizes(value) < 0) break;
      // Only the first accepted range applies a waiting size, and only when that size is above 0.
      if (!m_rangeKnown && m_pendingBufferSize > 0) m_bufferSizePanel->SelectBufferSize(m_pendingBufferSize);
      m_rangeKnown = true;
      break;
    case kOffsetBufferSize:
      // m_rangeKnown is set only after m_bufferSizePanel has accepted a range, so the panel is
      // non-null here.
      if (m_rangeKnown)
        m_bufferSizePanel->SelectBufferSize(value.GetInt32());
      else
        m_pendingBufferSize = value.GetInt32();
      // The latencies are read again for every size, whether it waits or is applied.
      UpdateLatencyLabels();
      break;
    case kOffsetSampleRateList: {
      SampleRateList list;
      // A value that ReadSampleRateList rejects changes nothing.
      if (!ReadSampleRateList(value, list)) break;
      if (m_sampleRatePanel) m_sampleRatePanel->SetSampleRates(list.rates, list.currentIndex, list.changeable);
      // While detached, the clock combo box stays as SetAttachedState left it.
      if (m_attached) EnableClockComboBox(list.changeable);
      break;
    }
    case kOffsetSampleRate: {
      const double rate = value.GetDouble();
      if (m_sampleRatePanel) m_sampleRatePanel->SelectSampleRate(rate);
      UpdateLatencyLabels();
      // Passes the rate on to this panel's listeners as NID_SAMPLE_RATE_CHANGED with a
      // LHolder<double>.
      SendNotification(LNotification::Create(u"NID_SAMPLE_RATE_CHANGED", LHolder<double>::Create(rate)));
      break;
    }
    case kOffsetClockSource:
      // Before the first usable clock list the index is only stored, since SelectClockSource would
      // refuse it against empty codes.
      if (m_clockListKnown)
        SelectClockSource(value.GetInt32());
      else
        m_pendingClockIndex = value.GetInt32();
      break;
    case kOffsetClockLock:
      ShowClockLockState(value.GetInt32());
      break;
    case kOffsetClockSourceList:
      // A rejected list, or one stopped at an unknown code, leaves m_clockListKnown as it was.
      if (SetClockSources(value) < 0) break;
      // A waiting index is applied only with the first known list, and only when it lies inside
      // the stored codes.
      if (!m_clockListKnown && m_pendingClockIndex >= 0 &&
          static_cast<size_t>(m_pendingClockIndex) < m_clockCodes.size())
        SelectClockSource(m_pendingClockIndex);
      m_clockListKnown = true;
      break;
    default:
      // Any id outside the seven offsets throws std::logic_error.
      ThrowException<std::logic_error>("", "VN::LDriverStandardPropertiesPanel::SetParamValueLocal",
                                       kStandardPropertiesSource, __LINE__);
  }
  return 0;
}

HRESULT LDriverStandardPropertiesPanel::SetClockSources(const Variant &value) {
  std::vector<ClockSourcePair> pairs;
  // A value that is not a clock list returns before the combo box or the codes change.
  if (!ReadClockSourceList(value, pairs)) return E_INVALIDARG;
  RCPtr<LControl> keepAlive(this);
  // Refilling the selected entry in place makes the combo box select an
  // entry by its new text, which one further down may still have: the
  // entries are refilled without a selection, which is then put back, and
  // neither move is the user's choice.
  const LONG shown = m_clockComboBox ? m_clockComboBox->GetSelectedIndex() : -1;
  // Set before the combo box changes, so OnClockSelection treats the refill and the restored
  // selection as not the user's choice.
  m_fillingClockList = true;
  if (m_clockComboBox) {
    m_clockComboBox->SetSelectedIndex(-1);
    m_clockComboBox->SetItemCount(static_cast<LONG>(pairs.size()));
  }
  // On E_FAIL, the codes before the unknown one stay stored and shown.
  const HRESULT result = FillClockEntries(pairs);
  if (m_clockComboBox) m_clockComboBox->SetSelectedIndex(shown);
  m_fillingClockList = false;
  return result;
}

HRESULT LDriverStandardPropertiesPanel::FillClockEntries(const std::vector<ClockSourcePair> &pairs) {
  // Rebuilt from scratch, so m_clockCodes[k] is the code of combo entry k.
  m_clockCodes.clear();
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto code = static_cast<uint32_t>(pairs[k].code);
    const WCHAR *key = ClockSourceKey(code);
    if (!key) return E_FAIL;
    if (m_clockComboBox) m_clockComboBox->SetItem(static_cast<LONG>(k), ApplicationText(key));
    m_clockCodes.push_back(code);
  }
  return S_OK;
}

HRESULT LDriverStandardPropertiesPanel::SelectClockSource(int32_t index) {
  // Checked against the stored codes, not the combo box, so every index is refused before a list
  // is filled.
  if (index < 0 || static_cast<size_t>(index) >= m_clockCodes.size()) return E_INVALIDARG;
  RCPtr<LControl> keepAlive(this);
  if (m_clockComboBox) m_clockComboBox->SetSelectedIndex(index);
  // Any code other than the internal one counts as external. The sample rate panel is told so, and
  // it is enabled only for the internal clock while attached.
  const bool internal = m_clockCodes[static_cast<size_t>(index)] == kClockSourceInternal;
  if (m_sampleRatePanel) m_sampleRatePanel->SetExternalClock(!internal);
  SetSampleRatePanelEnabled(internal && m_attached);
  return S_OK;
}

void LDriverStandardPropertiesPanel::ShowClockLockState(int32_t state) {
  bool absent, mismatch;
  switch (state) {
    // Each of the three known states sets both warnings; any other value returns before either
    // label changes.
    case kClockNotLocked:
      absent = true, mismatch = false;
      break;
    case kClockLocked:
      absent = false, mismatch = false;
      break;
    case kClockLockedAtOtherRate:
      absent = false, mismatch = true;
      break;
    default:
      return;
  }
  if (m_externalAbsentLabel) m_externalAbsentLabel->SetVisible(absent);
  if (m_rateMismatchLabel) m_rateMismatchLabel->SetVisible(mismatch);
}

void LDriverStandardPropertiesPanel::SetAttachedState(bool attached) {
  RCPtr<LControl> keepAlive(this);
  m_attached = attached;
  uint32_t code = 0;
  // Re-evaluates the sample rate panel only when a clock list is known and the combo box shows an
  // entry with a stored code; otherwise its enabled state stays as it was.
  if (m_clockListKnown && SelectedClockCode(code)) SetSampleRatePanelEnabled(code == kClockSourceInternal && attached);
  // The clock combo box follows the attach state directly.
  EnableClockComboBox(attached);
}

void LDriverStandardPropertiesPanel::UpdateLatencyLabels() {
  // Both latencies start at 0, and the round trip shown is their sum: input 5.0 and output 7.5
  // give 12.5.
  Latencies latencies{0.0, 0.0};
  ReadLatencies(EngineValue(ParamIdLatencies), latencies);
  SetLabelText(m_inputLatencyLabel, String(DoubleToString(latencies.input, 0)));
  SetLabelText(m_outputLatencyLabel, String(DoubleToString(latencies.output, 0)));
  SetLabelText(m_roundTripLatencyLabel, String(DoubleToString(latencies.input + latencies.output, 0)));
}

// --- Helpers. ---

bool LDriverStandardPropertiesPanel::SelectedClockCode(uint32_t &code) const {
  const LONG selected = m_clockComboBox ? m_clockComboBox->GetSelectedIndex() : -1;
  // After a fill that stopped at an unknown code, the combo box can select an entry past the
  // stored codes, which counts as no selection.
  if (selected < 0 || static_cast<size_t>(selected) >= m_clockCodes.size()) return false;
  code = m_clockCodes[static_cast<size_t>(selected)];
  return true;
}

void LDriverStandardPropertiesPanel::SetSampleRatePanelEnabled(bool enabled) {
  if (m_sampleRatePanel) m_sampleRatePanel->SetEnabled(enabled);
}

void LDriverStandardPropertiesPanel::EnableClockComboBox(bool enabled) {
  if (m_clockComboBox) m_clockComboBox->SetEnabled(enabled);
}

void LDriverStandardPropertiesPanel::SetLabelText(const RCPtr<LLabel> &label, const String &text) {
  if (label) label->SetText(text);
}

void LDriverStandardPropertiesPanel::SendParam(int offset, const Variant &value) {
  IRootModule *root = PanelUi::RootModuleOf(*this);
  // Without a root module the write is dropped.
  if (root) root->NotifyParamValue(root->GetFirstParamID() + kDriverStandardPropertiesRange.offset + offset, value);
}

// --- The user's choices. ---

HRESULT LDriverStandardPropertiesPanel::OnBufferSizeChange(const RCPtr<LNotificationDistributor> &,
                                                           const RCPtr<LNotification> &notification) {
  // Only a LHolder<long> payload is written, and the long is narrowed to the int32 parameter
  // value.
  if (const auto *size = dynamic_cast<LHolder<long> *>(notification->GetParameter().Get())) {
    Variant value;
    value.SetInt32(static_cast<int32_t>(size->GetValue()));
    SendParam(kOffsetBufferSize, value);
  }
  return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnSampleRateChange(const RCPtr<LNotificationDistributor> &,
                                                           const RCPtr<LNotification> &notification) {
  // Only a LHolder<double> payload is written as the rate.
  if (const auto *rate = dynamic_cast<LHolder<double> *>(notification->GetParameter().Get())) {
    Variant value;
    value.SetDouble(rate->GetValue());
    SendParam(kOffsetSampleRate, value);
  }
  return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnClockSelection(const RCPtr<LNotificationDistributor> &,
                                                         const RCPtr<LNotification> &) {
  // Selection changes made during a clock list refill are not sent.
  if (m_fillingClockList) return 1;
  const LONG selected = m_clockComboBox ? m_clockComboBox->GetSelectedIndex() : -1;
  if (selected >= 0) {
    Variant value;
    // Writes the selected entry's index, not its clock code.
    value.SetInt32(selected);
    SendParam(kOffsetClockSource, value);
  }
  return 1;
}

}  // namespace VN
