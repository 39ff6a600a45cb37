// The broker program in a machine of its own, with test clients speaking the
// pipe protocol: command line and exit codes, single instance, tokens and
// attach synchronisation, notifications to several clients (a sender's
// answers ahead of a client that is behind, a slow client that holds no one
// back, a client that falls too far behind), persistence, bad input, the
// pipes' access, a client that stops reading and one that closes only its
// request pipe.
#include <gtest/gtest.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <machine/Sanitizers.h>
#include "Protocol/AttachSyncRecord.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"
#include "Support/BrokerFixture.h"
#include "Support/BrokerPipeClient.h"

namespace BrokerTesting {
namespace {

constexpr char16_t kBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";
constexpr char16_t kProbePath[] = u"C:\\Tools\\PipeProbe.exe";
constexpr uint32_t kExitBadCommandLine = 0xFFFFFFFF;
constexpr uint32_t kExitAlreadyServed = 0xFFFFFFFE;

using Client = BrokerPipeClient;
using Mode = BrokerPipeClient::Notifications;

class BrokerProgramTest : public BrokerFixture {
 protected:
  void SetUp() override {
    BrokerFixture::SetUp();
    InstallProgram("Brokerd", kBrokerPath);
  }
  static std::u16string CommandLine(const std::u16string &arguments) {
    return u"\"" + std::u16string(kBrokerPath) + u"\" " + arguments;
  }
  uint32_t Start() {
    auto pid = machine().Run(CommandLine(u"DeviceID=\"" + std::u16string(kDeviceIdText) + u"\""));
    EXPECT_TRUE(pid);
    return pid.value_or(0);
  }
  std::optional<uint32_t> WaitForExit(uint32_t pid) { return machine().WaitForExit(pid, machine::kWaitBound); }
  std::unique_ptr<Client> Connect(Mode mode = Mode::Read) {
    auto client = std::make_unique<Client>();
    EXPECT_TRUE(client->Connect(VN::StringW(kDeviceIdText), mode));
    return client;
  }
  // Connected and listed for notifications: as the client library does, the
  // client synchronises and drops what came before its own record.
  std::unique_ptr<Client> ConnectSynchronised() {
    auto client = Connect();
    VN::VariantEx token, attached;
    EXPECT_TRUE(client->Get(ParamIdConnectionToken, token));
    EXPECT_TRUE(client->Get(ParamIdAttachSync, attached));
    EXPECT_TRUE(client->WaitForId(ParamIdAttachSync));
    return client;
  }
  // Waits for the -4 records a client is due (its own, and one for each
  // client that synchronised after it) and drops them with whatever came
  // before them.
  static void DropAttachRecords(Client &client, size_t records) {
    EXPECT_TRUE(client.WaitForId(ParamIdAttachSync, records));
    client.TakeNotifications();
  }
  // For a client that does not read on its own: reads what it was sent so
  // far, up to the buffer size `marker`, so that its pipe is empty after.
  static bool ReadUpTo(Client &client, int marker) {
    Client::Notification n;
    do {
      if (!client.ReadNotification(n)) return false;
    } while (n.id != ParamIdBufferSize || n.value.GetInt32() != marker);
    return true;
  }
  // The buffer sizes a reading client got, which must be exactly `first`
  // up to `last` in order.
  static void ExpectBufferSizes(Client &client, int first, int last) {
    ASSERT_TRUE(client.WaitForNotifications(static_cast<size_t>(last - first + 1)));
    auto notifications = client.TakeNotifications();
    ASSERT_EQ(notifications.size(), static_cast<size_t>(last - first + 1));
    for (size_t i = 0; i < notifications.size(); ++i) {
      ASSERT_EQ(notifications[i].id, ParamIdBufferSize) << i;
      ASSERT_EQ(notifications[i].value.GetInt32(), first + static_cast<int>(i));
    }
  }
  // A client that does not read on its own, a prompt one and a sender, in
  // that order of connection, each having taken what came up to the buffer
  // size `marker` that the sender sets.
  struct ThreeClients {
    std::unique_ptr<Client> slow, prompt, sender;
  };
  ThreeClients ConnectSlowPromptAndSender(int marker) {
    ThreeClients clients{Connect(Mode::OpenButNeverRead), ConnectSynchronised(), ConnectSynchronised()};
    DropAttachRecords(*clients.prompt, 2);
    DropAttachRecords(*clients.sender, 1);
    EXPECT_TRUE(clients.sender->Set(ParamIdBufferSize, Int32Value(marker)));
    EXPECT_TRUE(ReadUpTo(*clients.slow, marker));
    ExpectBufferSizes(*clients.prompt, marker, marker);
    ExpectBufferSizes(*clients.sender, marker, marker);
    return clients;
  }
  // The size of one buffer-size notification; the broker's pipes hold 4096
  // bytes, so a full pipe holds 4096 / size of them.
  static DWORD NotificationSize() {
    VN::RCPtr<VN::LIBuffer> sample;
    EXPECT_GT(EncodePipeMessage(ParamIdBufferSize, Int32Value(0), sample), 0);
    return sample ? static_cast<DWORD>(sample->GetSize()) : 4096;
  }
};

// A sanitizer's shadow memory and allocator make each byte a program holds
// cost several: this test measures 3.7 MB under ThreadSanitizer against
// 0.6 MB without.
#if defined(TAVRA_THREAD_SANITIZER) || defined(TAVRA_ADDRESS_SANITIZER)
constexpr size_t kHeldByteCost = 4;
#else
constexpr size_t kHeldByteCost = 1;
#endif

// A program of the machine is a process of the host with the same id: its
// peak resident memory in kB, 0 when unknown.
size_t PeakResidentKb(uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST_F(BrokerProgramTest, ABadCommandLineExitsMinusOne) {
  const std::u16string hex64(u"010203043F8C0000D7C30000DECAFBAD00112233445566778899AABBCCDDEEFF");
  for (const std::u16string &arguments : {
           std::u16string(u""),
           std::u16string(u"DeviceID=\"\""),
           u"DeviceID=\"DeviceID" + hex64,
           u"DeviceID=DeviceID" + hex64,
           u"DeviceID=\"DeviceID" + hex64.substr(0, 63) + u"\"",
           u"DeviceID=\"DeviceID" + hex64.substr(0, 62) + u"ff\"",
           u"DeviceID=\"DeviceID" + hex64.substr(0, 62) + u"\\..\"",
       })
    EXPECT_EQ(RunToExit(CommandLine(arguments)), kExitBadCommandLine)
        << std::string(arguments.begin(), arguments.end());
}

// Before its first client the broker polls 101 times, 50 ms apart: it exits
// no sooner than 5 s after it took the instance's mutex (which it does
// before it creates its pipe). How much later depends on the machine's load,
// so only the wait for the exit bounds it.
TEST_F(BrokerProgramTest, ASecondBrokerExitsMinusTwoAndABrokerNoClientReachesExitsZeroAfterFiveSeconds) {
  const uint32_t first = Start();
  // The first broker holds the instance's mutex before the second starts.
  const std::u16string mutexName = u"Global\\" + std::u16string(kDeviceIdText);
  ASSERT_TRUE(machine::WaitUntil([&] {
    for (const auto &object : machine().Objects())
      if (object.type == machine::ObjectType::Mutex && object.name == mutexName) return true;
    return false;
  }));
  const ULONGLONG heldAt = GetTickCount64();
  EXPECT_EQ(RunToExit(CommandLine(u"DeviceID=\"" + std::u16string(kDeviceIdText) + u"\"")), kExitAlreadyServed);
  EXPECT_EQ(WaitForExit(first), 0u);
  EXPECT_GE(GetTickCount64() - heldAt, 5000u);
}

// A client that opens the request pipe but never the notification pipe is
// dropped after about 5 s; the broker then serves the next client, and ends
// when that one leaves.
TEST_F(BrokerProgramTest, AClientWithOnlyTheRequestPipeIsDroppedAndTheNextIsServed) {
  const uint32_t pid = Start();
  auto half = Connect(Mode::NotOpened);
  EXPECT_TRUE(half->RequestPipeEnded());
  half->Close();
  auto client = Connect();
  VN::VariantEx token;
  ASSERT_TRUE(client->Get(ParamIdConnectionToken, token));
  EXPECT_EQ(token.GetType(), 3);
  client->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

TEST_F(BrokerProgramTest, TokensAreDistinctAndAttachSynchronisationReachesEveryClient) {
  const uint32_t pid = Start();
  auto one = Connect();
  auto two = Connect();
  VN::VariantEx tokenOne, tokenTwo, attached;
  ASSERT_TRUE(one->Get(ParamIdConnectionToken, tokenOne));
  ASSERT_TRUE(two->Get(ParamIdConnectionToken, tokenTwo));
  EXPECT_EQ(tokenOne.GetType(), 3);
  EXPECT_NE(tokenOne.GetInt64(), tokenTwo.GetInt64());
  ASSERT_TRUE(one->Get(ParamIdAttachSync, attached));
  EXPECT_EQ(attached.GetType(), 1);
  EXPECT_FALSE(attached.GetBool());
  for (Client *client : {one.get(), two.get()}) {
    ASSERT_TRUE(client->WaitForId(ParamIdAttachSync));
    int records = 0;
    for (auto &n : client->TakeNotifications()) {
      if (n.id != ParamIdAttachSync) continue;
      ++records;
      int64_t token = 0;
      bool isAttached = true;
      ASSERT_TRUE(ReadAttachSyncRecord(n.value, &token, &isAttached));
      EXPECT_EQ(token, tokenOne.GetInt64());
      EXPECT_FALSE(isAttached);
    }
    EXPECT_EQ(records, 1);
  }
  one->Close();
  two->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

TEST_F(BrokerProgramTest, SetsReachEveryClientInOrderAndPersist) {
  uint32_t pid = Start();
  auto one = ConnectSynchronised();
  auto two = ConnectSynchronised();
  DropAttachRecords(*one, 2);
  DropAttachRecords(*two, 1);
  constexpr int kSets = 100;
  for (int i = 0; i < kSets; ++i) ASSERT_TRUE(one->Set(ParamIdBufferSize, Int32Value(1000 + i)));
  for (Client *client : {one.get(), two.get()}) {
    ASSERT_TRUE(client->WaitForNotifications(kSets)) << client->TakeNotifications().size();
    auto notifications = client->TakeNotifications();
    ASSERT_EQ(notifications.size(), static_cast<size_t>(kSets));
    for (int i = 0; i < kSets; ++i) {
      EXPECT_EQ(notifications[i].id, ParamIdBufferSize);
      EXPECT_EQ(notifications[i].value.GetInt32(), 1000 + i);
    }
  }
  VN::VariantEx stored;
  ASSERT_TRUE(ReadValue(u"Param00003", stored));
  EXPECT_EQ(stored.GetInt32(), 1000 + kSets - 1);
  // A client that leaves mid-stream does not disturb the other.
  two->Close();
  ASSERT_TRUE(one->Set(ParamIdBufferSize, Int32Value(7)));
  ASSERT_TRUE(one->WaitForNotifications(1));
  one->Close();
  ASSERT_EQ(WaitForExit(pid), 0u);

  pid = Start();
  auto again = Connect();
  VN::VariantEx value;
  ASSERT_TRUE(again->Get(ParamIdBufferSize, value));
  EXPECT_EQ(value.GetInt32(), 7);
  ASSERT_TRUE(ReadValue(u"Version", value));
  EXPECT_EQ(value.GetInt32(), 0);
  again->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// A sender's answers go ahead of the rest of older messages' writes, and
// still every client gets every message in order. The older client does
// not read, so its pipe fills to the last whole message (the broker's pipes
// hold 4096 bytes); then the sender sets three values. The first waits for
// room until the older client reads one message, and fills the pipe again;
// the other two reach the sender while the write to the older client still
// waits, which a rule of oldest first would keep until that client is
// dropped for not reading.
TEST_F(BrokerProgramTest, ASendersAnswersGoAheadOfAClientThatIsBehindAndNothingIsLost) {
  const uint32_t pid = Start();
  auto behind = Connect(Mode::OpenButNeverRead);
  auto sender = ConnectSynchronised();
  DropAttachRecords(*sender, 1);
  // What the older client was sent so far, up to a marker.
  int value = 3000;
  ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(value)));
  Client::Notification n;
  do {
    ASSERT_TRUE(behind->ReadNotification(n));
  } while (n.id != ParamIdBufferSize || n.value.GetInt32() != value);
  ASSERT_TRUE(sender->WaitForNotifications(1));
  sender->TakeNotifications();

  VN::RCPtr<VN::LIBuffer> sample;
  ASSERT_GT(EncodePipeMessage(ParamIdBufferSize, Int32Value(0), sample), 0);
  const DWORD size = static_cast<DWORD>(sample->GetSize());
  const int fill = static_cast<int>(4096 / size);
  const int first = value + 1;
  for (int i = 0; i < fill; ++i) ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));
  ASSERT_TRUE(machine::WaitUntil([&] { return behind->PendingBytes() == static_cast<DWORD>(fill) * size; }));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));
  // Answered once the three sets are queued.
  VN::VariantEx stored;
  ASSERT_TRUE(sender->Get(ParamIdBufferSize, stored));
  ASSERT_TRUE(behind->ReadNotification(n));
  EXPECT_EQ(n.value.GetInt32(), first);
  ASSERT_TRUE(sender->WaitForNotifications(static_cast<size_t>(fill) + 3));
  for (int expected = first + 1; expected <= value; ++expected) {
    ASSERT_TRUE(behind->ReadNotification(n)) << expected;
    EXPECT_EQ(n.value.GetInt32(), expected);
  }
  auto notifications = sender->TakeNotifications();
  ASSERT_EQ(notifications.size(), static_cast<size_t>(fill) + 3);
  for (size_t i = 0; i < notifications.size(); ++i)
    EXPECT_EQ(notifications[i].value.GetInt32(), first + static_cast<int>(i));
  behind->Close();
  sender->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// A request of the largest count is walked only over the ids the broker
// answers, so it neither holds the other clients up nor queues without end.
TEST_F(BrokerProgramTest, ARequestOfAnyCountNotifiesTheAnsweredIdsOnlyAndHoldsNoOneUp) {
  const uint32_t pid = Start();
  auto asking = ConnectSynchronised();
  auto other = ConnectSynchronised();
  DropAttachRecords(*asking, 2);
  DropAttachRecords(*other, 1);
  ASSERT_TRUE(asking->Request(ParamIdDriverVersion, 0x7FFFFFFF));
  ASSERT_TRUE(asking->Request(INT32_MIN, 0x7FFFFFFF));
  // Another client's get is answered meanwhile (a walk of every id would
  // hold it for hours: the broker is then ended, which ends the get).
  std::atomic<bool> answered{false};
  std::thread getter([&] {
    VN::VariantEx value;
    answered = other->Get(ParamIdBufferSize, value);
  });
  const bool inTime = machine::WaitUntil([&] { return answered.load(); });
  if (!inTime) machine().Terminate(pid, 1);
  getter.join();
  ASSERT_TRUE(inTime);
  // Ids 0 to 13, then -256 to -2 with -2 twice; a last request shows that
  // nothing more was queued behind them.
  const size_t walked = kParamCount + (ParamIdAttachedState - kFirstSpecialParamId + 2);
  ASSERT_TRUE(asking->WaitForNotifications(walked));
  ASSERT_TRUE(asking->Request(ParamIdBufferSize, 1));
  ASSERT_TRUE(asking->WaitForNotifications(walked + 1));
  auto notifications = asking->TakeNotifications();
  ASSERT_EQ(notifications.size(), walked + 1);
  EXPECT_EQ(notifications[kParamCount - 1].id, ParamIdLLMOn);
  EXPECT_EQ(notifications[kParamCount].id, kFirstSpecialParamId);
  EXPECT_EQ(notifications.back().id, ParamIdBufferSize);
  asking->Close();
  other->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

std::vector<BYTE> Message(uint32_t size, uint32_t kind, int32_t id, size_t bytes) {
  std::vector<BYTE> message(bytes, 0);
  std::memcpy(message.data(), &size, 4);
  std::memcpy(message.data() + 4, &kind, 4);
  std::memcpy(message.data() + 8, &id, 4);
  return message;
}

// A value message for `id` whose block holds `data` under `type`, with
// `trailing` bytes after the block inside the message.
std::vector<BYTE> ValueMessage(int32_t id, uint32_t type, const std::vector<BYTE> &data, size_t trailing = 0) {
  const uint32_t blockSize = static_cast<uint32_t>(12 + data.size());
  std::vector<BYTE> message = Message(static_cast<uint32_t>(12 + blockSize + trailing), 0, id, 12);
  for (uint32_t word : {blockSize, 0u, type})
    for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<BYTE>(word >> shift));
  message.insert(message.end(), data.begin(), data.end());
  message.insert(message.end(), trailing, 0xEE);
  return message;
}

TEST_F(BrokerProgramTest, BadInputEndsOnlyThatConnection) {
  const uint32_t pid = Start();
  auto steady = Connect();
  std::vector<BYTE> badBlock = Message(24, 0, 3, 24);
  badBlock[16] = 11;  // a VariantBlock type past the last one
  std::vector<BYTE> shortScalar = Message(24, 0, 3, 24);
  shortScalar[12] = 12;
  shortScalar[20] = 2;  // int32 without its 4 data bytes
  std::vector<BYTE> blockPastItsMessage = ValueMessage(ParamIdBufferSize, 2, {0, 2, 0, 0});
  blockPastItsMessage[12] = 20;
  const std::vector<std::vector<BYTE>> cases = {
      Message(40, 2, 3, 12),      // a size beyond the bytes read
      Message(16, 2, 3, 16),      // a get that is not 12 bytes
      Message(12, 1, 3, 12),      // a request that is not 16 bytes
      Message(12, 0, 3, 12),      // a value below 16 bytes
      Message(12, 3, 3, 12),      // an unknown kind
      Message(4097, 0, 3, 4097),  // more than one message may hold
      badBlock,
      shortScalar,
      blockPastItsMessage,
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto bad = Connect();
    ASSERT_TRUE(bad->WriteRaw(cases[i].data(), static_cast<DWORD>(cases[i].size()))) << i;
    EXPECT_TRUE(bad->RequestPipeEnded()) << i;
    VN::VariantEx value;
    EXPECT_TRUE(steady->Get(ParamIdBufferSize, value)) << i;
  }
  steady->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// What older clients send is taken as a set of what they meant, and their
// connection stays.
TEST_F(BrokerProgramTest, LenientValueMessagesAreSetsOfWhatTheirSendersMeant) {
  const uint32_t pid = Start();
  auto client = ConnectSynchronised();
  DropAttachRecords(*client, 1);
  const struct {
    const char *name;
    std::vector<BYTE> message;
    int id;
    int32_t type;
    int32_t int32;
  } cases[] = {
      {"bool block of two bytes: an empty value", ValueMessage(ParamIdASIOMonitor, 1, {1, 0}), ParamIdASIOMonitor, 0,
       0},
      {"block shorter than the message", ValueMessage(ParamIdBufferSize, 2, {0, 2, 0, 0}, 4), ParamIdBufferSize, 2,
       512},
      {"text up to its first terminator", ValueMessage(ParamIdASIOMonitor, 9, {'5', 0, '1', 0}), ParamIdASIOMonitor,
       9, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client->WriteRaw(c.message.data(), static_cast<DWORD>(c.message.size())));
    // The value's own notification (an ASIO monitor set also notifies 12).
    ASSERT_TRUE(client->WaitForId(c.id));
    auto notifications = client->TakeNotifications();
    auto own = std::find_if(notifications.begin(), notifications.end(), [&](const auto &n) { return n.id == c.id; });
    ASSERT_NE(own, notifications.end());
    EXPECT_EQ(own->value.GetType(), c.type);
    EXPECT_EQ(own->value.GetInt32(), c.int32);
    VN::VariantEx value;
    ASSERT_TRUE(client->Get(c.id, value));
    EXPECT_EQ(value.GetType(), c.type);
  }
  client->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

TEST_F(BrokerProgramTest, RefusedIdsAreAnsweredAndTheConnectionStays) {
  WriteValue(u"Version", Int32Value(0));
  WriteValue(u"Param00020", StringValue("twenty"));
  WriteValue(u"Param4294967295", Int32Value(1));
  const uint32_t pid = Start();
  auto client = Connect();
  ASSERT_TRUE(client->Set(20, Int32Value(5)));
  ASSERT_TRUE(client->WaitForId(20));
  // The refused set is answered with the stored value, once. Only this id
  // counts: a client that did not synchronise may hear other values too.
  auto notifications = client->TakeNotifications();
  std::erase_if(notifications, [](const auto &n) { return n.id != 20; });
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_STREQ(notifications[0].value.GetString(), "twenty");
  VN::VariantEx value;
  ASSERT_TRUE(client->Get(99, value));
  EXPECT_EQ(value.GetType(), 0);
  VN::Variant shortGains;
  const BYTE bytes[19] = {};
  shortGains.SetBlob(bytes, sizeof(bytes));
  ASSERT_TRUE(client->Set(ParamIdHostMonitorGains, shortGains));
  ASSERT_TRUE(client->Get(ParamIdStreaming, value));
  EXPECT_EQ(value.GetType(), 1);
  client->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

TEST_F(BrokerProgramTest, ThePipesGrantNothingToEveryone) {
  const uint32_t pid = Start();
  auto client = ConnectSynchronised();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client->RequestHandle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  int entries = 0;
  for (DWORD i = 0;; ++i) {
    void *ace = nullptr;
    if (!GetAce(dacl, i, &ace)) break;
    ++entries;
    // An access-allowed entry: 4-byte header, 4-byte mask, then the SID.
    EXPECT_FALSE(EqualSid(static_cast<BYTE *>(ace) + 8, everyone)) << "entry " << i;
  }
  EXPECT_EQ(entries, 3);
  FreeSid(everyone);
  LocalFree(descriptor);
  client->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// A program whose user the pipes' DACL leaves out (an anonymous logon is no
// authenticated user) is refused; the interactive user, as any client
// library runs, gets in.
TEST_F(BrokerProgramTest, ThePipesRefuseAUserOutsideTheirDacl) {
  InstallProgram("PipeProbe", kProbePath);
  const uint32_t pid = Start();
  auto client = ConnectSynchronised();
  std::u16string probe = u"\"" + std::u16string(kProbePath) + u"\" open ";
  const VN::StringW pipe = RequestPipeName(VN::StringW(kDeviceIdText));
  probe.append(pipe.GetChars());
  EXPECT_EQ(RunToExit(probe, machine::MachineUser::Anonymous), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RunToExit(probe, machine::MachineUser::Interactive), 0u);
  EXPECT_EQ(RunToExit(probe, machine::MachineUser::System), 0u);
  client->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

TEST_F(BrokerProgramTest, AClientThatStopsReadingIsDroppedAndTheOthersContinue) {
  const uint32_t pid = Start();
  auto stuck = Connect(Mode::OpenButNeverRead);
  auto reader = ConnectSynchronised();
  DropAttachRecords(*reader, 1);
  constexpr int kSets = 300;
  for (int i = 0; i < kSets; ++i) ASSERT_TRUE(reader->Set(ParamIdBufferSize, Int32Value(2000 + i)));
  ASSERT_TRUE(reader->WaitForNotifications(kSets));
  auto notifications = reader->TakeNotifications();
  ASSERT_EQ(notifications.size(), static_cast<size_t>(kSets));
  EXPECT_EQ(notifications.back().value.GetInt32(), 2000 + kSets - 1);
  EXPECT_TRUE(stuck->RequestPipeEnded());
  stuck->Close();
  reader->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// A slow client (one that reads a message for every eight the prompt client
// receives, as a callback that takes long to draw would) holds no one to
// its pace: the prompt clients get all 400 values while the slow one has
// read 49, and it still gets every value in order. Were a write to wait for
// the slow client's room, the prompt client would stay within a pipe's
// worth of it until the slow one, no longer read for, was dropped.
TEST_F(BrokerProgramTest, ASlowClientHoldsNoOtherClientToItsPace) {
  const uint32_t pid = Start();
  int value = 5000;
  auto [slow, prompt, sender] = ConnectSlowPromptAndSender(value);

  constexpr size_t kSets = 400;
  constexpr size_t kPace = 8;
  const int first = value + 1;
  for (size_t i = 0; i < kSets; ++i) ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));
  int slowNext = first;
  for (;;) {
    const size_t slowRead = static_cast<size_t>(slowNext - first);
    const size_t due = std::min(kSets, kPace * (slowRead + 1));
    ASSERT_TRUE(prompt->WaitForNotifications(due)) << "the slow client had read " << slowRead;
    if (due == kSets) break;
    Client::Notification n;
    ASSERT_TRUE(slow->ReadNotification(n)) << "the slow client was dropped after " << slowRead;
    ASSERT_EQ(n.value.GetInt32(), slowNext++);
  }
  ExpectBufferSizes(*prompt, first, value);
  ExpectBufferSizes(*sender, first, value);
  for (; slowNext <= value; ++slowNext) {
    Client::Notification n;
    ASSERT_TRUE(slow->ReadNotification(n)) << slowNext;
    ASSERT_EQ(n.value.GetInt32(), slowNext);
  }
  slow->Close();
  prompt->Close();
  sender->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

// A client that has gone (it closed its request pipe, as the client library
// does when an exchange outlives its limit) is let go at once, even while
// another client's pipe is full: the one behind, whose pipe filled first,
// is still connected when the gone one's pipe is closed, and then gets
// every value. Were a write to wait for room, the gone client would stay
// until the one behind had been waited for and dropped. In either order of
// connection.
TEST_F(BrokerProgramTest, AClientThatClosesOnlyItsRequestPipeIsLetGoWithoutWaitingForAnother) {
  const DWORD size = NotificationSize();
  const int fill = static_cast<int>(4096 / size);
  for (const bool goneFirst : {true, false}) {
    SCOPED_TRACE(goneFirst ? "the gone client connected first" : "the gone client connected last");
    const uint32_t pid = Start();
    std::unique_ptr<Client> behind, gone;
    (goneFirst ? gone : behind) = Connect(Mode::OpenButNeverRead);
    (goneFirst ? behind : gone) = Connect(Mode::OpenButNeverRead);
    auto sender = ConnectSynchronised();
    DropAttachRecords(*sender, 1);
    int value = 7000;
    ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(value)));
    ASSERT_TRUE(ReadUpTo(*behind, value));
    ASSERT_TRUE(ReadUpTo(*gone, value));
    ExpectBufferSizes(*sender, value, value);

    // Both pipes full; the gone client then takes one more, so a value
    // waits for room at the one behind first, then at both.
    const int first = value + 1;
    const DWORD full = static_cast<DWORD>(fill) * size;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));
    ASSERT_TRUE(machine::WaitUntil([&] { return behind->PendingBytes() == full && gone->PendingBytes() == full; }));
    Client::Notification n;
    ASSERT_TRUE(gone->ReadNotification(n));
    ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));
    ASSERT_TRUE(machine::WaitUntil([&] { return gone->PendingBytes() == full; }));
    ASSERT_TRUE(sender->Set(ParamIdBufferSize, Int32Value(++value)));

    gone->CloseRequestPipe();
    ASSERT_TRUE(machine::WaitUntil([&] { return gone->NotificationPipeEnded(); }));
    EXPECT_FALSE(behind->NotificationPipeEnded());
    for (int expected = first; expected <= value; ++expected) {
      ASSERT_TRUE(behind->ReadNotification(n)) << expected;
      ASSERT_EQ(n.value.GetInt32(), expected);
    }
    ExpectBufferSizes(*sender, first, value);
    behind->Close();
    gone->Close();
    sender->Close();
    EXPECT_EQ(WaitForExit(pid), 0u);
  }
}

// What waits for a client is bounded: one that falls too far behind is
// dropped, as one that stops reading is. A sender sets 5000 values without
// pause while a slow client reads a message for every eight the prompt
// client receives: the prompt clients get every value in order, the slow
// one a gapless run of them until it is dropped, and the broker's peak
// resident memory grows by less than 2 MB (about 0.6 MB measured; a backlog
// of the 5000 values in message buffers of 4096 bytes grew it by 9 to 11).
TEST_F(BrokerProgramTest, AClientThatFallsFarBehindIsDroppedAndTheBacklogStaysSmall) {
  const uint32_t pid = Start();
  const int marker = 10000;
  auto [slow, prompt, sender] = ConnectSlowPromptAndSender(marker);
  const size_t peakBefore = PeakResidentKb(pid);
  ASSERT_GT(peakBefore, 0u);

  constexpr size_t kSets = 5000;
  constexpr size_t kPace = 8;
  const int first = marker + 1;
  const int last = first + static_cast<int>(kSets) - 1;
  std::atomic<bool> allSet{false};
  std::thread setter([&, setting = sender.get()] {
    for (int value = first; value <= last; ++value)
      if (!setting->Set(ParamIdBufferSize, Int32Value(value))) return;
    allSet = true;
  });
  int slowNext = first;
  for (;;) {
    const size_t due = std::min(kSets, kPace * static_cast<size_t>(slowNext - first + 1));
    if (due == kSets || !prompt->WaitForNotifications(due)) break;
    Client::Notification n;
    if (!slow->ReadNotification(n)) break;
    EXPECT_EQ(n.value.GetInt32(), slowNext++);
  }
  setter.join();
  EXPECT_TRUE(allSet);
  ExpectBufferSizes(*prompt, first, last);
  ExpectBufferSizes(*sender, first, last);
  EXPECT_TRUE(slow->NotificationPipeEnded());
  EXPECT_TRUE(slow->RequestPipeEnded());
  EXPECT_LT(static_cast<size_t>(slowNext - first), kSets / kPace);
  EXPECT_LT(PeakResidentKb(pid) - peakBefore, 2048u * kHeldByteCost) << "before: " << peakBefore << " kB";
  slow->Close();
  prompt->Close();
  sender->Close();
  EXPECT_EQ(WaitForExit(pid), 0u);
}

}  // namespace
}  // namespace BrokerTesting
