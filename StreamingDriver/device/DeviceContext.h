// The per-device object of the driver. Created when ks.sys adds the device,
// it lives in the KSDEVICE's Context and object bag and owns everything
// else: the device model, the stream engine and the MIDI engine, from Add to
// the bag's free (across stops and power changes), and the 1 ms timer the
// MIDI engine polls its input with. It carries the PnP and power state
// machine with the remove lock (its DeviceRef), the lists of open control,
// audio and MIDI filters, and the device's tuning value in the registry; it
// hears the model (DeviceModelSink) and the engine (EngineListener) and
// raises the control filter's events from what they report.
//
// PnP and power entries run at PASSIVE_LEVEL, serialised by the PnP manager;
// property handlers run concurrently with them. Each filter list has a spin
// lock of its own: the lists are walked from work items, timer work and
// engine callbacks at up to DISPATCH_LEVEL.
#pragma once

#include <ks.h>

#include "DeviceModelSink.h"
#include "DeviceRef.h"
#include "EngineListener.h"
#include "FilterSet.h"
#include "PassiveTimer.h"

class ControlFilterInstance;
class StreamingFilter;
class MidiEngine;
class StreamEngine;
class TavraDevice;

class DeviceContext final : public DeviceModelSink, public EngineListener {
 public:
  static constexpr ULONG MidiTimerPeriodMs = 1;
  // The capture callback delay when the registry holds none.
  static constexpr LONG DefaultCaptureCallbackDelay = 1;
  // WDM version codes (GetWdmVersion).
  static constexpr ULONG WdmVersion60 = 0x6000000;
  static constexpr ULONG WdmVersion51 = 0x5010000;
  static constexpr ULONG WdmVersion50 = 0x5000000;
  // Characters of the hardware id kept as its prefix: USB\VID_xxxx&PID_xxxx.
  static constexpr ULONG HardwareIdPrefixChars = 21;

  // The set of run-time filters that every device added from now on drives;
  // null for the driver's own (RuntimeFilterSet).
  static void UseFilterSet(FilterSet *filters);

  // Allocates and constructs the context, puts it into the device's bag (with
  // Free) and Context, then Init. STATUS_INSUFFICIENT_RESOURCES without
  // memory for the context, the model or an engine; nothing is left behind.
  static NTSTATUS Add(PKSDEVICE device);

  NTSTATUS OnStart();
  void OnStop();
  void OnSurpriseRemoval();
  void OnRemove();
  void OnSetPower(DEVICE_POWER_STATE target, DEVICE_POWER_STATE previous);
  // The query and cancel entries move only the state words.
  void OnQueryStop();
  void OnCancelStop();
  void OnQueryRemove();
  void OnCancelRemove();

  void AddOpenRef();
  void ReleaseOpenRef();
  LONG OpenCount() const;
  bool AcquireRemoveLock() { return ref_.AcquireRemoveLock(); }
  void ReleaseRemoveLock() { ref_.ReleaseRemoveLock(); }

  // The control instance list, newest first.
  void AddControlInstance(ControlFilterInstance *instance);
  void RemoveControlInstance(ControlFilterInstance *instance);
  // Filters whose Context is a StreamingFilter; a null filter is not added.
  void AddAudioFilter(PKSFILTER filter);
  void RemoveAudioFilter(PKSFILTER filter);
  void AddMidiFilter(PKSFILTER filter);
  void RemoveMidiFilter(PKSFILTER filter);

  // KsGenerateEvents (set, id) on the filter of every open control filter.
  void GenerateEvent(const GUID &set, ULONG id);
  // Sets every open control filter's notification event.
  void SignalClientEvents();
  ULONG CountRunningDirectStreams();
  bool AnyDirectStreamRunning();
  bool AnyAudioPinStreaming();
  // An audio pin is in RUN: its rate holds even while its engine stream is
  // stopped for a moment (a device restart).
  bool AnyAudioPinHoldingRate();
  bool AnyMidiPinStreaming();
  bool IsAudioStreaming() { return AnyAudioPinStreaming(); }
  bool IsMidiStreaming() { return AnyMidiPinStreaming(); }
  // The device's rate is taken: a direct stream runs, an audio pin runs
  // (AnyAudioPinHoldingRate) or streams, or an external clock is selected.
  bool IsBusy();
  bool IsDeviceStarted();
  bool IsRebuildPending() const { return __atomic_load_n(&rebuildPending_, __ATOMIC_ACQUIRE); }
  void SetRebuildPending(bool pending) { __atomic_store_n(&rebuildPending_, pending, __ATOMIC_RELEASE); }
  // A running direct stream's buffer size is not legal at the record's
  // rate `rateIndex`.
  bool AnyDirectStreamOffGridAt(ULONG rateIndex);
  // After a rate change: every open handle's buffer size snapped to the
  // rate in force.
  void ResnapDirectStreamBufferSizes();
  // The buffer size of direct streams without an owner, this device's own.
  ULONG DirectDefaultBufferSize() const { return __atomic_load_n(&directDefaultBufferSize_, __ATOMIC_ACQUIRE); }
  void SetDirectDefaultBufferSize(ULONG frames) {
    __atomic_store_n(&directDefaultBufferSize_, frames, __ATOMIC_RELEASE);
  }
  ULONG GetWdmVersion();

  // The registry value ExpectedCaptureCallbackDelay of the device-type key:
  // read at start (1 when missing, unreadable or shorter than 4 bytes),
  // written at stop.
  NTSTATUS LoadDeviceSettings(LONG *delay);
  NTSTATUS SaveDeviceSettings(LONG delay);

  // What the filters, their handlers and the tests read.
  PKSDEVICE Device() const { return ref_.device; }
  DeviceRef &Ref() { return ref_; }
  // Read by handlers and handle teardown while PnP changes it.
  ULONG PnpState() const { return __atomic_load_n(&ref_.pnpState, __ATOMIC_ACQUIRE); }
  ULONG PreviousPnpState() const { return ref_.previousPnpState; }
  TavraDevice *Model() const { return model_; }
  StreamEngine *Engine() const { return engine_; }
  MidiEngine *Midi() const { return midi_; }
  PassiveTimer &MidiTimer() { return midiTimer_; }
  const WCHAR *HardwareId() const { return hardwareId_; }
  const WCHAR *HardwareIdPrefix() const { return hardwareIdPrefix_; }

  // DeviceModelSink
  void OnClockChanged(const ClockSourceSelection &info, ULONG lockState, ULONG rate) override;
  void OnFormatChanged() override;
  void OnDeviceRateChanged() override;
  void OnDeviceStarted() override;
  // EngineListener
  void OnEngineStopped(bool running) override;
  void OnEngineRateChanged(ULONG configurationId, ULONG rate) override;

 private:
  struct FilterNode {
    FilterNode *next;
    PKSFILTER filter;
  };
  static_assert(sizeof(FilterNode) == 16);

  explicit DeviceContext(PKSDEVICE device);
  ~DeviceContext();
  DeviceContext(const DeviceContext &) = delete;
  DeviceContext &operator=(const DeviceContext &) = delete;

  // The object bag's free routine: the context goes with its device.
  static void Free(PVOID context);
  static void Destroy(DeviceContext *context);
  NTSTATUS Init();
  void ReadHardwareId();
  // The absolute kernel path of the device-type key; false when it does not
  // fit.
  bool BuildDeviceKeyPath(WCHAR *path, ULONG bytes);
  NTSTATUS OpenDeviceKey(bool create, HANDLE *key);
  void AddFilter(FilterNode *&head, KSPIN_LOCK &lock, PKSFILTER filter);
  void RemoveFilter(FilterNode *&head, KSPIN_LOCK &lock, PKSFILTER filter);
  // Some filter of the list answers true to `ask`.
  bool AnyFilter(FilterNode *const &head, KSPIN_LOCK &lock, bool (StreamingFilter::*ask)());
  // Frees the nodes of a list whose filters are gone.
  static void FreeNodes(FilterNode *&head);

  DeviceRef ref_;
  LONG openCount_;
  bool rebuildPending_;
  ControlFilterInstance *controlInstances_;
  FilterNode *audioFilters_;
  FilterNode *midiFilters_;
  WCHAR *hardwareId_;
  WCHAR *hardwareIdPrefix_;
  ULONG wdmVersion_;
  ULONG vendorId_;
  ULONG productId_;
  ULONG directDefaultBufferSize_;
  TavraDevice *model_;
  StreamEngine *engine_;
  MidiEngine *midi_;
  PassiveTimer midiTimer_;
  FilterSet *filters_;
  KSPIN_LOCK controlListLock_;
  KSPIN_LOCK audioListLock_;
  KSPIN_LOCK midiListLock_;
};
