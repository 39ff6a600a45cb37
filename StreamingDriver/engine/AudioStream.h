// A capture or direct stream of the stream engine. Device frames of each
// capture batch go into the client's input buffers, one period at a time;
// frames beyond a complete period wait in the stream's ring (two periods)
// for the next buffers. A direct stream also plays the client's output
// buffers, one period at a time, through the playback ring.
//
// A period is under way while the stream runs with input buffers whose
// period is not yet complete; only then are new input buffers refused. A
// stream that was just created, formatted, stopped or reset takes them.
#pragma once

#include "EngineStream.h"
#include "RingBuffer.h"

class AudioStream : public EngineStream {
 public:
  enum OutputState : ULONG { OutputNone = 0, OutputGiven = 1, OutputMixed = 2 };

  // Capture streams: input only. E_FAIL while running or for a channel range
  // the record does not have.
  HRESULT SetFormat(const CapabilitiesRecord &record, ULONG period, const ChannelMap &clientMap,
                    ULONG clientBufferCount, ULONG firstChannel, ULONG channelCount);
  // Direct streams; also E_FAIL for a period beyond the record's maximum
  // buffer size.
  HRESULT SetFormatChecked(const CapabilitiesRecord &record, ULONG period, const ChannelMap &inputMap,
                           ULONG inputBufferCount, const ChannelMap &outputMap, ULONG outputBufferCount,
                           ULONG inputFirst, ULONG inputCount, ULONG outputFirst, ULONG outputCount);
  HRESULT SetFormatFull(const CapabilitiesRecord &record, ULONG period, const ChannelMap &inputMap,
                        ULONG inputBufferCount, const ChannelMap &outputMap, ULONG outputBufferCount,
                        ULONG inputFirst, ULONG inputCount, ULONG outputFirst, ULONG outputCount);
  // A non-zero period replaces the current one. Frames waiting in the ring
  // go into the new buffers first.
  HRESULT SetInputBuffers(void *const *buffers, ULONG period);
  void SetOutputBuffers(const void *const *buffers);
  void ClearOutputReady();
  bool IsOutputReady() const { return __atomic_load_n(&outputState_, __ATOMIC_ACQUIRE) == OutputGiven; }
  ULONG GetOutputState() const { return __atomic_load_n(&outputState_, __ATOMIC_ACQUIRE); }
  // Frames of the current period delivered; -1 after a reset.
  LONG GetProgress() const { return progress_; }
  ULONG GetFillCount() const { return fill_; }

 private:
  friend class StreamEngine;

  // The outcome of one capture batch for the owner, reported after the
  // stream lock is released.
  struct TransferResult {
    bool periodComplete;
    bool overflow;
  };

  AudioStream(EngineClient *owner, bool direct);
  ~AudioStream() = default;

  static AudioStream *Create(EngineClient *owner, bool direct);
  static void Destroy(AudioStream *stream);

  // Under the stream lock.
  TransferResult Transfer(const void *const *sources, const ChannelMap &sourceMap, ULONG sourceCount, ULONG frames);
  bool PeriodUnderWay() const;
  ULONG MissingFrames() const;
  void ClearRun();
  void Reset();

  LONG progress_;
  RingBuffer ring_;
  ULONG ringFrames_;
  bool direct_;
  void *const *buffers_;
  ULONG outputState_;
  const void *const *outputBuffers_;
  ULONG fill_;
  ChannelSpan outputSpans_[MaximumSpans];
  ULONG outputSpanCount_;
  ChannelMap outputMap_;
  ULONG outputBufferCount_;
  AudioStream *next_;
};
