// A render stream of the stream engine: one period of the client's frames at
// a time is mixed into the playback ring when its turn comes (a countdown in
// frames, moved by every capture batch).
#pragma once

#include "EngineStream.h"

class RenderStream : public EngineStream {
 public:
  // E_FAIL while running, for a period beyond the record's maximum buffer
  // size or for a channel range the record does not have.
  HRESULT SetFormat(const CapabilitiesRecord &record, ULONG period, const ChannelMap &clientMap,
                    ULONG clientBufferCount, ULONG firstChannel, ULONG channelCount);
  // E_FAIL while a period is pending. A non-zero period replaces the
  // current one.
  HRESULT SetBuffers(const void *const *buffers, ULONG period);
  bool IsPending() const { return __atomic_load_n(&pending_, __ATOMIC_ACQUIRE); }
  LONG GetCountdown() const { return countdown_; }

 private:
  friend class StreamEngine;

  explicit RenderStream(EngineClient *owner);
  ~RenderStream() = default;

  static RenderStream *Create(EngineClient *owner);
  static void Destroy(RenderStream *stream);

  const void *const *buffers_;
  LONG countdown_;
  // The record's maximum period: the transport keeps that many frames free
  // before the read position, and a period due that long is late.
  ULONG window_;
  RenderStream *next_;
  bool pending_;
};
