// The broker program as its clients see it, next to the raw pipe round trip
// of the same run: a get round trip, set-to-notification latency with 1 and
// with 16 clients, and notifications per second to 16 clients. The broker
// runs detached (no device), so every set is stored and notified.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <machine/BenchMachine.h>
#include <machine/BenchRoundTrips.h>

#include <memory>
#include <string>
#include <vector>

#include "Protocol/ParamIds.h"
#include "Support/BrokerPipeClient.h"

namespace {

using BrokerTesting::BrokerPipeClient;

constexpr char16_t kBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";
constexpr char16_t kDeviceIdText[] = u"DeviceID010203043F8C0000D7C30000DECAFBAD00112233445566778899AABBCCDDEEFF";
constexpr int kListeners = 16;

machine::BenchMachine &Machine() {
  static machine::BenchMachine machine(
      {{TAVRA_BROKERD_PATH, kBrokerPath}, {TAVRA_PIPE_PROBE_PATH, u"C:\\Tools\\PipeProbe.exe"}});
  return machine;
}

// The broker and its clients live for the whole run: the broker ends when
// its last client goes.
struct Session {
  Session() {
    Machine();
    std::u16string line = u"\"" + std::u16string(kBrokerPath) + u"\" DeviceID=\"" + kDeviceIdText + u"\"";
    PROCESS_INFORMATION broker{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &broker)) return;
    CloseHandle(broker.hProcess);
    CloseHandle(broker.hThread);
    for (int i = 0; i <= kListeners; ++i) {
      auto client = std::make_unique<BrokerPipeClient>();
      if (!client->Connect(VN::StringW(kDeviceIdText))) return;
      VN::VariantEx attached;
      client->Get(ParamIdAttachSync, attached);
      clients.push_back(std::move(client));
    }
    for (auto &client : clients) client->WaitForId(ParamIdAttachSync);
  }
  bool Ready() const { return clients.size() == kListeners + 1; }
  BrokerPipeClient &Sender() { return *clients[0]; }

  std::vector<std::unique_ptr<BrokerPipeClient>> clients;
  int next = 0;
};

Session &Broker() {
  static Session session;
  return session;
}

VN::Variant Int32(int v) {
  VN::Variant value;
  value.SetInt32(v);
  return value;
}

void RawPipeRoundTrip(benchmark::State &state) {
  Machine();
  machine::PipeEchoRoundTrips(state, 24);
}

void BrokerGetRoundTrip(benchmark::State &state) {
  Session &session = Broker();
  if (!session.Ready()) return state.SkipWithError("no broker");
  VN::VariantEx value;
  for (auto _ : state)
    if (!session.Sender().Get(ParamIdBufferSize, value)) return state.SkipWithError("get failed");
}

// One set by the first client; the time until every listening client (the
// first `clients` of them, the sender included) has its notification.
void SetToNotification(benchmark::State &state) {
  Session &session = Broker();
  if (!session.Ready()) return state.SkipWithError("no broker");
  const size_t clients = static_cast<size_t>(state.range(0));
  for (auto &client : session.clients) client->TakeNotifications();
  for (auto _ : state) {
    session.Sender().Set(ParamIdBufferSize, Int32(++session.next));
    for (size_t i = 0; i < clients; ++i)
      if (!session.clients[i]->WaitForNotifications(1)) return state.SkipWithError("notification lost");
    state.PauseTiming();
    for (auto &client : session.clients) client->TakeNotifications();
    state.ResumeTiming();
  }
}

// Bursts of 100 sets; every one of the 16 listeners receives all of them.
void NotificationsToSixteenClients(benchmark::State &state) {
  Session &session = Broker();
  if (!session.Ready()) return state.SkipWithError("no broker");
  constexpr int kBurst = 100;
  for (auto &client : session.clients) client->TakeNotifications();
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) session.Sender().Set(ParamIdBufferSize, Int32(++session.next));
    for (auto &client : session.clients)
      if (!client->WaitForNotifications(kBurst)) return state.SkipWithError("notification lost");
    state.PauseTiming();
    for (auto &client : session.clients) client->TakeNotifications();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst * (kListeners + 1));
}

}  // namespace

BENCHMARK(RawPipeRoundTrip)->UseRealTime();
BENCHMARK(BrokerGetRoundTrip)->UseRealTime();
BENCHMARK(SetToNotification)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(NotificationsToSixteenClients)->UseRealTime();
