/*
 * Emulates the Tavra on the bus. Control transfers pass through the fault plan, are dispatched to
 * standard, class or vendor handling, and are logged. Bulk transfers go to the MIDI function and
 * isochronous ones to the audio stream model. Real structure comes from layouts_, parsed from
 * well-formed descriptors, while reported_ is what GET_DESCRIPTOR returns and may be defective.
 * State moves between Unconfigured, Configured and Gone; SET_CONFIGURATION and SET_INTERFACE
 * choose the alternate settings, and so the endpoints, that the data paths require to be active.
 */
#include <simulator/SimulatedTavra.h>

#include <algorithm>
#include <array>

#include <simulator/UsbDescriptors.h>

namespace Simulator {
namespace {

// The device as it really is: descriptor defects only change what it reports.
std::vector<ConfigurationLayout> WellFormedLayouts(TavraOptions options) {
  // Clearing the defect on this copy keeps a malformed report from changing which interfaces and
  // endpoints the device actually has.
  options.lengthDefect = LengthDefect::None;
  std::vector<ConfigurationLayout> layouts;
  for (const auto &configuration : BuildTavraDescriptors(options).configurations)
    layouts.push_back(ConfigurationLayout::Parse(configuration));
  return layouts;
}

// Matches endpoint 0 in either direction, 0x00 or 0x80.
bool IsDefaultPipe(uint8_t endpoint) { return (endpoint & 0x7F) == 0; }

}  // namespace

// Without a given descriptor set, the device reports what the options build, defects included.
SimulatedTavra::SimulatedTavra(TavraOptions options) : SimulatedTavra(options, BuildTavraDescriptors(options)) {}

// reported_ only feeds GET_DESCRIPTOR, so a mutated set can be reported while behaviour still
// follows the options.
SimulatedTavra::SimulatedTavra(TavraOptions options, DescriptorSet reported)
    : options_(options),
      reported_(std::move(reported)),
      layouts_(WellFormedLayouts(options)),
      audio_(options.audioClass, options.initialRate),
      midi_(options.midiFormat, Tavra::MidiPacketBytes(options.speed)) {}

TransferResult SimulatedTavra::ControlTransfer(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  // A gone device answers nothing and leaves no log entry.
  if (state_ == DeviceState::Gone) return {Outcome::DeviceGone, 0};
  TransferResult result;
  // The fault plan is consulted before the request is checked, so a matching rule uses up a count
  // even on requests the device would stall.
  std::optional<FaultAction> fault = faults_.Take(setup);
  if (fault == FaultAction::Unplug) {
    // Unplugging mid-transfer makes this transfer and every later one report DeviceGone.
    Unplug();
    result = {Outcome::DeviceGone, 0};
  } else if (fault == FaultAction::Stall) {
    result = TransferResult::Stalled();
  } else if (fault == FaultAction::NoAnswer) {
    result = {Outcome::NoAnswer, 0};
  } else if (!setup.IsIn() && data.size() < setup.length) {
    result = TransferResult::Stalled();
  } else {
    result = Dispatch(setup, data, now);
    if (result.outcome == Outcome::Completed && setup.IsIn()) {
      // ShortAnswer and WrongType alter only completed IN answers; WrongType inverts byte 1, a
      // descriptor's bDescriptorType.
      if (fault == FaultAction::ShortAnswer) result.length /= 2;
      if (fault == FaultAction::WrongType && result.length >= 2) data[1] = static_cast<uint8_t>(~data[1]);
    }
  }
  ControlRecord record{setup, {}, result, now};
  // The log keeps, for IN, the bytes actually returned, none when not completed; for OUT it keeps
  // the data stage up to wLength.
  size_t shown = setup.IsIn() ? (result.outcome == Outcome::Completed ? result.length : 0)
                              : std::min<size_t>(setup.length, data.size());
  record.data.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(shown));
  log_.push_back(std::move(record));
  return result;
}

TransferResult SimulatedTavra::SetConfiguration(uint8_t value, BusTime now) {
  // These helpers build setup packets without a data stage and route them through ControlTransfer,
  // so faults and logging apply to them too.
  return ControlTransfer({Usb::RecipientDevice, Usb::SetConfiguration, value, 0, 0}, {}, now);
}

TransferResult SimulatedTavra::SetInterface(uint8_t interface, uint8_t alternate, BusTime now) {
  return ControlTransfer({Usb::RecipientInterface, Usb::SetInterface, alternate, interface, 0}, {}, now);
}

TransferResult SimulatedTavra::ClearHalt(uint8_t endpoint, BusTime now) {
  return ControlTransfer({Usb::RecipientEndpoint, Usb::ClearFeature, Usb::FeatureEndpointHalt, endpoint, 0}, {}, now);
}

TransferResult SimulatedTavra::Dispatch(const SetupPacket &setup, std::span<uint8_t> data, BusTime now) {
  switch (setup.Type()) {
    case Usb::TypeStandard:
      return Standard(setup, data);
    case Usb::TypeClass:
      // Class requests reach the audio function only once configured.
      if (state_ != DeviceState::Configured) return TransferResult::Stalled();
      return audio_.Request(setup, data, now);
    case Usb::TypeVendor:
      return Vendor(setup, data);
    default:
      return TransferResult::Stalled();
  }
}

TransferResult SimulatedTavra::Standard(const SetupPacket &s, std::span<uint8_t> data) {
  // GET_STATUS answers two zero bytes for the device and for interfaces.
  static constexpr std::array<uint8_t, 2> zeroStatus{0, 0};
  bool configured = state_ == DeviceState::Configured;
  switch (s.Recipient()) {
    case Usb::RecipientDevice:
      switch (s.request) {
        case Usb::GetStatus:
          return s.IsIn() ? Answer(s, data, zeroStatus) : TransferResult::Stalled();
        case Usb::GetDescriptor:
          return s.IsIn() ? GetDescriptor(s, data) : TransferResult::Stalled();
        case Usb::ClearFeature:
        case Usb::SetFeature:
          // Only the remote wakeup feature is accepted for the device, and it changes nothing.
          return s.value == Usb::FeatureRemoteWakeup && !s.IsIn() ? TransferResult::Done(0) : TransferResult::Stalled();
        case Usb::SetAddress:
          // Addresses above 127 do not exist, and the address cannot change while configured.
          if (s.IsIn() || s.value > 127 || configured) return TransferResult::Stalled();
          address_ = static_cast<uint8_t>(s.value);
          return TransferResult::Done(0);
        case Usb::GetConfiguration:
          // configuration_ is 0 while unconfigured, so GET_CONFIGURATION then answers 0.
          return s.IsIn() ? Answer(s, data, {&configuration_, 1}) : TransferResult::Stalled();
        case Usb::SetConfiguration:
          return s.IsIn() || s.value > 0xFF ? TransferResult::Stalled()
                                            : ApplyConfiguration(static_cast<uint8_t>(s.value));
        default:
          return TransferResult::Stalled();
      }
    case Usb::RecipientInterface: {
      uint8_t interface = static_cast<uint8_t>(s.index);
      auto alternate = AlternateSetting(interface);
      // AlternateSetting fails when unconfigured or for an interface outside the configuration;
      // the wIndex check also rejects values whose low byte alone would name a real interface.
      if (!alternate || s.index > 0xFF) return TransferResult::Stalled();
      if (s.request == Usb::GetStatus && s.IsIn()) return Answer(s, data, zeroStatus);
      if (s.request == Usb::GetInterface && s.IsIn()) return Answer(s, data, {&*alternate, 1});
      if (s.request == Usb::SetInterface && !s.IsIn() && s.value <= 0xFF)
        return ApplyInterface(interface, static_cast<uint8_t>(s.value));
      return TransferResult::Stalled();
    }
    case Usb::RecipientEndpoint: {
      uint8_t endpoint = static_cast<uint8_t>(s.index);
      // Endpoint 0 is always addressable; any other endpoint must belong to an active alternate
      // setting of the current configuration.
      if (s.index > 0xFF || (!IsDefaultPipe(endpoint) && (!configured || !ActiveEndpoint(endpoint))))
        return TransferResult::Stalled();
      if (s.request == Usb::GetStatus && s.IsIn()) {
        // Bit 0 of endpoint status is the halt flag.
        std::array<uint8_t, 2> status{static_cast<uint8_t>(IsHalted(endpoint) ? 1 : 0), 0};
        return Answer(s, data, status);
      }
      if ((s.request == Usb::ClearFeature || s.request == Usb::SetFeature) && !s.IsIn())
        return Feature(s, s.request == Usb::SetFeature);
      return TransferResult::Stalled();
    }
    default:
      return TransferResult::Stalled();
  }
}

TransferResult SimulatedTavra::GetDescriptor(const SetupPacket &s, std::span<uint8_t> data) {
  // wValue carries the descriptor type in its high byte and the index in its low byte.
  uint8_t type = static_cast<uint8_t>(s.value >> 8);
  uint8_t index = static_cast<uint8_t>(s.value);
  const std::vector<uint8_t> *bytes = nullptr;
  switch (type) {
    case Usb::DeviceType:
      if (index == 0) bytes = &reported_.device;
      break;
    case Usb::ConfigurationType:
      // Configuration indexes count from 0, so index 0 is the first configuration in reported_.
      if (index < reported_.configurations.size()) bytes = &reported_.configurations[index];
      break;
    case Usb::OtherSpeedConfigurationType:
      // Without other-speed configurations or a qualifier, as built for a full-speed device, these
      // requests stall.
      if (index < reported_.otherSpeed.size()) bytes = &reported_.otherSpeed[index];
      break;
    case Usb::DeviceQualifierType:
      if (index == 0 && !reported_.qualifier.empty()) bytes = &reported_.qualifier;
      break;
    case Usb::StringType: {
      // Strings exist in the one language the device lists.
      auto it = reported_.strings.find(index);
      // Index 0, the language list, answers for any wIndex.
      if (it != reported_.strings.end() && (index == 0 || s.index == Usb::LangIdEnglishUs)) bytes = &it->second;
      break;
    }
    default:
      break;
  }
  return bytes ? Answer(s, data, *bytes) : TransferResult::Stalled();
}

TransferResult SimulatedTavra::Vendor(const SetupPacket &s, std::span<uint8_t> data) {
  bool recipientOk = s.Recipient() == Usb::RecipientDevice || s.Recipient() == Usb::RecipientInterface;
  // Vendor requests go to the device or an interface and carry at most VendorRequest::MaxBytes.
  if (!recipientOk || s.length > VendorRequest::MaxBytes) return TransferResult::Stalled();
  if (s.request == VendorRequest::Store && !s.IsIn()) {
    // Store copies wLength bytes, which ControlTransfer already ensured data holds. Unconfigure
    // leaves vendorScratch_ alone, so the stored bytes survive configuration changes and port
    // resets.
    vendorScratch_.assign(data.begin(), data.begin() + s.length);
    return TransferResult::Done(s.length);
  }
  if (s.request == VendorRequest::Readback && s.IsIn()) return Answer(s, data, vendorScratch_);
  return TransferResult::Stalled();
}

TransferResult SimulatedTavra::ApplyConfiguration(uint8_t value) {
  // Value 0 returns to the unconfigured state even when already there.
  if (value == 0) {
    Unconfigure();
    return TransferResult::Done(0);
  }
  auto it = std::find_if(layouts_.begin(), layouts_.end(), [&](const auto &l) { return l.Value() == value; });
  // An unknown value stalls and keeps the current configuration.
  if (it == layouts_.end()) return TransferResult::Stalled();
  // Unconfigure runs even when the same value is set again, so halts are cleared and queued MIDI
  // IN data is dropped.
  Unconfigure();
  state_ = DeviceState::Configured;
  configuration_ = value;
  // Every interface starts at alternate 0, and only alternate 0's endpoints are opened for
  // isochronous transfers.
  for (uint8_t number : it->Numbers()) alternates_[number] = 0;
  for (uint8_t number : it->Numbers()) isochronous_.Open(number, it->Find(number, 0)->endpoints);
  return TransferResult::Done(0);
}

TransferResult SimulatedTavra::ApplyInterface(uint8_t interface, uint8_t alternate) {
  // Only reached through Standard after AlternateSetting confirmed the device is configured, so
  // CurrentLayout is not null here.
  const InterfaceInfo *info = CurrentLayout()->Find(interface, alternate);
  if (!info) return TransferResult::Stalled();
  alternates_[interface] = alternate;
  // Changing the setting clears halts on endpoints of every alternate of this interface, not just
  // the new one.
  for (const InterfaceInfo &i : CurrentLayout()->Interfaces())
    if (i.number == interface)
      for (const EndpointInfo &e : i.endpoints) halted_.erase(e.address);
  // An alternate without isochronous endpoints closes this interface's stream in isochronous_.
  isochronous_.Open(interface, info->endpoints);
  return TransferResult::Done(0);
}

TransferResult SimulatedTavra::Feature(const SetupPacket &s, bool set) {
  uint8_t endpoint = static_cast<uint8_t>(s.index);
  // Only ENDPOINT_HALT with no data stage is accepted.
  if (s.value != Usb::FeatureEndpointHalt || s.length != 0) return TransferResult::Stalled();
  // Endpoint 0 cannot be halted, but clearing its halt succeeds.
  if (IsDefaultPipe(endpoint)) return set ? TransferResult::Stalled() : TransferResult::Done(0);
  if (set)
    halted_.insert(endpoint);
  else
    halted_.erase(endpoint);
  return TransferResult::Done(0);
}

// Returns nullptr when no layout has configuration_'s value, which covers the unconfigured 0
// unless a layout uses it.
const ConfigurationLayout *SimulatedTavra::CurrentLayout() const {
  for (const ConfigurationLayout &l : layouts_)
    if (l.Value() == configuration_) return &l;
  return nullptr;
}

// Only the alternate currently chosen for each interface is searched, so endpoints of other
// alternates count as inactive.
const EndpointInfo *SimulatedTavra::ActiveEndpoint(uint8_t address) const {
  const ConfigurationLayout *layout = CurrentLayout();
  if (!layout) return nullptr;
  for (const auto &[interface, alternate] : alternates_) {
    const InterfaceInfo *info = layout->Find(interface, alternate);
    for (const EndpointInfo &e : info->endpoints)
      if (e.address == address) return &e;
  }
  return nullptr;
}

std::optional<uint8_t> SimulatedTavra::AlternateSetting(uint8_t interface) const {
  auto it = alternates_.find(interface);
  if (state_ != DeviceState::Configured || it == alternates_.end()) return std::nullopt;
  return it->second;
}

TransferResult SimulatedTavra::BulkOut(uint8_t endpoint, std::span<const uint8_t> data, BusTime now) {
  if (state_ == DeviceState::Gone) return {Outcome::DeviceGone, 0};
  const EndpointInfo *e = ActiveEndpoint(endpoint);
  // No active endpoint, the wrong direction, or a control or isochronous type answers nothing;
  // bulk and interrupt endpoints pass.
  if (!e || (endpoint & Usb::DirectionIn) || e->TransferType() < Usb::TransferBulk) return {Outcome::NoAnswer, 0};
  if (IsHalted(endpoint)) return TransferResult::Stalled();
  // Active endpoints other than MIDI OUT accept nothing and NAK.
  if (endpoint != Tavra::MidiOutEndpoint) return {Outcome::Nak, 0};
  return midi_.Out(data, now);
}

TransferResult SimulatedTavra::BulkIn(uint8_t endpoint, std::span<uint8_t> data, BusTime now) {
  if (state_ == DeviceState::Gone) return {Outcome::DeviceGone, 0};
  const EndpointInfo *e = ActiveEndpoint(endpoint);
  if (!e || !(endpoint & Usb::DirectionIn) || e->TransferType() < Usb::TransferBulk) return {Outcome::NoAnswer, 0};
  if (IsHalted(endpoint)) return TransferResult::Stalled();
  if (endpoint != Tavra::MidiInEndpoint) return {Outcome::Nak, 0};
  return midi_.In(data, now);
}

std::optional<BusTime> SimulatedTavra::NextBulkInDue(uint8_t endpoint) const {
  // After Unplug or a return to unconfigured no endpoint is active, so this gives nullopt.
  if (endpoint != Tavra::MidiInEndpoint || !ActiveEndpoint(endpoint) || IsHalted(endpoint)) return std::nullopt;
  return midi_.NextInDue();
}

TransferResult SimulatedTavra::IsochronousIn(uint8_t endpoint, BusTime start, BusTime length, std::span<uint8_t> data) {
  if (state_ == DeviceState::Gone) return {Outcome::DeviceGone, 0};
  // The capture endpoint counts only while its streaming alternate is open; the clock's current
  // rate and last restart decide the packet sizes.
  if (endpoint != Tavra::CaptureEndpoint || !isochronous_.Find(endpoint)) return TransferResult::Stalled();
  const ClockDomain &clock = audio_.Clock();
  return isoAudio_.In(start, length, clock.Status().rate, clock.LastRestart(), data);
}

TransferResult SimulatedTavra::IsochronousOut(uint8_t endpoint, BusTime start, BusTime, std::span<const uint8_t> data) {
  if (state_ == DeviceState::Gone) return {Outcome::DeviceGone, 0};
  if (endpoint != Tavra::PlaybackEndpoint || !isochronous_.Find(endpoint)) return TransferResult::Stalled();
  const ClockDomain &clock = audio_.Clock();
  return isoAudio_.Out(start, clock.Status().rate, clock.LastRestart(), data);
}

void SimulatedTavra::Unconfigure() {
  // IN data queued for a configuration does not survive leaving it.
  if (state_ == DeviceState::Configured) midi_.DropPending();
  configuration_ = 0;
  alternates_.clear();
  halted_.clear();
  isochronous_.CloseAll();
  // Gone is kept, so unconfiguring a vanished device does not revive it.
  if (state_ != DeviceState::Gone) state_ = DeviceState::Unconfigured;
}

void SimulatedTavra::PortReset() {
  // A port reset cannot reach a device that is gone.
  if (state_ == DeviceState::Gone) return;
  Unconfigure();
  // The reset also clears any assigned address.
  address_ = 0;
}

void SimulatedTavra::Unplug() {
  // Unconfigure runs while the old state is still set, so queued MIDI is dropped before the device
  // is marked gone.
  Unconfigure();
  state_ = DeviceState::Gone;
}

}  // namespace Simulator
