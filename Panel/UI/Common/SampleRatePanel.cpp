/*
 * Shows the device's offered sample rates in an optional combo box and up to eight optional
 * fixed-rate radio buttons, and turns the user's pick into an "NID_SAMPLE_RATE_CHANGE"
 * notification. Device values arrive through SetSampleRates, SelectSampleRate and
 * SetExternalClock, which update m_rates, m_currentIndex and m_currentRate and then redraw the
 * parts. m_updating marks the panel's own combo changes so that OnRateSelection ignores them.
 * m_choiceShown links the two directions: a user's selection sets it, and the next rate list
 * clears it and forces the selection to be applied again.
 */
#include "Common/SampleRatePanel.h"

#include "Common/ApplicationText.h"
#include "Common/PartLookup.h"
#include "ObjectBase/Holder.h"

namespace VN {

const LSampleRatePanel::RateButton LSampleRatePanel::kRateButtons[kRateButtonCount] = {
    {u"button8000", 8000.0},   {u"button22050", 22050.0}, {u"button44100", 44100.0},   {u"button48000", 48000.0},
    {u"button88200", 88200.0}, {u"button96000", 96000.0}, {u"button176400", 176400.0}, {u"button192000", 192000.0},
};

namespace {

// Every combo item and the combo text go through this, so the list and the shown rate use the same
// formatting.
LControl::String RateText(double rate) { return LControl::String(DoubleToString(rate, 0)); }

}  // namespace

HRESULT LSampleRatePanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  OwnHandler &handler = CreateOwnHandler();
  // Every part is optional.
  const PartLookup parts(*this, "LSampleRatePanel", "VN::LSampleRatePanel::Initialize", "UI\\Common\\SampleRatePanel");
  m_comboBox = PartLookup::Optional<LComboBox>(*this, u"comboBoxSampleRate");
  parts.Listen(handler, &LSampleRatePanel::OnRateSelection, m_comboBox.Get(), u"NID_SELECTION_CHANGE");
  for (int k = 0; k < kRateButtonCount; ++k) {
    m_rateButtons[k] = PartLookup::Optional<LButton>(*this, kRateButtons[k].name);
    // Each found button becomes a radio button; Listen skips null parts, so a skin may carry any
    // subset of the eight.
    if (m_rateButtons[k]) m_rateButtons[k]->SetRadio(true);
    parts.Listen(handler, &LSampleRatePanel::OnRateButton, m_rateButtons[k].Get(), u"NID_LEFT_CLICK");
  }
  return S_OK;
}

bool LSampleRatePanel::HasRateButton() const {
  for (const RCPtr<LButton> &button : m_rateButtons)
    if (button) return true;
  return false;
}

// --- Values from the device. ---

HRESULT LSampleRatePanel::SetSampleRates(const std::vector<double> &rates, int32_t index, bool changeable) {
  // Both refusals return before any member is touched, so a bad list leaves the previous state
  // shown.
  if (rates.empty() || index < 0 || static_cast<size_t>(index) >= rates.size()) return E_INVALIDARG;
  if (!m_comboBox && !HasRateButton()) return E_NOTIMPL;
  RCPtr<LControl> keepAlive(this);
  const bool changed = rates != m_rates;
  // A choice of the user's is shown until a list confirms or replaces it,
  // also a list equal to the one before (the device kept its rate).
  const bool moved = changed || index != m_currentIndex || m_choiceShown;
  m_choiceShown = false;
  m_rates = rates;
  m_currentIndex = index;
  // The current rate keeps a value from SelectSampleRate only under an external clock and only
  // when that value is nonzero. With the initial 0.0 the list's entry is taken even then; for
  // example, rates {44100, 48000} at index 1 give 48000.
  if (!(m_externalClock && m_currentRate != 0.0)) m_currentRate = m_rates[static_cast<size_t>(index)];
  if (m_comboBox) {
    // The items are rebuilt only when the list differs; an equal list keeps the existing items.
    if (changed) {
      m_comboBox->SetSelectedIndex(-1);
      if (const RCPtr<LListBox> list = m_comboBox->GetListBox()) list->RemoveAllItems();
      m_comboBox->SetItemCount(static_cast<LONG>(m_rates.size()));
      for (size_t k = 0; k < m_rates.size(); ++k) m_comboBox->SetItem(static_cast<LONG>(k), RateText(m_rates[k]));
    }
    if (moved) {
      m_updating = true;
      m_comboBox->SetSelectedIndex(index);
      m_comboBox->SetText(RateText(m_currentRate));
      m_updating = false;
    }
    m_comboBox->SetEnabled(changeable);
  }
  UpdateRateButtons(!changeable);
  // Example: the same list and index sent twice, with no user choice between them, return S_OK and
  // then 1.
  return moved ? S_OK : 1;
}

HRESULT LSampleRatePanel::SelectSampleRate(double rate) {
  m_currentRate = rate;
  if (!m_comboBox && !HasRateButton()) return E_NOTIMPL;
  if (m_externalClock && !m_rates.empty() && m_comboBox) ShowRateText(rate);
  return S_OK;
}

void LSampleRatePanel::SetExternalClock(bool external) {
  // Rate buttons stand for fixed rates, so while any of them is bound the clock is never treated
  // as external.
  m_externalClock = external && !HasRateButton();
  // Leaving external clock with a valid index puts the list's rate back into m_currentRate and
  // into the combo box's text.
  if (m_externalClock || m_currentIndex < 0 || static_cast<size_t>(m_currentIndex) >= m_rates.size()) return;
  m_currentRate = m_rates[static_cast<size_t>(m_currentIndex)];
  if (m_comboBox) ShowRateText(m_currentRate);
}

void LSampleRatePanel::ShowRateText(double rate) {
  RCPtr<LControl> keepAlive(this);
  m_updating = true;
  m_comboBox->SetText(RateText(rate));
  m_updating = false;
}

void LSampleRatePanel::UpdateRateButtons(bool locked) {
  if (!HasRateButton()) return;
  RCPtr<LControl> keepAlive(this);
  // All buttons are disabled first, so a button whose rate the new list no longer offers stays
  // disabled.
  for (const RCPtr<LButton> &button : m_rateButtons)
    if (button) button->SetEnabled(false);
  for (size_t i = 0; i < m_rates.size(); ++i) {
    for (int k = 0; k < kRateButtonCount; ++k) {
      if (m_rates[i] != kRateButtons[k].rate) continue;
      const RCPtr<LButton> button = m_rateButtons[k];
      if (!button) {
        ShowRateNotSupported(m_rates[i]);
        break;
      }
      const bool current = i == static_cast<size_t>(m_currentIndex);
      // Example: rates {44100, 48000, 12000}, index 1, locked. button44100 stays disabled,
      // button48000 is enabled and pressed, and 12000 matches no table entry and is passed over.
      if (!locked || current) button->SetEnabled(true);
      if (current) {
        button->SetValue(1.0);
        if (ContainsFocus()) button->SetFocus(true);
      }
      break;
    }
  }
}

void LSampleRatePanel::ShowRateNotSupported(double rate) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (!application) return;
  const String text = ApplicationText(u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1") + String(u" ") +
                      String(DoubleToString(rate, -1)) + String(u" ") +
                      ApplicationText(u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2");
  application->ShowMessageBox(text, ApplicationText(u"PANEL_ERROR_CAPTION"), MB_ICONERROR);
}

// --- The user's choices. ---

HRESULT LSampleRatePanel::SendSampleRateChange(double rate) {
  return SendNotification(LNotification::Create(u"NID_SAMPLE_RATE_CHANGE", LHolder<double>::Create(rate)));
}

HRESULT LSampleRatePanel::OnRateSelection(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  if (m_updating || !m_comboBox) return 1;
  const LONG selected = m_comboBox->GetSelectedIndex();
  if (selected < 0 || static_cast<size_t>(selected) >= m_rates.size()) return 1;
  m_choiceShown = true;
  SendSampleRateChange(m_rates[static_cast<size_t>(selected)]);
  return 1;
}

HRESULT LSampleRatePanel::OnRateButton(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &) {
  for (int k = 0; k < kRateButtonCount; ++k) {
    if (!m_rateButtons[k] || sender.Get() != m_rateButtons[k].Get()) continue;
    SendSampleRateChange(kRateButtons[k].rate);
    break;
  }
  return 1;
}

}  // namespace VN
