// Duplex audio through the whole driver path against the simulated Tavra:
// the USB layer streaming, the core transport wired to it as the device core
// does (IsoCoreWiring), and an engine that writes a channel-tagged ramp into
// the playback ring every capture batch and keeps what it captured. Needs a
// running auto-advancing kernel host.
#pragma once

#include <algorithm>
#include <vector>

#include <DefaultCapabilities.h>

#include "IsoCoreWiring.h"
#include "SampleReference.h"
#include "TransportDoubles.h"
#include "UsbDeviceStack.h"

// Writes the ramp frames in order, one batch's worth each time. The first
// batch goes where the transport says; later ones continue where the last
// ended (as a stream keeps its position), and how far the transport's
// position strays from that is kept: batches of varying size move it by up
// to a packet either way.
class LoopbackEngine : public TransportClient {
 public:
  static constexpr ULONG PlaybackChannels = 6;
  static constexpr ULONG CaptureChannels = 8;

  LoopbackEngine(CoreTransport &transport, bool keepCapture) : transport_(transport), keepCapture_(keepCapture) {}

  void OnFormatChanged(const CapabilitiesRecord &) override {}
  void NotifyRateChanged(ULONG, ULONG) override {}
  LONG OnTransfer(ULONG id, const void *const *buffers, const ChannelMap &, ULONG, ULONG frames, LONG position,
                  ULONG flags) override {
    allFlags |= flags;
    if (keepCapture_) {
      auto *words = static_cast<const LONG *>(buffers[0]);
      captured.insert(captured.end(), words, words + frames * CaptureChannels);
    }
    ramp_.resize(frames * PlaybackChannels);
    for (ULONG f = 0; f < frames; ++f)
      for (ULONG c = 0; c < PlaybackChannels; ++c)
        ramp_[f * PlaybackChannels + c] = Simulator::IsochronousAudio::RampSample(c, written + f);
    const void *client[] = {ramp_.data()};
    ChannelSpan span{0, PlaybackChannels};
    if (own_ >= 0) {
      LONG capacity = static_cast<LONG>(transport_.GetPlaybackRing().GetCapacity());
      LONG stray = (position - own_ + capacity) % capacity;
      stray = std::min(stray, capacity - stray) / static_cast<LONG>(transport_.GetPlaybackMap().bytesPerFrame);
      maxStray = std::max(maxStray, stray);
      position = own_;
    }
    LONG result = transport_.WritePlayback(id, &position, client, 1, map_, &span, 1, frames);
    own_ = position;
    if (result == CoreTransport::PlaybackOutOfWindow) ++outOfWindow;
    if (result == 0) written += frames;
    return static_cast<LONG>(frames);
  }

  std::vector<LONG> captured;
  ULONG written = 0;
  ULONG outOfWindow = 0;
  ULONG allFlags = 0;
  LONG maxStray = 0;

 private:
  CoreTransport &transport_;
  bool keepCapture_;
  LONG own_ = -1;
  std::vector<LONG> ramp_;
  ChannelMap map_ = reference::PackedMap(PlaybackChannels, 4);
};

// The stack at one of the product's rates (48 kHz unless told), configured;
// Start() begins streaming, the destructor stops it and unbinds everything.
struct DuplexRig {
  static constexpr ULONG Rate48k = 1;

  explicit DuplexRig(bool keepCapture, ULONG rateIndex = Rate48k)
      : engine(transport, keepCapture), wiring{&transport, &layer, &record, rateIndex} {
    FillDefaultCapabilities(0, &record);
    transport.SetCapabilities(record);
    ULONG id = record.configurationId;
    transport.SetRate(&id, rateIndex);
    transport.SetEngine(&engine);
    configured = NT_SUCCESS(layer.Configure(&DefaultInterfaceSelection)) &&
                 NT_SUCCESS(layer.ApplyClockRate(record.rates[rateIndex], true));
    layer.SetBufferFrames(1);
  }
  ~DuplexRig() {
    layer.StopIso();
    transport.SetEngine(nullptr);
    transport.Shutdown();
    layer.Close();
  }
  DuplexRig(const DuplexRig &) = delete;
  DuplexRig &operator=(const DuplexRig &) = delete;

  NTSTATUS Start() { return wiring.Start(); }

  UsbDeviceStack stack;
  UsbPipeLayer layer{&stack.ref};
  FakeDeviceCore core;
  CoreTransport transport{&core};
  CapabilitiesRecord record{};
  LoopbackEngine engine;
  IsoCoreWiring wiring;
  bool configured = false;
};
