// The first full road: the broker program, the client library, the real
// driver and a simulated Tavra (BrokerRoadFixture): arrival, a rate change
// from a client, an unplug and a replug while connected, and a plug churn.
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "BrokerRoadFixture.h"

namespace BrokerTesting {
namespace {

using BrokerRoadTest = BrokerRoadFixture;
constexpr uint32_t kPort = kRoadPort;

// The library starts the broker with its device on the command line; a
// Tavra arrives: the broker enables both events, reads the versions and
// sets the monitor mode. One rate set from a client is one SET at the
// device and reaches every client with the new rate, buffer limits and
// rate index, each notified as often as the broker's rule says.
TEST_F(BrokerRoadTest, ArrivalAndARateChangeReachTheDeviceAndEveryClient) {
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The launch log has the whole command line.
  const std::string launch = std::string("\"C:\\Tavra\\Brokerd.exe\" DeviceID=\"") +
                             VN::StringW(kDeviceIdText).ToNarrow().GetChars() + "\"\n";
  EXPECT_NE(machine().FlightRecorder().find(launch), std::string::npos) << launch;

  m_journal.Take();
  Arrive(kPort);
  auto arrival = WaitForSequence();
  // A refresh of the settings event the started device raised may follow.
  const std::vector<int> arrivalIds = Ids(arrival);
  ASSERT_GE(arrivalIds.size(), 5u);
  EXPECT_EQ(std::vector<int>(arrivalIds.begin(), arrivalIds.begin() + 5),
            (std::vector<int>{ParamIdAttachedState, 0, 1, 9, 7}));
  for (const auto &n : arrival) {
    if (n.id == ParamIdAttachedState) {
      EXPECT_TRUE(n.value.GetBool());
    }
    if (n.id == ParamIdDriverVersion) {
      EXPECT_STREQ(n.value.GetString(), "5.10.0.5125");
    }
    if (n.id == ParamIdFirmwareVersion) {
      EXPECT_STREQ(n.value.GetString(), "1.23.4");
    }
  }
  EXPECT_TRUE(m_journal.WaitFor(ParamIdFirmwareVersion,
                                [](const VN::Variant &v) { return std::strcmp(v.GetString(), "1.23.4") == 0; }));
  // The broker's two events, each with a 64-bit KSEVENTDATA (the driver
  // refuses a shorter one).
  EXPECT_TRUE(machine::WaitUntil(
      [&] { return machine().DeviceCounts()->eventReferences == counts->eventReferences + 2; }));
  const uint8_t monitorMode[8] = {0x21, 3, 0, 0, 1, 0x20, 1, 0};
  bool monitorModeSent = false;
  for (const auto &record : DeviceLog()) monitorModeSent |= std::memcmp(record.setup, monitorMode, 8) == 0;
  EXPECT_TRUE(monitorModeSent);

  // The broker's arrival writes its stored buffer size, which raises the
  // settings event; the refresh that follows is the new driver access's
  // first, which always finds a rate list to notify. Once both clients have
  // it, the arrival is over.
  bool listed = false;
  for (const auto &n : arrival) listed |= n.id == ParamIdSampleRateList;
  if (!listed) {
    ASSERT_TRUE(m_pipe.WaitForId(ParamIdSampleRateList));
  }
  ASSERT_TRUE(m_journal.WaitFor(ParamIdSampleRateList, [](const VN::Variant &) { return true; }));

  // A request of id 10, which nothing else notifies, marks the end of what
  // came before at both clients.
  auto mark = [&] {
    EXPECT_TRUE(m_pipe.Request(ParamIdAudioStatusReserved, 1));
    EXPECT_TRUE(m_pipe.WaitForId(ParamIdAudioStatusReserved));
    EXPECT_TRUE(m_journal.WaitFor(ParamIdAudioStatusReserved, [](const VN::Variant &) { return true; }));
  };
  mark();
  m_pipe.TakeNotifications();
  m_journal.Take();
  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog), 0u);
  VN::Variant rate;
  rate.SetDouble(96000.0);
  EXPECT_GE(m_link->SetParamValue(ParamIdSampleRate, rate), 0);
  ASSERT_TRUE(m_pipe.WaitForId(ParamIdSampleRateList, 2));
  // One SET in all, then the selector requests that follow it.
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto log = DeviceLog();
    for (size_t i = 0; i < log.size(); ++i)
      if (IsRateSet(log[i]))
        for (size_t j = i + 1; j < log.size(); ++j)
          if (IsSelectorRequest(log[j])) return true;
    return false;
  }));
  int sets = 0;
  for (const auto &record : DeviceLog()) sets += IsRateSet(record);
  EXPECT_EQ(sets, 1);

  // Every client hears each changed value twice (the store's notification
  // of the change and the module's of the value read back), only new
  // values, and nothing else.
  mark();
  const std::vector<int> expected{ParamIdSampleRate,     ParamIdSampleRate,     ParamIdBufferSizeRange,
                                  ParamIdBufferSizeRange, ParamIdSampleRateList, ParamIdSampleRateList,
                                  ParamIdAudioStatusReserved};
  auto isNew = [](int id, const VN::Variant &value) {
    VN::Variant index;
    switch (id) {
      case ParamIdSampleRate:
        return value.GetDouble() == 96000.0;
      case ParamIdBufferSizeRange:
        return Int32List(value) == std::vector<int32_t>{128, 4096, 64};
      case ParamIdSampleRateList:
        return value.GetListItem(0, index) == 0 && index.GetInt32() == 3;
      default:
        return true;
    }
  };
  const auto piped = m_pipe.TakeNotifications();
  EXPECT_EQ(Ids(piped), expected);
  for (const auto &n : piped) EXPECT_TRUE(isNew(n.id, n.value)) << "id " << n.id;
  std::vector<int> called;
  for (const auto &[id, value] : m_journal.Take()) {
    called.push_back(id);
    EXPECT_TRUE(isNew(id, value)) << "id " << id;
  }
  EXPECT_EQ(called, expected);

  VN::Variant read;
  EXPECT_GT(m_link->GetParamValue(ParamIdSampleRate, read), 0);
  EXPECT_EQ(read.GetDouble(), 96000.0);
  VN::VariantEx stored;
  EXPECT_TRUE(machine::WaitUntil([&] { return ReadValue(u"Param00005", stored) && stored.GetDouble() == 96000.0; }));

  Depart(kPort);
  WaitForSequence();
  EXPECT_TRUE(KernelIdleAndClean());
}

// Unplugged while the broker holds the filter: the clients learn that the
// device went, the broker closes its handle so the removal completes
// without a leak, and a replug brings the device back.
TEST_F(BrokerRoadTest, UnplugAndReplugWhileConnected) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::u16string path = Arrive(kPort);
  WaitForSequence();
  m_journal.Take();

  Depart(kPort);
  auto gone = WaitForSequence();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Ids(gone), (std::vector<int>{ParamIdAttachedState, 0, 1, 9, 7}));
  ASSERT_EQ(gone.size(), 5u);
  EXPECT_FALSE(gone[0].value.GetBool());
  EXPECT_STREQ(gone[1].value.GetString(), "");
  EXPECT_STREQ(gone[2].value.GetString(), "");
  EXPECT_FALSE(gone[3].value.GetBool());
  EXPECT_EQ(gone[4].value.GetType(), 1);
  EXPECT_TRUE(gone[4].value.GetBool());
  EXPECT_TRUE(m_journal.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return !v.GetBool(); }));
  // REMOVE_DEVICE waited for the broker's close; the driver unloaded with
  // its pool empty and no verifier report.
  EXPECT_TRUE(KernelIdleAndClean());

  m_journal.Take();
  EXPECT_EQ(Arrive(kPort), path);
  auto back = WaitForSequence();
  ASSERT_FALSE(back.empty());
  bool attached = false;
  for (const auto &n : back)
    if (n.id == ParamIdAttachedState) attached = n.value.GetBool();
  EXPECT_TRUE(attached);
  EXPECT_TRUE(m_journal.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetBool(); }));
  Depart(kPort);
  WaitForSequence();
  EXPECT_TRUE(KernelIdleAndClean());
}

// Plugs and unplugs at random points (fixed seed) with the broker connected
// and the audio-stack harness playing through "Zarn Tavra Stereo Out 1-2":
// nothing hangs, each harness ends (in every other round once the device
// plays its frames, so it streams when the device goes), the broker still
// answers, and the machine's counts and the kernel's pool return to their
// baseline.
TEST_F(BrokerRoadTest, PlugChurnWithTheBrokerConnectedLeavesNothingBehind) {
  InstallHarness();
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The baseline is taken once the broker has used a device (a process that
  // opened one stays a device requestor).
  Arrive(kPort);
  WaitForSequence();
  Depart(kPort);
  WaitForSequence();
  ASSERT_TRUE(KernelIdleAndClean());
  auto devices = machine().DeviceCounts();
  auto objects = machine().Counts();
  ASSERT_TRUE(devices && objects);
  std::mt19937 random(20261213);
  constexpr int kRounds = 200;
  int removedWhileStreaming = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The departed device is removed once the broker has closed its handle
    // (after its readiness probe, which Attached false ends).
    ASSERT_TRUE(machine::WaitUntil([&] { return machine().Kernel()->tavras == 0; })) << "round " << round;
    const uint32_t port = kPort;
    ASSERT_FALSE(Arrive(port).empty()) << "round " << round;
    PROCESS_INFORMATION harness = StartPlayer(u"--pcm 48000,2,32", 100000);
    if (round % 2) {
      ASSERT_TRUE(machine::WaitUntil([&] {
        auto packets = machine().TavraIsoPackets(port, true);
        return packets && !packets->empty();
      })) << "round " << round;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    if (random() % 2) {
      ASSERT_TRUE(machine().UnplugTavra(port).Succeeded()) << "round " << round;
      SetAttached(false);
    } else {
      SetAttached(false);
      ASSERT_TRUE(machine().UnplugTavra(port).Succeeded()) << "round " << round;
    }
    // Refused before it streamed (3, 4), a frame failed (5), or stopped at
    // the removal (7).
    const DWORD code = Finish(harness);
    EXPECT_TRUE(code == 3 || code == 4 || code == 5 || code == 7)
        << "round " << round << ": " << code << "\n" << ReadHostFile(root() + "/drive_c/out.txt");
    removedWhileStreaming += code == 7;
  }
  EXPECT_GT(removedWhileStreaming, 0);
  EXPECT_TRUE(KernelIdleAndClean());
  VN::Variant value;
  EXPECT_GT(m_link->GetParamValue(ParamIdAttachedState, value), 0);
  EXPECT_FALSE(value.GetBool());
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts() == devices; }));
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().Counts() == objects; }));
}

}  // namespace
}  // namespace BrokerTesting
