// Stand-ins for the stream engine's neighbours: the device context that
// listens to it, and owners of its streams that format, feed and read them
// as the pins and the direct streaming context do. Everything they record is
// guarded, as the engine calls them from DPCs on other threads too.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <StreamEngine.h>

#include "SampleReference.h"

class RecordingListener : public EngineListener {
 public:
  void OnEngineStopped(bool running) override {
    std::lock_guard guard(lock_);
    states_.push_back(running);
  }
  void OnEngineRateChanged(ULONG configurationId, ULONG rate) override {
    std::lock_guard guard(lock_);
    rates_.emplace_back(configurationId, rate);
  }
  std::vector<bool> States() const {
    std::lock_guard guard(lock_);
    return states_;
  }
  std::vector<std::pair<ULONG, ULONG>> Rates() const {
    std::lock_guard guard(lock_);
    return rates_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<bool> states_;
  std::vector<std::pair<ULONG, ULONG>> rates_;
};

// Records the callbacks; `onPeriod` runs inside OnPeriod, as an owner's own
// reaction does.
class RecordingOwner : public EngineClient {
 public:
  // Tests own the doubles through this class.
  virtual ~RecordingOwner() = default;
  void OnPeriod(EngineStream *stream) override {
    {
      std::lock_guard guard(lock_);
      ++periods_;
    }
    if (onPeriod) onPeriod(stream);
  }
  void OnFormatChange(EngineStream *, ULONG configurationId) override {
    std::lock_guard guard(lock_);
    formats_.push_back(configurationId);
  }
  void OnStatus(EngineStream *, ULONG flags) override {
    std::lock_guard guard(lock_);
    statuses_.push_back(flags);
  }
  int Periods() const {
    std::lock_guard guard(lock_);
    return periods_;
  }
  std::vector<ULONG> Formats() const {
    std::lock_guard guard(lock_);
    return formats_;
  }
  std::vector<ULONG> Statuses() const {
    std::lock_guard guard(lock_);
    return statuses_;
  }
  void ClearStatuses() {
    std::lock_guard guard(lock_);
    statuses_.clear();
  }

  std::function<void(EngineStream *)> onPeriod;

 private:
  mutable std::mutex lock_;
  int periods_ = 0;
  std::vector<ULONG> formats_;
  std::vector<ULONG> statuses_;
};

// A capture pin: interleaved 32-bit frames of `channels` channels from
// `first`, one period per buffer, two buffers in turn; each completed period
// is appended to what it recorded, unless told not to keep it.
class CaptureOwner : public RecordingOwner {
 public:
  CaptureOwner(StreamEngine &engine, ULONG first, ULONG channels, ULONG period, bool keep = true)
      : engine_(engine), keep_(keep), map_(reference::PackedMap(channels, 4)) {
    for (auto &buffer : buffers_) buffer.assign(period * channels, 0);
    stream = engine.CreateCaptureStream(this);
    CapabilitiesRecord record;
    engine.GetCapabilities(&record);
    formatResult = stream->SetFormat(record, period, map_, 1, first, channels);
    onPeriod = [this](EngineStream *) { NextBuffer(); };
  }
  ~CaptureOwner() { engine_.DestroyCaptureStream(stream); }

  LONG Start() {
    targets_[0] = buffers_[0].data();
    stream->SetInputBuffers(targets_, 0);
    return engine_.SetStreamRunning(stream, true);
  }
  std::vector<LONG> Recorded() const {
    std::lock_guard guard(recordLock_);
    return recorded_;
  }

  AudioStream *stream;
  HRESULT formatResult;

 private:
  void NextBuffer() {
    if (keep_) {
      std::lock_guard guard(recordLock_);
      recorded_.insert(recorded_.end(), buffers_[current_].begin(), buffers_[current_].end());
    }
    current_ ^= 1;
    targets_[0] = buffers_[current_].data();
    stream->SetInputBuffers(targets_, 0);
  }

  StreamEngine &engine_;
  bool keep_;
  ChannelMap map_;
  std::vector<LONG> buffers_[2];
  void *targets_[1] = {};
  ULONG current_ = 0;
  mutable std::mutex recordLock_;
  std::vector<LONG> recorded_;
};

// A render pin: plays `sample(channel, frame)` on `channels` channels from
// `first`, one period at a time (without `sample`, the same zero period
// again); the next period is handed in when the last was written.
class RenderOwner : public RecordingOwner {
 public:
  using Sample = std::function<LONG(ULONG channel, ULONG frame)>;

  RenderOwner(StreamEngine &engine, ULONG first, ULONG channels, ULONG period, Sample sample)
      : engine_(engine), channels_(channels), period_(period), sample_(std::move(sample)),
        map_(reference::PackedMap(channels, 4)), buffer_(period * channels) {
    stream = engine.CreateRenderStream(this);
    CapabilitiesRecord record;
    engine.GetCapabilities(&record);
    formatResult = stream->SetFormat(record, period, map_, 1, first, channels);
    onPeriod = [this](EngineStream *) { Next(); };
  }
  ~RenderOwner() { engine_.DestroyRenderStream(stream); }

  // The first period.
  LONG Start() { return Next(); }
  ULONG Played() const { return __atomic_load_n(&frames_, __ATOMIC_ACQUIRE); }

  RenderStream *stream;
  HRESULT formatResult;

 private:
  // A period written at once is followed by the next, until one waits for
  // its turn.
  LONG Next() {
    LONG result;
    do {
      ULONG frame = __atomic_load_n(&frames_, __ATOMIC_ACQUIRE);
      for (ULONG f = 0; sample_ && f < period_; ++f)
        for (ULONG c = 0; c < channels_; ++c) buffer_[f * channels_ + c] = sample_(c, frame + f);
      __atomic_store_n(&frames_, frame + period_, __ATOMIC_RELEASE);
      source_[0] = buffer_.data();
      stream->SetBuffers(source_, 0);
      result = engine_.StartRenderStream(stream);
    } while (result != E_PENDING && result != E_FAIL);
    return result;
  }

  StreamEngine &engine_;
  ULONG channels_;
  ULONG period_;
  Sample sample_;
  ChannelMap map_;
  std::vector<LONG> buffer_;
  const void *source_[1] = {};
  ULONG frames_ = 0;
};

// A direct streaming context: mono 32-bit buffers per channel in two halves,
// every input and output channel of the record; at each period the engine
// fills the next half's input and plays its output, which is always ready.
class DirectOwner : public RecordingOwner {
 public:
  DirectOwner(StreamEngine &engine, ULONG period) : engine_(engine) {
    CapabilitiesRecord record;
    engine.GetCapabilities(&record);
    inputs_ = record.input.channelCount;
    outputs_ = record.output.channelCount;
    for (ULONG h = 0; h < 2; ++h) {
      for (ULONG c = 0; c < inputs_; ++c) {
        storage_.emplace_back(period, 0);
        in_[h][c] = storage_.back().data();
      }
      for (ULONG c = 0; c < outputs_; ++c) {
        storage_.emplace_back(period, 0);
        out_[h][c] = storage_.back().data();
      }
    }
    stream = engine.CreateDirectStream(this);
    ChannelMap mono = reference::PackedMap(1, 4);
    formatResult =
        stream->SetFormatChecked(record, period, mono, inputs_, mono, outputs_, 0, inputs_, 0, outputs_);
    onPeriod = [this](EngineStream *) { Switch(); };
  }
  ~DirectOwner() { engine_.DestroyDirectStream(stream); }

  LONG Start() {
    Switch();
    return engine_.SetStreamRunning(stream, true);
  }

  AudioStream *stream;
  HRESULT formatResult;

 private:
  static constexpr ULONG MaxChannels = 16;

  void Switch() {
    half_ ^= 1;
    stream->SetOutputBuffers(out_[half_]);
    stream->SetInputBuffers(in_[half_], 0);
  }

  StreamEngine &engine_;
  ULONG inputs_ = 0;
  ULONG outputs_ = 0;
  std::vector<std::vector<LONG>> storage_;
  void *in_[2][MaxChannels] = {};
  const void *out_[2][MaxChannels] = {};
  ULONG half_ = 1;
};
