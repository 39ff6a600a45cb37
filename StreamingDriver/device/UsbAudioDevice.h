// The driver's description of, and handle on, one USB audio device. It embeds
// the device core (the USB side), applies capabilities and MIDI records,
// snaps sample rates to the applied rate list, computes latencies, selects
// the clock source and, while an external one is selected, polls its lock
// every 750 ms: a locked external clock at another rate becomes the rate in
// force while audio does not stream. Everything above the model reaches the
// device through its virtual operations; changes go up through
// DeviceModelSink.
//
// Operations run at PASSIVE_LEVEL (PnP, property handlers, the poll timer's
// work item). The record mutex serialises SetCapabilities and SetMidiConfig
// across the core calls, which allocate contiguous memory and may wait, so
// it is a mutex rather than a spin lock. The clock-lock poll is single-entry:
// a second caller gets the cached state instead of waiting for the device.
//
// Teardown order: the poll timer goes first, waiting for a tick in flight,
// then the core it polls.
#pragma once

#include <PrivatePropertySets.h>

#include "DeviceCore.h"
#include "DeviceModelSink.h"
#include "PassiveTimer.h"

class UsbAudioDevice : public CoreModel {
 public:
  static constexpr ULONG PollPeriodMs = 750;
  static constexpr ULONG ClockSourceCount = 3;
  // Selector input of clock source index i is i + 1.
  static constexpr ULONG FirstSelectorValue = 1;

  UsbAudioDevice(DeviceRef *device, ULONG usbAudioMode);
  virtual ~UsbAudioDevice();
  UsbAudioDevice(const UsbAudioDevice &) = delete;
  UsbAudioDevice &operator=(const UsbAudioDevice &) = delete;

  virtual void SetSink(DeviceModelSink *sink);
  virtual NTSTATUS Prepare();
  virtual NTSTATUS Start();
  virtual void Stop();
  virtual bool IsStarted();
  // a: the filter layout value (output channels); b: input channels, which
  // size a capture pin's scratch buffer.
  virtual void GetLayoutLimits(ULONG *a, ULONG *b);
  void GetMidiLimits(ULONG *queues, ULONG *other) override;
  virtual void GetCapabilities(CapabilitiesRecord *record);
  virtual void MidiPortCall(MidiPortRecord *record);
  virtual ULONGLONG GetInterruptTime();
  virtual USHORT GetVendorId();
  virtual USHORT GetProductId();
  virtual const WCHAR *GetProductNameW();
  virtual const char *GetProductNameA();
  // Two numbers reported in the device-info property, with no meaning here.
  virtual ULONG GetValue512();
  virtual ULONG GetValue241();
  virtual void GetLatencies(ULONG rate, ULONG bufferSize, ULONG *input, ULONG *output);
  virtual LONG GetCaptureCallbackDelay();
  virtual void SetCaptureCallbackDelay(LONG frames);
  virtual void GetClockSourceInfo(ClockSourceSelection *info);
  // STATUS_UNSUCCESSFUL for an index beyond the sources.
  virtual NTSTATUS GetClockSourceId(ULONG index, ClockSourceIdentifier *id);
  bool IsExternalClock() override;
  // Fills the list and returns the selected index.
  virtual ULONG GetClockSources(DirectClockSourceList *list) = 0;
  virtual NTSTATUS SelectClockSource(ULONG index) = 0;
  virtual ULONG GetClockLockState();
  virtual ULONG GetCachedLockState();
  virtual ULONG GetSampleRate();
  ULONG GetRateIndex(ULONG *configurationId) override;
  virtual bool IsSampleRateSupported(ULONG rate);
  // `rate` is the rate the transport has in force.
  bool IsRateInForce(ULONG rate);
  ULONG SnapSampleRate(ULONG rate, ULONG *configurationId) override;
  // The direct streams' buffer-size step at a rate index.
  virtual ULONG GetRateValue(ULONG rateIndex);
  // Frames per capture scratch channel.
  virtual ULONG GetValue128();
  virtual void GetFirmwareVersion(ULONG *major, ULONG *minor, ULONG *patch, ULONG *build);
  virtual NTSTATUS UsbRequestIn(const UsbRequestProperty *request, PVOID data);
  virtual NTSTATUS UsbRequestOut(const UsbRequestProperty *request, PVOID data);
  // The product option and the render passthrough switch: not offered.
  virtual NTSTATUS Unsupported(ULONG value);
  virtual bool GetFlagA();
  virtual bool GetFlagB();
  virtual HRESULT SetOptionSwitch(bool enable, ULONG value);
  virtual HRESULT GetProductValue(ULONG *value);
  virtual NTSTATUS GetProductBlock(UCHAR *block);
  virtual void InitCapabilities(ULONG id, CapabilitiesRecord *record);
  virtual void InitMidiConfig(ULONG id, MidiPortRecord *record);
  // 1 when the id is the applied one; E_INVALIDARG for more than four rates;
  // else the transport's result. Without memory for the playback ring
  // (CoreTransport::PlaybackRingFailed) the no-audio fallback is applied
  // so that MIDI keeps working.
  virtual LONG SetCapabilities(const CapabilitiesRecord &record);
  virtual HRESULT SetMidiConfig(const MidiPortRecord &record);
  virtual void OnPollTimer();

  const InterfaceSelection *GetInterfaceSelection() override;
  ULONG GetClockSourceIndex() override;
  DeviceCore &GetCore() { return core_; }
  CoreTransport &GetTransport() { return core_.GetTransport(); }
  MidiPortManager &GetMidiPorts() { return core_.GetMidiPorts(); }
  // Index of the applied rate nearest `rate`, a tie going to the lower one;
  // `snapped` is left alone for an empty list.
  ULONG FindNearestRate(ULONG rate, ULONG *snapped, ULONG *configurationId);
  ULONG PollClockLock();
  bool IsPollArmed() const { return pollTimer_.IsArmed(); }

 protected:
  // The clock source whose selection is forced at Start.
  static constexpr ULONG NoClockSource = 0xFFFFFFFF;

  // The selector request for `index` succeeded: the source changes and the
  // sink hears of it.
  void ClockSourceSelected(ULONG index);
  // After every selection attempt: the poll runs exactly while the source is
  // not the internal one.
  void UpdatePollTimer();

  // The selected source: read by property handlers on any request thread
  // while another request's selection writes it.
  ULONG ClockSource() const { return __atomic_load_n(&clockSource_, __ATOMIC_ACQUIRE); }
  void StoreClockSource(ULONG index) { __atomic_store_n(&clockSource_, index, __ATOMIC_RELEASE); }

  DeviceModelSink *sink_;

 private:
  static void OnPollTick(PVOID context);

  ULONG clockSource_;

  ULONG capabilitiesId_;
  ULONG previousCapabilitiesId_;
  // Read by property handlers while PnP starts and stops the device.
  bool started_;
  LONG pollBusy_;
  ULONG lockState_;
  ULONG lastSnappedRate_;
  ULONG lastDeviceRate_;
  bool lastStreaming_;
  KMUTEX recordMutex_;
  DeviceCore core_;
  PassiveTimer pollTimer_;
};
