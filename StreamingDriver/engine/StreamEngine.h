// The audio side of one device between the streaming clients and the core
// transport: it owns every capture, direct and render stream and switches the
// device's audio streaming on with the first running stream and off after the
// last. Each capture batch (OnTransfer) drives every stream: render streams
// whose turn has come are mixed into the playback ring, capture and direct
// streams are filled, and direct streams' output periods are mixed in.
//
// Lock order, continuing the transport's: transport transfer lock, list lock,
// state lock (the running count and one audio stream's transfer), stream
// lock, transport state lock. The record lock guards the copy of the applied
// record and is taken with no other engine lock held. Owners are called back
// under the list lock only (see EngineClient.h); the listener and the
// transport's SetAudioEnabled are called with no engine lock held, except
// the request for a playback position, which a render write makes under its
// stream lock (the core then defers it).
//
// Nothing is allocated on the capture path: streams, rings and spans are
// prepared when formatted.
#pragma once

#include "AudioStream.h"
#include "CoreTransport.h"
#include "EngineListener.h"
#include "RenderStream.h"

class StreamEngine : public TransportClient {
 public:
  // Binds itself to the transport and copies the applied record.
  explicit StreamEngine(CoreTransport *transport);
  virtual ~StreamEngine();
  StreamEngine(const StreamEngine &) = delete;
  StreamEngine &operator=(const StreamEngine &) = delete;

  void SetListener(EngineListener *listener);
  // Null, with nothing linked, when out of memory.
  AudioStream *CreateCaptureStream(EngineClient *owner);
  AudioStream *CreateDirectStream(EngineClient *owner);
  RenderStream *CreateRenderStream(EngineClient *owner);
  // Stops, unlinks and frees the stream.
  void DestroyCaptureStream(AudioStream *stream);
  void DestroyDirectStream(AudioStream *stream);
  void DestroyRenderStream(RenderStream *stream);

  void GetCapabilities(CapabilitiesRecord *record);
  // The record's minimum period at the transport's rate index.
  ULONG GetMinPeriod();
  LONG GetRunningCount();
  bool IsRunning();
  // 0; 1 when already in that state; E_FAIL when starting with a period below
  // the minimum period.
  LONG SetStreamRunning(AudioStream *stream, bool on);
  // 0 or the write's result when the period was written at once; E_PENDING
  // when it waits for its turn; E_FAIL when a period is already pending.
  LONG StartRenderStream(RenderStream *stream);
  // 0; 1 when not running.
  LONG StopRenderStream(RenderStream *stream);
  // The rate in force afterwards; a stale id is answered with the applied one.
  ULONG SetSampleRate(ULONG *configurationId, ULONG rateIndex);

  void OnFormatChanged(const CapabilitiesRecord &record) override;
  LONG OnTransfer(ULONG configurationId, const void *const *captureBuffers, const ChannelMap &captureMap,
                  ULONG capturePipeCount, ULONG frames, LONG playbackPosition, ULONG statusFlags) override;
  void NotifyRateChanged(ULONG configurationId, ULONG rate) override;

 private:
  // Newest first.
  template <typename Stream>
  static void Link(Stream *&head, Stream *stream);
  template <typename Stream>
  static void Unlink(Stream *&head, Stream *stream);
  AudioStream *CreateAudioStream(EngineClient *owner, bool direct);
  void DestroyAudioStream(AudioStream *stream);
  ULONG ConfigurationId();
  // After the running count moved to `count`, with no engine lock held.
  void RunningCountChanged(bool started, LONG count);
  // Under the stream's lock; status flags for the owner go to `status`.
  LONG WriteRenderPeriod(RenderStream *stream, ULONG *status);
  ULONG WriteDirectOutput(AudioStream *stream);
  ULONG SkipDirectOutput(AudioStream *stream);
  // One stream's share of a capture batch; lowers `result` to the frames
  // until the stream needs the next batch.
  void TransferRender(RenderStream *stream, ULONG configurationId, ULONG frames, LONG playbackPosition,
                      ULONG statusFlags, LONG *result);
  void TransferAudio(AudioStream *stream, ULONG configurationId, const void *const *captureBuffers,
                     const ChannelMap &captureMap, ULONG capturePipeCount, ULONG frames, LONG playbackPosition,
                     ULONG statusFlags, LONG *result);

  EngineListener *listener_;
  CapabilitiesRecord capabilities_;
  CoreTransport *transport_;
  AudioStream *audioStreams_;
  RenderStream *renderStreams_;
  LONG runningCount_;
  KSPIN_LOCK listLock_;
  KSPIN_LOCK stateLock_;
  KSPIN_LOCK recordLock_;
};
