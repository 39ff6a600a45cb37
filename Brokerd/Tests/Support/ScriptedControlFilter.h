// A control filter that plays the kernel driver's part for the broker's
// tests: the device-settings, USB-request and general properties the broker
// uses, the two event sets (refusing a KSEVENTDATA shorter than the 64-bit
// 32 bytes, as the kernel-streaming layer does for a 64-bit caller), a log
// of every property write and USB request, and the registered events set on
// command, or by itself after every change when auto-signalling is on.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

#include "ControlFilter.h"
#include "PrivatePropertySets.h"

namespace BrokerTesting {

struct FilterState {
  ULONG sampleRate = 44100;
  ULONG bufferSize = 512;
  DirectStreamingBufferLimits limits{64, 4096, 512, 32};
  ClockSourceSelection clock{1, 3, 0};
  std::vector<ClockSourceIdentifier> sources{
      {1, 0, kClockSourceInternal, 0}, {1, 0, kClockSourceAesEbu, 1}, {1, 0, kClockSourceSpdif, 2}};
  RateStatus rateStatus{1, 3, 0, 1};
  std::vector<ULONG> rates{44100, 48000, 96000};
  ULONG clockLock = kClockLocked;
  ULONG streaming = 0;
  DeviceVersions versions{{5, 10, 0, 5125}, 0, {1, 2, 3, 0}};
  DirectStreamingLatencies latencies{96, 128};
  ULONG productOption = 0;
  ULONG flagA = 0;
  ULONG flagB = 0;
  // Reads of VERSIONS fail while false (a device still starting).
  bool versionsReadable = true;
};

// One write that reached the filter: a device-settings property with its
// word (the index for the clock source), or a USB class request with its
// data stage.
struct FilterWrite {
  bool usb = false;
  ULONG property = 0;
  ULONG value = 0;
  UsbClassRequest request{};
  std::vector<BYTE> data;
};

class ScriptedControlFilter : public IControlFilter {
 public:
  BOOL IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) override;

  // Changes the device's state as the device itself would (no event).
  template <class Change>
  void Modify(Change change) {
    std::lock_guard<std::mutex> guard(m_lock);
    change(m_state);
  }
  FilterState State();
  std::vector<FilterWrite> Writes();
  void ClearWrites();
  // Sets the registered events: as the driver does after a settings change,
  // or after the device restarted.
  void SignalSettings();
  void SignalRequest();
  void SetAutoSignal(bool on);
  int EnabledEventCount();
  int RefusedEnableCount();
  // Reads of FLAG_A: the driver access reads it last in every refresh, so
  // the count tells how many refreshes have read the whole device.
  int FlagAReadCount();

 private:
  BOOL Property(const KSPROPERTY &property, const void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned);
  BOOL Settings(ULONG id, bool set, const void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned);
  BOOL Event(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize);
  void Changed();

  std::mutex m_lock;
  FilterState m_state;
  std::vector<FilterWrite> m_writes;
  HANDLE m_settingsEvent = nullptr;
  HANDLE m_requestEvent = nullptr;
  bool m_autoSignal = false;
  int m_refusedEnables = 0;
  int m_flagAReads = 0;
};

// Opens the scripted filter for its path; any other path gives a filter on
// which every control fails with ERROR_INVALID_HANDLE, as a failed open does.
class ScriptedFilterOpener : public IControlFilterOpener {
 public:
  ScriptedFilterOpener(const VN::StringW &path, const VN::RCPtr<ScriptedControlFilter> &filter)
      : m_path(path), m_filter(filter) {}
  VN::RCPtr<IControlFilter> Open(const VN::StringW &path) override;
  int OpenCount();

 private:
  VN::StringW m_path;
  VN::RCPtr<ScriptedControlFilter> m_filter;
  std::mutex m_lock;
  int m_opens = 0;
};

}  // namespace BrokerTesting
