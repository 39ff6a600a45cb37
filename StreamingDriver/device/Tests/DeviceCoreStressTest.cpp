// The device core under a fixed-seed storm of what the engine, PnP and the
// user do at once: audio starts and stops (also at DISPATCH_LEVEL, as the
// engine asks), MIDI streams opened and closed with output flowing and the
// device echoing it back, rate changes, power-down and power-up, and unplug
// with a fresh device plugged in. Built for each kernel mode: with several
// DPC threads and in real time, stops overlap completions and timer ticks on
// other processors. Every round must leave the kernel idle, no pool behind
// and no verifier fault (the fixture's teardown and each replug check).
#include <KernelTime.h>
#include <MidiEngine.h>

#include <memory>
#include <random>
#include <vector>

#include "DeviceCoreFixture.h"
#include "MidiEngineDoubles.h"
#include "TransportDoubles.h"

namespace {

class DeviceCoreStressTest : public DeviceCoreFixture {
 protected:
  void SetUp() override { Plug(); }
  void TearDown() override {
    Unplug();
    DeviceCoreFixture::TearDown();
  }
  void Plug() {
    Create();
    core->GetTransport().SetEngine(&engine);
    ASSERT_EQ(core->GetMidiPorts().SetPortConfig(DefaultMidiPortRecord), S_OK);
    stack->device.Midi().SetEcho(true);
    poll = std::make_unique<PassiveTimer>(&stack->ref, 1, nullptr, nullptr);
    midi = std::make_unique<MidiEngine>(&core->GetMidiPorts(), poll.get());
  }
  void Unplug() {
    if (!core) return;
    stack->bus.Unplug();
    stack->ref.SetPnpState(PnpStateSurpriseRemoved);
    CloseMidi();
    core->Stop();
    core->GetTransport().SetEngine(nullptr);
    midi.reset();
    poll.reset();
    Release();
  }
  void OpenMidi() {
    if (out != nullptr) return;
    out = midi->CreateOutStream(&outPin, 0);
    in = midi->CreateInStream(&inPin, 0);
    midi->SetInStreamRunning(in, true);
  }
  void CloseMidi() {
    if (out == nullptr) return;
    midi->DestroyOutStream(std::exchange(out, nullptr));
    midi->DestroyInStream(std::exchange(in, nullptr));
  }
  // A note and a long system-exclusive message: a tick that drains it sends
  // several transfers, which keeps it running while a stop goes on. The
  // codec holds the buffer until it hands it back, so it lives with the test.
  void SendMidi() {
    if (out == nullptr) return;
    out->SetData(QueryTime100ns(), burst.data(), static_cast<ULONG>(burst.size()));
    midi->SendOutput(out);
  }
  static std::vector<UCHAR> Burst() {
    std::vector<UCHAR> bytes = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xF0};
    bytes.resize(192, 0x55);
    bytes.push_back(0xF7);
    return bytes;
  }
  void PowerCycle() {
    stack->ref.SetPnpState(PnpStatePoweredDown);
    core->Stop();
    stack->ref.SetPnpState(PnpStateStarted);
    ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  }

  RecordingEngine engine;
  // Pins that take nothing: MIDI IN may reach them from several DPCs at once.
  RecordingPin outPin{false};
  RecordingPin inPin{false};
  std::unique_ptr<PassiveTimer> poll;
  std::unique_ptr<MidiEngine> midi;
  const std::vector<UCHAR> burst = Burst();
  MidiOutStream *out = nullptr;
  MidiEventStream *in = nullptr;
};

TEST_F(DeviceCoreStressTest, StartsStopsMidiAndUnplugsInAFixedRandomOrderLeaveNothingBehind) {
  std::mt19937 random(20261212);
  ULONG replugs = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    switch (random() % 10) {
      case 0:
      case 1:
        core->SetAudioEnabled(1);
        break;
      case 2:
        core->SetAudioEnabled(0);
        break;
      case 3:
        AtDispatch([&] { core->SetAudioEnabled(random() % 2 == 0 ? 0 : 2); });
        break;
      case 4:
        OpenMidi();
        SendMidi();
        break;
      case 5:
        SendMidi();
        break;
      case 6:
        CloseMidi();
        break;
      case 7:
        SetRate(random() % 4);
        break;
      case 8:
        PowerCycle();
        break;
      case 9:
        if (random() % 3 != 0) break;
        Unplug();
        Plug();
        ++replugs;
        break;
    }
    RunFor(static_cast<LONGLONG>(random() % 4) * Ms + Ms / 8);
  }
  EXPECT_GT(replugs, 0u);
}

}  // namespace
