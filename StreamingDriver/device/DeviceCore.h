// The USB side of the device model: it configures the device, decides when
// isochronous audio and MIDI stream, changes the device's rate and clock
// source, restarts streaming no sooner than 8 ms after a rate change, hands
// captured batches to the core transport and moves MIDI between the USB
// layer and the port manager.
//
// Requests that need PASSIVE_LEVEL and arrive at DISPATCH_LEVEL are deferred
// to work items holding a remove-lock reference. Work items run in any
// order, so an audio request applies the engine's latest wish, a rate
// request sends the rate asked for last, and the capture path's stop (no
// stream running) is dropped when audio was asked for since its batch. The
// core mutex (recursive) serialises start, stop, restart, rate and MIDI
// streaming changes; the capture path and the MIDI timer run at
// DISPATCH_LEVEL without it.
#pragma once

#include "CoreModel.h"
#include "CoreTransport.h"
#include "DeviceRef.h"
#include "DpcTimer.h"
#include "MidiPortManager.h"
#include "UsbPipeLayer.h"

class DeviceCore : public TransportOwner, public MidiPortOwner {
 public:
  enum RestartType : ULONG { RestartStop = 0, RestartStart = 1, RestartAgain = 2 };
  static constexpr ULONG RateChangeGuardMs = 8;
  static constexpr ULONG StopAfterStartGuardMs = 2;
  static constexpr ULONG MidiOffset = 20'000;
  static constexpr ULONG GatherSlotCount = 4;

  DeviceCore(DeviceRef *device, CoreModel *model, ULONG usbAudioMode);
  virtual ~DeviceCore();
  DeviceCore(const DeviceCore &) = delete;
  DeviceCore &operator=(const DeviceCore &) = delete;

  bool IsConfigured() override;
  virtual bool IsMidiRunning();
  void SetRateTable(const CapabilitiesRecord &record) override;
  ULONG SetStreamFormat(const MidiPortRecord &record) override;
  NTSTATUS SetSampleRateIndex(ULONG configurationId, ULONG rateIndex) override;
  NTSTATUS SetAudioEnabled(ULONG enable) override;
  void EnableMidi(ULONG value) override;
  virtual ULONGLONG GetUsbLayerPointer();
  ULONG GetUsbLayerValue() override;
  virtual USHORT GetVendorIdFromDescriptor();
  virtual USHORT GetProductIdFromDescriptor();
  // The data buffer is the 128-byte data stage of the private property.
  virtual NTSTATUS UsbControlRequestIn(const UsbRequestProperty *request, PVOID data);
  virtual NTSTATUS UsbControlRequestOut(const UsbRequestProperty *request, PVOID data);
  virtual void GetFirmwareVersion(ULONG mode, ULONG *major, ULONG *minor, ULONG *patch, ULONG *build);
  virtual NTSTATUS ResetDevice(bool full, USHORT value);

  NTSTATUS Start();
  void Stop();
  CoreTransport &GetTransport() { return transport_; }
  MidiPortManager &GetMidiPorts() { return ports_; }
  UsbPipeLayer &GetUsbLayer() { return layer_; }
  ULONG GetSampleRate();
  NTSTATUS ReadDeviceSampleRate(ULONG *locked, ULONG *rate);
  NTSTATUS SetClockSelector(ULONG value);
  // The start's status for a start or restart that ran now; success when it
  // was deferred, dropped or had nothing to do.
  NTSTATUS RestartStreaming(ULONG type);
  void GetLatencyBase(ULONG rate, ULONG *input, ULONG *output);
  // A captured batch of one IN pipe (DISPATCH_LEVEL); batches of several
  // pipes are gathered per start frame before they go on.
  void OnIsoInComplete(ULONG startFrame, ULONG samples, ULONG stream, const UCHAR *data, ULONG statusFlags,
                       ULONG outSamples, LONG captureDelay);
  bool IsAudioStreaming() const { return ReadBooleanAcquire(&audioStreaming_) != FALSE; }
  bool IsRestartPending() const { return ReadBooleanAcquire(&pendingRestart_) != FALSE; }

 private:
  struct GatherSlot {
    ULONG startFrame;
    const void **data;
    ULONG flags;
    ULONG arrived;
  };
  enum class WorkKind { Restart, SetRate, SetAudio, SyncMidi, IdleStop };
  struct Work {
    DeviceCore *core;
    WorkKind kind;
    ULONG a;
    ULONG b;
    bool ran;
  };

  // False when the work could not be queued (it is dropped).
  bool Defer(WorkKind kind, ULONG a, ULONG b = 0);
  static void RunWork(PVOID context);
  static void FinishWork(PVOID context);
  void RunDeferredRestart(ULONG type);
  // The capture path's stop when the engine runs no stream, with the count
  // of audio requests read before the batch went to the engine: dropped
  // when the engine asked for audio since.
  void StopIdleStreaming(ULONG requests);
  void Lock();
  void Unlock();
  // The capture path moves the countdown without the core mutex; control
  // paths reset it under it.
  void SetCountdown(LONG frames) { __atomic_store_n(&countdown_, frames, __ATOMIC_RELAXED); }
  static ULONGLONG Ticks();
  static ULONGLONG ElapsedMs(ULONGLONG since);

  NTSTATUS StartAudioStreaming(const InterfaceSelection *selection);
  void StopAudioStreaming();
  // Under the core mutex: the rate at `rateIndex` of record
  // `configurationId` to the device, when that record is in force.
  NTSTATUS SendSampleRate(ULONG configurationId, ULONG rateIndex);
  // The rate request's work item: the rate asked for last, read under the
  // core mutex.
  void SendWantedRate();
  // Brings streaming in line with the engine's latest wish, read under the
  // core mutex.
  NTSTATUS ApplyAudioWanted();
  void FreeGatherSlots();
  NTSTATUS UsbControlRequest(const UsbRequestProperty *request, PVOID data, bool in);

  void SetMidiRunning(bool on);
  NTSTATUS StartMidiStreaming();
  NTSTATUS StopMidiStreaming();
  void SyncMidiStreaming();

  static void OnIsoOutFill(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID *data,
                           ULONG previousStartFrame, ULONG previousSamples);
  static void OnIsoOutDone(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID data);
  static void OnIsoIn(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, const UCHAR *data,
                      ULONG statusFlags, ULONG outSamples, LONG captureDelay);
  static void OnIsoRestart(PVOID context);
  static void OnMidiIn(PVOID context, ULONG reserved, const UCHAR *data, ULONG bytes);
  static void OnMidiTimerTick(PVOID context);
  void OnMidiTimer();

  DeviceRef *device_;
  bool configured_;
  bool forceRate_;
  CoreTransport transport_;
  CapabilitiesRecord capabilities_;
  // Written under the lock; read without it by the control filter's rate
  // query and the engine.
  volatile BOOLEAN audioStreaming_;
  volatile bool restartMark_;
  LONG countdown_;
  ULONGLONG lastStartTime_;
  ULONGLONG lastRateChangeTime_;
  // Read without the lock by restarts that may be skipped and by the
  // engine; written by the deferred restart's work item.
  volatile BOOLEAN pendingRestart_;
  // The engine's last wish for audio streaming. Work items deferred from
  // DISPATCH_LEVEL may run in any order on the worker threads, so each
  // applies this latest value rather than the one it was queued with: a stop
  // and a start asked for back to back never end with streaming off. Only
  // the engine's requests write it: a work item that wrote back the value it
  // read could bury a newer wish.
  ULONG audioWanted_;
  // The rate asked for last: its record's id in the high half, its index in
  // the low one. Rate requests from DISPATCH_LEVEL (the transport's, under
  // its lock) go to work items that may run in any order, so each sends
  // this rather than the rate it was queued with: a late item sent an older
  // rate and left the device at it while the transport went on at the new
  // one.
  ULONGLONG rateWanted_;
  // Every audio request counts here before it takes the core mutex. A batch
  // that found no stream running asks for a stop from a work item, which may
  // run after the engine started a stream again and asked for audio while
  // streaming still ran (a capture pin restarting its stream after an
  // underrun): that stop is stale and would leave the stream with no
  // batches, which nobody asks to restart.
  volatile ULONG audioRequests_;
  MidiPortManager ports_;
  MidiPortRecord midiConfig_;
  volatile BOOLEAN midiRunning_;
  // MIDI streaming as it actually runs (timer, resolution, MIDI IN), which
  // deferred starts and stops bring in line with `midiRunning_`.
  bool midiStreaming_;
  ULONG midiInputOffset_;
  ULONG midiLookAhead_;
  CoreModel *model_;
  GatherSlot gather_[GatherSlotCount];
  ULONG capturePipeCount_;
  DpcTimer midiTimer_;
  // A periodic timer's DPC may be queued again while a tick still runs and
  // then run on another processor. Ticks share the port codecs and the MIDI
  // OUT transfer being filled, so a tick that finds another running leaves
  // the work to it (what falls due meanwhile goes with the next tick).
  volatile LONG midiTickRunning_;
  KMUTEX mutex_;
  ULONG usbAudioMode_;
  UsbPipeLayer layer_;
  ULONG clockSelector_;
};
