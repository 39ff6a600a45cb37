// The client library against the real broker program, in separate processes:
// the broker's own test fixture provides the registry and a scripted control
// filter; the library starts the broker itself.
#include <windows.h>

#include <machine/WaitUntil.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Binding/ZADI_Parmlink.h"
#include "CallbackJournal.h"
#include "InstanceFixture.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "Support/BrokerFixture.h"

namespace {

constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";
constexpr char16_t kBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";

class ParmlinkBrokerTest : public BrokerTesting::BrokerFixture {
 protected:
  void SetUp() override {
    BrokerFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Brokerd", kBrokerPath);
    InstallProgram("Parmlink.dll", kLibraryPath);
    // Not attached: the broker keeps and echoes values without the device.
    WriteInstance(false, true);
  }

  // The fixture's one instance, as the library lists it.
  static void ListTheInstance(ZADI_Parmlink &link, ZADI_DeviceID &id) {
    VN::Variant ids;
    ASSERT_EQ(link.FindDevices(ids), 0);
    size_t size = 0;
    const void *bytes = ids.GetData(&size);
    ASSERT_EQ(size, sizeof(id));
    std::memcpy(&id, bytes, sizeof(id));
  }

  std::vector<machine::ProcessInfo> Brokers() {
    std::vector<machine::ProcessInfo> brokers;
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.commandLine.rfind(u"\"C:\\Tavra\\Brokerd.exe\" DeviceID=\"", 0) == 0) brokers.push_back(process);
    return brokers;
  }

  size_t RunningBrokers() {
    size_t running = 0;
    for (const machine::ProcessInfo &broker : Brokers()) running += broker.running ? 1 : 0;
    return running;
  }

  // Waits for the pipe `name` (ASCII) begun so far, as the flight
  // recorder's pipe ring shows them.
  size_t PipeWaits(const std::u16string &name) {
    const std::string recorded = machine().FlightRecorder();
    const std::string line = "wait " + std::string(name.begin(), name.end()) + " ";
    size_t count = 0;
    for (size_t at = recorded.find(line); at != std::string::npos; at = recorded.find(line, at + 1)) ++count;
    return count;
  }
};

bool IsBool(const VN::Variant &value) { return value.GetType() == 1; }
bool IsFalse(const VN::Variant &value) { return IsBool(value) && !value.GetBool(); }

TEST_F(ParmlinkBrokerTest, ListsConnectsStartsTheBrokerAndExchangesValues) {
  CallbackJournal callbacks;
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));

  const int connected = link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks);
  EXPECT_EQ(connected, 1);
  ASSERT_EQ(Brokers().size(), 1u);
  // The handshake reaches the callback as the attach state.
  ASSERT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));

  VN::Variant value;
  value.SetInt32(512);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(callbacks.WaitFor(ParamIdBufferSize, [](const VN::Variant &v) { return v.GetInt32() == 512; }));
  VN::Variant read;
  EXPECT_GT(link.GetParamValue(ParamIdBufferSize, read), 0);
  EXPECT_EQ(read.GetInt32(), 512);
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

// A killed broker: the client's reader ends by itself and reports the attach
// state false (the device stays connected until it is disconnected, which
// then does not wait for the reader), requests fail, and the next connect
// starts a new broker that serves the same client again.
TEST_F(ParmlinkBrokerTest, ABrokerThatDiesEndsTheReadsAndIsStartedAgainByTheNextConnect) {
  CallbackJournal callbacks;
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));
  ASSERT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks), 0);
  ASSERT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));
  std::vector<machine::ProcessInfo> brokers = Brokers();
  ASSERT_EQ(brokers.size(), 1u);

  // The instance is not attached: the handshake reported false already.
  callbacks.Take();
  const uint32_t killed = brokers[0].processId;
  ASSERT_TRUE(machine().Terminate(killed, 1));
  ASSERT_TRUE(machine().WaitForExit(killed, machine::kWaitBound));
  EXPECT_TRUE(callbacks.WaitFor(ParamIdAttachedState, IsFalse));
  VN::Variant value;
  value.SetInt32(256);
  EXPECT_EQ(link.GetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_TRUE(link.IsDeviceConnected());
  EXPECT_EQ(link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks), ZADI_AlreadyConnected);
  // The reader already ended with the broker's pipes: no fallback wait.
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(link.DisconnectDevice(), 0);
  EXPECT_LT(GetTickCount64() - before, 4000u);
  EXPECT_FALSE(link.IsDeviceConnected());

  CallbackJournal again;
  EXPECT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &again), 0);
  size_t newBrokers = 0;
  for (const machine::ProcessInfo &broker : Brokers())
    if (broker.processId != killed && broker.running) ++newBrokers;
  EXPECT_EQ(newBrokers, 1u);
  EXPECT_TRUE(again.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));
  value.SetInt32(1024);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(again.WaitFor(ParamIdBufferSize, [](const VN::Variant &v) { return v.GetInt32() == 1024; }));
  EXPECT_GT(link.GetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

// A connect made while the last client's broker ends, the delay swept
// across that end: each reaches a broker.
TEST_F(ParmlinkBrokerTest, AConnectAsTheBrokerEndsReachesABroker) {
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));
  constexpr DWORD kLastDelayMs = 80;
  constexpr DWORD kDelayStepMs = 4;
  for (DWORD delay = 0; delay <= kLastDelayMs; delay += kDelayStepMs) {
    SCOPED_TRACE("connect " + std::to_string(delay) + " ms after the disconnect");
    CallbackJournal first, second;
    ASSERT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &first), 0);
    ASSERT_EQ(link.DisconnectDevice(), 0);
    // The swept delay is the test's subject, not a wait for a state.
    Sleep(delay);
    ASSERT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &second), 0);
    EXPECT_TRUE(second.WaitFor(ParamIdAttachedState, IsBool));
    ASSERT_EQ(link.DisconnectDevice(), 0);
  }
}

// The ending broker played by the test: it holds the instance's mutex, and
// its request pipe is gone already, takes the connect's open and then lets
// it go, or is busy (an instance it disconnected) while the connect waits
// for it and then goes. The broker the library starts finds the mutex held
// and ends; once the mutex is free, the connect reaches the next broker.
TEST_F(ParmlinkBrokerTest, AConnectWhileABrokerEndsReachesTheNextBroker) {
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));
  const VN::StringW idText = DeviceIdTextOf(id);
  const std::u16string mutexName = std::u16string(u"Global\\") + SanitizeDeviceIdText(idText).GetChars();
  const std::u16string pipeName = RequestPipeName(idText).GetChars();
  constexpr uint32_t kAlreadyServed = static_cast<uint32_t>(-2);
  enum class EndingPipe { Gone, TakesTheOpen, BusyThenGone };
  const std::pair<EndingPipe, const char *> cases[] = {
      {EndingPipe::Gone, "the ending broker's pipe is gone"},
      {EndingPipe::TakesTheOpen, "the ending broker's pipe takes the open"},
      {EndingPipe::BusyThenGone, "the ending broker's pipe is busy while the connect waits, then goes"}};
  for (const auto &[ending, what] : cases) {
    SCOPED_TRACE(what);
    std::vector<uint32_t> known;
    for (const machine::ProcessInfo &broker : Brokers()) known.push_back(broker.processId);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    ASSERT_NE(mutex, nullptr);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    if (ending != EndingPipe::Gone) {
      pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
      ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    if (ending == EndingPipe::BusyThenGone) {
      client = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(client, INVALID_HANDLE_VALUE);
      ASSERT_TRUE(DisconnectNamedPipe(pipe));
    }
    const size_t waitsBefore = PipeWaits(pipeName);
    CallbackJournal callbacks;
    std::atomic<int> result{E_PENDING};
    std::thread connect([&] { result = link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks); });
    if (ending == EndingPipe::TakesTheOpen) {
      EXPECT_TRUE(ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
    } else if (ending == EndingPipe::BusyThenGone) {
      EXPECT_TRUE(machine::WaitUntil([&] { return PipeWaits(pipeName) > waitsBefore; }));
      CloseHandle(client);
      CloseHandle(pipe);
    }
    const bool startedBrokerEnded = machine::WaitUntil([&] {
      for (const machine::ProcessInfo &broker : Brokers())
        if (!broker.running && broker.exitCode == kAlreadyServed &&
            std::find(known.begin(), known.end(), broker.processId) == known.end())
          return true;
      return false;
    });
    EXPECT_TRUE(startedBrokerEnded) << "the library started no broker while the ending one held the instance";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    connect.join();
    EXPECT_GE(result.load(), 0);
    EXPECT_TRUE(callbacks.WaitFor(ParamIdAttachedState, IsBool));
    EXPECT_EQ(link.DisconnectDevice(), 0);
    EXPECT_TRUE(machine::WaitUntil([&] { return RunningBrokers() == 0; }));
  }
}

}  // namespace
