/*
 * Answers the audio class control requests for the simulated device. Request sends interface
 * requests to the MEM, clock source and clock selector handlers, and endpoint requests to the
 * Audio 1.0 sampling-frequency handler. Rate and selection changes go through the ClockDomain
 * member, which decides whether the clock restarts. MEM requests read and write the monitor byte
 * arrays directly. Every IN answer passes through Answer, and OUT requests must carry exactly the
 * control's size or they STALL.
 */
#include <simulator/AudioFunction.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <simulator/UsbDescriptors.h>

namespace Simulator {
namespace {

// Little-endian bytes of a 32-bit value, for example 48000 (0x0000BB80) gives 80 BB 00 00.
std::array<uint8_t, 4> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Assembles `count` bytes little-endian, so `bytes` needs at least `count` entries. Callers read
// only after SetOf has matched wLength to that count.
uint32_t ReadLe(std::span<const uint8_t> bytes, size_t count) {
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return v;
}

// An OUT request carries exactly the control's size.
bool SetOf(const SetupPacket &setup, size_t size) { return !setup.IsIn() && setup.length == size; }

}  // namespace

// Moves the smallest of the value size, wLength and the buffer size. For example, a 50-byte RANGE
// answer asked for with wLength 2 returns only the sub-range count, so a host can learn the count
// before it reads the rest.
TransferResult Answer(const SetupPacket &setup, std::span<uint8_t> data, std::span<const uint8_t> value) {
  size_t n = std::min({value.size(), static_cast<size_t>(setup.length), data.size()});
  std::copy_n(value.begin(), n, data.begin());
  return TransferResult::Done(static_cast<uint32_t>(n));
}

AudioFunction::AudioFunction(AudioClassVersion version, uint32_t initialRate)
    : version_(version), clock_(initialRate) {}

// The pair sits at 0x0100 | ((channel * 6 + 39) & 0xFF) and is read as two little-endian int16
// values. Channel 0 reads 0x127..0x12A and channel 1 reads 0x12D..0x130. A pair past the end of
// the mixer memory reads as {0, 0}.
std::pair<int16_t, int16_t> AudioFunction::MonitorGains(uint32_t channel) const {
  size_t at = 0x0100 | ((channel * 6 + 39) & 0xFF);
  if (at + 4 > monitorMixer_.size()) return {0, 0};
  return {static_cast<int16_t>(monitorMixer_[at] | monitorMixer_[at + 1] << 8),
          static_cast<int16_t>(monitorMixer_[at + 2] | monitorMixer_[at + 3] << 8)};
}

TransferResult AudioFunction::Request(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  if (setup.Recipient() == Usb::RecipientInterface) return InterfaceRequest(setup, data, now);
  if (setup.Recipient() == Usb::RecipientEndpoint) return EndpointRequest(setup, data, now);
  // Device-recipient class requests always stall.
  return TransferResult::Stalled();
}

TransferResult AudioFunction::InterfaceRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  // The firmware's reset command: no data stage; it acknowledges and the
  // host then cycles the port.
  if (setup.request == 0 && setup.index == ResetInterface && !setup.IsIn() && setup.length == 0) {
    // Only counted here. The device state is not changed by this request.
    ++resets_;
    return TransferResult::Done(0);
  }
  // The low byte of wIndex is the interface and the high byte is the entity. Only the AudioControl
  // interface answers, and only in the 2.0 layout.
  if ((setup.index & 0xFF) != Tavra::ControlInterface || version_ != AudioClassVersion::Uac2)
    return TransferResult::Stalled();
  uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
  // MEM is tested first, so MEM on any entity other than the two monitor units stalls even if that
  // entity is a clock.
  if (setup.request == Audio::Mem) {
    if (entity == Tavra::MonitorModeUnit) return MemRequest(setup, data, monitorMode_);
    if (entity == Tavra::MonitorMixer) return MemRequest(setup, data, monitorMixer_);
    return TransferResult::Stalled();
  }
  if (ClockDomain::IsSource(entity)) return ClockSourceRequest(setup, data, now);
  if (entity == Tavra::ClockSelector) return SelectorRequest(setup, data, now);
  return TransferResult::Stalled();
}

// The high byte of wValue is the control selector. The low byte is the channel, which must be 0.
TransferResult AudioFunction::ClockSourceRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
  uint8_t control = static_cast<uint8_t>(setup.value >> 8);
  if ((setup.value & 0xFF) != 0) return TransferResult::Stalled();
  if (control == Audio::SamFreqControl && setup.request == Audio::Cur) {
    if (setup.IsIn()) return Answer(setup, data, Le32(clock_.SourceRate(entity)));
    // Only the internal source is programmable; the others follow their input.
    if (entity != Tavra::InternalClock || !SetOf(setup, 4)) return TransferResult::Stalled();
    // Unsupported rates are refused by the clock and STALL.
    return clock_.SetInternalRate(ReadLe(data, 4), now) ? TransferResult::Done(4) : TransferResult::Stalled();
  }
  if (control == Audio::SamFreqControl && setup.request == Audio::Range && setup.IsIn()) {
    // wNumSubRanges, then {dMIN, dMAX, dRES} per discrete rate.
    std::vector<uint32_t> rates(std::begin(Tavra::SupportedRates), std::end(Tavra::SupportedRates));
    // An external source reports only its current rate, which gives one sub-range. For the
    // internal clock there are four rates, so the answer is 2 + 4 * 12 = 50 bytes.
    if (entity != Tavra::InternalClock) rates = {clock_.SourceRate(entity)};
    // wNumSubRanges is two bytes, little-endian.
    std::vector<uint8_t> range{static_cast<uint8_t>(rates.size()), 0};
    for (uint32_t rate : rates) {
      for (uint32_t v : {rate, rate, 0u}) {
        auto bytes = Le32(v);
        range.insert(range.end(), bytes.begin(), bytes.end());
      }
    }
    return Answer(setup, data, range);
  }
  if (control == Audio::ClockValidControl && setup.request == Audio::Cur && setup.IsIn()) {
    uint8_t valid = clock_.SourceValid(entity) ? 1 : 0;
    return Answer(setup, data, std::span<const uint8_t>(&valid, 1));
  }
  return TransferResult::Stalled();
}

TransferResult AudioFunction::SelectorRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  // wValue must be exactly 0x0100, that is selector control 1 on channel 0.
  if (setup.value != Audio::ClockSelectorControl << 8 || setup.request != Audio::Cur) return TransferResult::Stalled();
  if (setup.IsIn()) {
    uint8_t selection = clock_.Selection();
    return Answer(setup, data, std::span<const uint8_t>(&selection, 1));
  }
  if (!SetOf(setup, 1)) return TransferResult::Stalled();
  // The clock accepts inputs 1..3 only. Any other value stalls.
  return clock_.Select(data[0], now) ? TransferResult::Done(1) : TransferResult::Stalled();
}

// MEM: wValue is the byte offset into the entity's memory space.
TransferResult AudioFunction::MemRequest(const SetupPacket &setup, std::span<uint8_t> data, std::span<uint8_t> memory) {
  size_t offset = setup.value;
  // A zero length or a range past the memory stalls. For example, offset 0x12D with length 4 needs
  // at least 0x131 bytes of memory.
  if (setup.length == 0 || offset + setup.length > memory.size()) return TransferResult::Stalled();
  if (setup.IsIn()) return Answer(setup, data, memory.subspan(offset, setup.length));
  // The write takes wLength bytes from `data`, which is expected to hold the OUT stage.
  std::copy_n(data.begin(), setup.length, memory.begin() + static_cast<ptrdiff_t>(offset));
  return TransferResult::Done(setup.length);
}

// USB Audio 1.0 SET_CUR / GET_CUR of an endpoint's 3-byte sampling frequency.
TransferResult AudioFunction::EndpointRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  // The whole 16-bit wIndex is compared with the endpoint address.
  bool rateEndpoint = setup.index == Tavra::PlaybackEndpoint || setup.index == Tavra::CaptureEndpoint;
  if (version_ != AudioClassVersion::Uac1 || !rateEndpoint || setup.value != Audio::SamplingFreqControl1 << 8)
    return TransferResult::Stalled();
  if (setup.IsIn() && setup.request == Audio::GetCur1) {
    auto rate = Le32(clock_.InternalRate());
    // Only the three low bytes are sent. For example, 48000 goes out as 80 BB 00.
    return Answer(setup, data, std::span<const uint8_t>(rate.data(), 3));
  }
  // SET_CUR shares the value 0x01 with the 2.0 CUR request.
  if (!setup.IsIn() && setup.request == Audio::Cur && SetOf(setup, 3))
    return clock_.SetInternalRate(ReadLe(data, 3), now) ? TransferResult::Done(3) : TransferResult::Stalled();
  return TransferResult::Stalled();
}

}  // namespace Simulator
