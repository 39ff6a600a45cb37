// MIDI through the device core: the MIDI engine with recording pins above,
// the simulated Tavra below, the core's 1 ms timer in between.
#include <KernelTime.h>
#include <MidiEngine.h>

#include <vector>

#include "DeviceCoreFixture.h"
#include "MidiEngineDoubles.h"

using Simulator::MidiPacket;

namespace {

class DeviceCoreMidiTest : public DeviceCoreFixture {
 protected:
  void SetUp() override {
    Create();
    ASSERT_EQ(core->GetMidiPorts().SetPortConfig(DefaultMidiPortRecord), S_OK);
    poll = std::make_unique<PassiveTimer>(&stack->ref, 1, nullptr, nullptr);
    engine = std::make_unique<MidiEngine>(&core->GetMidiPorts(), poll.get());
  }
  void TearDown() override {
    engine.reset();
    poll.reset();
    DeviceCoreFixture::TearDown();
  }
  // Sends `bytes` due at `time` through a running output stream.
  void Send(MidiOutStream *stream, ULONGLONG time, const std::vector<UCHAR> &bytes) {
    stream->SetData(time, bytes.data(), static_cast<ULONG>(bytes.size()));
    ASSERT_GE(engine->SendOutput(stream), 0);
  }
  bool MidiUp() { return core->IsMidiRunning() && core->GetUsbLayer().IsMidiInRunning(); }
  bool MidiDown() {
    return !core->IsMidiRunning() && !core->GetUsbLayer().IsMidiInRunning() && host.TimerResolutionRequests() == 0;
  }

  std::unique_ptr<PassiveTimer> poll;
  std::unique_ptr<MidiEngine> engine;
};

TEST_F(DeviceCoreMidiTest, OutputLeavesAtTheFirstTickWithinTheLookAheadRealTimeFirst) {
  RecordingPin pin;
  MidiOutStream *stream = engine->CreateOutStream(&pin, 1);
  Send(stream, QueryTime100ns(), {0xFE});
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  host.StepBy(2 * Ms);
  ASSERT_EQ(stack->device.Midi().Received(1), (std::vector<MidiPacket>{{0x15, 0xFE, 0, 0}}));
  // Due 5 ms ahead: it goes with the first tick at or after 3 ms from now.
  Send(stream, QueryTime100ns() + 5 * Ms, {0x90, 0x3C, 0x64, 0xF8});
  host.StepBy(3 * Ms - 1);
  EXPECT_EQ(stack->device.Midi().Received(1).size(), 1u);
  host.StepBy(Ms + Ms / 4);
  EXPECT_EQ(stack->device.Midi().Received(1),
            (std::vector<MidiPacket>{{0x15, 0xFE, 0, 0}, {0x15, 0xF8, 0, 0}, {0x19, 0x90, 0x3C, 0x64}}));
  EXPECT_TRUE(stack->device.Midi().Received(0).empty());
  // The last stream stopped: MIDI streaming ends at the next tick.
  engine->StopOutStream(stream);
  host.StepBy(2 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_TRUE(MidiDown());
  engine->DestroyOutStream(stream);
}

TEST_F(DeviceCoreMidiTest, InputReachesThePinOfItsCableStampedTwoMillisecondsEarly) {
  RecordingPin pins[2];
  MidiEventStream *streams[2] = {engine->CreateInStream(&pins[0], 0), engine->CreateInStream(&pins[1], 1)};
  for (MidiEventStream *s : streams) engine->SetInStreamRunning(s, true);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  const std::vector<UCHAR> sysEx = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0xF7};
  Simulator::MidiScript script;
  ULONGLONG qpcNow = QueryTime100ns();
  script.NoteOn(host.Now() + Ms, 0, 0, 0x3C, 0x64).SysEx(host.Now() + Ms, 1, sysEx);
  stack->device.Midi().Play(script);
  stack->bus.DeviceChanged();
  host.StepBy(3 * Ms);
  ASSERT_EQ(pins[0].delivered.size(), 1u);
  EXPECT_EQ(pins[0].delivered[0].bytes, (std::vector<UCHAR>{0x90, 0x3C, 0x64}));
  EXPECT_GE(pins[0].delivered[0].time, qpcNow + Ms - 2 * Ms);
  EXPECT_LE(pins[0].delivered[0].time, qpcNow + 2 * Ms - 2 * Ms);
  EXPECT_TRUE(pins[1].delivered.empty());
  EXPECT_GE(pins[1].announcements, 1);
  UCHAR buffer[64];
  ULONGLONG time;
  bool isMessage;
  LONG n = streams[1]->Read(&time, buffer, sizeof buffer, &isMessage);
  EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + std::max<LONG>(n, 0)), sysEx);
  for (MidiEventStream *s : streams) engine->DestroyInStream(s);
  host.StepBy(2 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_TRUE(MidiDown());
}

// With only an output stream running, the device's echo on MIDI IN finds no
// input stream: it is dropped and output goes on.
TEST_F(DeviceCoreMidiTest, AnEchoWhileOnlyOutputRunsKeepsMidiRunning) {
  stack->device.Midi().SetEcho(true);
  RecordingPin pin;
  MidiOutStream *stream = engine->CreateOutStream(&pin, 0);
  Send(stream, QueryTime100ns(), {0x90, 0x3C, 0x64});
  host.StepBy(20 * Ms);
  Send(stream, QueryTime100ns(), {0x80, 0x3C, 0x00});
  host.StepBy(3 * Ms);
  EXPECT_TRUE(MidiUp());
  EXPECT_EQ(stack->device.Midi().Received(0),
            (std::vector<MidiPacket>{{0x09, 0x90, 0x3C, 0x64}, {0x08, 0x80, 0x3C, 0x00}}));
  engine->DestroyOutStream(stream);
}

TEST_F(DeviceCoreMidiTest, StopKeepsMidiForTheNextStart) {
  RecordingPin pin;
  MidiEventStream *stream = engine->CreateInStream(&pin, 0);
  engine->SetInStreamRunning(stream, true);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  core->Stop();
  EXPECT_TRUE(core->IsMidiRunning());
  EXPECT_FALSE(core->GetUsbLayer().IsMidiInRunning());
  EXPECT_EQ(host.TimerResolutionRequests(), 0);
  ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  EXPECT_TRUE(MidiUp());
  EXPECT_EQ(host.TimerResolutionRequests(), 1);
  engine->DestroyInStream(stream);
}

// Stopping cancels the MIDI IN transfers; a cancelled transfer moved no data,
// so what arrived before is not delivered again.
TEST_F(DeviceCoreMidiTest, AStopDeliversNothingTwice) {
  RecordingPin pin;
  MidiEventStream *stream = engine->CreateInStream(&pin, 0);
  engine->SetInStreamRunning(stream, true);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  Simulator::MidiScript script;
  script.NoteOn(host.Now() + Ms, 0, 0, 0x3C, 0x64);
  stack->device.Midi().Play(script);
  stack->bus.DeviceChanged();
  host.StepBy(5 * Ms);
  ASSERT_EQ(pin.delivered.size(), 1u);
  core->Stop();
  ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  host.StepBy(5 * Ms);
  EXPECT_EQ(pin.delivered.size(), 1u);
  engine->DestroyInStream(stream);
}

// A new MIDI record while MIDI runs stops MIDI streaming at once.
TEST_F(DeviceCoreMidiTest, ANewMidiRecordStopsMidiStreaming) {
  RecordingPin pin;
  MidiEventStream *stream = engine->CreateInStream(&pin, 0);
  engine->SetInStreamRunning(stream, true);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  MidiPortRecord record = DefaultMidiPortRecord;
  record.id += 1;
  EXPECT_EQ(core->SetStreamFormat(record), record.id);
  EXPECT_FALSE(core->IsMidiRunning());
  EXPECT_FALSE(core->GetUsbLayer().IsMidiInRunning());
  EXPECT_EQ(host.TimerResolutionRequests(), 0);
  engine->DestroyInStream(stream);
}

// A new interface selection while MIDI runs would rebuild the pipe table
// under the MIDI transfers: the layer refuses it, and the core stops MIDI
// around it and starts it again.
TEST_F(DeviceCoreMidiTest, ANewSelectionWhileMidiRunsStopsAndRestartsMidiAroundIt) {
  RecordingPin pin;
  MidiEventStream *stream = engine->CreateInStream(&pin, 0);
  engine->SetInStreamRunning(stream, true);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(MidiUp());
  UsbPipeLayer &layer = core->GetUsbLayer();
  InterfaceSelection other = DefaultInterfaceSelection;
  other.alternateSettings[Simulator::Tavra::PlaybackInterface] = 0;
  EXPECT_EQ(layer.SetInterfaces(&other), STATUS_DEVICE_BUSY);
  EXPECT_EQ(layer.SetInterfaces(&DefaultInterfaceSelection), STATUS_SUCCESS);
  ASSERT_EQ(SetRate(1), STATUS_SUCCESS);
  host.StepBy(20 * Ms);
  model.selection = &other;
  EXPECT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  EXPECT_TRUE(core->GetUsbLayer().IsIsoStreaming());
  EXPECT_TRUE(MidiUp());
  // MIDI IN still arrives through the new pipe table.
  Simulator::MidiScript script;
  script.NoteOn(host.Now() + Ms, 0, 0, 0x3C, 0x64);
  stack->device.Midi().Play(script);
  stack->bus.DeviceChanged();
  host.StepBy(5 * Ms);
  EXPECT_EQ(pin.delivered.size(), 1u);
  core->Stop();
  model.selection = &DefaultInterfaceSelection;
  engine->DestroyInStream(stream);
}

}  // namespace
