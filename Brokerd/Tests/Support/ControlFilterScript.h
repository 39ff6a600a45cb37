// The kernel driver's part as the broker's tests play it, free of any
// platform call so that it runs in the test process (ScriptedControlFilter)
// and as a kernel module behind the device-I/O road (FilterDevice): the
// device-settings, USB-request and general properties the broker uses, the
// component id the client library reads, the two event sets, a log of every
// property write and USB request, and the registered events set on command,
// or by itself after every change when auto-signalling is on.
//
// It answers as the real driver does, which the contract suite
// (ControlFilterContractTest) checks against both: the driver's clock-source
// block and identifiers (first index 0, identifiers {0, 0, code, 0}), its
// default rate record (configuration id 0, four rates), PRODUCT_OPTION as a
// set-only property that fails, the handlers' refusals as STATUS_UNSUCCESSFUL
// and the kernel-streaming layer's own refusals before any handler (unknown
// set or id, no handler for the direction, data below the item's size, a
// KSEVENTDATA shorter than the 64-bit 32 bytes). A disable names the
// enable's KSEVENTDATA by its address, in its input buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "PrivatePropertySets.h"

namespace BrokerTesting {

inline constexpr uint32_t kFilterMaxRates = 8;
inline constexpr uint32_t kFilterMaxSources = 4;

// Plain data, so that it crosses the test device's control requests as is.
struct FilterState {
  ULONG sampleRate = 44100;
  ULONG bufferSize = 512;
  DirectStreamingBufferLimits limits{64, 4096, 512, 32};
  ClockSourceSelection clock{0, 3, 0};
  ULONG sourceCount = 3;
  ClockSourceIdentifier sources[kFilterMaxSources] = {
      {0, 0, kClockSourceInternal, 0}, {0, 0, kClockSourceAesEbu, 0}, {0, 0, kClockSourceSpdif, 0}};
  RateStatus rateStatus{0, 4, 0, 1};
  ULONG rateCount = 4;
  ULONG rates[kFilterMaxRates] = {44100, 48000, 88200, 96000};
  ULONG clockLock = kClockLocked;
  ULONG streaming = 0;
  DeviceVersions versions{{5, 10, 0, 5125}, 0, {1, 2, 3, 0}};
  DirectStreamingLatencies latencies{96, 128};
  ULONG flagA = 0;
  ULONG flagB = 0;
  // Reads of VERSIONS fail while false (a device still starting).
  ULONG versionsReadable = 1;
};

// One write that reached the filter: a device-settings property with its
// word (the index for the clock source), or a USB class request with its
// data stage.
struct FilterWrite {
  ULONG usb = 0;
  ULONG property = 0;
  ULONG value = 0;
  UsbClassRequest request{};
  ULONG dataLength = 0;
  BYTE data[16] = {};

  std::vector<BYTE> Data() const { return std::vector<BYTE>(data, data + dataLength); }
};

// KSCOMPONENTID as the driver answers KSPROPSETID_General's component id:
// the manufacturer GUID, the product (the package) GUID, the component and
// name GUIDs, version and revision.
struct FilterComponentId {
  GUID manufacturer;
  GUID product;
  GUID component;
  GUID name;
  ULONG version;
  ULONG revision;
};
static_assert(sizeof(FilterComponentId) == 72);

inline constexpr FilterComponentId kFilterComponentId{
    {0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0x17FE4DD0, 0x18C0, 0x4125, {0xA4, 0x4F, 0xAF, 0x04, 0x73, 0xE2, 0xAC, 0x8B}},
    {},
    {},
    0x0005000A,
    5125};

// The statuses the filter answers: a handler's refusal (Unsuccessful), and
// the kernel-streaming layer's before any handler runs.
enum class FilterResult {
  Ok,
  Unsuccessful,
  BufferTooSmall,      // data below the item's size
  InvalidBufferSize,   // request or KSEVENTDATA too short
  InvalidParameter,    // neither get nor set; not an event handle
  SetNotFound,         // unknown property or event set
  NotFound,            // unknown id in a known set
  InvalidFunction,     // no handler for the direction, or not a KS request
};

// How the host turns the event handle a caller registers into something it
// can set from any thread, and lets it go again.
struct FilterEventHooks {
  void *(*reference)(void *context, uint64_t handle);
  void (*signal)(void *context, void *event);
  void (*release)(void *context, void *event);
  void *context;
};

class ControlFilterScript {
 public:
  explicit ControlFilterScript(const FilterEventHooks &hooks) : m_hooks(hooks) {}
  ~ControlFilterScript();

  // One device control; `returned` is the output's byte count. `callerOut`
  // and `callerIn` are where the caller's buffers live in its own process
  // (a host that copies them passes the originals' addresses): an enable
  // records its KSEVENTDATA's, a disable names it by that address.
  FilterResult Control(ULONG code, const void *in, ULONG inSize, void *out, ULONG outSize, ULONG *returned,
                       uint64_t callerIn, uint64_t callerOut);

  FilterState State();
  void SetState(const FilterState &state);
  std::vector<FilterWrite> Writes();
  void ClearWrites();
  void SignalSettings();
  void SignalRequest();
  void SetAutoSignal(bool on);
  int EnabledEventCount();
  int RefusedEnableCount();
  // Reads of FLAG_A: the driver access reads it last in every refresh.
  int FlagAReadCount();
  // Reads of VERSIONS refused while they are not readable.
  int RefusedVersionReadCount();
  // Drops both registrations (the registering file went away).
  void ReleaseEvents();

 private:
  // Past the kernel-streaming layer's checks: the item exists for the
  // direction and both buffers have its sizes.
  FilterResult Property(const KSPROPERTY &property, const void *in, ULONG inSize, void *out, ULONG *returned);
  FilterResult Settings(ULONG id, bool set, const void *in, ULONG inSize, void *out, ULONG *returned);
  FilterResult Enable(const void *in, ULONG inSize, void *out, ULONG outSize, uint64_t callerOut);
  FilterResult Disable(ULONG inSize, uint64_t callerIn);

  FilterEventHooks m_hooks;
  std::mutex m_lock;
  FilterState m_state;
  std::vector<FilterWrite> m_writes;
  // A registration: the referenced event and the address of the caller's
  // KSEVENTDATA, by which a disable names it.
  struct Registration {
    void *event = nullptr;
    uint64_t data = 0;
  };
  Registration m_settingsEvent;
  Registration m_requestEvent;
  bool m_autoSignal = false;
  int m_refusedEnables = 0;
  int m_flagAReads = 0;
  int m_refusedVersionReads = 0;
};

}  // namespace BrokerTesting
