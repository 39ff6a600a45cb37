// The simulated Tavra as the USB bus sees it: a device that answers control
// transfers on its default pipe, carries MIDI on its bulk endpoints and can be
// unplugged. The bus stand-in calls it; the device never calls back and owns
// no thread, and time only enters as the bus time of each call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <simulator/AudioFunction.h>
#include <simulator/ConfigurationLayout.h>
#include <simulator/DescriptorSet.h>
#include <simulator/FaultPlan.h>
#include <simulator/IsochronousAudio.h>
#include <simulator/IsochronousEndpoints.h>
#include <simulator/MidiFunction.h>
#include <simulator/TavraOptions.h>
#include <simulator/Transfer.h>

namespace Simulator {

enum class DeviceState { Unconfigured, Configured, Gone };

struct ControlRecord {
  SetupPacket setup;
  std::vector<uint8_t> data;  // OUT data sent, or the IN answer
  TransferResult result;
  BusTime at = 0;
};

class SimulatedTavra {
 public:
  explicit SimulatedTavra(TavraOptions options = {});
  // Serves `reported` for GET_DESCRIPTOR (for example a mutated set) while
  // behaving as the device the options describe.
  SimulatedTavra(TavraOptions options, DescriptorSet reported);

  const TavraOptions &Options() const { return options_; }
  UsbSpeed Speed() const { return options_.speed; }
  const DescriptorSet &Descriptors() const { return reported_; }
  DeviceState State() const { return state_; }

  // A control transfer on the default pipe. IN answers go to `data` (at most
  // wLength bytes and at most its size); an OUT data stage is the first
  // wLength bytes of `data`, and a shorter `data` is a protocol error (STALL).
  TransferResult ControlTransfer(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);
  // The standard requests behind the bus's select-configuration,
  // select-interface and pipe-reset calls.
  TransferResult SetConfiguration(uint8_t value, BusTime now);
  TransferResult SetInterface(uint8_t interface, uint8_t alternate, BusTime now);
  TransferResult ClearHalt(uint8_t endpoint, BusTime now);

  // Bulk or interrupt transfers on the endpoints of the selected alternate
  // settings.
  TransferResult BulkOut(uint8_t endpoint, std::span<const uint8_t> data, BusTime now);
  TransferResult BulkIn(uint8_t endpoint, std::span<uint8_t> data, BusTime now);
  // When an IN endpoint that NAKs now will have data, if it ever will.
  std::optional<BusTime> NextBulkInDue(uint8_t endpoint) const;

  // One isochronous packet on an audio endpoint of the selected alternate
  // settings, for the bus interval [start, start + length). IN data goes to
  // `data` (at most its size); an OUT packet is all of `data`. A failed
  // packet is a Stall.
  TransferResult IsochronousIn(uint8_t endpoint, BusTime start, BusTime length, std::span<uint8_t> data);
  TransferResult IsochronousOut(uint8_t endpoint, BusTime start, BusTime length, std::span<const uint8_t> data);

  // A port reset: the device returns to its unconfigured default state.
  void PortReset();
  void Unplug();

  uint8_t Address() const { return address_; }
  uint8_t Configuration() const { return configuration_; }
  std::optional<uint8_t> AlternateSetting(uint8_t interface) const;
  bool IsHalted(uint8_t endpoint) const { return halted_.contains(endpoint); }

  AudioFunction &Audio() { return audio_; }
  MidiFunction &Midi() { return midi_; }
  FaultPlan &Faults() { return faults_; }
  IsochronousEndpoints &Isochronous() { return isochronous_; }
  IsochronousAudio &IsoAudio() { return isoAudio_; }
  const std::vector<ControlRecord> &ControlLog() const { return log_; }
  void ClearControlLog() { log_.clear(); }

 private:
  TransferResult Dispatch(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);
  TransferResult Standard(const SetupPacket &setup, std::span<uint8_t> data);
  TransferResult GetDescriptor(const SetupPacket &setup, std::span<uint8_t> data);
  TransferResult Vendor(const SetupPacket &setup, std::span<uint8_t> data);
  TransferResult ApplyConfiguration(uint8_t value);
  TransferResult ApplyInterface(uint8_t interface, uint8_t alternate);
  TransferResult Feature(const SetupPacket &setup, bool set);
  // The endpoint in one of the selected alternate settings, if any.
  const EndpointInfo *ActiveEndpoint(uint8_t address) const;
  const ConfigurationLayout *CurrentLayout() const;
  void Unconfigure();

  TavraOptions options_;
  DescriptorSet reported_;
  std::vector<ConfigurationLayout> layouts_;  // of the well-formed configurations
  DeviceState state_ = DeviceState::Unconfigured;
  uint8_t address_ = 0;
  uint8_t configuration_ = 0;
  std::map<uint8_t, uint8_t> alternates_;
  std::set<uint8_t> halted_;
  std::vector<uint8_t> vendorScratch_;
  AudioFunction audio_;
  MidiFunction midi_;
  FaultPlan faults_;
  IsochronousEndpoints isochronous_;
  IsochronousAudio isoAudio_{Tavra::CaptureChannels, Tavra::PlaybackChannels, Tavra::SubslotBytes};
  std::vector<ControlRecord> log_;
};

// Vendor requests for pass-through tests (device or interface recipient).
namespace VendorRequest {
constexpr uint8_t Store = 0x10;     // OUT: keep up to 128 bytes
constexpr uint8_t Readback = 0x11;  // IN: the bytes kept, up to 128
constexpr uint16_t MaxBytes = 128;
}  // namespace VendorRequest

}  // namespace Simulator
