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

}  // namespace
}  // namespace BrokerTesting
