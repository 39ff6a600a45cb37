/*
 * Keeps one chosen buffer-size position over a range of sizes and shows it either in a combo box
 * (doubling mode) or in a slider with step buttons (fixed-step mode). SetBufferSizes works out the
 * positions for a new range, SetPositionCount refits the controls, and ShowPosition moves them
 * with m_showing set, so their change notifications only mark m_controlMoved. The user's choices
 * arrive in the three handlers, which all go through ChoosePosition to store the position and send
 * its size. IndexToSize, SizeToIndex and PositionCount share m_minimum, m_maximum, m_stepMode and
 * m_step, and all size arithmetic is done in 64 bits.
 */
#include "Common/BufferSizePanel.h"

#include <algorithm>
#include <cmath>

#include "Common/PartLookup.h"
#include "ObjectBase/Holder.h"
#include "Protocol/ParamValues.h"

namespace VN {

namespace {

constexpr const WCHAR *kBufferSizeChange = u"NID_BUFFER_SIZE_CHANGE";

// Rounds the quotient up: 10 / 4 gives 2, plus 1 for the remainder, so 3. The denominator must not
// be zero. The callers pass m_step only in fixed-step mode, and SetBufferSizes enters that mode
// only with a step above 0.
uint64_t CeilDivide(uint64_t numerator, uint64_t denominator) {
  return numerator / denominator + (numerator % denominator != 0 ? 1 : 0);
}

}  // namespace

HRESULT LBufferSizePanel::Initialize() {
  HRESULT result = LPanel::Initialize();
  // Binding and listening run only when the base panel initialized; the reset below runs either
  // way.
  if (result >= 0) {
    OwnHandler &handler = CreateOwnHandler();
    const PartLookup lookup(*this, "LBufferSizePanel", "VN::LBufferSizePanel::Initialize",
                            "UI\\Common\\BufferSizePanel");
    bool complete = true;
    // Bind throws std::runtime_error for a part it cannot take. The throw ends the binding, and
    // result then keeps the base panel's value instead of S_OK.
    try {
      lookup.Bind(u"comboBoxBuffer", m_comboBox);
      lookup.Bind(u"labelValue", m_valueLabel);
      lookup.Bind(u"labelBufferSize", m_doublingCaption);
      lookup.Bind(u"labelBufferSizePow2", m_fixedStepCaption);
      lookup.Bind(u"buttonInc", m_incrementButton);
      lookup.Bind(u"buttonDec", m_decrementButton);
      lookup.Bind(u"slider", m_slider);
    } catch (const std::runtime_error &) {
      complete = false;
    }
    for (const RCPtr<LButton> &button : {m_incrementButton, m_decrementButton}) {
      if (!button) continue;
      button->SetAutoRepeat(true);
      button->SetAutoRepeatTiming(0.25, 0.3);
    }
    if (m_slider) {
      m_slider->applyPendingOnRelease = true;
      m_slider->notifyUnchangedOnRelease = true;
    }
    // Each part found is registered.
    lookup.Listen(handler, &LBufferSizePanel::OnComboSelection, m_comboBox.Get(), u"NID_SELECTION_CHANGE");
    lookup.Listen(handler, &LBufferSizePanel::OnStepButton, m_incrementButton.Get(), u"NID_BUTTON_AUTOREPEAT");
    lookup.Listen(handler, &LBufferSizePanel::OnStepButton, m_decrementButton.Get(), u"NID_BUTTON_AUTOREPEAT");
    lookup.Listen(handler, &LBufferSizePanel::OnSliderValue, m_slider.Get(), u"NID_VALUE_CHANGE");
    if (complete) result = S_OK;
  }
  // Starts as a single-size doubling range at 0. SetPositionCount comes before ShowPosition so the
  // controls already hold position 0, and the first NID_BUFFER_SIZE_CHANGE carries 0.
  m_stepMode = 0;
  m_step = 0;
  m_minimum = 0;
  m_maximum = 0;
  SetPositionCount(1);
  m_position = 0;
  ShowPosition(0);
  SendBufferSizeChange(0);
  return result;
}

HRESULT LBufferSizePanel::OnInitialized() {
  const HRESULT result = LPanel::OnInitialized();
  ShowModeParts();
  return result < 0 ? result : S_OK;
}

// --- Positions and sizes. Fixed steps are computed, doublings counted (at
// most 33 of them); both in 64 bits, so no size wraps. ---

uint32_t LBufferSizePanel::IndexToSize(uint32_t position) const {
  // A range of one size (minimum not below maximum) has only position 0, and every position maps
  // to the minimum.
  if (m_minimum >= m_maximum) return m_minimum;
  uint64_t size = m_minimum;
  if (m_stepMode == 1) {
    // Minimum 32, step 32, maximum 100: position 3 gives 128, which is capped to 100.
    size += static_cast<uint64_t>(position) * static_cast<uint64_t>(m_step);
  } else {
    // Doubling from 64 with maximum 1000: position 4 goes 128, 256, 512, 1024 and is capped to
    // 1000. The loop also stops once the size reaches the maximum, so a large position does not
    // cost more doublings.
    for (uint32_t k = 0; k < position && size < m_maximum; ++k) size *= 2;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, m_maximum));
}

uint32_t LBufferSizePanel::SizeToIndex(uint32_t size) const {
  if (m_minimum >= m_maximum || size <= m_minimum) return 0;
  const uint32_t last = static_cast<uint32_t>(PositionCount() - 1);
  // Fixed step rounds up to the next step. With minimum 32 and step 32, size 70 gives ceil(38 /
  // 32) = 2, the size 96; any size past the last position gives the last.
  if (m_stepMode == 1)
    return static_cast<uint32_t>(std::min<uint64_t>(CeilDivide(size - m_minimum, static_cast<uint64_t>(m_step)), last));
  uint32_t index = 0;
  // Counts the doublings of the minimum needed to reach the size. With minimum 64, maximum 1000
  // and size 300, the bounds 64, 128 and 256 are below it, so the index is 3 (size 512).
  for (uint64_t bound = m_minimum; size > bound && index < last; bound *= 2) ++index;
  return index;
}

uint64_t LBufferSizePanel::PositionCount() const {
  if (m_minimum >= m_maximum) return 1;
  // Minimum 32, step 32, maximum 100: 1 + ceil(68 / 32) = 4 positions, with sizes 32, 64, 96 and
  // 100.
  if (m_stepMode == 1) return 1 + CeilDivide(m_maximum - m_minimum, static_cast<uint64_t>(m_step));
  uint64_t count = 1;
  // One position for the minimum, plus one per doubling still below the maximum. From 64 to 1000
  // that counts 64, 128, 256 and 512, giving 5 positions, the last capped at 1000.
  for (uint64_t size = m_minimum; size < m_maximum; size *= 2) ++count;
  return count;
}

// --- Values from the device. ---

HRESULT LBufferSizePanel::SetBufferSizes(const Variant &value) {
  // Read under the old range before anything changes, so the new range can keep the same size.
  const uint32_t chosenSize = IndexToSize(m_position);
  BufferSizeRange range{};
  if (!ReadBufferSizeRange(value, range)) return E_INVALIDARG;
  const auto minimum = static_cast<uint32_t>(range.minimum);
  const auto maximum = static_cast<uint32_t>(range.maximum);
  const bool doubling = range.step == kBufferSizeStepDoubling;
  // Each refusal returns before any member changes.
  if ((range.step < 0 && !doubling) || minimum > maximum) return E_INVALIDARG;
  // These two never reach their maximum.
  if (minimum < maximum && ((doubling && minimum == 0) || range.step == 0)) return E_INVALIDARG;
  // The same bounds in the same mode (and with the same step in fixed mode) leave everything as it
  // is and return 1.
  if (minimum == m_minimum && maximum == m_maximum && (doubling ? m_stepMode == 0 : range.step == m_step)) return 1;

  m_minimum = minimum;
  m_maximum = maximum;
  // A single-size range always uses doubling mode, so m_step is nonzero whenever the mode is
  // fixed.
  m_stepMode = doubling || minimum >= maximum ? 0 : 1;
  m_step = m_stepMode == 1 ? range.step : 0;
  // Refits the controls to the new count before ShowPosition moves them, so the position exists in
  // the slider's range or among the combo's items.
  SetPositionCount(PositionCount());
  const uint32_t position = SizeToIndex(chosenSize);
  // m_position holds the position of the shown size as SizeToIndex computes it, the same way
  // ChoosePosition stores it.
  m_position = SizeToIndex(IndexToSize(position));
  // Sent as the moved control's change would send it.
  if (ShowPosition(position)) SendBufferSizeChange(IndexToSize(position));
  return S_OK;
}

HRESULT LBufferSizePanel::SelectBufferSize(int32_t size) {
  // A negative size becomes a large unsigned one and so maps to the last position.
  const uint32_t position = SizeToIndex(static_cast<uint32_t>(size));
  if (position == m_position) return 1;
  ChoosePosition(position, true);
  return S_OK;
}

// --- Showing. ---

void LBufferSizePanel::ShowModeParts() {
  const bool fixed = m_stepMode == 1;
  for (LControl *part : {static_cast<LControl *>(m_comboBox.Get()), static_cast<LControl *>(m_doublingCaption.Get())})
    if (part) part->SetVisible(!fixed);
  for (LControl *part : {static_cast<LControl *>(m_slider.Get()), static_cast<LControl *>(m_incrementButton.Get()),
                         static_cast<LControl *>(m_decrementButton.Get()), static_cast<LControl *>(m_valueLabel.Get()),
                         static_cast<LControl *>(m_fixedStepCaption.Get())})
    if (part) part->SetVisible(fixed);
}

void LBufferSizePanel::SetPositionCount(uint64_t count) {
  // Holds a reference to the panel while its controls change, since their notifications run this
  // panel's handlers.
  RCPtr<LControl> keepAlive(this);
  ShowModeParts();
  if (m_stepMode == 1) {
    if (!m_slider) return;
    m_slider->pageStep = 1.0 / static_cast<double>(count);
    m_slider->SetValueRange(0, static_cast<double>(count) - 1, 0);
    return;
  }
  if (!m_comboBox) return;
  // Refilling the selected item makes the combo box select an item by its
  // new text, which an old item further down may still have: the items are
  // refilled without a selection, which is then put back, all as the
  // panel's own change (ShowPosition moves it on).
  const LONG shown = m_comboBox->GetSelectedIndex();
  // The previous m_showing is put back afterwards, so a call made while the panel is already
  // showing keeps that state.
  const bool showing = m_showing;
  m_showing = true;
  m_comboBox->SetSelectedIndex(-1);
  m_comboBox->SetItemCount(static_cast<LONG>(count));
  uint64_t size = m_minimum;
  // Item k is labelled with the minimum doubled k times.
  for (LONG k = 0; k < static_cast<LONG>(count); ++k, size *= 2)
    m_comboBox->SetItem(k, String(DoubleToString(static_cast<double>(size), 0)));
  m_comboBox->SetSelectedIndex(shown);
  m_showing = showing;
}

bool LBufferSizePanel::ShowPosition(uint32_t position) {
  RCPtr<LControl> keepAlive(this);
  // While m_showing is set, the slider's and combo box's change notifications only set
  // m_controlMoved, so moving them here sends nothing by itself.
  m_showing = true;
  m_controlMoved = false;
  if (m_slider) m_slider->SetValue(m_slider->NormalizedFromValue(static_cast<double>(position)));
  if (m_valueLabel) m_valueLabel->SetText(String(UIntToString(IndexToSize(position))));
  // The combo box is left alone while the slider is being dragged.
  if (m_comboBox && !(m_slider && m_slider->IsDragging())) m_comboBox->SetSelectedIndex(static_cast<LONG>(position));
  m_showing = false;
  return m_controlMoved;
}

HRESULT LBufferSizePanel::SendBufferSizeChange(uint32_t size) {
  return SendNotification(LNotification::Create(kBufferSizeChange, LHolder<long>::Create(static_cast<long>(size))));
}

void LBufferSizePanel::ChoosePosition(uint32_t position, bool send) {
  RCPtr<LControl> keepAlive(this);
  // m_position stores the position of the capped size. With sizes 32, 64, 96 and 100, a step to
  // position 4 gives size 100, and m_position stays 3.
  const uint32_t size = IndexToSize(position);
  m_position = SizeToIndex(size);
  ShowPosition(position);
  if (send) SendBufferSizeChange(size);
}

// --- The user's choices. ---

HRESULT LBufferSizePanel::OnComboSelection(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  // A selection set by the panel itself is only recorded for ShowPosition's caller.
  if (m_showing) {
    m_controlMoved = true;
    return 1;
  }
  const LONG selected = m_comboBox ? m_comboBox->GetSelectedIndex() : -1;
  if (selected >= 0) ChoosePosition(static_cast<uint32_t>(selected), true);
  return 1;
}

HRESULT LBufferSizePanel::OnStepButton(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &) {
  // The step buttons act only in fixed-step mode.
  if (m_stepMode != 1) return 1;
  if (sender.Get() == m_incrementButton.Get()) {
    // At UINT32_MAX the position is not incremented, so it cannot wrap to 0. A step past the last
    // position is capped through ChoosePosition.
    ChoosePosition(m_position == UINT32_MAX ? m_position : m_position + 1, true);
  } else if (sender.Get() == m_decrementButton.Get() && m_position > 0) {
    // Decrement stops at position 0.
    ChoosePosition(m_position - 1, true);
  }
  return 1;
}

HRESULT LBufferSizePanel::OnSliderValue(const RCPtr<LNotificationDistributor> &,
                                        const RCPtr<LNotification> &notification) {
  if (m_showing) {
    m_controlMoved = true;
    return 1;
  }
  const auto *value = dynamic_cast<LValueParam *>(notification->GetParameter().Get());
  if (!value || !m_slider) return 1;
  // The slider's mapped value is rounded and clamped to the range 0 to UINT32_MAX before it
  // becomes a position, so 2.6 becomes 3.
  const double rounded = std::round(std::max(0.0, value->mapped));
  const auto position = static_cast<uint32_t>(std::min(rounded, static_cast<double>(UINT32_MAX)));
  // During a drag the position is stored and shown but not sent. The size goes out when the slider
  // reports a value outside the drag.
  ChoosePosition(position, !m_slider->IsDragging());
  return 1;
}

}  // namespace VN
