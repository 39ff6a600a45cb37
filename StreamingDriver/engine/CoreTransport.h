// The audio side of the applied capabilities record between the isochronous
// USB layer and the stream engine: the rate in force, the wire layouts of
// capture and playback, and the playback ring. Captured IN batches are the
// clock: each one advances the playback ring by the nominal frames and refills
// them with silence, and is handed on to the engine without buffering. The
// engine mixes playback into the ring ahead of time and OUT packets point
// straight into it, so data mixed after a transfer was queued still plays.
//
// Lock order: transfer lock, then state lock. The device side runs at
// DISPATCH_LEVEL; the control side (capabilities, rate) at PASSIVE_LEVEL.
#pragma once

#include <wdm.h>

#include "BounceList.h"
#include "ChannelMap.h"
#include "ChannelSpan.h"
#include "RingBuffer.h"
#include "TransportClient.h"
#include "TransportOwner.h"

class CoreTransport {
 public:
  // WritePlayback results besides 0 (written) and E_PENDING.
  static constexpr LONG PlaybackNoRoomYet = -1;
  static constexpr LONG PlaybackOutOfWindow = -2;
  // SetCapabilities result when the playback ring cannot be allocated.
  static constexpr LONG PlaybackRingFailed = -3;
  // Status flag of a capture batch after a restart of streaming.
  static constexpr ULONG StatusRestarted = 0x100;

  explicit CoreTransport(TransportOwner *owner);
  ~CoreTransport();
  CoreTransport(const CoreTransport &) = delete;
  CoreTransport &operator=(const CoreTransport &) = delete;

  void Shutdown();
  // Waits for a capture batch in progress, so an engine may unbind and go.
  void SetEngine(TransportClient *client);
  void GetCapabilities(CapabilitiesRecord *record);
  ULONG GetRate(ULONG *configurationId, ULONG *rateIndex);

  // PASSIVE_LEVEL. 0; E_FAIL while the core streams; PlaybackRingFailed.
  // The ring is taken out under the state lock, resized outside it and
  // installed with the record under it again; playback meanwhile sees none.
  LONG SetCapabilities(const CapabilitiesRecord &record);
  // A stale id is answered with the applied one. Returns the rate in force.
  ULONG SetRate(ULONG *configurationId, ULONG rateIndex);
  NTSTATUS SetAudioEnabled(ULONG enable);
  void ResetTransferState();
  void ClearPlayback();

  // DISPATCH_LEVEL, device side.
  LONG OnCaptureData(ULONG startFrame, const void *const *captureBuffers, ULONG capturedFrames, ULONG statusFlags,
                     ULONG nominalFrames, LONG positionOffset);
  // Sets the address the OUT transfer sends from: into the ring, or the
  // caller's own buffer holding a copy when the transfer crosses a page.
  void FillPlaybackData(ULONG startFrame, ULONG frames, ULONG pipe, void **packet, ULONG previousStartFrame,
                        ULONG previousFrames);
  void OnPlaybackDone(ULONG pipe, const void *packet);

  // DISPATCH_LEVEL, engine side: mixes frames of the client buffers into the
  // ring at the stream's position (ring bytes; negative = none yet). E_PENDING
  // without a position, for another configuration, or for a position at or
  // past the capacity (from before a resize: *position becomes -1).
  LONG WritePlayback(ULONG configurationId, LONG *position, const void *const *buffers, ULONG bufferCount,
                     const ChannelMap &clientMap, const ChannelSpan *spans, ULONG spanCount, ULONG frames);
  ULONG AdvancePosition(ULONG position, LONG frames) const;
  // Frames ahead of the read position where a stream in step still finds
  // room for a period and the window: the device's lead goes no further.
  LONG LongestLead() const;

  // For the streaming layer and tests: the ring and its playback layout.
  const RingBuffer &GetPlaybackRing() const { return ring_; }
  const ChannelMap &GetPlaybackMap() const { return playbackMap_; }

 private:
  ULONG BytesPerPlaybackFrame() const { return playbackMap_.bytesPerFrame; }
  void ClearPlaybackLocked();
  void RefreshBounceCopies(ULONG position, ULONG frames);
  // Installs the silence pattern of a marked-word layout; returns the one it
  // replaces, which the caller frees outside the lock.
  UCHAR *InstallSilencePattern(UCHAR *pattern, ULONG length);

  KSPIN_LOCK stateLock_;
  KSPIN_LOCK transferLock_;
  TransportClient *client_;
  CapabilitiesRecord capabilities_;
  ULONG rateIndex_;
  ULONG rate_;
  RingBuffer ring_;
  ChannelMap playbackMap_;
  ChannelMap captureMap_;
  ULONG capturePipeCount_;
  UCHAR *silence_;
  ULONG silenceLength_;
  TransportOwner *owner_;
  ULONG playbackPosition_;
  LONG lastOutFrame_;
  ULONG lastOutFrames_;
  ULONG lastOutPosition_;
  LONG gapFrame_;
  ULONG gapFrames_;
  ULONG gapPosition_;
  ULONG capturedFrames_;
  ULONG consumedFrames_;
  BounceList bounces_;
};
