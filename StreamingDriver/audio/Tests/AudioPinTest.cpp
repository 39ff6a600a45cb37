// The audio filters' capture and render pins on a started simulated Tavra
// with its loopback on, driven as an audio stack drives them (KsClient):
// a ramp played and recorded, the scratch buffer, long render frames, the
// rate a render pin brings, format refusals, states, the position, a
// device restart and an unplug while both pins run.
#include <AudioFilter.h>
#include <AudioFilterDescriptorSet.h>
#include <AudioFilterFactory.h>
#include <PoolTags.h>
#include <StreamEngine.h>
#include <TavraDevice.h>

#include <KsClient.h>

#include <cstring>
#include <map>

#include "AudioFilterProduct.h"
#include "DriverFixture.h"
#include "RampTrip.h"

namespace {

using AudioFilterProduct::MakeWave;
using AudioFilterProduct::Wave;

const bool kRealTime = TestKernelMode().RealTime();

// Filters of the product's definitions (AudioFilterProduct::All()).
constexpr size_t kOut12 = 0;
constexpr size_t kOut34 = 1;
constexpr size_t kOut56 = 2;
constexpr size_t kIn12 = 3;
constexpr size_t kMultiOut = 7;

std::vector<UCHAR> Bytes(const Wave &wave) {
  std::vector<UCHAR> bytes(sizeof wave);
  std::memcpy(bytes.data(), &wave, sizeof wave);
  return bytes;
}

// PCM, extensible, 2 channels.
std::vector<UCHAR> Stereo(ULONG rate = 48000, WORD bits = 32) {
  return Bytes(MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 2, bits, rate, 22));
}

// The same with the DSOUND specifier: a KSDSOUND_BUFFERDESC's flags and
// control before the wave format.
std::vector<UCHAR> StereoDsound() {
  Wave wave = MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 2, 32, 48000, 22);
  wave.header.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
  wave.header.FormatSize = sizeof wave + 8;
  std::vector<UCHAR> bytes(sizeof wave + 8);
  std::memcpy(bytes.data(), &wave.header, sizeof wave.header);
  std::memcpy(bytes.data() + sizeof wave.header + 8, &wave.wave, sizeof wave.wave);
  return bytes;
}

// `frames` stereo frames of the ramp from `first`, 32-bit samples.
std::vector<UCHAR> RampFrames(ULONG first, ULONG frames) {
  std::vector<UCHAR> bytes(frames * 8);
  for (ULONG f = 0; f < frames; ++f)
    for (ULONG c = 0; c < 2; ++c) {
      int32_t sample = Simulator::IsochronousAudio::RampSample(c, first + f);
      std::memcpy(bytes.data() + (f * 2 + c) * 4, &sample, 4);
    }
  return bytes;
}

void AppendSamples(std::vector<LONG> &samples, const std::vector<UCHAR> &data) {
  size_t at = samples.size();
  samples.resize(at + data.size() / 4);
  std::memcpy(samples.data() + at, data.data(), data.size() / 4 * 4);
}

class AudioPinTest : public DriverFixture {
 protected:
  static constexpr ULONG Rate48k = 1;  // the model's rate index

  // The device at 48000 past its rate change, the product's filters, the
  // loopback on.
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    ULONG id = 0;
    Context()->Engine()->SetSampleRate(&id, Rate48k);
    ASSERT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == 48000; }));
    // The device, which the start set to 44100, hears of it from a work
    // item; a pin's move to 44100 before that item ran would find the
    // device there still, and the device would never be asked for it.
    ASSERT_TRUE(machine::WaitUntil([&] {
      RunFor(Ms);
      return DeviceRate() == 48000;
    }));
    RunFor(20 * Ms);
    ASSERT_EQ(AudioFilterProduct::CreateAll(*Context(), KsDevice()), S_OK);
    process = &NewProcess();
    tavra->bus.WithFunction([&] { tavra->device.IsoAudio().SetLoopback(true); });
  }

  std::unique_ptr<KsClient::Filter> Open(size_t definition) {
    WCHAR reference[AudioFilterFactory::ReferenceChars + 1];
    AudioFilterFactory::MakeReferenceString(AudioFilterProduct::All()[definition].friendlyName, reference);
    return KsClient::Filter::Open(*process, KsClient::FindInterface(KSCATEGORY_AUDIO, reference));
  }
  // The rate the device's clock runs at.
  uint32_t DeviceRate() {
    uint32_t rate = 0;
    tavra->bus.WithFunction([&] { rate = tavra->device.Audio().Clock().InternalRate(); });
    return rate;
  }
  bool Streaming() { return Context()->AnyAudioPinStreaming(); }
  bool IsoStreaming() { return Context()->Model()->GetCore().GetUsbLayer().IsIsoStreaming(); }
  KSAUDIO_POSITION Position(KsClient::Pin &pin) {
    KSAUDIO_POSITION position{};
    EXPECT_EQ(pin.Get(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &position, sizeof position), STATUS_SUCCESS);
    return position;
  }
  LONG RunningCount() { return Context()->Engine()->GetRunningCount(); }
  // Kernel time goes by in steps of `step`, `then` after each.
  template <typename Then>
  void RunInSteps(LONGLONG total, LONGLONG step, Then then) {
    for (LONGLONG done = 0; done < total; done += step) {
      RunFor(step);
      then();
    }
  }
  // Every URB's completion held back for 3 ms: the device underruns and
  // restarts its streaming.
  void UnderrunAndRestart() {
    tavra->bus.SetCompletionLag(Context()->Model()->GetCore().GetUsbLayer().UrbCount());
    RunFor(3 * Ms);
    tavra->bus.SetCompletionLag(0);
  }
  // The device's control log comes to hold a request for 44100 Hz. The
  // rate in force changes at once; the request reaches the device from a
  // work item after it, on the real-time clock however late that runs.
  bool DeviceIsAskedFor44100() {
    return machine::WaitUntil([&] {
      bool requested = false;
      tavra->bus.WithFunction([&] {
        for (const Simulator::ControlRecord &record : tavra->device.ControlLog())
          requested |= record.setup.requestType == 0x21 && record.setup.request == 1 &&
                       record.data == std::vector<uint8_t>{0x44, 0xAC, 0x00, 0x00};
      });
      return requested;
    });
  }
  // Every work item and DPC asked for has run.
  void Settle() {
    if (!kRealTime) {
      EXPECT_TRUE(host.WaitIdle());
    }
  }

  Kernel::FakeProcess *process = nullptr;
};

// Ten seconds of bus time (two on the real-time clock): a ramp played
// through the first stereo output comes back through the first stereo
// input at one offset, while the other output channels stay silent; every
// capture frame completes whole, stamped with the master clock's time.
TEST_F(AudioPinTest, ARampPlayedComesBackRecorded) {
  constexpr ULONG FrameFrames = 480;  // 10 ms
  const LONGLONG Total = (kRealTime ? 2'000 : 10'000) * Ms;
  auto out = Open(kOut12);
  auto in = Open(kIn12);
  ASSERT_TRUE(out && in);
  auto render = KsClient::Pin::Create(*out, 0, Stereo());
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(render && capture);
  ASSERT_EQ(capture->SetMasterClock(true), STATUS_SUCCESS);
  // On the real-time clock a test thread late under load must not starve
  // the pins: 200 ms queued instead of 40.
  const size_t depth = kRealTime ? 20 : 4;
  ULONG played = 0;
  auto feed = [&] {
    while (render->Queued() < depth) {
      render->QueueWrite(RampFrames(played, FrameFrames));
      played += FrameFrames;
    }
    while (capture->Queued() < depth) capture->QueueRead(FrameFrames * 8);
  };
  feed();
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  std::vector<LONG> recorded;
  std::vector<KsClient::CompletedFrame> frames;
  RunInSteps(Total, 10 * Ms, [&] {
    for (KsClient::CompletedFrame &frame : capture->Collect()) {
      AppendSamples(recorded, frame.data);
      frame.data.clear();
      frames.push_back(std::move(frame));
    }
    render->Collect();
    feed();
  });
  EXPECT_TRUE(Streaming());
  RoundTrip trip = CompareRamp(recorded);
  EXPECT_GT(trip.looped, (Total / Ms - 200) * 48);
  // On the real-time clock a late wake skips frames of the device's clock,
  // and a late DPC misses the device's read: either breaks the ramp.
  if (!kRealTime || !host.RanLate()) {
    EXPECT_EQ(trip.breaks, 0u);
  }
  ASSERT_GT(frames.size(), 10u);
  LONGLONG previous = 0;
  for (const KsClient::CompletedFrame &frame : frames) {
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    EXPECT_EQ(frame.dataUsed, FrameFrames * 8);
    EXPECT_EQ(frame.optionsFlags, 0x110u);
    EXPECT_GT(frame.presentationTime, previous);
    previous = frame.presentationTime;
  }
  tavra->bus.WithFunction([&] {
    for (ULONG channel = 2; channel < 6; ++channel) {
      const auto &samples = tavra->device.IsoAudio().Playback(channel);
      EXPECT_GT(samples.size(), 0u);
      EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), static_cast<ptrdiff_t>(samples.size()))
          << "channel " << channel;
    }
  });
  capture->Close();
  render->Close();
  Settle();
  EXPECT_FALSE(Streaming());
}

// Without a master clock a capture frame carries no time.
TEST_F(AudioPinTest, WithoutAMasterClockFramesCarryNoTime) {
  auto in = Open(kIn12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  for (int i = 0; i < 3; ++i) capture->QueueRead(480 * 8);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(50 * Ms);
  ASSERT_TRUE(capture->WaitCompleted(3, std::chrono::seconds(10)));
  for (const KsClient::CompletedFrame &frame : capture->Collect()) {
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    EXPECT_EQ(frame.dataUsed, 480u * 8);
    EXPECT_EQ(frame.presentationTime, 0);
    EXPECT_EQ(frame.optionsFlags, 0u);
  }
}

// Client frames of 32 frames at a minimum period of 64: the scratch buffer
// serves them, two per engine period, and the ramp continues across them.
TEST_F(AudioPinTest, SmallCaptureFramesAreServedThroughTheScratchBuffer) {
  ASSERT_EQ(Context()->Engine()->GetMinPeriod(), 64u);
  tavra->bus.WithFunction([&] { tavra->device.IsoAudio().SetLoopback(false); });
  auto in = Open(kIn12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  auto feed = [&] {
    while (capture->Queued() < 64) capture->QueueRead(32 * 8);
  };
  feed();
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  std::vector<LONG> recorded;
  size_t frames = 0;
  RunInSteps(200 * Ms, 1 * Ms, [&] {
    for (const KsClient::CompletedFrame &frame : capture->Collect()) {
      EXPECT_EQ(frame.dataUsed, 32u * 8);
      AppendSamples(recorded, frame.data);
      ++frames;
    }
    feed();
  });
  EXPECT_GT(frames, 100u);
  // The device's own ramp: each frame one on from the one before.
  ASSERT_GT(recorded.size(), 4u);
  ULONG first = (recorded[0] >> 8) & 0xFFFFF;
  ULONG breaks = 0;
  for (size_t f = 0; f * 2 + 1 < recorded.size(); ++f)
    breaks += recorded[f * 2] != Simulator::IsochronousAudio::RampSample(0, first + f) ||
              recorded[f * 2 + 1] != Simulator::IsochronousAudio::RampSample(1, first + f);
  if (!kRealTime || !host.RanLate()) {
    EXPECT_EQ(breaks, 0u);
  }
}

// A render frame of 1000 frames goes to the device as 512 and then 488
// frames: the write offset moves by one period at a time.
TEST_F(AudioPinTest, ALongRenderFrameIsWrittenInPeriodsOfAtMost512Frames) {
  auto out = Open(kOut12);
  auto render = KsClient::Pin::Create(*out, 0, Stereo());
  ASSERT_TRUE(render);
  render->QueueWrite(RampFrames(0, 1000));
  std::vector<ULONGLONG> writes;
  auto note = [&] {
    KSAUDIO_POSITION position = Position(*render);
    if (position.WriteOffset != 0 && (writes.empty() || writes.back() != position.WriteOffset))
      writes.push_back(position.WriteOffset);
  };
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunInSteps(100 * Ms, 1 * Ms, note);
  EXPECT_EQ(writes, (std::vector<ULONGLONG>{512 * 8, 1000 * 8}));
  ASSERT_TRUE(render->WaitCompleted(1, std::chrono::seconds(10)));
  std::vector<KsClient::CompletedFrame> done = render->Collect();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].status, STATUS_SUCCESS);
  EXPECT_EQ(Position(*render).PlayOffset, 1000u * 8);
}

// A program's stream: 300 frames of 10 ms at 96000 (each two engine
// periods), four queued at a time, the next sent as one completes, with a
// device restart in the middle. All complete, and the device plays the
// ramp through to its last frame: the restart re-syncs the render stream
// without switching the device's audio off and on.
TEST_F(AudioPinTest, AProgramsStreamAt96000CompletesThroughARestart) {
  constexpr ULONG FrameFrames = 960;
  constexpr ULONG Frames = 300;
  auto out = Open(kOut12);
  auto render = KsClient::Pin::Create(*out, 0, Stereo(96000));
  ASSERT_TRUE(render);
  ULONG sent = 0;
  size_t done = 0;
  auto pump = [&] {
    for (const KsClient::CompletedFrame &frame : render->Collect()) {
      EXPECT_EQ(frame.status, STATUS_SUCCESS);
      ++done;
    }
    while (render->Queued() < 4 && sent < Frames) render->QueueWrite(RampFrames(sent++ * FrameFrames, FrameFrames));
  };
  pump();
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  // Streaming before the restart (on the real-time clock a loaded host may
  // take longer than the half second of bus time this takes stepped).
  RunInSteps(500 * Ms, 10 * Ms, pump);
  ASSERT_TRUE(machine::WaitUntil([&] {
    RunFor(10 * Ms);
    pump();
    return done > 10;
  })) << done;
  UnderrunAndRestart();
  RunInSteps(3'000 * Ms, 10 * Ms, pump);
  ASSERT_TRUE(machine::WaitUntil([&] {
    pump();
    return done == Frames;
  })) << done
      << " of " << Frames;
  const int32_t last = Simulator::IsochronousAudio::RampSample(0, Frames * FrameFrames - 1);
  ASSERT_TRUE(machine::WaitUntil([&] {
    bool played = false;
    tavra->bus.WithFunction([&] {
      const auto &samples = tavra->device.IsoAudio().Playback(0);
      played = std::find(samples.begin(), samples.end(), last) != samples.end();
    });
    return played;
  }));
  EXPECT_TRUE(Streaming());
}

// A render pin at 44100 moves an idle device from 48000 to 44100.
TEST_F(AudioPinTest, ARenderPinBringsItsRate) {
  tavra->bus.WithFunction([&] { tavra->device.ClearControlLog(); });
  auto out = Open(kOut12);
  auto render = KsClient::Pin::Create(*out, 0, Stereo(44100));
  ASSERT_TRUE(render);
  render->QueueWrite(RampFrames(0, 441));
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(20 * Ms);
  Settle();
  EXPECT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == 44100; }));
  EXPECT_TRUE(DeviceIsAskedFor44100());
}

// A capture pin at 44100 moves an idle device from 48000 too, so that it
// records at its own rate and a render pin at that rate joins it. (Without
// the move the device went on at 48000 under the pin's 44100, and a render
// pin at 44100 was refused with STATUS_NO_MATCH.)
TEST_F(AudioPinTest, ACapturePinBringsItsRateAndARenderPinAtItJoins) {
  tavra->bus.WithFunction([&] { tavra->device.ClearControlLog(); });
  auto in = Open(kIn12);
  auto out = Open(kOut12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo(44100));
  ASSERT_TRUE(capture);
  for (int i = 0; i < 4; ++i) capture->QueueRead(441 * 8);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(20 * Ms);
  Settle();
  EXPECT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == 44100; }));
  EXPECT_TRUE(DeviceIsAskedFor44100());
  NTSTATUS status = 0;
  auto render = KsClient::Pin::Create(*out, 0, Stereo(44100), &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  RunFor(50 * Ms);
  ASSERT_TRUE(capture->WaitCompleted(4, std::chrono::seconds(10)));
  for (const KsClient::CompletedFrame &frame : capture->Collect()) {
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    EXPECT_EQ(frame.dataUsed, 441u * 8);
  }
}

// Rate moves asked for under the transport's lock, as a pin's are, reach
// the device from work items, which the worker threads run in any order:
// however they run, the device ends at the rate asked for last, the rate
// in force. (Each item sent the rate it was queued with, so one that ran
// late put the device back to an older rate under a driver at the new
// one.)
TEST_F(AudioPinTest, RateMovesBackToBackLeaveTheDeviceAtTheLast) {
  constexpr ULONG Rates[] = {44100, 48000, 88200, 96000};  // by the model's rate index
  for (ULONG round = 0; round < 24; ++round) {
    ULONG first = round % 4;
    ULONG last = (first + 1 + round / 4 % 3) % 4;
    ULONG id = 0;
    Context()->Engine()->SetSampleRate(&id, first);
    Context()->Engine()->SetSampleRate(&id, last);
    ASSERT_EQ(Context()->Model()->GetSampleRate(), Rates[last]);
    // Stepped, both items have run by then.
    RunFor(20 * Ms);
    Settle();
    EXPECT_TRUE(machine::WaitUntil([&] {
      RunFor(Ms);
      return DeviceRate() == Rates[last];
    })) << Rates[first]
        << " then " << Rates[last] << ": the device at " << DeviceRate();
  }
}

// Pin creation and format changes: refused while the device is not
// there, for a second pin, and by the format rules.
TEST_F(AudioPinTest, CreateAndFormatRefusals) {
  auto in = Open(kIn12);
  auto out = Open(kOut12);
  auto multi = Open(kMultiOut);
  ASSERT_TRUE(in && out && multi);
  struct Case {
    const char *what;
    KsClient::Filter &filter;
    std::vector<UCHAR> format;
    NTSTATUS status;
  } cases[] = {
      {"stereo, 32 bits", *out, Stereo(), STATUS_SUCCESS},
      {"stereo, 16 bits", *out, Stereo(48000, 16), STATUS_SUCCESS},
      {"packed 24 bits", *out, Stereo(48000, 24), STATUS_NO_MATCH},
      {"the range's maximum channels", *multi,
       Bytes(MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 6, 32, 48000, 22)), STATUS_SUCCESS},
      {"neither 2 channels nor the maximum", *multi,
       Bytes(MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 4, 32, 48000, 22)), STATUS_NO_MATCH},
      {"capture with the DSOUND specifier", *in, StereoDsound(), STATUS_NO_MATCH},
      {"render with the DSOUND specifier", *out, StereoDsound(), STATUS_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NTSTATUS status = 0;
    auto pin = KsClient::Pin::Create(c.filter, 0, c.format, &status);
    EXPECT_EQ(status, c.status);
  }

  // One instance per streaming pin.
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  NTSTATUS status = 0;
  EXPECT_EQ(KsClient::Pin::Create(*in, 0, Stereo(), &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_BUSY);

  // While the capture stream runs at 48000, the model takes no other rate.
  for (int i = 0; i < 4; ++i) capture->QueueRead(480 * 8);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(10 * Ms);
  ASSERT_TRUE(machine::WaitUntil([&] { return Streaming(); }));
  EXPECT_EQ(KsClient::Pin::Create(*out, 0, Stereo(44100), &status), nullptr);
  EXPECT_EQ(status, STATUS_NO_MATCH);

  // A format change needs the pin stopped.
  std::vector<UCHAR> sixteen = Stereo(48000, 16);
  EXPECT_EQ(capture->Set(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, sixteen.data(),
                         static_cast<ULONG>(sixteen.size())),
            STATUS_INVALID_DEVICE_STATE);
  ASSERT_EQ(capture->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(capture->Set(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, sixteen.data(),
                         static_cast<ULONG>(sixteen.size())),
            STATUS_SUCCESS);
  capture->Close();

  // Asleep, and after a surprise removal, the device takes no pins.
  ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(KsClient::Pin::Create(*in, 0, Stereo(), &status), nullptr);
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_NE(KsClient::Pin::Create(*in, 0, Stereo()), nullptr);
  ASSERT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  EXPECT_EQ(KsClient::Pin::Create(*in, 0, Stereo(), &status), nullptr);
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
}

// A capture pin in RUN holds the device's rate while a restart has stopped
// its stream and the device's streaming: a render pin at another rate is
// refused then too, and the capture goes on at its rate with its next
// frame. (The rule asked whether the device streamed, which a restart under
// load clears for a moment.)
TEST_F(AudioPinTest, ARunningCaptureHoldsItsRateWhileARestartStopsTheDevice) {
  auto in = Open(kIn12);
  auto out = Open(kOut12);
  ASSERT_TRUE(in && out);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  for (int i = 0; i < 2; ++i) capture->QueueRead(480 * 8);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  auto stepUntil = [&](auto done) {
    return machine::WaitUntil([&] {
      RunFor(Ms);
      return done();
    });
  };
  size_t completed = 0;
  ASSERT_TRUE(stepUntil([&] {
    completed += capture->Collect().size();
    return completed == 2;
  }));
  // No frame waits now, so the stream stays stopped after the restart.
  UnderrunAndRestart();
  DeviceCore &core = Context()->Model()->GetCore();
  ASSERT_TRUE(stepUntil([&] { return !Streaming() && !core.IsConfigured(); }));
  ASSERT_EQ(capture->State(), KSSTATE_RUN);

  NTSTATUS status = 0;
  EXPECT_EQ(KsClient::Pin::Create(*out, 0, Stereo(44100), &status), nullptr);
  EXPECT_EQ(status, STATUS_NO_MATCH);
  auto render = KsClient::Pin::Create(*out, 0, Stereo(48000), &status);
  EXPECT_EQ(status, STATUS_SUCCESS);

  capture->QueueRead(480 * 8);
  ASSERT_TRUE(stepUntil([&] { return !capture->Collect().empty(); }));
  EXPECT_EQ(Context()->Model()->GetSampleRate(), 48000u);
}

// RUN from STOP creates and starts the stream; the device context sees a
// capture pin stream from its first frame and a render pin from the first
// period it hands over; PAUSE stops the stream, and with the last one the
// device's streaming; STOP completes the frames the pin holds.
TEST_F(AudioPinTest, StatesStartAndStopTheStreams) {
  auto in = Open(kIn12);
  auto out = Open(kOut12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  auto render = KsClient::Pin::Create(*out, 0, Stereo());
  ASSERT_TRUE(capture && render);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  EXPECT_EQ(capture->State(), KSSTATE_RUN);
  RunFor(5 * Ms);
  Settle();
  EXPECT_FALSE(Streaming());
  for (int i = 0; i < 4; ++i) capture->QueueRead(480 * 8);
  RunFor(5 * Ms);
  EXPECT_TRUE(machine::WaitUntil([&] { return Streaming() && RunningCount() == 1; }));
  EXPECT_TRUE(machine::WaitUntil([&] { return IsoStreaming(); }));

  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(5 * Ms);
  Settle();
  EXPECT_EQ(RunningCount(), 1);
  render->QueueWrite(RampFrames(0, 4800));
  RunFor(5 * Ms);
  EXPECT_TRUE(machine::WaitUntil([&] { return RunningCount() == 2; }));

  ASSERT_EQ(render->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
  EXPECT_EQ(RunningCount(), 1);
  EXPECT_TRUE(Streaming());
  ASSERT_EQ(capture->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
  EXPECT_EQ(RunningCount(), 0);
  EXPECT_FALSE(Streaming());
  RunFor(5 * Ms);
  EXPECT_TRUE(machine::WaitUntil([&] { return !IsoStreaming(); }));

  // The frames the pins hold complete with STOP; frames they never took
  // are cancelled when they close.
  ASSERT_EQ(capture->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  ASSERT_EQ(render->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(Position(*capture).WriteOffset, 0u);
  ASSERT_TRUE(render->WaitCompleted(1, std::chrono::seconds(10)));
  EXPECT_EQ(render->Collect()[0].status, STATUS_SUCCESS);
  size_t held = capture->Collect().size();
  capture->Close();
  std::vector<KsClient::CompletedFrame> rest = capture->Collect();
  EXPECT_EQ(held + rest.size(), 4u);
  for (const KsClient::CompletedFrame &frame : rest) EXPECT_EQ(frame.status, STATUS_CANCELLED);
}

// The position: {play, write}; a set rounds the write offset down to whole
// blocks; a capture pin's play offset runs on at the byte rate while the
// device is not started, up to the write offset.
TEST_F(AudioPinTest, Position) {
  auto in = Open(kIn12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  KSAUDIO_POSITION set{1000, 1001};
  ASSERT_EQ(capture->Set(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &set, sizeof set), STATUS_SUCCESS);
  KSAUDIO_POSITION now = Position(*capture);
  EXPECT_EQ(now.PlayOffset, 1000u);
  EXPECT_EQ(now.WriteOffset, 1000u);

  ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
  set = {0, 20'000};
  ASSERT_EQ(capture->Set(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &set, sizeof set), STATUS_SUCCESS);
  LONGLONG from = host.Now();
  RunFor(10 * Ms);
  LONGLONG before = host.Now();
  now = Position(*capture);
  LONGLONG after = host.Now();
  auto bytesIn = [&](LONGLONG elapsed) { return 48000u * 8 * static_cast<ULONGLONG>(elapsed) / 10'000'000; };
  EXPECT_GE(now.PlayOffset + 8, bytesIn(before - from));
  EXPECT_LE(now.PlayOffset, bytesIn(after - from + Ms));
  RunFor(100 * Ms);
  EXPECT_EQ(Position(*capture).PlayOffset, 20'000u);
  EXPECT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
}

// An underrun (late completions) restarts the device; the capture stream
// sees the restart status, stops at its next Process and starts again with
// the next frame: frames keep completing.
TEST_F(AudioPinTest, ARestartedDeviceKeepsTheCaptureGoing) {
  auto in = Open(kIn12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(capture);
  size_t completed = 0;
  auto feed = [&] {
    for (const KsClient::CompletedFrame &frame : capture->Collect()) {
      EXPECT_EQ(frame.status, STATUS_SUCCESS);
      ++completed;
    }
    while (capture->Queued() < 4) capture->QueueRead(480 * 8);
  };
  // More than `count` frames completed within `total` of bus time; on the
  // real-time clock a loaded host may take longer.
  auto completes = [&](size_t count, LONGLONG total) {
    RunInSteps(total, 10 * Ms, feed);
    if (kRealTime) {
      machine::WaitUntil([&] {
        RunFor(10 * Ms);
        feed();
        return completed > count;
      });
    }
    return completed > count;
  };
  feed();
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_TRUE(completes(5, 100 * Ms)) << completed;
  UnderrunAndRestart();
  RunInSteps(100 * Ms, 10 * Ms, feed);
  size_t after = completed;
  EXPECT_TRUE(completes(after + 10, 200 * Ms)) << completed - after;
  EXPECT_TRUE(Streaming());
}

// Unplugged while both pins run: every frame comes back once, in queue
// order. Only frames done by the time the removal returns complete with
// success (on the real-time clock the device fills and plays frames until
// the removal stops it, however late a loaded host lets the test thread
// come to it); after that the frames the pins hold complete with
// STATUS_DEVICE_NOT_CONNECTED and frames they never took are cancelled when
// they close. The device's removal completes.
TEST_F(AudioPinTest, AnUnplugWhileBothPinsRun) {
  // A second of playback each, so the render pin still holds a frame when
  // the removal comes.
  constexpr ULONG RenderFrames = 48000;
  auto in = Open(kIn12);
  auto out = Open(kOut12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  auto render = KsClient::Pin::Create(*out, 0, Stereo());
  ASSERT_TRUE(capture && render);
  for (ULONG i = 0; i < 4; ++i) {
    capture->QueueRead(480 * 8);
    render->QueueWrite(RampFrames(i * RenderFrames, RenderFrames));
  }
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(5 * Ms);
  ASSERT_TRUE(machine::WaitUntil([&] { return RunningCount() == 2; }));
  ASSERT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  // Each pin's frames in queue order: those done when the removal returned
  // (a completion is seen at once), then the rest.
  KsClient::Pin *pins[] = {capture.get(), render.get()};
  std::vector<NTSTATUS> done[2], rest[2];
  for (int p = 0; p < 2; ++p)
    for (const KsClient::CompletedFrame &frame : pins[p]->Collect()) done[p].push_back(frame.status);
  // Frames queued now are never taken.
  capture->QueueRead(480 * 8);
  RunFor(20 * Ms);
  Settle();
  capture->Close();
  render->Close();
  in->Close();
  out->Close();
  for (int p = 0; p < 2; ++p)
    for (const KsClient::CompletedFrame &frame : pins[p]->Collect()) rest[p].push_back(frame.status);

  // Success, then not connected, then cancelled: the order the pins took
  // the frames in.
  auto rank = [](NTSTATUS status) {
    switch (status) {
      case STATUS_SUCCESS:
        return 0;
      case STATUS_DEVICE_NOT_CONNECTED:
        return 1;
      case STATUS_CANCELLED:
        return 2;
      default:
        return 3;
    }
  };
  const size_t queued[2] = {5, 4};
  std::map<NTSTATUS, int> statuses;
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p == 0 ? "capture" : "render");
    std::vector<NTSTATUS> all = done[p];
    all.insert(all.end(), rest[p].begin(), rest[p].end());
    EXPECT_EQ(all.size(), queued[p]);
    EXPECT_EQ(pins[p]->Queued(), 0u);
    for (size_t f = 0; f < all.size(); ++f) {
      EXPECT_LT(rank(all[f]), 3) << "frame " << f << ": 0x" << std::hex << all[f];
      if (f > 0) {
        EXPECT_LE(rank(all[f - 1]), rank(all[f])) << "frame " << f;
      }
      ++statuses[all[f]];
    }
    EXPECT_EQ(std::count(rest[p].begin(), rest[p].end(), STATUS_SUCCESS), 0);
  }
  // Stepped, no frame is done 5 ms in: every one is the removal's.
  if (!kRealTime) {
    EXPECT_EQ(statuses[STATUS_SUCCESS], 0);
  }
  EXPECT_GT(statuses[STATUS_DEVICE_NOT_CONNECTED], 0);
  EXPECT_GT(statuses[STATUS_CANCELLED], 0);
  EXPECT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
}

// AC-3 on the passthrough pin is refused while an audio pin streams.
TEST_F(AudioPinTest, NoPassthroughFormatWhileAPinStreams) {
  auto out56 = Open(kOut56);
  auto in = Open(kIn12);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo());
  ASSERT_TRUE(out56 && capture);
  Wave ac3 = MakeWave(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, 0x92, 2, 16, 48000, 0);
  ULONG pin[2] = {1, 0};
  auto propose = [&] {
    return out56->Property(KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET, pin, sizeof pin,
                           &ac3, sizeof ac3);
  };
  EXPECT_EQ(propose(), STATUS_SUCCESS);
  for (int i = 0; i < 2; ++i) capture->QueueRead(480 * 8);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(5 * Ms);
  ASSERT_TRUE(machine::WaitUntil([&] { return Streaming(); }));
  EXPECT_EQ(propose(), STATUS_NO_MATCH);
}

// The component id asked of something that is not an open filter.
TEST_F(AudioPinTest, ComponentIdWithoutAFilter) {
  PIRP irp = IoAllocateIrp(1, FALSE);
  ASSERT_NE(irp, nullptr);
  IoSetNextIrpStackLocation(irp);
  IoGetCurrentIrpStackLocation(irp)->FileObject = nullptr;
  KSCOMPONENTID id{};
  EXPECT_EQ(AudioFilter::GetComponentId(irp, nullptr, &id), STATUS_INVALID_DEVICE_REQUEST);
  IoFreeIrp(irp);
}

}  // namespace
