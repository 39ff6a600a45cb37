// An ASIO-shaped program streams directly through the driver beside the
// broker and its clients (BrokerRoadFixture). Real-time: 10,000 periods in
// order need the CPUs to themselves.
#include <chrono>

#include "BrokerRoadFixture.h"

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
  InstallProgram("KsHarness", u"C:\\Tools\\KsHarness.exe");
  ASSERT_NO_FATAL_FAILURE(Connect());
  Arrive(kPort);
  WaitForSequence();
  VN::Variant rate;
  rate.SetDouble(96000.0);
  ASSERT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdSampleRate, [](const VN::Variant &v) { return v.GetDouble() == 96000.0; }));
  m_journal.Take();

  std::u16string paths;
  for (const std::u16string &path : machine().DeviceInterfaces()) paths += u" \"" + path + u"\"";
  PROCESS_INFORMATION harness = Start(
      u"\"C:\\Tools\\KsHarness.exe\" --category render --name \"Zarn Tavra Stereo Out 1-2\" --pin 0 --play ramp "
      u"--frames 300 --pcm 96000,2,32" +
      paths);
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

}  // namespace
}  // namespace BrokerTesting
