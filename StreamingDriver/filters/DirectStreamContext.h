// The direct (low-latency) streaming context that each open control filter
// embeds: the client's locked double buffers (one mono 32-bit buffer per
// channel, half and direction), its two events, a direct stream of the
// engine that exists while both buffer sides are mapped, the handle's
// buffer size, a status word, the position and the parked WAIT requests.
//
// At each buffer switch the engine's period callback hands the stream the
// half that became current and signals that half's event (from the third
// switch after a start; the first two prime the halves). The client answers
// with BufferReady for the half whose output it filled.
//
// Buffer sizes are legal on the grid of the rate in force: from the record's
// minimum period upwards by the rate's step, up to the record's maximum
// buffer size, or the mapped period while a stream exists; while the stream
// runs only the own size is. The default size of handles without an owner
// is the device's own (DeviceContext::DirectDefaultBufferSize).
//
// Locking: the handle's requests are serialised by the filter's control
// mutex (the property entries take it). What the engine's callbacks share
// with them (current half, ready flags, sub-period, status word, restart
// mark, switches, position, divider, record, stream pointer and event
// objects) is guarded by the context's spin lock, taken inside the engine's
// list lock and the device's instance list lock and never around an engine
// call that takes engine locks; the stream's own lock comes after it. The
// WAIT queue has its own spin lock (the kernel-streaming queue routines').
// Buffers are unlocked only after the engine stream that uses them is gone.
#pragma once

#include <PrivatePropertySets.h>

#include "AudioStream.h"
#include "ChannelMap.h"
#include "DeviceRecords.h"
#include "EngineClient.h"

class DeviceContext;

class DirectStreamContext final : public EngineClient {
 public:
  static constexpr ULONG DefaultBufferSize = 512;
  static constexpr ULONG MaxChannels = kBufferTableChannels;
  // Status flag of the engine: the device restarted.
  static constexpr ULONG StatusDeviceRestarted = 0x100;

  // The legal buffer sizes at the rate in force; `valid` is false while the
  // device is not started.
  struct SizeGrid {
    bool valid;
    ULONG minimum;
    ULONG maximum;
    ULONG step;
  };
  static SizeGrid CurrentGrid(DeviceContext *device);
  // The grid of the record's rate `rateIndex`.
  static SizeGrid GridAt(DeviceContext *device, ULONG rateIndex);

  explicit DirectStreamContext(DeviceContext *device);
  // Teardown: queued WAITs completed with success, the stream stopped, the
  // settings event raised, both sides unmapped, the events released.
  ~DirectStreamContext();
  DirectStreamContext(const DirectStreamContext &) = delete;
  DirectStreamContext &operator=(const DirectStreamContext &) = delete;

  DeviceContext *Device() const { return device_; }
  // The file of the handle's last buffer, event or release-events request.
  void SetOwner(PFILE_OBJECT owner) { __atomic_store_n(&owner_, owner, __ATOMIC_RELEASE); }

  // Refused (STATUS_UNSUCCESSFUL, nothing changed) while the side is mapped
  // or a stream exists, and when a buffer the table names cannot be locked;
  // a null entry leaves its channel silent. `mode` is the requestor's.
  NTSTATUS MapInputBuffers(const BufferTable64 &table, KPROCESSOR_MODE mode);
  NTSTATUS MapOutputBuffers(const BufferTable64 &table, KPROCESSOR_MODE mode);
  NTSTATUS UnmapInputBuffers();
  NTSTATUS UnmapOutputBuffers();
  // Ignored while any handle is stored; a failed reference leaves its slot
  // without an object.
  NTSTATUS SetEvents(const ULONG64 (&handles)[4], KPROCESSOR_MODE mode);
  NTSTATUS ReleaseEvents();
  NTSTATUS Start();
  NTSTATUS Stop();
  NTSTATUS BufferReady(ULONG half);
  ULONG TakeStatus();
  void GetPosition(DirectStreamPosition *position);
  NTSTATUS QueueWait(PIRP irp);
  NTSTATUS ReleaseWait();
  bool IsRunning();

  // The own size with an owner, else the device's default.
  ULONG GetBufferSize() const;
  // The legal size nearest `frames`; 0 when there is none.
  ULONG SnapBufferSize(ULONG frames);
  // STATUS_UNSUCCESSFUL for a size that does not snap to itself; a change
  // raises the settings event. A stopped stream takes the size at its next
  // start.
  NTSTATUS SetBufferSize(ULONG frames);
  // The stream runs at a size that is not legal on `grid` (another rate's).
  bool RunsOffGrid(const SizeGrid &grid);
  // After a rate change: a size no longer legal becomes the default when
  // that is legal, else its nearest legal size. Raises nothing.
  void OnSampleRateChanged(const SizeGrid &grid);

  // EngineClient, from the engine's capture batch (DISPATCH_LEVEL).
  void OnPeriod(EngineStream *stream) override;
  void OnFormatChange(EngineStream *stream, ULONG configurationId) override;
  void OnStatus(EngineStream *stream, ULONG flags) override;

 private:
  enum Readiness : ULONG { InputMapped = 1, OutputMapped = 2, EventsSet = 4 };

  bool CanRun() const;
  ULONG Snap(const SizeGrid &grid, ULONG frames);
  static ULONG SnapOnGrid(const SizeGrid &grid, ULONG maximum, ULONG frames);
  // Stores the size; true when anything changed.
  bool StoreBufferSize(ULONG frames);
  NTSTATUS Map(const BufferTable64 &table, KPROCESSOR_MODE mode, bool input);
  NTSTATUS Unmap(bool input);
  static void ReleaseMdls(PMDL (&mdls)[MaxChannels][2]);
  void SetReady(ULONG bits);
  void ClearReady(ULONG bits);
  // The engine's record, the divider and the period of the handle's size
  // and mapping; the stream formatted with them (it must be stopped).
  void Format(AudioStream *stream);
  // Under lock_.
  void UpdateDivider();
  void UpdateSubBufferPointers();
  void MarkHalfReady(AudioStream *stream, ULONG half);
  bool Fits(const AudioStream *stream) const;
  const void *const *OutputFor(const AudioStream *stream, ULONG half) const;
  void *const *InputFor(const AudioStream *stream, ULONG half) const;
  void RaiseSettingsChanged();

  DeviceContext *device_;
  KSPIN_LOCK lock_;
  AudioStream *stream_;
  PFILE_OBJECT owner_;
  ULONG readiness_;
  PMDL inputMdls_[MaxChannels][2];
  PMDL outputMdls_[MaxChannels][2];
  ULONG mappedPeriod_;
  HANDLE eventHandles_[4];
  PRKEVENT events_[4];
  ULONG half_;
  ULONG ready_[2];
  ULONG status_;
  ULONGLONG position_;
  ULONG switches_;
  bool restartPending_;
  LIST_ENTRY waitQueue_;
  KSPIN_LOCK waitLock_;
  const void *output_[2][MaxChannels];
  void *input_[2][MaxChannels];
  CapabilitiesRecord record_;
  // Read by the engine's format callback too: accessed atomically.
  ULONG ownSize_;
  void *inputSub_[MaxChannels];
  const void *outputSub_[MaxChannels];
  ULONG divider_;
  ULONG subPeriod_;
  ChannelMap monoMap_;
};
