// The direct context's locking under concurrent use, for ThreadSanitizer:
// the ASIO-shaped loop answers each event while a second thread of the
// client reads STATUS on the same handle, and the engine reports injected
// trouble (an empty IN packet: 0x8) from its DPCs on several processors.
// Each injection waits until the previous one was read, so every one must be
// reported exactly once: the status word's read-and-clear may neither lose
// a bit set meanwhile nor hand the same bit to both readers.
#include <atomic>
#include <chrono>
#include <thread>

#include "DirectStreamClient.h"

namespace {

using namespace std::chrono_literals;
using namespace DirectTesting;

using DirectStatusTest = ControlFilterRig;

TEST_F(DirectStatusTest, EveryInjectedMissIsReportedOnce) {
  Kernel::FakeProcess &process = NewProcess();
  Client client(process, path);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 48000, Settings), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(256, 256, 64), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);

  std::atomic<int> observed{0};
  std::atomic<bool> done{false};
  auto take = [&] {
    ULONG status = client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_STATUS).second;
    if (status & kDirectStatusUsbInTrouble) ++observed;
  };
  std::thread reader([&] {
    while (!done) take();
  });

  constexpr int kInjections = 12;
  int injected = 0;
  int events = 0;
  for (int step = 0; step < 20000 && (injected < kInjections || observed < injected); ++step) {
    RunFor(2500);
    int half = client.TakeEvent();
    if (half < 0) continue;
    if (client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, static_cast<ULONG>(1 - half)) != STATUS_SUCCESS)
      take();
    if (++events % 3 == 0 && injected < kInjections && observed == injected) {
      // Under the bus's lock, which its microframes hold while they call
      // the device.
      tavra->bus.WithFunction([&] { tavra->device.IsoAudio().Inject({Simulator::InjectedPacket::Kind::Empty}); });
      ++injected;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(injected, kInjections);
  EXPECT_EQ(observed, injected);
  EXPECT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
}

}  // namespace
