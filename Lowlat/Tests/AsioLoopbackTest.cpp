// The ASIO host tool of both bitnesses streaming through the driver and a
// simulated Tavra in loopback: the host's samples come back on the inputs
// of their own channels, and the tool measures the round trip.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <machine/MachineConfig.h>

#include "AsioDeviceFixture.h"

namespace AsioTesting {
namespace {

constexpr uint32_t kPort = 1;
// The simulated device returns its playback once this much is queued.
constexpr int64_t kLoopbackDelayFrames = 256;
// Runs of the tool until one finds the round trip.
constexpr int kLoopbackRuns = 5;

// One "loopback" line of the tool's log.
struct LoopbackFigures {
  uint64_t switches = 0;
  int64_t roundTrip = -1;
  long latencySum = 0;
  uint64_t checked = 0, mismatches = 0, resets = 0, messages = 0;
  int64_t smallest = -1;  // the smallest round trip taken
};

std::optional<LoopbackFigures> ParseLoopback(const std::string &log) {
  static const std::regex line(
      R"(loopback \d+ -> ASE_OK  switches (\d+) round trip (-?\d+) samples \([0-9.]+ ms\) latencies \d+ \+ \d+ = (\d+) )"
      R"(checked (\d+) mismatches (\d+) resets (\d+) messages (\d+) resyncs \d+ \(round trips (-?\d+) to)");
  std::smatch found;
  if (!std::regex_search(log, found, line)) return std::nullopt;
  return LoopbackFigures{std::stoull(found[1]), std::stoll(found[2]), std::stol(found[3]), std::stoull(found[4]),
                         std::stoull(found[5]), std::stoull(found[6]), std::stoull(found[7]), std::stoll(found[8])};
}

class AsioLoopbackTest : public AsioDeviceFixture {
 protected:
  void SetUp() override {
    AsioDeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("AsioHost", u"C:\\Tools\\AsioHost.exe");
    InstallProgram("AsioHost64", u"C:\\Tools\\AsioHost64.exe");
  }

  // Runs a host tool's script and returns its log.
  std::string RunHost(const std::u16string &host, const std::u16string &script) {
    EXPECT_EQ(RunToExit(u"\"C:\\Tools\\" + host + u"\" /log C:\\Tools\\host.log Tavra " + script), 0u);
    std::ostringstream text;
    text << std::ifstream(root() + "/drive_c/Tools/host.log").rdbuf();
    return text.str();
  }
};

// Through both bitnesses: the host's samples come back through the
// driver, the kernel and the device on the inputs of their own channels,
// and no reset or status message comes; no round trip the tool takes is
// shorter than the device's own loopback delay. (Whether every sample comes
// back at one round trip is not asserted: the kernel runs in real time, and
// under load it restarts a stream that fell behind or loses frames, which
// moves the device's frames against the host's count of switches; the tool
// counts what does not match and finds the round trip again.)
TEST_F(AsioLoopbackTest, TheHostsSamplesComeBackOnTheirOwnChannels) {
  Arrive(kPort);
  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::Loopback, 1), 0u);
  for (const char16_t *host : {u"AsioHost.exe", u"AsioHost64.exe"}) {
    SCOPED_TRACE(VN::StringW(host).ToNarrow().GetChars());
    // On a loaded machine the real-time kernel can fall behind so often
    // that no round trip holds for two whole halves in a run; the tool then
    // runs again, a few times at most.
    std::string log;
    std::optional<LoopbackFigures> figures;
    for (int run = 0; run < kLoopbackRuns; ++run) {
      log = RunHost(host, u"init \"setSampleRate 48000\" \"createBuffers 6 6 256\" \"loopback 200\"");
      figures = ParseLoopback(log);
      ASSERT_TRUE(figures) << log;
      EXPECT_EQ(figures->resets, 0u) << log;
      EXPECT_EQ(figures->messages, 0u) << log;
      if (figures->roundTrip >= 0) break;
    }
    EXPECT_GE(figures->switches, 200u) << log;
    EXPECT_GE(figures->roundTrip, 0) << "nothing came back\n" << log;
    EXPECT_GE(figures->smallest, kLoopbackDelayFrames) << log;
    EXPECT_GT(figures->checked, 0u) << log;
  }
}

// Without loopback nothing the host wrote comes back: the tool finds no
// round trip.
TEST_F(AsioLoopbackTest, WithoutLoopbackNoRoundTripIsFound) {
  Arrive(kPort);
  const std::string log = RunHost(u"AsioHost.exe", u"init \"createBuffers 6 6 256\" \"loopback 40\"");
  std::optional<LoopbackFigures> figures = ParseLoopback(log);
  ASSERT_TRUE(figures) << log;
  EXPECT_EQ(figures->roundTrip, -1) << log;
  EXPECT_EQ(figures->checked, 0u) << log;
}

// The switch thread's scheduling as the tool reads it from inside its
// callback: the "Pro Audio" class at class priority 2 with the scheduler
// offered; THREAD_PRIORITY_TIME_CRITICAL on a machine without it. Either
// way the process asks for 1 ms timers while the thread runs, and no
// longer after the stop.
TEST_F(AsioLoopbackTest, TheSwitchThreadIsScheduledWithOrWithoutTheScheduler) {
  Arrive(kPort);
  const std::u16string script = u"init \"createBuffers 1 1 256\" \"loopback 4\"";
  EXPECT_NE(RunHost(u"AsioHost.exe", script)
                .find("switch thread class \"Pro Audio\" 2 priority 0, 1 ms timer requests 1 while streaming, 0 after"),
            std::string::npos);
  machine::MachineConfig config;
  config.systemModules.erase("avrt");
  ASSERT_TRUE(machine::WriteMachineConfig(root(), config));
  const std::string log = RunHost(u"AsioHost64.exe", script);
  EXPECT_NE(log.find("switch thread class \"\" 0 priority 15, 1 ms timer requests 1 while streaming, 0 after"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace AsioTesting
