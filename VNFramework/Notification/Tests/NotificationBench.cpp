// Synchronous delivery to many receivers, and posting from several threads
// followed by one drain on this thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"

namespace VN {
namespace {

class CountingClient : public LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) override {
    ++received;
    return 0;
  }
  long received = 0;
};

struct Receivers {
  explicit Receivers(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      clients.emplace_back(new CountingClient);
      clients.back()->RegisterNotification(distributor, u"NID_BENCH_SEND");
    }
  }
  RCPtr<LNotificationDistributor> distributor{new LNotificationDistributor};
  std::vector<RCPtr<CountingClient>> clients;
  RCPtr<LNotification> notification = LNotification::Create(u"NID_BENCH_SEND");
};

void SendToReceivers(benchmark::State &state) {
  Receivers receivers(state.range(0));
  for (auto _ : state) receivers.distributor->SendNotification(receivers.notification);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SendToReceivers)->Arg(1)->Arg(10)->Arg(100);

// The floor for the above: the same receivers called through the same
// virtual operation, without registrations.
void CallReceiversDirectly(benchmark::State &state) {
  Receivers receivers(state.range(0));
  std::vector<LNotificationReceiver *> targets;
  for (auto client = receivers.clients.rbegin(); client != receivers.clients.rend(); ++client)
    targets.push_back(client->Get());
  for (auto _ : state)
    for (LNotificationReceiver *target : targets) {
      benchmark::DoNotOptimize(target);
      target->ReceiveNotification(receivers.distributor, receivers.notification);
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CallReceiversDirectly)->Arg(1)->Arg(10)->Arg(100);

// 10,000 notifications posted by 4 threads (each creating its own), then one
// pass delivers them to one receiver; with pooling off and on.
void PostThenDrain(benchmark::State &state) {
  constexpr int kThreads = 4;
  constexpr int kTotal = 10000;
  LNotification::SetPoolingEnabled(state.range(0) != 0);
  RCPtr<LNotificationCenter> center = LNotificationCenter::Create(StringW(u"bench"));
  RCPtr<CountingClient> client(new CountingClient);
  // Posters hold the interned id, as the program's code does.
  const WCHAR *id = client->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_BENCH_POST");
  for (auto _ : state) {
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < kTotal / kThreads; ++i) center->Enqueue(LNotification::Create(id));
      });
    for (auto &poster : posters) poster.join();
    center->ProcessQueue(false);
  }
  state.SetItemsProcessed(state.iterations() * kTotal);
  LNotification::SetPoolingEnabled(false);
}
BENCHMARK(PostThenDrain)->ArgName("pooling")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace VN
