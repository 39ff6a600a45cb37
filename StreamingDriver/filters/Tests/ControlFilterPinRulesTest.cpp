// The control filter's rules that depend on a running audio pin, with the
// product's audio filters created on the started Tavra and their pins driven
// as an audio stack drives them (KsClient): the streaming flag, who may
// change the rate and the clock beside a running capture pin (also beside a
// direct stream), and the latencies after a render pin brought its rate.
#include <AudioFilterFactory.h>
#include <StreamEngine.h>
#include <TavraDevice.h>

#include <KsClient.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AudioFilterProduct.h"
#include "DirectStreamClient.h"

namespace {

using namespace DirectTesting;

// Filters of the product's definitions (AudioFilterProduct::All()).
constexpr size_t kOut12 = 0;
constexpr size_t kIn12 = 3;
// 100 ms of stereo 32-bit samples at 48000: the frames queued last the
// test, also on a loaded real-time clock.
constexpr ULONG kFrameBytes = 4800 * 8;
constexpr int kFrames = 40;

class ControlFilterPinRulesTest : public ControlFilterRig {
 protected:
  void SetUp() override {
    ControlFilterRig::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(AudioFilterProduct::CreateAll(*Context(), KsDevice()), S_OK);
    process = &NewProcess();
    settings = std::make_unique<Client>(*process, path);
    changed = process->CreateEvent(true, false);
    ASSERT_EQ(Enable(*process, settings->file, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed,
                     changedData),
              STATUS_SUCCESS);
  }
  // The rate set on the settings handle, in force once the device core's
  // guard time has passed.
  void StartAt(ULONG rate) {
    ASSERT_EQ(SetRate(*settings, rate), STATUS_SUCCESS);
    ASSERT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == rate; }));
    RunFor(20 * Ms);
  }
  static NTSTATUS SetRate(Client &client, ULONG rate) {
    return client.SetWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, rate, Settings);
  }
  std::unique_ptr<KsClient::Filter> OpenAudio(size_t definition) {
    WCHAR reference[AudioFilterFactory::ReferenceChars + 1];
    AudioFilterFactory::MakeReferenceString(AudioFilterProduct::All()[definition].friendlyName, reference);
    return KsClient::Filter::Open(*process, KsClient::FindInterface(KSCATEGORY_AUDIO, reference));
  }
  // PCM, extensible, 2 channels of 32-bit samples.
  static std::vector<UCHAR> Stereo(ULONG rate) {
    AudioFilterProduct::Wave wave =
        AudioFilterProduct::MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 2, 32, rate, 22);
    std::vector<UCHAR> bytes(sizeof wave);
    std::memcpy(bytes.data(), &wave, sizeof wave);
    return bytes;
  }
  // Whether the settings event was raised since the last look.
  bool Raised() {
    host.WaitIdle();
    bool set = process->IsEventSet(changed);
    process->ResetEvent(changed);
    return set;
  }
  ULONG Streaming() { return settings->Get<ULONG>(KSPROPERTY_DEVICESETTINGS_STREAMING, Settings).second; }

  Kernel::FakeProcess *process = nullptr;
  std::unique_ptr<Client> settings;
  HANDLE changed = nullptr;
  KSEVENTDATA changedData{};
};

// A capture pin in RUN streams: only the rate in force may be set (and
// asked for), the clock source stays, and neither a direct stream's owner
// nor a handle that read the clock source may change the rate beside it.
// Once the pin and the stream stop, the rate is free again.
TEST_F(ControlFilterPinRulesTest, ARunningCapturePinHoldsTheRateAndTheClock) {
  StartAt(48000);
  auto in = OpenAudio(kIn12);
  ASSERT_TRUE(in);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo(48000));
  ASSERT_TRUE(capture);
  EXPECT_EQ(Streaming(), 0u);
  for (int i = 0; i < kFrames; ++i) capture->QueueRead(kFrameBytes);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  // The pin's stream starts from its processing DPC.
  ASSERT_TRUE(machine::WaitUntil([&] { return Streaming() == 1; }));
  EXPECT_EQ(settings->Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 0u);
  Raised();

  EXPECT_EQ(SetRate(*settings, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(Raised());
  EXPECT_EQ(SetRate(*settings, 48000), STATUS_SUCCESS);
  EXPECT_TRUE(Raised());
  EXPECT_EQ(settings->SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(settings->SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000), STATUS_SUCCESS);
  ClockSourceSelection aesEbu = {0, 3, 1};
  EXPECT_EQ(settings->Set(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, &aesEbu, sizeof aesEbu, Settings),
            STATUS_UNSUCCESSFUL);
  DirectClockSourceList aesEbuDirect{};
  aesEbuDirect.entries[0].index = 1;
  EXPECT_EQ(settings->Set(KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &aesEbuDirect, sizeof aesEbuDirect),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(settings->Get<ClockSourceSelection>(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Settings).second.current, 0u);

  // A direct stream beside the pin: its owner may not change the rate, nor
  // may a handle that read the clock source.
  Client owner(*process, path);
  ASSERT_EQ(owner.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  EXPECT_EQ(SetRate(owner, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(owner.Set(KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &aesEbuDirect, sizeof aesEbuDirect),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(settings->Get<ClockSourceSelection>(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Settings).first,
            STATUS_SUCCESS);
  EXPECT_EQ(SetRate(*settings, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(settings->Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 0u);

  // The pin stopped, the reader may change the rate beside the one stream.
  ASSERT_EQ(capture->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(Streaming(), 1u);
  EXPECT_EQ(settings->Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 1u);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
  EXPECT_EQ(Streaming(), 0u);
  EXPECT_EQ(SetRate(*settings, 44100), STATUS_SUCCESS);
}

// A capture pin in RUN holds its rate before its first frame is queued (no
// engine stream runs yet) and while the device restarts under it: another
// handle reads STREAMING 1 and changeable 0, may ask for and set only the
// rate in force, and the device stays at the pin's rate.
TEST_F(ControlFilterPinRulesTest, ACapturePinInRunHoldsTheRateWithoutARunningStream) {
  StartAt(48000);
  auto in = OpenAudio(kIn12);
  ASSERT_TRUE(in);
  auto capture = KsClient::Pin::Create(*in, 0, Stereo(48000));
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  Client other(*process, path);
  auto expectHeld = [&] {
    EXPECT_EQ(other.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_STREAMING, Settings).second, 1u);
    EXPECT_EQ(other.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 0u);
    EXPECT_EQ(other.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(other.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000), STATUS_SUCCESS);
    EXPECT_EQ(SetRate(other, 96000), STATUS_UNSUCCESSFUL);
    ClockSourceSelection aesEbu = {0, 3, 1};
    EXPECT_EQ(other.Set(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, &aesEbu, sizeof aesEbu, Settings),
              STATUS_UNSUCCESSFUL);
    DirectClockSourceList aesEbuDirect{};
    aesEbuDirect.entries[0].index = 1;
    EXPECT_EQ(other.Set(KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &aesEbuDirect, sizeof aesEbuDirect),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Context()->Model()->GetSampleRate(), 48000u);
  };
  {
    SCOPED_TRACE("before the first frame");
    expectHeld();
  }
  for (int i = 0; i < kFrames; ++i) capture->QueueRead(kFrameBytes);
  ASSERT_TRUE(machine::WaitUntil([&] {
    RunFor(Ms);
    return Context()->Engine()->IsRunning();
  }));
  ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
  {
    SCOPED_TRACE("while the device restarts");
    expectHeld();
  }
  ASSERT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
  ASSERT_EQ(capture->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(other.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 1u);
  EXPECT_EQ(SetRate(other, 96000), STATUS_SUCCESS);
}

// LATENCIES follow the device's rate in force (buffer 512, capture callback
// delay 1): 643 frames each way at 48000, and 637 once a render pin moved
// the device to 44100.
TEST_F(ControlFilterPinRulesTest, LatenciesFollowTheRateARenderPinBrought) {
  StartAt(48000);
  auto latencies = [&] { return settings->Get<DirectStreamingLatencies>(KSPROPERTY_DIRECTSTREAMING_LATENCIES).second; };
  EXPECT_EQ(latencies().input, 643u);
  EXPECT_EQ(latencies().output, 643u);

  auto out = OpenAudio(kOut12);
  ASSERT_TRUE(out);
  auto render = KsClient::Pin::Create(*out, 0, Stereo(44100));
  ASSERT_TRUE(render);
  for (int i = 0; i < kFrames; ++i) render->QueueWrite(std::vector<UCHAR>(kFrameBytes));
  ASSERT_EQ(render->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  RunFor(20 * Ms);
  ASSERT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == 44100; }));
  EXPECT_EQ(latencies().input, 637u);
  EXPECT_EQ(latencies().output, 637u);
  EXPECT_EQ(settings->Get<ULONG>(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, Settings).second, 44100u);
}

}  // namespace
