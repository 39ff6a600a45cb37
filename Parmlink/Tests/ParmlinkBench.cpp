// The client library's get round trip and set-to-callback latency, each next
// to the same exchange done directly on the broker's pipes in the same run
// (what the library adds to). The broker is the scripted stand-in serving
// from a thread of this process, so both sides see the same pipes.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <machine/BenchMachine.h>

#include <memory>

#include "Binding/ZADI_Parmlink.h"
#include "InstanceFixture.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"
#include "ScriptedBroker.h"
#include "Support/BrokerPipeClient.h"

namespace {

constexpr char16_t kInstance[] = u"00000000000000000000000000000001";
constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";
constexpr DWORD kCallbackWaitMs = 5000;

machine::BenchMachine &Machine() {
  static machine::BenchMachine machine({{TAVRA_PARMLINK_PATH, kLibraryPath}});
  static const bool registered = AddInstances(false, {{kInstance, true, true, 1, 0}});
  (void)registered;
  return machine;
}

VN::Variant Int32(int v) {
  VN::Variant value;
  value.SetInt32(v);
  return value;
}

// A client of the broker without the library (the broker tests' pipe client,
// its notifications read by the benchmark's own thread): one message written,
// one read from `replyPipe`.
bool Exchange(BrokerTesting::BrokerPipeClient &client, const VN::RCPtr<VN::LIBuffer> &message, HANDLE replyPipe) {
  BYTE reply[kPipeMessageMaxSize];
  DWORD done = 0;
  return client.WriteRaw(message->GetData(), static_cast<DWORD>(message->GetSize())) &&
         ReadFile(replyPipe, reply, sizeof(reply), &done, nullptr);
}

void RawGet(benchmark::State &state) {
  Machine();
  const VN::StringW text = DeviceIdTextOf(DeviceIdOf(kInstance));
  ScriptedBroker broker(text, {});
  BrokerTesting::BrokerPipeClient client;
  if (!client.Connect(text, BrokerTesting::BrokerPipeClient::Notifications::OpenButNeverRead))
    return state.SkipWithError("not connected");
  VN::RCPtr<VN::LIBuffer> get;
  EncodePipeGetMessage(ParamIdBufferSize, get);
  for (auto _ : state)
    if (!Exchange(client, get, client.RequestHandle())) return state.SkipWithError("exchange failed");
}

void RawSetToNotification(benchmark::State &state) {
  Machine();
  const VN::StringW text = DeviceIdTextOf(DeviceIdOf(kInstance));
  ScriptedBroker broker(text, {});
  BrokerTesting::BrokerPipeClient client;
  if (!client.Connect(text, BrokerTesting::BrokerPipeClient::Notifications::OpenButNeverRead))
    return state.SkipWithError("not connected");
  VN::RCPtr<VN::LIBuffer> set;
  int value = 0;
  for (auto _ : state) {
    EncodePipeMessage(ParamIdBufferSize, Int32(++value), set);
    if (!Exchange(client, set, client.NotificationHandle())) return state.SkipWithError("exchange failed");
  }
}

// The library connected to a fresh broker; every callback sets an event.
struct LibraryClient {
  LibraryClient() : broker(DeviceIdTextOf(DeviceIdOf(kInstance)), {}) {
    VN::Variant ids;
    link.FindDevices(ids);
    ZADI_DeviceID id = DeviceIdOf(kInstance);
    connected = link.ConnectDevice(&id, Callback, this) == 0 && WaitForSingleObject(called, kCallbackWaitMs) == 0;
  }
  ~LibraryClient() { CloseHandle(called); }
  static void Callback(void *context, const ZADI_DeviceID *, int, const VN::Variant *) {
    SetEvent(static_cast<LibraryClient *>(context)->called);
  }
  ScriptedBroker broker;
  ZADI_Parmlink link{kLibraryPath};
  HANDLE called = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bool connected = false;
};

void LibraryGet(benchmark::State &state) {
  Machine();
  LibraryClient client;
  if (!client.connected) return state.SkipWithError("not connected");
  VN::Variant value;
  for (auto _ : state)
    if (client.link.GetParamValue(ParamIdBufferSize, value) < 0) return state.SkipWithError("get failed");
}

void LibrarySetToCallback(benchmark::State &state) {
  Machine();
  LibraryClient client;
  if (!client.connected) return state.SkipWithError("not connected");
  int value = 0;
  for (auto _ : state) {
    if (client.link.SetParamValue(ParamIdBufferSize, Int32(++value)) != 0 ||
        WaitForSingleObject(client.called, kCallbackWaitMs) != WAIT_OBJECT_0)
      return state.SkipWithError("no callback");
  }
}

BENCHMARK(RawGet)->UseRealTime();
BENCHMARK(LibraryGet)->UseRealTime();
BENCHMARK(RawSetToNotification)->UseRealTime();
BENCHMARK(LibrarySetToCallback)->UseRealTime();

}  // namespace
