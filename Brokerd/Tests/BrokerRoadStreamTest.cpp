// Streaming beside the broker and its clients (BrokerRoadFixture): an
// ASIO-shaped program directly through the driver, and the audio-stack
// harness through the audio pins, also across an unplug. Real-time: 10,000
// periods in order need the CPUs to themselves.
#include <algorithm>
#include <chrono>

#include "BrokerRoadFixture.h"
#include "PlayedRamp.h"

namespace BrokerTesting {
namespace {

using BrokerRoadStreamTest = BrokerRoadFixture;
constexpr uint32_t kPort = kRoadPort;

// An ASIO-shaped program streams 10,000 periods of 256 frames directly
// through the driver beside the broker, every buffer switch in order; the
// broker's clients see the stream run, and the device ran at the rate a
// client set (12 frames in each capture packet at 96000).
TEST_F(BrokerRoadStreamTest, AnAsioShapedClientStreamsBesideTheBroker) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::u16string path = Arrive(kPort);
  WaitForSequence();
  VN::Variant rate;
  rate.SetDouble(96000.0);
  ASSERT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdSampleRate, [](const VN::Variant &v) { return v.GetDouble() == 96000.0; }));
  m_journal.Take();

  constexpr int kPeriods = 10000;
  constexpr int kFrames = 256;
  PROCESS_INFORMATION client = StartClient(u"periods " + path + u" 10000 256");
  EXPECT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return v.GetBool(); }));
  const auto streaming = std::chrono::milliseconds(int64_t{kPeriods} * kFrames * 1000 / 96000);
  EXPECT_EQ(WaitForSingleObject(client.hProcess, static_cast<DWORD>((streaming * 2 + machine::kWaitBound).count())),
            WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(client.hProcess, &code));
  EXPECT_EQ(code, 0u) << "20 setup, 21 a buffer switch missing or out of order, 22 status, 23 position";
  CloseHandle(client.hThread);
  CloseHandle(client.hProcess);
  EXPECT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return !v.GetBool(); }));

  auto packets = machine().TavraIsoPackets(kPort, false);
  ASSERT_TRUE(packets);
  size_t full = 0, twelve = 0;
  for (const auto &packet : *packets) {
    full += packet.samples != 0;
    twelve += packet.samples == 12;
  }
  EXPECT_GT(full, 0u);
  EXPECT_EQ(twelve, full);
  Depart(kPort);
  WaitForSequence();
  EXPECT_TRUE(KernelIdleAndClean());
}

// The audio-stack harness plays a ramp through "Zarn Tavra Stereo Out 1-2"
// at 96000 to its end: the clients see the stream run (id 9) and stop, and
// a client's set of another rate meanwhile sends nothing to the device and
// is answered with the rate in force.
TEST_F(BrokerRoadStreamTest, PlayingThroughTheAudioPinsHoldsTheRate) {
  InstallHarness();
  ASSERT_NO_FATAL_FAILURE(Connect());
  Arrive(kPort);
  WaitForSequence();
  VN::Variant rate;
  rate.SetDouble(96000.0);
  ASSERT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdSampleRate, [](const VN::Variant &v) { return v.GetDouble() == 96000.0; }));
  m_journal.Take();

  PROCESS_INFORMATION harness = StartPlayer(u"--pcm 96000,2,32", 300);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return v.GetBool(); }));

  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog), 0u);
  m_journal.Take();
  rate.SetDouble(48000.0);
  EXPECT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  EXPECT_TRUE(m_journal.WaitFor(ParamIdSampleRate, [](const VN::Variant &v) { return v.GetDouble() == 96000.0; }));
  int sets = 0;
  for (const auto &record : DeviceLog()) sets += IsRateSet(record);
  EXPECT_EQ(sets, 0);

  // All 300 frames complete (exit code 0), and the pin stops as the
  // program ends.
  EXPECT_EQ(Finish(harness), 0u);
  EXPECT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return !v.GetBool(); }));
  Depart(kPort);
  WaitForSequence();
  EXPECT_TRUE(KernelIdleAndClean());
}

// A ramp played through "Zarn Tavra Stereo Out 1-2" at 96000 for 5 seconds
// comes back through "Zarn Tavra Stereo In 1-2" (the device loops its
// playback back) beside the connected broker. Where the device's playback
// did not restart, it played the ramp one step at a time: no period mixed
// in twice, also where the host's load made the capture callback delay,
// and with it the device's lead, long. Where besides the driver dropped or
// moved on no render period (as it does where the machine's kernel ran
// late, Platform/Machine/Daemon/README.md) and neither harness let its
// queue run dry, nothing was dropped: the device played the whole ramp at
// one offset and, where the capture did not restart either, the recording
// holds it with no gap.
TEST_F(BrokerRoadStreamTest, ARampLoopedBackAt96000ComesBackWhole) {
  InstallHarness();
  ASSERT_NO_FATAL_FAILURE(Connect());
  Arrive(kPort);
  WaitForSequence();
  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::Loopback, 1), 0u);
  VN::Variant rate;
  rate.SetDouble(96000.0);
  ASSERT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdSampleRate, [](const VN::Variant &v) { return v.GetDouble() == 96000.0; }));

  const std::u16string format = u"--pcm 96000,2,32";
  const Lateness lateBefore = Lateness::Now(machine());
  PROCESS_INFORMATION recorder = StartRecorder(format, 600);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return v.GetBool(); }));
  PROCESS_INFORMATION player = StartPlayer(format, 500);
  EXPECT_EQ(Finish(player), 0u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 0u) << ReadHostFile(root() + "/drive_c/in.txt");
  const std::string recorded = ReadHostFile(root() + "/drive_c/in.txt");
  const std::string playedReport = ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_NE(recorded.find("frames 600\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("ramp-start -1\n"), std::string::npos) << recorded;

  auto played = machine().TavraIsoPackets(kPort, true);
  auto captured = machine().TavraIsoPackets(kPort, false);
  auto samples = machine().TavraPlayback(kPort, 0);
  ASSERT_TRUE(played && captured && samples);
  const PlayedRamp ramp = ExaminePlayed(*samples);
  const Lateness late = Lateness::Now(machine()).Since(lateBefore);
  const std::string why =
      RecordDrops(late, StreamingRestarts(*played), StreamingRestarts(*captured)) + playedReport + recorded;
  // A restart begins the device's ring afresh, and at 96000 the played ramp
  // may then break inside a run.
  const bool restarted = StreamingRestarts(*played) != 0 || late.renderRestarts != 0;
  if (!restarted) {
    EXPECT_EQ(ramp.breaks, 0u) << ramp.firstBreak << "\n" << why;
  }
  // A period the driver dropped or moved on (the kernel was late), or that
  // the player did not hand in in time, is silence in the ramp.
  const bool dropped = restarted || late.renderPeriods != 0 || playedReport.find("dry 0\n") == std::string::npos;
  if (!dropped) {
    EXPECT_EQ(ramp.runs, 1u) << why;
  }
  // 480000 frames played; the ramp's first is 0, which no recording can
  // tell from the silence before it. What the device captured while its
  // capture restarted, or while the recorder had let its queue run dry
  // (both late on a loaded host), is lost.
  if (!dropped && StreamingRestarts(*captured) == 0 && recorded.find("dry 0\n") != std::string::npos) {
    EXPECT_NE(recorded.find("ramp-frames 479999\n"), std::string::npos) << why;
    EXPECT_NE(recorded.find("gaps 0\n"), std::string::npos) << why;
  }
  Depart(kPort);
  WaitForSequence();
  EXPECT_TRUE(KernelIdleAndClean());
}

// Unplugged while the broker is connected and a player and a recorder
// stream: both hear of the removal, their frames end with
// STATUS_DEVICE_NOT_CONNECTED and they close their pins; the clients get
// the device-gone sequence, and the removal completes without a leak.
TEST_F(BrokerRoadStreamTest, AnUnplugWhileTheHarnessStreamsEndsItsFrames) {
  InstallHarness();
  ASSERT_NO_FATAL_FAILURE(Connect());
  Arrive(kPort);
  WaitForSequence();
  const std::u16string format = u"--pcm 48000,2,32";
  PROCESS_INFORMATION recorder = StartRecorder(format, 100000);
  PROCESS_INFORMATION player = StartPlayer(format, 100000);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return v.GetBool(); }));
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto samples = machine().TavraPlayback(kPort, 0);
    return samples && std::count_if(samples->begin(), samples->end(), [](int32_t s) { return s != 0; }) > 4800;
  }));
  m_journal.Take();

  Depart(kPort);
  ExpectStreamsEndedByRemoval(player, recorder);
  // The stream's end (9 false) may reach the clients anywhere around the
  // device-gone sequence (-2 false, 0, 1, 9 false, 7 true).
  std::vector<int> ids = Ids(WaitForSequence());
  std::erase(ids, static_cast<int>(ParamIdStreaming));
  EXPECT_EQ(ids, (std::vector<int>{ParamIdAttachedState, 0, 1, 7}));
  EXPECT_TRUE(m_journal.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return !v.GetBool(); }));
  EXPECT_TRUE(m_journal.WaitFor(ParamIdStreaming, [](const VN::Variant &v) { return !v.GetBool(); }));
  EXPECT_TRUE(KernelIdleAndClean());
}

}  // namespace
}  // namespace BrokerTesting
