// The client library loaded through its binding, as a 32-bit or a 64-bit
// program (TAVRA_TEST_BITNESS) with the matching build of the library, on a
// registry fixture written in the 32-bit view where the installer writes it,
// and against a scripted broker on the real pipes.
#include <windows.h>

#include <machine/MachineTest.h>
#include <machine/WaitUntil.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Binding/ZADI_Parmlink.h"
#include "CallbackJournal.h"
#include "Crc32.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"
#include "InstanceFixture.h"
#include "ScriptedBroker.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using namespace VN::RegistryLayout;
using VN::LRegistryKey;
using VN::RCPtr;

// Picks which library build SetUp installs and the bitness DriverKeyFor writes the 32-bit-view
// driver key from, so one test source runs as either program.
constexpr bool kIs64 = TAVRA_TEST_BITNESS == 64;
constexpr char16_t kLibraryPath[] = u"C:\\Program Files\\Tavra\\Parmlink.dll";

class ParmlinkTest : public machine::MachineTest {
 protected:
  static constexpr const char16_t *kFirst = u"00000000000000000000000000000001";

  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    // Either build goes to the same path, so every test loads kLibraryPath whatever the bitness.
    InstallProgram(kIs64 ? "x64/Parmlink.dll" : "Parmlink.dll", kLibraryPath);
  }

  static RCPtr<LRegistryKey> DriverKey() { return DriverKeyFor(kIs64); }
  // Hides the free function of the same name, hence the :: call; ASSERT_TRUE marks the test failed
  // when a key or value could not be written.
  static void AddInstances(std::initializer_list<InstanceRecord> instances) {
    ASSERT_TRUE(::AddInstances(kIs64, instances));
  }

  // FindDevices fills a blob of packed ids; the count is its size over sizeof(ZADI_DeviceID), and
  // an empty listing copies nothing.
  static std::vector<ZADI_DeviceID> Listed(ZADI_Parmlink &link) {
    VN::Variant out;
    EXPECT_EQ(link.FindDevices(out), 0);
    size_t size = 0;
    auto *bytes = static_cast<const BYTE *>(out.GetData(&size));
    // Expected on every successful listing, an empty one included, as MissingKeys checks too.
    EXPECT_EQ(out.GetType(), 8);
    std::vector<ZADI_DeviceID> ids(size / sizeof(ZADI_DeviceID));
    if (size) std::memcpy(ids.data(), bytes, size);
    return ids;
  }

  // One listed instance, connected to a scripted broker.
  // The binding goes first (its callbacks reach `received` until then).
  struct Connection {
    CallbackJournal received;
    std::unique_ptr<ScriptedBroker> broker;
    std::unique_ptr<ZADI_Parmlink> link = std::make_unique<ZADI_Parmlink>(kLibraryPath);
    // What ConnectDevice answered: the tests expect 0 for an attached instance, 1 when the broker
    // reports it not attached, and -6 when the handshake fails.
    int result = 0;
  };

  // Lists first because an id the binding has not listed is refused with -2, and starts the
  // scripted broker before ConnectDevice so a broker serves when the connect is made. The answer
  // is stored, not asserted, for tests that expect a failure.
  std::unique_ptr<Connection> Connect(ScriptedBroker::Options options = {}) {
    AddInstances({{kFirst, true, true, 1, 0}});
    auto connection = std::make_unique<Connection>();
    EXPECT_EQ(Listed(*connection->link).size(), 1u);
    ZADI_DeviceID id = DeviceIdOf(kFirst);
    connection->broker = std::make_unique<ScriptedBroker>(DeviceIdTextOf(id), options);
    connection->result = connection->link->ConnectDevice(&id, CallbackJournal::Callback, &connection->received);
    return connection;
  }
};

// All 32 bytes: the device type half and the half taken from the instance name.
bool SameId(const ZADI_DeviceID &a, const ZADI_DeviceID &b) { return std::memcmp(a.bytes, b.bytes, 32) == 0; }

TEST_F(ParmlinkTest, ListsAttachedInstancesFirstThenTheMostRecent) {
  // Attached instances come first, the newest attach time first: 3 (300) before 1 (100). The
  // detached follow: 2 and 5 were both detached at 500 and the test expects 2 first. 4, with no
  // Attached key and no times, comes last.
  AddInstances({
      {u"00000000000000000000000000000001", true, true, 100, 0},
      {u"00000000000000000000000000000002", true, false, 0, 500},
      {u"00000000000000000000000000000003", true, true, 300, 0},
      {u"00000000000000000000000000000004", false, false, 0, 0},
      {u"00000000000000000000000000000005", true, false, 50, 500},
  });
  ZADI_Parmlink link(kLibraryPath);
  std::vector<ZADI_DeviceID> ids = Listed(link);
  const char16_t *expected[] = {u"00000000000000000000000000000003", u"00000000000000000000000000000001",
                                u"00000000000000000000000000000002", u"00000000000000000000000000000005",
                                u"00000000000000000000000000000004"};
  ASSERT_EQ(ids.size(), std::size(expected));
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(SameId(ids[i], DeviceIdOf(expected[i]))) << i;
}

TEST_F(ParmlinkTest, InstanceNamesReadInEitherCaseAndOtherCharactersAsZero) {
  // Lower-case "1a" must list as the id DeviceIdOf makes from "1A", and "XY", short and not hex,
  // as the id of an all-zero name.
  AddInstances({{u"0000000000000000000000000000001a", false, false, 0, 0}, {u"XY", false, false, 0, 0}});
  ZADI_Parmlink link(kLibraryPath);
  std::vector<ZADI_DeviceID> ids = Listed(link);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(SameId(ids[0], DeviceIdOf(u"0000000000000000000000000000001A")));
  EXPECT_TRUE(SameId(ids[1], DeviceIdOf(u"00000000000000000000000000000000")));
}

TEST_F(ParmlinkTest, MissingKeys) {
  ZADI_Parmlink link(kLibraryPath);
  ASSERT_TRUE(link.IsLoaded());
  VN::Variant out;
  out.SetInt32(7);
  // Without the driver key the listing fails with -19 and leaves the output as it was, still 7.
  EXPECT_EQ(link.FindDevices(out), -19);
  EXPECT_EQ(out.GetInt32(), 7);

  // Once this open succeeds, the listing answers 0 with an empty list.
  ASSERT_EQ(DriverKey()->Open(false), 0);
  DriverKey()->Close();
  EXPECT_EQ(link.FindDevices(out), 0);
  // Starts at 1 so the check proves GetData reported 0.
  size_t size = 1;
  out.GetData(&size);
  EXPECT_EQ(out.GetType(), 8);
  EXPECT_EQ(size, 0u);
}

TEST_F(ParmlinkTest, ResultsWithoutAConnection) {
  AddInstances({{kFirst, true, true, 1, 0}});
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID unlisted = DeviceIdOf(kFirst);
  // The id is not listed yet, so the answer is -2 and the null context is never used.
  EXPECT_EQ(link.ConnectDevice(&unlisted, CallbackJournal::Callback, nullptr), -2);
  ASSERT_EQ(Listed(link).size(), 1u);
  VN::Variant value;
  ZADI_DeviceID stored{};
  // A braced list is evaluated left to right, so the calls run in the order written and the
  // disconnect is tried before the device id is read.
  const std::pair<const char *, int> cases[] = {
      {"request", link.RequestParamValues(0, 14)},       {"get", link.GetParamValue(0, value)},
      {"set", link.SetParamValue(0, VN::Variant(true))}, {"disconnect", link.DisconnectDevice()},
      {"device id", link.GetDeviceID(&stored)},
  };
  // Without a connection each call answers -2, except GetDeviceID, which answers -3 yet still
  // stores kFirst's id, as checked next.
  for (auto [name, result] : cases) EXPECT_EQ(result, std::string(name) == "device id" ? -3 : -2) << name;
  EXPECT_TRUE(SameId(stored, unlisted));
  EXPECT_FALSE(link.IsDeviceConnected());
}

// A binding whose library did not load answers -1 to every call and reports not connected. The
// loop holds only the wide binding; the narrow one is checked through FindDevices, which must
// leave its output at 7.
TEST_F(ParmlinkTest, ABindingWithoutLibraryAnswersMinusOne) {
  ZADI_Parmlink link(u"NoLoad");
  ZADI_ParmlinkA narrow("NoLoad");
  VN::Variant value;
  value.SetInt32(7);
  ZADI_DeviceID id{};
  for (ZADI_Parmlink *binding : {&link}) {
    EXPECT_EQ(binding->FindDevices(value), -1);
    EXPECT_EQ(binding->ConnectDevice(&id, CallbackJournal::Callback, nullptr), -1);
    EXPECT_EQ(binding->RequestParamValues(0, 1), -1);
    EXPECT_EQ(binding->GetParamValue(0, value), -1);
    EXPECT_EQ(binding->SetParamValue(0, value), -1);
    EXPECT_EQ(binding->DisconnectDevice(), -1);
    EXPECT_EQ(binding->GetDeviceID(&id), -1);
    EXPECT_FALSE(binding->IsDeviceConnected());
  }
  EXPECT_EQ(narrow.FindDevices(value), -1);
  EXPECT_EQ(value.GetInt32(), 7);
}

TEST_F(ParmlinkTest, TheNarrowBindingLoadsTheLibrary) {
  AddInstances({{kFirst, true, true, 1, 0}});
  // The narrow binding takes a char path to the same installed build and lists the one instance.
  ZADI_ParmlinkA link("C:\\Program Files\\Tavra\\Parmlink.dll");
  VN::Variant out;
  EXPECT_EQ(link.FindDevices(out), 0);
  size_t size = 0;
  out.GetData(&size);
  EXPECT_EQ(size, sizeof(ZADI_DeviceID));
}

// A DLL has its host's bitness: the other build does not load, and a
// binding on it has no library.
TEST_F(ParmlinkTest, TheOtherBitnesssBuildDoesNotLoad) {
  constexpr char16_t kOtherPath[] = u"C:\\Program Files\\Tavra\\Other\\Parmlink.dll";
  InstallProgram(kIs64 ? "Parmlink.dll" : "x64/Parmlink.dll", kOtherPath);
  // Cleared first so the error read after the load belongs to this load.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(kOtherPath), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  // The binding on the other build reports no library, while one on the matching build at
  // kLibraryPath loads.
  EXPECT_FALSE(ZADI_Parmlink(kOtherPath).IsLoaded());
  EXPECT_TRUE(ZADI_Parmlink(kLibraryPath).IsLoaded());
}

TEST_F(ParmlinkTest, ConnectsGetsSetsAndReceivesNotifications) {
  auto c = Connect();
  ZADI_Parmlink &link = *c->link;
  ASSERT_EQ(c->result, 0);
  EXPECT_TRUE(link.IsDeviceConnected());
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  // A second connect of the connected device answers -5 and leaves the connection in place.
  EXPECT_EQ(link.ConnectDevice(&id, CallbackJournal::Callback, &c->received), -5);

  // The first callback is the handshake's attach state, true for this attached instance.
  auto items = c->received.WaitFor(1);
  ASSERT_GE(items.size(), 1u);
  EXPECT_EQ(items[0].first, ParamIdAttachedState);
  EXPECT_TRUE(items[0].second.GetBool());

  VN::Variant rate;
  rate.SetDouble(48000.0);
  // The scripted broker echoes a set as a notification, so the journal's second entry carries the
  // new rate.
  EXPECT_EQ(link.SetParamValue(ParamIdSampleRate, rate), 0);
  items = c->received.WaitFor(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].first, ParamIdSampleRate);
  EXPECT_EQ(items[1].second.GetDouble(), 48000.0);

  VN::Variant read;
  EXPECT_EQ(link.GetParamValue(ParamIdSampleRate, read), 24 + 8);
  EXPECT_EQ(read.GetDouble(), 48000.0);

  // Asks for three ids from ParamIdBufferSize on; they arrive at indexes 2 to 4, after the
  // handshake and the echo, with ids ParamIdBufferSize + 0, 1 and 2.
  EXPECT_EQ(link.RequestParamValues(ParamIdBufferSize, 3), 0);
  items = c->received.WaitFor(5);
  ASSERT_EQ(items.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[2 + i].first, ParamIdBufferSize + i);

  EXPECT_EQ(link.DisconnectDevice(), 0);
  EXPECT_FALSE(link.IsDeviceConnected());
  // After the disconnect the broker sees the client leave within the wait bound.
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
}

TEST_F(ParmlinkTest, FaultyRepliesAndOversizeValuesAreRefusedWithoutLosingTheConnection) {
  auto c = Connect();
  ZADI_Parmlink &link = *c->link;
  ASSERT_EQ(c->result, 0);
  // Gives the later get of ParamIdBufferSize a known value, true.
  c->broker->SetValue(ParamIdBufferSize, VN::Variant(true));
  VN::Variant value;
  // A reply with the wrong id and a reply that is too large both fail the get with E_FAIL, but the
  // connection survives them.
  EXPECT_EQ(link.GetParamValue(ScriptedBroker::kWrongIdReply, value), E_FAIL);
  EXPECT_EQ(link.GetParamValue(ScriptedBroker::kOversizeReply, value), E_FAIL);
  // The oversize reply's tail is not taken for the next reply.
  EXPECT_GT(link.GetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(value.GetBool());

  // One byte over kPipeValueMaxDataSize is refused with E_INVALIDARG; exactly the maximum is set
  // and read back whole.
  std::vector<uint8_t> big(kPipeValueMaxDataSize + 1, 1);
  VN::Variant blob;
  blob.SetBlob(big.data(), big.size());
  EXPECT_EQ(link.SetParamValue(ParamIdClockSourceList, blob), E_INVALIDARG);
  big.pop_back();
  blob.SetBlob(big.data(), big.size());
  EXPECT_EQ(link.SetParamValue(ParamIdClockSourceList, blob), 0);
  EXPECT_GT(link.GetParamValue(ParamIdClockSourceList, value), 0);
  size_t size = 0;
  value.GetData(&size);
  EXPECT_EQ(size, kPipeValueMaxDataSize);
}

// A notification that comes while a get waits for its reply is delivered at
// once: the broker answers only once the callback has it.
TEST_F(ParmlinkTest, ANotificationIsDeliveredWhileAGetWaitsForItsReply) {
  ScriptedBroker::Options options;
  options.notifyBeforeGetReply = true;
  auto c = Connect(options);
  ASSERT_EQ(c->result, 0);
  c->broker->SetValue(ParamIdBufferSize, VN::Variant(true));
  std::atomic<bool> delivered{false};
  // The broker runs this before it answers the get, waiting for the notification it sent ahead of
  // the reply. If delivery waited for the get to return, this wait would run out and delivered
  // would stay false.
  c->broker->HoldGetReplies([&] {
    delivered = c->received.WaitFor(ParamIdBufferSize, [](const VN::Variant &value) { return value.GetBool(); });
  });
  VN::Variant value;
  EXPECT_GT(c->link->GetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(value.GetBool());
  EXPECT_TRUE(delivered);
}

// The broker sends another client's handshake and a notification before
// this connection's handshake; the same device object connected a second
// time opens delivery only at that connection's own handshake.
TEST_F(ParmlinkTest, OnlyThisConnectionsHandshakeOpensDelivery) {
  // The instance is reported not attached, so ConnectDevice answers 1. The journal's first entry
  // must be this connection's own false, not anything the broker sent before it.
  ScriptedBroker::Options options;
  options.foreignHandshakeFirst = true;
  options.attached = false;
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the same device connected again" : "a first connection");
    std::unique_ptr<Connection> c;
    // The same device object is first connected to a default broker, disconnected and emptied,
    // then connected again to the broker that sends the foreign handshake first.
    if (again) {
      c = Connect();
      ASSERT_EQ(c->result, 0);
      ASSERT_EQ(c->received.WaitFor(1).size(), 1u);
      ASSERT_EQ(c->link->DisconnectDevice(), 0);
      ASSERT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
      // Drops the first connection's handshake, so the checks below see only the second
      // connection's entries.
      c->received.Take();
      c->broker.reset();
      ZADI_DeviceID id = DeviceIdOf(kFirst);
      c->broker = std::make_unique<ScriptedBroker>(DeviceIdTextOf(id), options);
      c->result = c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received);
    } else {
      c = Connect(options);
    }
    ASSERT_EQ(c->result, 1);
    auto items = c->received.WaitFor(1);
    ASSERT_GE(items.size(), 1u);
    EXPECT_EQ(items[0].first, ParamIdAttachedState);
    EXPECT_EQ(items[0].second.GetType(), 1);
    EXPECT_FALSE(items[0].second.GetBool());
    EXPECT_EQ(c->link->DisconnectDevice(), 0);
  }
}

// Requires the bool type, so only an explicit false matches.
bool IsFalse(const VN::Variant &value) { return value.GetType() == 1 && !value.GetBool(); }

// A reader that ends without a disconnect reports the attach state false,
// once; the device still counts as connected until it is disconnected. A
// disconnect reports nothing.
TEST_F(ParmlinkTest, AReaderThatEndsWithoutADisconnectReportsTheAttachStateFalseOnce) {
  auto c = Connect();
  ASSERT_EQ(c->result, 0);
  ASSERT_EQ(c->received.WaitFor(1).size(), 1u);
  c->received.Take();
  // The broker drops the client, so the library's reader ends without a disconnect.
  c->broker->Drop();
  EXPECT_TRUE(c->received.WaitFor(ParamIdAttachedState, IsFalse));
  // The device still counts as connected: only DisconnectDevice ends the connection.
  EXPECT_TRUE(c->link->IsDeviceConnected());
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
  // Exactly one entry, the false state, so the disconnect added none.
  auto items = c->received.Take();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, ParamIdAttachedState);

  c->broker.reset();
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  // A new broker for the same id, with the journal that was emptied just above.
  ScriptedBroker again(DeviceIdTextOf(id), {});
  ASSERT_EQ(c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received), 0);
  ASSERT_EQ(c->received.WaitFor(1).size(), 1u);
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
  EXPECT_TRUE(again.WaitForClientGone(machine::kWaitBoundMs));
  // Only the handshake's true remains: a disconnect with a live reader reports nothing.
  items = c->received.Take();
  ASSERT_EQ(items.size(), 1u) << "the disconnect reported something";
  EXPECT_TRUE(items[0].second.GetBool());
}

TEST_F(ParmlinkTest, AFailedHandshakeIsNotAConnection) {
  ScriptedBroker::Options options;
  // The broker rejects the handshake: ConnectDevice answers -6, no connection is left, and the
  // broker sees the client go.
  options.refuseToken = true;
  auto c = Connect(options);
  EXPECT_EQ(c->result, -6);
  EXPECT_FALSE(c->link->IsDeviceConnected());
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
}

TEST_F(ParmlinkTest, ABrokerThatGoesAwayFailsRequestsUntilReconnected) {
  auto c = Connect();
  ASSERT_EQ(c->result, 0);
  c->broker->Drop();
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
  VN::Variant value;
  // With the broker gone, requests fail with E_FAIL, while the device still counts as connected
  // until DisconnectDevice.
  EXPECT_EQ(c->link->GetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_TRUE(c->link->IsDeviceConnected());
  EXPECT_EQ(c->link->DisconnectDevice(), 0);

  c->broker.reset();
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  ScriptedBroker again(DeviceIdTextOf(id), {});
  // Once disconnected, the same binding connects to a new broker with 0.
  EXPECT_EQ(c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received), 0);
}

TEST_F(ParmlinkTest, ASilentBrokerDoesNotHoldTheCallerForGood) {
  auto c = Connect();
  ASSERT_EQ(c->result, 0);
  VN::Variant value;
  const ULONGLONG start = GetTickCount64();
  // kNoReply is never answered. The get returns E_FAIL only after at least 4 s, so it was held,
  // not refused at once.
  EXPECT_EQ(c->link->GetParamValue(ScriptedBroker::kNoReply, value), E_FAIL);
  EXPECT_GE(GetTickCount64() - start, 4000u);
  // The connection is given up: the broker saw the client leave.
  EXPECT_EQ(c->link->GetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
}

TEST_F(ParmlinkTest, DisconnectEndsTheReaderOfABrokerThatKeepsItsPipe) {
  ScriptedBroker::Options options;
  options.keepNotificationPipe = true;
  auto c = Connect(options);
  ASSERT_EQ(c->result, 0);
  // The reader has delivered the handshake and waits in its next read.
  ASSERT_EQ(c->received.WaitFor(1).size(), 1u);
  // The broker keeps the notification pipe open and the reader is blocked in its read, so nothing
  // but the disconnect ends that read.
  ASSERT_TRUE(c->broker->WaitForReaderBlocked());
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
  // At least 4 s: the disconnect falls back to a wait for the reader, and the same binding can
  // still connect afterwards.
  EXPECT_GE(GetTickCount64() - start, 4000u);
  EXPECT_FALSE(c->link->IsDeviceConnected());
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  c->broker.reset();
  ScriptedBroker again(DeviceIdTextOf(id), {});
  EXPECT_EQ(c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received), 0);
}

// ZADI_ReleaseAll, as a program calls it before it unloads the library.
int ReleaseAll() {
  // With a binding alive, the load finds the module already loaded and only adds a reference, so
  // the export called is the one the bindings use; FreeLibrary drops that reference again.
  HMODULE module = LoadLibraryW(kLibraryPath);
  auto release = reinterpret_cast<ZADI_ReleaseAllFn>(GetProcAddress(module, "ZADI_ReleaseAll"));
  // A missing export answers E_FAIL.
  const int result = release ? release() : E_FAIL;
  if (module) FreeLibrary(module);
  return result;
}

// A callback that calls the library while its device is being disconnected
// (or released) on another thread: it waits in the delivery of one
// notification until that disconnect has closed the request pipe, then
// makes its call.
struct CallingCallback {
  enum Call { kGet, kSet, kIsConnected };
  ZADI_Parmlink *link = nullptr;
  ScriptedBroker *broker = nullptr;
  Call call = kGet;
  std::atomic<bool> entered{false};
  std::atomic<bool> called{false};

  static void Callback(void *context, const ZADI_DeviceID *, int id, const VN::Variant *) {
    auto *self = static_cast<CallingCallback *>(context);
    // Only the first ParamIdBufferSize notification acts; exchange makes every later one return at
    // once.
    if (id != ParamIdBufferSize || self->entered.exchange(true)) return;
    self->broker->WaitForClientGone(machine::kWaitBoundMs);
    VN::Variant value;
    switch (self->call) {
      case kGet:
        self->link->GetParamValue(ParamIdBufferSize, value);
        break;
      case kSet:
        self->link->SetParamValue(ParamIdBufferSize, VN::Variant(false));
        break;
      case kIsConnected:
        self->link->IsDeviceConnected();
        break;
    }
    // Set only after the call returns, so the test can tell that the call did not hang.
    self->called = true;
  }
};

TEST_F(ParmlinkTest, ACallbackCallsTheLibraryWhileAnotherThreadDisconnects) {
  AddInstances({{kFirst, true, true, 1, 0}});
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  const std::pair<const char *, CallingCallback::Call> calls[] = {
      {"get", CallingCallback::kGet}, {"set", CallingCallback::kSet}, {"is connected", CallingCallback::kIsConnected}};
  // Each call kind runs 100 rounds, half ending with DisconnectDevice and half with
  // ZADI_ReleaseAll, repeating the overlap of the call with the ending.
  constexpr int kRounds = 100;
  for (auto [name, call] : calls) {
    for (int round = 0; round < kRounds; ++round) {
      // Odd rounds end the connection with ZADI_ReleaseAll.
      const bool release = round % 2 != 0;
      SCOPED_TRACE(std::string(name) + (release ? ", release all" : ", disconnect") + ", round " +
                   std::to_string(round));
      // Listed each round because ZADI_ReleaseAll in an odd round forgets every id, and connecting
      // an unlisted id answers -2.
      ASSERT_EQ(Listed(link).size(), 1u);
      ScriptedBroker broker(DeviceIdTextOf(id), {});
      CallingCallback callback;
      callback.link = &link;
      callback.broker = &broker;
      callback.call = call;
      ASSERT_EQ(link.ConnectDevice(&id, CallingCallback::Callback, &callback), 0);
      // The broker's echo of this set is the ParamIdBufferSize notification the callback blocks
      // in.
      ASSERT_EQ(link.SetParamValue(ParamIdBufferSize, VN::Variant(true)), 0);
      // The reader is now inside the callback, before the ending starts.
      ASSERT_TRUE(machine::WaitUntil([&] { return callback.entered.load(); }));
      std::atomic<bool> ended{false};
      std::thread ender([&] {
        if (release) {
          ReleaseAll();
        } else {
          link.DisconnectDevice();
        }
        ended = true;
      });
      // Both the ending and the callback's call must return within the wait bound.
      if (!machine::WaitUntil([&] { return ended.load() && callback.called.load(); })) {
        // Both threads wait for each other for good: nothing can be cleaned up.
        ADD_FAILURE() << "the disconnect and the callback's call wait for each other";
        // _Exit does not flush stdio, so the failure text is flushed first. The blocked threads
        // cannot be joined, and destroying a joinable std::thread would call std::terminate.
        std::fflush(nullptr);
        std::_Exit(1);
      }
      ender.join();
      // Either way of ending leaves the binding not connected.
      EXPECT_FALSE(link.IsDeviceConnected());
    }
  }
}

TEST_F(ParmlinkTest, FindingDevicesAgainKeepsTheConnection) {
  auto c = Connect();
  ASSERT_EQ(c->result, 0);
  c->broker->SetValue(ParamIdBufferSize, VN::Variant(true));
  // Listing again while connected keeps the connection: the get still reaches the broker and
  // answers true.
  ASSERT_EQ(Listed(*c->link).size(), 1u);
  EXPECT_TRUE(c->link->IsDeviceConnected());
  VN::Variant value;
  EXPECT_GT(c->link->GetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(value.GetBool());
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
}

TEST_F(ParmlinkTest, ReleaseAllDisconnectsAndForgetsEveryDevice) {
  auto c = Connect();
  ASSERT_EQ(c->result, 0);
  // ZADI_ReleaseAll disconnects the device and forgets its id, so afterwards the get and the
  // connect both answer -2, as for an id never listed.
  EXPECT_EQ(ReleaseAll(), 0);
  EXPECT_TRUE(c->broker->WaitForClientGone(machine::kWaitBoundMs));
  EXPECT_FALSE(c->link->IsDeviceConnected());
  VN::Variant value;
  EXPECT_EQ(c->link->GetParamValue(ParamIdBufferSize, value), -2) << "the id is forgotten";
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  EXPECT_EQ(c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received), -2);
  // Listed again, it connects again.
  ASSERT_EQ(Listed(*c->link).size(), 1u);
  c->broker.reset();
  ScriptedBroker again(DeviceIdTextOf(id), {});
  EXPECT_EQ(c->link->ConnectDevice(&id, CallbackJournal::Callback, &c->received), 0);
  EXPECT_EQ(c->link->DisconnectDevice(), 0);
}

// The library used directly, as a user of it beside the bindings would. Its
// reference keeps the library loaded, so that a connection ends only by a
// disconnect, never by the unload of a binding's reference.
struct DirectUse {
  HMODULE module = LoadLibraryW(kLibraryPath);
  // Each export is looked up once; a failed load or lookup leaves it null, and the test asserts
  // against that before any call.
  ZADI_ConnectDeviceFn connect = reinterpret_cast<ZADI_ConnectDeviceFn>(GetProcAddress(module, "ZADI_ConnectDevice"));
  ZADI_DisconnectDeviceFn disconnect =
      reinterpret_cast<ZADI_DisconnectDeviceFn>(GetProcAddress(module, "ZADI_DisconnectDevice"));
  ZADI_IsDeviceConnectedFn isConnected =
      reinterpret_cast<ZADI_IsDeviceConnectedFn>(GetProcAddress(module, "ZADI_IsDeviceConnected"));
  ~DirectUse() {
    if (module) FreeLibrary(module);
  }
};

// Only a bool true matches.
bool IsTrue(const VN::Variant &value) { return value.GetType() == 1 && value.GetBool(); }

// Whether any entry has the id, whatever its value.
bool Heard(const std::vector<CallbackJournal::Entry> &entries, int id) {
  for (const auto &entry : entries)
    if (entry.first == id) return true;
  return false;
}

// Two bindings in one process share the library's one connection to a
// device. The first one's use ends (destroyed, or its DisconnectDevice):
// the second's connection keeps working and its callback gets the values,
// the first's none; the last use ends the connection. A connection made
// outside the bindings is used by them and never ended.
TEST_F(ParmlinkTest, EachBindingEndsOnlyItsOwnUseOfASharedConnection) {
  AddInstances({{kFirst, true, true, 1, 0}});
  DirectUse direct;
  ASSERT_TRUE(direct.connect && direct.disconnect && direct.isConnected);
  const ZADI_DeviceID id = DeviceIdOf(kFirst);
  const struct {
    const char *what;
    bool connectedOutside;
    bool firstDisconnects;
  } cases[] = {
      {"the first binding destroyed", false, false},
      {"the first binding disconnected", false, true},
      {"a connection made outside, the first binding destroyed", true, false},
      {"a connection made outside, the first binding disconnected", true, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedBroker broker(DeviceIdTextOf(id), {});
    CallbackJournal outside, firstHeard, secondHeard;
    // Both bindings load the same module and so share its one connection to the device.
    auto first = std::make_unique<ZADI_Parmlink>(kLibraryPath);
    auto second = std::make_unique<ZADI_Parmlink>(kLibraryPath);
    ASSERT_EQ(Listed(*first).size(), 1u);
    if (c.connectedOutside) {
      ASSERT_EQ(direct.connect(&id, CallbackJournal::Callback, &outside), 0);
    }
    // Joining an existing connection answers -5: for the first binding only when the connection
    // was made outside, for the second always.
    EXPECT_EQ(first->ConnectDevice(&id, CallbackJournal::Callback, &firstHeard), c.connectedOutside ? -5 : 0);
    EXPECT_EQ(second->ConnectDevice(&id, CallbackJournal::Callback, &secondHeard), -5);
    if (c.firstDisconnects) {
      EXPECT_EQ(first->DisconnectDevice(), 0);
    } else {
      first.reset();
    }
    // Drops what the first callback heard while its use lasted, so the check after the set looks
    // only at later entries.
    firstHeard.Take();

    EXPECT_TRUE(second->IsDeviceConnected());
    EXPECT_EQ(second->SetParamValue(ParamIdBufferSize, VN::Variant(true)), 0);
    VN::Variant value;
    EXPECT_GT(second->GetParamValue(ParamIdBufferSize, value), 0);
    EXPECT_TRUE(value.GetBool());
    // The broker echoes the set to the connection's callback: the
    // bindings' own, or the outside user's.
    EXPECT_TRUE((c.connectedOutside ? outside : secondHeard).WaitFor(ParamIdBufferSize, IsTrue));
    EXPECT_FALSE(Heard(firstHeard.Take(), ParamIdBufferSize)) << "the first binding's callback after its use ended";

    second.reset();
    // After the last binding ends, the answer is 0 while the outside connection remains, and -3
    // when the bindings' own connection ended with it.
    EXPECT_EQ(direct.isConnected(&id), c.connectedOutside ? 0 : -3);
    if (c.connectedOutside) {
      EXPECT_EQ(direct.disconnect(&id), 0);
    }
    // Only once every use has ended does the broker see the client leave.
    EXPECT_TRUE(broker.WaitForClientGone(machine::kWaitBoundMs));
    EXPECT_EQ(direct.isConnected(&id), -3);
  }
}

// A disconnect that waits for its broker (here one that keeps the reader's
// pipe, seconds) holds up no other device's connect: the panel and the
// ASIO driver in one process use their devices apart.
TEST_F(ParmlinkTest, OneDevicesSlowDisconnectHoldsUpNoOtherDevicesConnect) {
  constexpr char16_t kSecond[] = u"00000000000000000000000000000002";
  AddInstances({{kFirst, true, true, 1, 0}, {kSecond, true, true, 2, 0}});
  const ZADI_DeviceID first = DeviceIdOf(kFirst), second = DeviceIdOf(kSecond);
  ZADI_Parmlink slow(kLibraryPath), other(kLibraryPath);
  ASSERT_EQ(Listed(slow).size(), 2u);
  ScriptedBroker::Options keepsPipe;
  keepsPipe.keepNotificationPipe = true;
  // The first broker keeps the reader's pipe, so its disconnect takes seconds; the second broker
  // serves normally.
  ScriptedBroker firstBroker(DeviceIdTextOf(first), keepsPipe), secondBroker(DeviceIdTextOf(second), {});
  CallbackJournal firstHeard, secondHeard;
  ASSERT_EQ(slow.ConnectDevice(&first, CallbackJournal::Callback, &firstHeard), 0);
  ASSERT_EQ(firstHeard.WaitFor(1).size(), 1u);
  ASSERT_TRUE(firstBroker.WaitForReaderBlocked());

  std::atomic<bool> ended{false};
  std::thread disconnecting([&] {
    slow.DisconnectDevice();
    ended = true;
  });
  // The disconnect has closed the request pipe and waits for the reader.
  ASSERT_TRUE(firstBroker.WaitForClientGone(machine::kWaitBoundMs));
  EXPECT_EQ(other.ConnectDevice(&second, CallbackJournal::Callback, &secondHeard), 0);
  // Still false: the other device's connect finished while the slow disconnect was still waiting.
  EXPECT_FALSE(ended.load()) << "the connect waited for the other device's disconnect";
  disconnecting.join();
  EXPECT_EQ(other.DisconnectDevice(), 0);
}

// Without a path the bindings load "Parmlink.dll" from the running program's
// folder, and from nowhere else (a 32-bit program: the 32-bit library).
TEST_F(ParmlinkTest, TheDefaultPathIsTheLibraryInTheProgramsFolder) {
  AddInstances({{kFirst, true, true, 1, 0}});
  InstallProgram("BindingProbe", u"C:\\Tools\\BindingProbe.exe");
  auto run = [&](const char16_t *arguments) {
    auto pid = machine().Run(u"\"C:\\Tools\\BindingProbe.exe\" " + std::u16string(arguments));
    EXPECT_TRUE(pid);
    return machine().WaitForExit(pid.value_or(0), machine::kWaitBound);
  };
  // Exit code 0: the probe's folder has no library, and the one at kLibraryPath is not taken.
  EXPECT_EQ(run(u"wide"), 0u) << "the library elsewhere is not taken";
  InstallProgram("Parmlink.dll", u"C:\\Tools\\Parmlink.dll");
  // 101 is 100 plus the one registered instance, listed through either binding.
  EXPECT_EQ(run(u"wide"), 101u);
  EXPECT_EQ(run(u"narrow"), 101u);
}

class BrokerStartTest : public ParmlinkTest {
 protected:
  void SetUp() override {
    ParmlinkTest::SetUp();
    if (HasFatalFailure()) return;
    // Every test here starts with the one instance registered.
    AddInstances({{kFirst, true, true, 1, 0}});
  }

  // Writes the broker's folder and program name under the driver key, where the library looks for
  // the program it starts.
  void SetBrokerValues(const char *folder, const char *program) {
    VN::VariantEx text;
    text.SetString(folder);
    ASSERT_GE(DriverKey()->SetValue(kSoftwarePathValue, text), 0);
    text.SetString(program);
    ASSERT_GE(DriverKey()->SetValue(kBrokerdValue, text), 0);
  }

  // The processes started with a DeviceID argument.
  std::vector<machine::ProcessInfo> BrokerStarts() {
    std::vector<machine::ProcessInfo> started;
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.commandLine.find(u"DeviceID=") != std::u16string::npos) started.push_back(process);
    return started;
  }
};

TEST_F(BrokerStartTest, StartsTheRegisteredBrokerOnceWithItsExactCommandLine) {
  // The probe is installed under a name with a space, so the command line's quoting is put to the
  // test.
  InstallProgram("CommandLineProbe", u"C:\\Program Files\\Tavra\\Broker Program.exe");
  SetBrokerValues("C:\\Program Files\\Tavra", "Broker Program.exe");
  CallbackJournal received;
  ZADI_Parmlink link(kLibraryPath);
  ASSERT_EQ(Listed(link).size(), 1u);
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  const std::u16string idText(DeviceIdTextOf(id).GetChars());

  // The broker stand-in starts serving once the program has been started.
  std::unique_ptr<ScriptedBroker> broker;
  // ConnectDevice blocks until a broker serves the device, so the broker is started from another
  // thread once the probe process appears.
  std::thread starter([&] {
    machine::WaitUntil([&] { return !BrokerStarts().empty(); });
    broker = std::make_unique<ScriptedBroker>(DeviceIdTextOf(id), ScriptedBroker::Options{});
  });
  int result = link.ConnectDevice(&id, CallbackJournal::Callback, &received);
  starter.join();
  EXPECT_EQ(result, 0);
  // The stand-in program exits with the CRC-32 of the command line it got.
  std::vector<machine::ProcessInfo> started = BrokerStarts();
  // The program must be started once, and its exit code must be the CRC-32 of the exact expected
  // line: the quoted program path, then DeviceID= with the id text in quotes.
  ASSERT_EQ(started.size(), 1u);
  const std::u16string expected = u"\"C:\\Program Files\\Tavra\\Broker Program.exe\" DeviceID=\"" + idText + u"\"";
  EXPECT_EQ(machine().WaitForExit(started[0].processId, machine::kWaitBound), Crc32OfUtf16(expected));
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

TEST_F(BrokerStartTest, AMissingBrokerProgramIsNotStarted) {
  // With no broker values the library's own folder is used, which holds none.
  ZADI_Parmlink link(kLibraryPath);
  ASSERT_EQ(Listed(link).size(), 1u);
  ZADI_DeviceID id = DeviceIdOf(kFirst);
  CallbackJournal received;
  // With no broker values the connect answers -6. Naming a program that does not exist gives -6
  // too, and no process is ever started.
  EXPECT_EQ(link.ConnectDevice(&id, CallbackJournal::Callback, &received), -6);
  SetBrokerValues("C:\\Program Files\\Tavra", "Missing.exe");
  EXPECT_EQ(link.ConnectDevice(&id, CallbackJournal::Callback, &received), -6);
  EXPECT_TRUE(BrokerStarts().empty());
}

}  // namespace
