/*
 * Models the device clock. There is an internal rate limited to the supported list, two external
 * inputs (AES/EBU and S/PDIF) whose presence and rate are set from outside, and a selector over
 * the three. Status derives the active source, its rate and its validity. A change that alters
 * Status counts a restart and records its bus time, as does any internal rate set while the
 * internal clock is selected or the active source is invalid.
 */
#include <simulator/ClockDomain.h>

#include <algorithm>
#include <stdexcept>

#include <simulator/TavraOptions.h>

namespace Simulator {

ClockDomain::ClockDomain(uint32_t initialRate) : internalRate_(initialRate) {
  // Construction fails on a rate outside the supported list.
  if (!IsSupportedRate(initialRate)) throw std::invalid_argument("unsupported initial rate");
}

bool ClockDomain::IsSupportedRate(uint32_t rate) {
  return std::find(std::begin(Tavra::SupportedRates), std::end(Tavra::SupportedRates), rate) !=
         std::end(Tavra::SupportedRates);
}

bool ClockDomain::IsSource(uint8_t entity) { return entity >= Tavra::InternalClock && entity <= Tavra::SpdifClock; }

bool ClockDomain::SetInternalRate(uint32_t rate, BusTime now) {
  if (!IsSupportedRate(rate)) return false;
  internalRate_ = rate;
  // This restarts even when the new rate equals the old one.
  if (Status().source == Tavra::InternalClock || !Status().valid) Restart(now);
  return true;
}

bool ClockDomain::Select(uint8_t input, BusTime now) {
  // Selection maps to InternalClock + selection - 1: 1 is internal, 2 is AES/EBU and 3 is S/PDIF.
  if (input < 1 || input > 3) return false;
  ClockStatus before = Status();
  selection_ = input;
  // Reselecting the current input leaves Status unchanged and does not restart the clock.
  if (Status() != before) Restart(now);
  return true;
}

void ClockDomain::SetExternal(uint8_t source, ExternalClock clock, BusTime now) {
  if (source != Tavra::AesEbuClock && source != Tavra::SpdifClock) throw std::invalid_argument("not an external clock");
  ClockStatus before = Status();
  (source == Tavra::AesEbuClock ? aesEbu_ : spdif_) = clock;
  if (Status() != before) Restart(now);
}

const ExternalClock *ClockDomain::External(uint8_t source) const {
  if (source == Tavra::AesEbuClock) return &aesEbu_;
  if (source == Tavra::SpdifClock) return &spdif_;
  return nullptr;
}

uint32_t ClockDomain::SourceRate(uint8_t source) const {
  const ExternalClock *external = External(source);
  // An absent external input reports the internal rate.
  return external && external->present ? external->rate : internalRate_;
}

bool ClockDomain::SourceValid(uint8_t source) const {
  const ExternalClock *external = External(source);
  // The internal clock is always valid. An external input is valid only while present.
  return !external || external->present;
}

ClockStatus ClockDomain::Status() const {
  uint8_t source = static_cast<uint8_t>(Tavra::InternalClock + selection_ - 1);
  return ClockStatus{source, SourceRate(source), SourceValid(source)};
}

void ClockDomain::Restart(BusTime now) {
  ++restarts_;
  lastRestart_ = now;
}

}  // namespace Simulator
