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

#include "ProgramFixture.h"

namespace {

constexpr const char16_t *kHarness = u"C:\\Tools\\KsHarness.exe";

// The ramp on one of the device's playback channels: runs of it between
// silences, and samples in a run that are not one step on from the one
// before (a period lost, or mixed in twice).
struct PlayedRamp {
  size_t runs = 0;
  size_t breaks = 0;
  std::string firstBreak;  // "at N: A then B"
};

PlayedRamp ExaminePlayed(const std::vector<int32_t> &samples) {
  PlayedRamp played;
  bool inRun = false;
  uint32_t previous = 0;
  for (size_t at = 0; at < samples.size(); ++at) {
    // The ramp's value sits in the top 24 bits (RampSignal.h).
    uint32_t value = static_cast<uint32_t>(samples[at]) >> 8;
    if (samples[at] == 0) {
      inRun = false;
      continue;
    }
    if (!inRun) {
      ++played.runs;
    } else if (value != ((previous + 1) & 0xFFFFFF) && played.breaks++ == 0) {
      played.firstBreak =
          "at " + std::to_string(at) + ": " + std::to_string(previous) + " then " + std::to_string(value);
    }
    inRun = true;
    previous = value;
  }
  return played;
}

// Restarts of the device's streaming: intervals without any OUT packet.
size_t Restarts(const std::vector<machine::TavraIsoPacket> &packets) {
  constexpr int64_t kGap = 20'000;  // 2 ms in 100 ns units
  size_t restarts = 0;
  for (size_t i = 1; i < packets.size(); ++i) restarts += packets[i].start - packets[i - 1].start > kGap;
  return restarts;
}

class KsHarnessLoopbackTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("KsHarness", kHarness);
  }

  PROCESS_INFORMATION StartHarness(const std::u16string &options) {
    std::u16string paths;
    for (const std::u16string &path : machine().DeviceInterfaces()) paths += u" \"" + path + u"\"";
    return Start(u"\"" + std::u16string(kHarness) + u"\" " + options + paths);
  }
  // A Tavra on port 1 with its loopback on.
  void PlugLoopedBackTavra() {
    ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
    ASSERT_EQ(machine().ControlTavra(1, machine::TavraAction::Loopback, 1), 0u);
  }
  // A recorder of "Zarn Tavra Stereo In 1-2" (C:\in.raw, report C:\in.txt)
  // and a player of a ramp on "Zarn Tavra Stereo Out 1-2" (report
  // C:\out.txt); `format` is their --pcm and frame options.
  PROCESS_INFORMATION StartRecorder(const std::u16string &format, int frames) {
    return StartHarness(u"--category capture --name \"Zarn Tavra Stereo In 1-2\" " + format +
                        u" --record C:\\in.raw --report C:\\in.txt --frames " + Count(frames));
  }
  PROCESS_INFORMATION StartPlayer(const std::u16string &format, int frames) {
    return StartHarness(u"--category render --name \"Zarn Tavra Stereo Out 1-2\" " + format +
                        u" --play ramp --report C:\\out.txt --frames " + Count(frames));
  }
  static std::u16string Count(int frames) {
    std::string digits = std::to_string(frames);
    return std::u16string(digits.begin(), digits.end());
  }
};

TEST_F(KsHarnessLoopbackTest, PlaysAndRecordsThroughTheDriversStereoFilters) {
  ASSERT_NO_FATAL_FAILURE(PlugLoopedBackTavra());
  // The device's own rate after its start: no rate change on the way.
  const std::u16string format = u"--pcm 44100,2,32 --frame-bytes 14112";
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
  // The device played it one step at a time, no period lost or mixed in
  // twice. Silence breaks it only where the kernel ran late (the host's
  // load): the device underran and restarted, or a period missed its turn;
  // the ramp then goes on at the device's new position. Without a restart
  // it was played and came back at one offset, with no gap.
  auto packets = machine().TavraIsoPackets(1, true);
  auto samples = machine().TavraPlayback(1, 0);
  ASSERT_TRUE(packets && samples);
  size_t restarts = Restarts(*packets);
  PlayedRamp ramp = ExaminePlayed(*samples);
  EXPECT_EQ(ramp.breaks, 0u) << ramp.firstBreak;
  EXPECT_GE(ramp.runs, 1u);
  if (restarts == 0) {
    EXPECT_EQ(ramp.runs, 1u);
    EXPECT_NE(recorded.find("gaps 0\n"), std::string::npos) << recorded;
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
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto samples = machine().TavraPlayback(1, 0);
    return samples && std::count_if(samples->begin(), samples->end(), [](int32_t s) { return s != 0; }) > 4800;
  }));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_EQ(Finish(player), 7u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 7u) << ReadHostFile(root() + "/drive_c/in.txt");
  for (const char *report : {"/drive_c/out.txt", "/drive_c/in.txt"}) {
    const std::string text = ReadHostFile(root() + report);
    EXPECT_NE(text.find("removed 0xC000009D\n"), std::string::npos) << text;
    EXPECT_NE(text.find("error the device was removed\n"), std::string::npos) << text;
  }
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().Kernel()->tavras == 0; }));
}

}  // namespace
