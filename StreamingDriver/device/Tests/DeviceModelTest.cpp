// The product's device model against the simulated Tavra: rates, latencies,
// the constant slots, the clock sources, start, and the capabilities record.
#include <KernelTime.h>
#include <MidiEngine.h>

#include <algorithm>
#include <cstring>

#include "DeviceModelFixture.h"
#include "MidiEngineDoubles.h"

using Simulator::FaultAction;
using Simulator::RequestMatch;
using Kind = RecordingSink::Kind;

namespace {

// Adds nothing to the default fixture; each test calls Create itself, and some do not start the
// model so that Start's own requests, or a model without them, can be checked.
class DeviceModelTest : public DeviceModelFixture {};

TEST_F(DeviceModelTest, RatesSnapToTheNearestListedRateATieGoingToTheLowerOne) {
  Create({}, false);
  struct Case {
    ULONG rate, snapped, index;
  };
  // 46050 is exactly halfway between 44100 and 48000 (1950 from each), so the tie picks 44100 and
  // one more hertz tips it to 48000; 20000 and 192000 lie outside the list and clamp to its first
  // and last entries.
  const Case cases[] = {{46050, 44100, 0}, {46051, 48000, 1}, {20000, 44100, 0},
                        {192000, 96000, 3}, {88200, 88200, 2}, {48000, 48000, 1}};
  for (const Case &c : cases) {
    // id starts at 99 so the check proves FindNearestRate writes it; it comes back 0 here and 4
    // once the record with id 4 is applied, so it follows the applied record's configuration id.
    ULONG snapped = 0, id = 99;
    EXPECT_EQ(model->FindNearestRate(c.rate, &snapped, &id), c.index) << c.rate;
    EXPECT_EQ(snapped, c.snapped) << c.rate;
    EXPECT_EQ(id, 0u);
  }
  CapabilitiesRecord record;
  model->InitCapabilities(4, &record);
  // With an empty rate list FindNearestRate returns index 0 and leaves the snapped rate as it was,
  // which is why 12345 survives.
  record.rateCount = 0;
  ASSERT_EQ(model->SetCapabilities(record), 0);
  ULONG snapped = 12345, id = 0;
  EXPECT_EQ(model->FindNearestRate(48000, &snapped, &id), 0u);
  EXPECT_EQ(snapped, 12345u);
  EXPECT_EQ(id, 4u);
}

TEST_F(DeviceModelTest, LatenciesAddTheCoreBaseTheRateExtrasAndTheBuffer) {
  Create({}, false);
  struct Case {
    ULONG rate, buffer;
    LONG delay;
    ULONG input, output;
  };
  // The buffer is part of both sums: at 48000 with 512 frames each direction comes to 643, 131
  // above the buffer, while at 96000 with a capture callback delay of 3 the input exceeds the
  // output by 198; 32000 is not a listed rate yet still gets a latency.
  const Case cases[] = {{48000, 512, 1, 643, 643}, {96000, 128, 3, 558, 360}, {32000, 512, 1, 581, 581}};
  for (const Case &c : cases) {
    model->SetCaptureCallbackDelay(c.delay);
    EXPECT_EQ(model->GetCaptureCallbackDelay(), c.delay);
    ULONG input = 0, output = 0;
    model->GetLatencies(c.rate, c.buffer, &input, &output);
    EXPECT_EQ(input, c.input) << c.rate;
    EXPECT_EQ(output, c.output) << c.rate;
  }
}

TEST_F(DeviceModelTest, TheProductsConstantSlots) {
  Create();
  EXPECT_EQ(model->GetVendorId(), 0x8C3F);
  EXPECT_EQ(model->GetProductId(), 0xC3D7);
  EXPECT_EQ(std::u16string(model->GetProductNameW()), u"Tavra");
  EXPECT_STREQ(model->GetProductNameA(), "Tavra");
  EXPECT_EQ(model->GetValue512(), 512u);
  EXPECT_EQ(model->GetValue241(), 241u);
  EXPECT_EQ(model->GetValue128(), 128u);
  ULONG a = 0, b = 0;
  model->GetLayoutLimits(&a, &b);
  EXPECT_EQ(a, 6u);
  EXPECT_EQ(b, 8u);
  model->GetMidiLimits(&a, &b);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 2u);
  // Indices 0 and 1 give 32 and indices 2 and 3 give 64.
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(model->GetRateValue(i), i < 2 ? 32u : 64u);
  EXPECT_FALSE(model->GetFlagA());
  EXPECT_TRUE(model->GetFlagB());
  UCHAR block[kProductBlockSize];
  // The 0xCC fill makes the zero count below prove that every byte of the block is written as
  // zero; a null block is then accepted without error.
  std::memset(block, 0xCC, sizeof block);
  EXPECT_EQ(model->GetProductBlock(block), STATUS_SUCCESS);
  EXPECT_EQ(std::count(block, block + sizeof block, 0), static_cast<long>(sizeof block));
  EXPECT_EQ(model->GetProductBlock(nullptr), STATUS_SUCCESS);
  ULONG value = 7;
  // Not implemented, yet the out value is still zeroed: 7 becomes 0.
  EXPECT_EQ(model->GetProductValue(&value), E_NOTIMPL);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(model->SetOptionSwitch(true, 1), E_FAIL);
  EXPECT_EQ(model->Unsupported(1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->Unsupported(0), STATUS_UNSUCCESSFUL);
  // bcdDevice 0x1234 of the simulated device, split in mode 0.
  ULONG major = 0, minor = 0, patch = 0, build = 9;
  model->GetFirmwareVersion(&major, &minor, &patch, &build);
  EXPECT_EQ((std::vector<ULONG>{major, minor, patch, build}), (std::vector<ULONG>{1, 23, 4, 0}));
  MidiPortRecord ports{};
  model->MidiPortCall(&ports);
  EXPECT_EQ(ports.inputPortCount, 2u);
  EXPECT_EQ(ports.outputPortCount, 2u);
  EXPECT_EQ(model->Prepare(), STATUS_SUCCESS);
  LONGLONG before = host.Now();
  // Bracketing the call between two host readings shows the interrupt time comes from the same
  // simulated clock as the host.
  ULONGLONG now = model->GetInterruptTime();
  EXPECT_GE(now, static_cast<ULONGLONG>(before));
  EXPECT_LE(now, static_cast<ULONGLONG>(host.Now()));
  EXPECT_TRUE(model->IsStarted());
  model->Stop();
  EXPECT_FALSE(model->IsStarted());
}

TEST_F(DeviceModelTest, TheFullSpeedVariantIsNotHighSpeed) {
  Simulator::TavraOptions options;
  options.speed = Simulator::UsbSpeed::Full;
  Create(options);
  // The same flag was true on the default device in the constant-slots test; only the bus speed
  // differs here.
  EXPECT_FALSE(model->GetFlagB());
}

TEST_F(DeviceModelTest, TheClockSourceListAndIdentifiers) {
  Create();
  DirectClockSourceList list;
  // List and expected record are compared with memcmp, so every byte, including padding and the
  // tails of the names, must be written; the 0xCC fill would show any that are not.
  std::memset(&list, 0xCC, sizeof list);
  // The return value is the selected index: 0 here, and 1 after source 1 is selected.
  EXPECT_EQ(model->GetClockSources(&list), 0u);
  DirectClockSourceList expected;
  std::memset(&expected, 0, sizeof expected);
  expected.count = 3;
  expected.entries[0] = {0, -1, 0, 1, "Internal"};
  expected.entries[1] = {1, 5, 1, 0, "AES/EBU"};
  expected.entries[2] = {2, 5, 1, 0, "S/PDIF"};
  EXPECT_EQ(std::memcmp(&list, &expected, sizeof list), 0);

  // Each source's identifier is compared byte for byte; the internal source's is all zero.
  const ClockSourceIdentifier ids[] = {{0, 0, 0, 0}, {0, 0, 0x61736275, 0}, {0, 0, 0x73706466, 0}};
  for (ULONG i = 0; i < 3; ++i) {
    ClockSourceIdentifier id;
    std::memset(&id, 0xCC, sizeof id);
    ASSERT_EQ(model->GetClockSourceId(i, &id), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&id, &ids[i], sizeof id), 0) << i;
  }
  ClockSourceIdentifier id{};
  // Index 3 is one past the three sources.
  EXPECT_EQ(model->GetClockSourceId(3, &id), STATUS_UNSUCCESSFUL);
}

TEST_F(DeviceModelTest, StartSelectsTheInternalClockSetsTheRateAndSelectsItAgain) {
  Create({}, false);
  ASSERT_EQ(model->Start(), STATUS_SUCCESS);
  // Expected order: GET, SET, GET on the selector (0x80), then the same three on clock source
  // 0x81, then the selector again.
  std::vector<Simulator::SetupPacket> expected = GetSetGet(0x80);
  for (UCHAR entity : {0x81, 0x80})
    for (const auto &setup : GetSetGet(entity)) expected.push_back(setup);
  EXPECT_EQ(ClassRequests(), expected);
  // The selector value is the source index plus one, so the internal source (index 0) is written
  // as 1; the clock source gets four rate bytes.
  EXPECT_EQ(SetData(0), std::vector<UCHAR>{1});
  EXPECT_EQ(SetData(1), (std::vector<UCHAR>{0x44, 0xAC, 0, 0}));
  EXPECT_EQ(SetData(2), std::vector<UCHAR>{1});
  // During start the clock event carries state 0, although the cached lock state reads 1
  // afterwards.
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{RecordingSink::Clock(0, 0, 44100), {Kind::DeviceStarted}}));
  EXPECT_FALSE(model->IsPollArmed());
  EXPECT_EQ(model->GetCachedLockState(), 1u);
}

TEST_F(DeviceModelTest, ADeviceThatRefusesTheSelectorStillStartsOnTheInternalClock) {
  Create({}, false);
  // Every matching selector request stalls for the whole test, so no selection reaches the device.
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x80, 1, true), FaultAction::Stall});
  ASSERT_EQ(model->Start(), STATUS_SUCCESS);
  EXPECT_EQ(model->GetClockSourceIndex(), 0u);
  EXPECT_FALSE(model->IsExternalClock());
  // No clock event is reported, only the start.
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{{Kind::DeviceStarted}});
  // The failed selections armed the poll; its ticks find the internal clock
  // and ask the device nothing.
  EXPECT_TRUE(model->IsPollArmed());
  stack->device.ClearControlLog();
  // Two seconds of simulated time cover several poll ticks.
  host.StepBy(2000 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_TRUE(ClassRequests().empty());
  model->Stop();
  EXPECT_FALSE(model->IsPollArmed());
}

TEST_F(DeviceModelTest, SelectingAClockSource) {
  Create();
  // The selected index and one beyond the sources: refused, nothing sent.
  EXPECT_EQ(model->SelectClockSource(0), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->SelectClockSource(3), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(ClassRequests().empty());
  EXPECT_FALSE(model->IsPollArmed());

  ASSERT_EQ(model->SelectClockSource(1), STATUS_SUCCESS);
  EXPECT_EQ(ClassRequests(), GetSetGet(0x80));
  // Index 1 is written to the selector as 2.
  EXPECT_EQ(SetData(0), std::vector<UCHAR>{2});
  EXPECT_EQ(model->GetClockSourceIndex(), 1u);
  EXPECT_TRUE(model->IsExternalClock());
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{RecordingSink::Clock(1, 1, 44100)});
  EXPECT_TRUE(model->IsPollArmed());
  DirectClockSourceList list;
  EXPECT_EQ(model->GetClockSources(&list), 1u);
  // Weights of 1 and 2 make the sum 2 only when entry 1 is marked selected and entry 0 is not.
  EXPECT_EQ(list.entries[0].selected + 2 * list.entries[1].selected, 2u);

  // A refused selector request keeps the source, whichever is asked for.
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x80, 1, true), FaultAction::Stall});
  // With the selector stalled, both an external and the internal source are refused, the index
  // stays 1 and the poll stays armed.
  EXPECT_NE(model->SelectClockSource(2), STATUS_SUCCESS);
  EXPECT_EQ(model->GetClockSourceIndex(), 1u);
  EXPECT_NE(model->SelectClockSource(0), STATUS_SUCCESS);
  EXPECT_EQ(model->GetClockSourceIndex(), 1u);
  EXPECT_TRUE(model->IsPollArmed());
  stack->device.Faults().Clear();

  ASSERT_EQ(model->SelectClockSource(0), STATUS_SUCCESS);
  EXPECT_FALSE(model->IsPollArmed());
  // Selecting the internal source again stops the poll timer as well.
  ASSERT_EQ(model->SelectClockSource(2), STATUS_SUCCESS);
  // Selecting the source already in force is refused and leaves the armed poll as it is.
  ASSERT_EQ(model->SelectClockSource(2), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(model->IsPollArmed());
  ASSERT_EQ(model->SelectClockSource(0), STATUS_SUCCESS);
  EXPECT_EQ(model->SelectClockSource(0), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(model->IsPollArmed());
}

// The rate request re-sends the selection in force: a refused one must not
// reach the device that way later, behind the model's back.
TEST_F(DeviceModelTest, ARefusedSelectionIsNotSentLaterWithARateRequest) {
  Create();
  // The selector request stalls, so the selection of source 2 is refused and source 0 stays in
  // force.
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x80, 1, true), FaultAction::Stall, 1});
  EXPECT_NE(model->SelectClockSource(2), STATUS_SUCCESS);
  stack->device.ClearControlLog();
  ASSERT_EQ(SetRate(Rate48k), 48000u);
  // The rate request runs from a work item, so time must pass before its requests appear in the
  // log.
  host.StepBy(5 * Ms);
  std::vector<Simulator::SetupPacket> expected = GetSetGet(0x81);
  for (const auto &setup : GetSetGet(0x80)) expected.push_back(setup);
  ASSERT_EQ(ClassRequests(), expected);
  // The second SET is the selector's, and it carries 1, the internal source still in force, not
  // the 3 of the refused selection.
  EXPECT_EQ(SetData(1), std::vector<UCHAR>{1});
  EXPECT_EQ(stack->device.Audio().Clock().Selection(), 1);
}

TEST_F(DeviceModelTest, OnlyTheRateInForceIsSupportedWhileAudioStreamsOrTheClockIsExternal) {
  Create();
  // With the internal clock and no audio, each of the four listed rates is supported and 32000 is
  // not.
  for (ULONG rate : {44100, 48000, 88200, 96000}) EXPECT_TRUE(model->IsSampleRateSupported(rate)) << rate;
  EXPECT_FALSE(model->IsSampleRateSupported(32000));
  ASSERT_EQ(SetRate(Rate48k), 48000u);
  host.StepBy(5 * Ms);
  ASSERT_EQ(model->SelectClockSource(2), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsSampleRateSupported(48000));
  // On the external clock only the 48000 in force passes; 44100 passes again once the internal
  // clock is back.
  EXPECT_FALSE(model->IsSampleRateSupported(44100));
  ASSERT_EQ(model->SelectClockSource(0), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsSampleRateSupported(44100));
  host.StepBy(20 * Ms);
  model->GetCore().SetAudioEnabled(1);
  ASSERT_TRUE(model->GetCore().IsConfigured());
  // While the core is configured for audio, only the rate in force passes, even on the internal
  // clock.
  EXPECT_TRUE(model->IsSampleRateSupported(48000));
  EXPECT_FALSE(model->IsSampleRateSupported(96000));
  model->GetCore().SetAudioEnabled(0);
}

TEST_F(DeviceModelTest, ApplyingACapabilitiesRecord) {
  Create();
  CapabilitiesRecord record;
  model->InitCapabilities(0, &record);
  // A record whose id matches the applied one returns 1, and nothing is sent to the device.
  EXPECT_EQ(model->SetCapabilities(record), 1);
  EXPECT_TRUE(ClassRequests().empty());
  model->InitCapabilities(5, &record);
  record.rateCount = 5;
  // A rate count of 5, one more than the four default rates, is refused with E_INVALIDARG, and no
  // sink event follows.
  EXPECT_EQ(model->SetCapabilities(record), E_INVALIDARG);
  EXPECT_TRUE(sink.events.empty());

  model->InitCapabilities(5, &record);
  EXPECT_EQ(model->SetCapabilities(record), 0);
  CapabilitiesRecord applied;
  model->GetCapabilities(&applied);
  EXPECT_EQ(applied.configurationId, 5u);
  // Applying a new id returns 0, records that id as applied and reports one format change.
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{{Kind::FormatChanged}});

  // While audio streams the transport refuses a record, and the model keeps
  // the applied id, so the same record is refused again rather than taken
  // for applied.
  host.StepBy(20 * Ms);
  model->GetCore().SetAudioEnabled(1);
  model->InitCapabilities(6, &record);
  EXPECT_EQ(model->SetCapabilities(record), E_FAIL);
  EXPECT_EQ(model->SetCapabilities(record), E_FAIL);
  host.StepBy(5 * Ms);
  model->GetCore().SetAudioEnabled(0);
  ASSERT_FALSE(model->GetCore().IsConfigured());
  // Once audio is off and the core is no longer configured, the refused record applies, and the
  // second format change brings the event count to 2.
  EXPECT_EQ(model->SetCapabilities(record), 0);
  EXPECT_EQ(sink.events.size(), 2u);
}

TEST_F(DeviceModelTest, WithoutMemoryForThePlaybackRingTheNoAudioFallbackKeepsMidiWorking) {
  Create();
  CapabilitiesRecord record;
  model->InitCapabilities(0x80000005, &record);
  // A larger playback ring than the one in place.
  record.maximumPeriodFrames *= 2;
  // A failure injected into the contiguous-memory pool makes the allocation of the larger ring
  // fail.
  host.GetPool().InjectFailures(Kernel::ContiguousMemoryTag, 0, 1);
  EXPECT_EQ(model->SetCapabilities(record), CoreTransport::PlaybackRingFailed);
  host.GetPool().ClearInjection();
  CapabilitiesRecord applied;
  model->GetCapabilities(&applied);
  // The failed apply leaves the no-audio fallback with id 4 in force: empty channel tables, a
  // zero-capacity playback ring and no sink event.
  EXPECT_EQ(applied.configurationId, 4u);
  EXPECT_EQ(applied.noAudio, 1);
  EXPECT_EQ(applied.input.channelCount, 0u);
  EXPECT_EQ(applied.output.channelCount, 0u);
  EXPECT_EQ(applied.input.groupSizes, nullptr);
  EXPECT_EQ(applied.output.channelGroupCount, 0u);
  EXPECT_EQ(model->GetTransport().GetPlaybackRing().GetCapacity(), 0u);
  EXPECT_TRUE(sink.events.empty());
  // The fallback's own id is the applied one now.
  applied.configurationId = 4;
  // The fallback counts as applied, so re-applying it returns 1.
  EXPECT_EQ(model->SetCapabilities(applied), 1);

  // MIDI goes out to the device and its echo comes back in.
  stack->device.Midi().SetEcho(true);
  PassiveTimer poll(&stack->ref, 1, nullptr, nullptr);
  MidiEngine engine(&model->GetMidiPorts(), &poll);
  RecordingPin in, out;
  MidiEventStream *input = engine.CreateInStream(&in, 0);
  engine.SetInStreamRunning(input, true);
  MidiOutStream *output = engine.CreateOutStream(&out, 0);
  const UCHAR note[] = {0x90, 0x3C, 0x64};
  output->SetData(QueryTime100ns(), note, sizeof note);
  ASSERT_GE(engine.SendOutput(output), 0);
  host.StepBy(30 * Ms);
  // On cable 0 the device gets one four-byte packet: header byte 0x09 followed by the three note
  // bytes.
  EXPECT_EQ(stack->device.Midi().Received(0), (std::vector<Simulator::MidiPacket>{{0x09, 0x90, 0x3C, 0x64}}));
  ASSERT_EQ(in.delivered.size(), 1u);
  // The simulated device's echo reaches the input pin as the same three bytes.
  EXPECT_EQ(in.delivered[0].bytes, std::vector<UCHAR>(note, note + sizeof note));
  engine.DestroyOutStream(output);
  engine.DestroyInStream(input);
  host.StepBy(2 * Ms);
}

}  // namespace
