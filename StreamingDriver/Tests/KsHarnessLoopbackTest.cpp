// The audio stack's road through the machine: the harness program, run
// twice at once inside the machine, finds the driver's "Zarn Tavra Stereo
// Out 1-2" and "Zarn Tavra Stereo In 1-2" of a simulated Tavra by category
// and name, plays a ramp through the one and records the other while the
// device's loopback returns its playback channels as capture.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ControlFilterFixture.h"
#include "PlayedRamp.h"

namespace {

class KsHarnessLoopbackTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallHarness();
  }

  // A Tavra on port 1 with its loopback on.
  void PlugLoopedBackTavra() {
    ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
    ASSERT_EQ(machine().ControlTavra(1, machine::TavraAction::Loopback, 1), 0u);
  }
  // The flight recorder shows a connection-state request by `process`: a
  // harness's first one is its RUN.
  bool AskedForRun(const PROCESS_INFORMATION &process) {
    const std::string by = "by " + std::to_string(process.dwProcessId) + " on ";
    return machine::WaitUntil([&] {
      const std::string recorded = machine().FlightRecorder();
      for (size_t at = recorded.find(by); at != std::string::npos; at = recorded.find(by, at + 1))
        if (recorded.compare(recorded.find(": ", at) + 2, 9, "{1D58C920") == 0) return true;
      return false;
    });
  }
};

TEST_F(KsHarnessLoopbackTest, PlaysAndRecordsThroughTheDriversStereoFilters) {
  ASSERT_NO_FATAL_FAILURE(PlugLoopedBackTavra());
  // The device's own rate after its start: no rate change on the way.
  const std::u16string format = u"--pcm 44100,2,32 --frame-bytes 14112";
  const Lateness lateBefore = Lateness::Now(machine());
  PROCESS_INFORMATION recorder = StartRecorder(format, 75);
  PROCESS_INFORMATION player = StartPlayer(format, 50);
  EXPECT_EQ(Finish(player), 0u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 0u) << ReadHostFile(root() + "/drive_c/in.txt");
  std::string played = ReadHostFile(root() + "/drive_c/out.txt");
  std::string recorded = ReadHostFile(root() + "/drive_c/in.txt");
  EXPECT_NE(played.find("ZARNTAVRASTEREOOUT12\nframes 50\n"), std::string::npos) << played;
  EXPECT_NE(recorded.find("ZARNTAVRASTEREOIN12\nframes 75\n"), std::string::npos) << recorded;
  // The ramp came back.
  EXPECT_EQ(recorded.find("ramp-start -1\n"), std::string::npos) << recorded;
  // The device played it one step at a time, no period mixed in twice.
  // Silence breaks it only where a period was dropped: the kernel ran late
  // (the host's load) and the device underran and restarted or the driver
  // dropped or moved on a render period (it traces each, restarts too), or
  // the player let its queue run dry; the ramp then goes on at the device's
  // new position.
  // Where nothing was dropped it was played at one offset; it came back
  // with no gap where the capture did not restart either and the recorder
  // never let its queue run dry.
  auto outPackets = machine().TavraIsoPackets(1, true);
  auto inPackets = machine().TavraIsoPackets(1, false);
  auto samples = machine().TavraPlayback(1, 0);
  ASSERT_TRUE(outPackets && inPackets && samples);
  PlayedRamp ramp = ExaminePlayed(*samples);
  const Lateness late = Lateness::Now(machine()).Since(lateBefore);
  const std::string why =
      RecordDrops(late, StreamingRestarts(*outPackets), StreamingRestarts(*inPackets)) + played + recorded;
  EXPECT_EQ(ramp.breaks, 0u) << ramp.firstBreak << "\n" << why;
  EXPECT_GE(ramp.runs, 1u);
  if (StreamingRestarts(*outPackets) == 0 && late.renderRestarts == 0 && late.renderPeriods == 0 &&
      played.find("dry 0\n") != std::string::npos) {
    EXPECT_EQ(ramp.runs, 1u) << why;
    if (StreamingRestarts(*inPackets) == 0 && recorded.find("dry 0\n") != std::string::npos) {
      EXPECT_NE(recorded.find("gaps 0\n"), std::string::npos) << why;
    }
  }
  // The other output channels carried silence.
  for (uint32_t channel = 2; channel < 6; ++channel) {
    auto samples = machine().TavraPlayback(1, channel);
    ASSERT_TRUE(samples) << channel;
    for (int32_t sample : *samples) ASSERT_EQ(sample, 0) << channel;
  }
  EXPECT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// A recorder at 48000 started on the device at its start rate (44100)
// moves the idle device to 48000, so a player at 48000 beside it is taken
// and both run to their ends.
TEST_F(KsHarnessLoopbackTest, ARecorderAtAnotherRateBringsItAndAPlayerJoins) {
  ASSERT_NO_FATAL_FAILURE(PlugLoopedBackTavra());
  PROCESS_INFORMATION recorder = StartRecorder(u"--pcm 48000,2,32", 150);
  // The player starts once the recorder's pin runs (the device streams).
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto samples = machine().TavraPlayback(1, 0);
    return samples && !samples->empty();
  }));
  PROCESS_INFORMATION player = StartPlayer(u"--pcm 48000,2,32", 50);
  EXPECT_EQ(Finish(player), 0u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 0u) << ReadHostFile(root() + "/drive_c/in.txt");
  std::string recorded = ReadHostFile(root() + "/drive_c/in.txt");
  EXPECT_NE(recorded.find("frames 150\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("ramp-start -1\n"), std::string::npos) << recorded;
  EXPECT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// Unplugged while a player and a recorder stream: each hears of its
// filter's removal (WM_DEVICECHANGE), stops its pin, finds its queued
// frames ended with STATUS_DEVICE_NOT_CONNECTED and closes its pin and its
// filter, so the device's removal completes.
TEST_F(KsHarnessLoopbackTest, AnUnplugEndsTheFramesAndThePinsClose) {
  ASSERT_NO_FATAL_FAILURE(PlugLoopedBackTavra());
  PROCESS_INFORMATION recorder = StartRecorder(u"--pcm 48000,2,32", 100000);
  PROCESS_INFORMATION player = StartPlayer(u"--pcm 48000,2,32", 100000);
  // Both run before the unplug: the player plays, the recorder asked for RUN.
  ASSERT_TRUE(AskedForRun(recorder));
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto samples = machine().TavraPlayback(1, 0);
    return samples && std::count_if(samples->begin(), samples->end(), [](int32_t s) { return s != 0; }) > 4800;
  }));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ExpectStreamsEndedByRemoval(player, recorder);
  for (const char *report : {"/drive_c/out.txt", "/drive_c/in.txt"}) {
    const std::string text = ReadHostFile(root() + report);
    EXPECT_NE(text.find("error the device was removed\n"), std::string::npos) << text;
  }
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().Kernel()->tavras == 0; }));
}

// MIDI through the harness program: with the device echoing its MIDI OUT,
// notes played through the "Tavra" MIDI filter's MIDI-out pin (0) reach the
// device on cable 0 and come back through its MIDI-in pin (4), read as
// music-format events, in order with none lost.
TEST_F(KsHarnessLoopbackTest, MidiNotesComeBackThroughTheMusicPins) {
  ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
  ASSERT_EQ(machine().ControlTavra(1, machine::TavraAction::MidiEcho, 1), 0u);
  PROCESS_INFORMATION recorder = StartHarness(
      u"--category capture --name Tavra --pin 4 --music midi --record C:\\midi.raw --report C:\\in.txt --frames 100");
  // Notes played before the recorder's pin runs are not recorded: the
  // player starts once the recorder has asked for RUN, and plays four times
  // as many notes as it records, one a frame.
  ASSERT_TRUE(AskedForRun(recorder));
  PROCESS_INFORMATION player = StartHarness(
      u"--category render --name Tavra --pin 0 --music midi --play notes --frame-bytes 12 --report C:\\out.txt "
      u"--frames 400");
  EXPECT_EQ(Finish(player), 0u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 0u) << ReadHostFile(root() + "/drive_c/in.txt");
  const std::string recorded = ReadHostFile(root() + "/drive_c/in.txt");
  for (const char *line : {"frames 100\n", "events 100\n", "notes 100\n", "note-gaps 0\n", "bad-frames 0\n"})
    EXPECT_NE(recorded.find(line), std::string::npos) << line << recorded;
  EXPECT_EQ(recorded.find("note-start -1\n"), std::string::npos) << recorded;
  // The device got all 400 on cable 0, the last ones too: the player stops
  // at once after its last frame, and what its pin accepted still goes out.
  size_t received = 0;
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto packets = machine().TavraMidiReceived(1, 0);
    received = packets ? packets->size() : 0;
    return received >= 400;
  }));
  EXPECT_EQ(received, 400u);
  EXPECT_TRUE(machine().UnplugTavra(1).Succeeded());
}

}  // namespace
