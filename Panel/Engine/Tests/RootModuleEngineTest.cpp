// The engine as the panel runs it: the client library found through the
// package key, the first listed instance connected, the first values read,
// and changes posted to the application centre's queue, which the test's
// thread drains as the user-interface thread would. Against a scripted client
// library, the real library with a scripted broker, and the broker program
// attached to the filter kernel module.
#include <windows.h>

#include <machine/MachineTest.h>
#include <machine/WaitUntil.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "InstanceFixture.h"
#include "Notification/NotificationCenterManager.h"
#include "Protocol/ParamIds.h"
#include "RootModuleEngine.h"
#include "ScriptedBroker.h"
#include "Support/FilterModuleFixture.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEquality.h"

namespace {

using VN::RCPtr;
using VN::Variant;
using VN::RegistryLayout::kParmlinkLibValue;
using VN::RegistryLayout::kSoftwarePathValue;

Variant Number(int v) {
  Variant value;
  value.SetInt32(v);
  return value;
}

Variant Rate(double v) {
  Variant value;
  value.SetDouble(v);
  return value;
}

Variant Text(const char *text) {
  VN::VariantEx value;
  value.SetString(text);
  return value;
}

// The state changes the application centre delivers, as (id, value).
class StateChanges : public VN::LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<VN::LNotificationDistributor> &,
                              const RCPtr<VN::LNotification> &notification) override {
    if (auto *pair = dynamic_cast<ParamValuePair *>(notification->GetParameter().Get()))
      items.emplace_back(static_cast<int>(pair->first), pair->second);
    return 0;
  }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const auto &item : items) ids.push_back(item.first);
    return ids;
  }
  std::vector<std::pair<int, Variant>> items;
};

RCPtr<VN::LNotificationCenter> Center() { return VN::LNotificationCenterManager::GetApplicationCenter(); }

// One queue pass on this (the user-interface) thread.
void DeliverQueued() { Center()->ProcessQueue(false); }

void PostChangeRequest(int id, const Variant &value) {
  RCPtr<VN::LRefCountedObject> pair(new ParamValuePair(static_cast<unsigned>(id), value));
  ASSERT_EQ(Center()->Enqueue(VN::LNotification::Create(kParamChangeRequestNotification, pair)), 0);
}

// The package key of the 32-bit view with the given values (null: absent).
void WritePackageValues(const char *softwarePath, const char *parmlinkLib) {
  RCPtr<VN::LRegistryKey> key = DriverKeyFor(false);
  ASSERT_TRUE(key);
  key->DeleteValue(kSoftwarePathValue);
  key->DeleteValue(kParmlinkLibValue);
  if (softwarePath) {
    ASSERT_EQ(key->SetValue(kSoftwarePathValue, Text(softwarePath)), 0);
  }
  if (parmlinkLib) {
    ASSERT_EQ(key->SetValue(kParmlinkLibValue, Text(parmlinkLib)), 0);
  }
}

class EngineFixture {
 protected:
  void StartRecording() {
    Center()->DiscardQueued();
    changes_ = RCPtr<StateChanges>(new StateChanges);
    ASSERT_TRUE(changes_->RegisterNotification(RCPtr<VN::LNotificationDistributor>(Center()),
                                               kParamStateChangeNotification));
  }
  void StopRecording() {
    engine_ = nullptr;
    if (changes_) changes_->UnregisterFromAll();
    changes_ = nullptr;
    Center()->DiscardQueued();
  }
  Variant Value(int id) {
    Variant value;
    EXPECT_EQ(engine_->GetParamValue(id, value), 0);
    return value;
  }

  RCPtr<LRootModuleEngine> engine_;
  RCPtr<StateChanges> changes_;
};

// The scripted client library (ScriptedParmlink.cpp) as the package's.
class RootModuleEngineTest : public machine::MachineTest, public EngineFixture {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InstallProgram("ScriptedParmlink.dll", u"C:\\Scripted\\Parmlink.dll");
    WritePackageValues("C:\\Scripted", "Parmlink.dll");
    unsetenv("TAVRA_SCRIPTED_CONNECTS");
    unsetenv("TAVRA_SCRIPTED_SETS");
    StartRecording();
  }
  void TearDown() override {
    StopRecording();
    unsetenv("TAVRA_SCRIPTED_DEVICES");
    MachineTest::TearDown();
  }
  static std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
  }
  void Start(const char *devices) {
    setenv("TAVRA_SCRIPTED_DEVICES", devices, 1);
    engine_ = RCPtr<LRootModuleEngine>(new LRootModuleEngine);
    ASSERT_EQ(engine_->Initialize(0), 0);
  }
};

TEST_F(RootModuleEngineTest, TheLibraryPathNeedsBothValuesOfThePackageKey) {
  struct Case {
    const char *softwarePath;
    const char *parmlinkLib;
    const char16_t *path;
  } cases[] = {
      {"C:\\Scripted", "Parmlink.dll", u"C:\\Scripted\\Parmlink.dll"},
      {"C:\\Scripted", nullptr, u""},
      {nullptr, "Parmlink.dll", u""},
  };
  for (const Case &c : cases) {
    WritePackageValues(c.softwarePath, c.parmlinkLib);
    EXPECT_EQ(std::u16string(LRootModuleEngine::ReadClientLibraryPath().GetChars()), c.path)
        << (c.parmlinkLib ? c.parmlinkLib : "no ParmlinkLib");
  }
  ASSERT_TRUE(DriverKeyFor(false)->Open(false) >= 0);
  ASSERT_GE(VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::RegistryLayout::kDriversPath, false)
                ->DeleteSubKey(VN::RegistryLayout::kPackageGuidText),
            0);
  EXPECT_EQ(std::u16string(LRootModuleEngine::ReadClientLibraryPath().GetChars()), u"") << "no package key";
}

TEST_F(RootModuleEngineTest, WithoutAnInstanceTheEngineNeverConnectsAndStaysOffline) {
  ASSERT_NO_FATAL_FAILURE(Start("0"));
  EXPECT_EQ(Environment("TAVRA_SCRIPTED_CONNECTS"), "");
  EXPECT_EQ(engine_->RequestParamValues(ParamIdAttachedState, 1), 0);
  EXPECT_TRUE(changes_->items.empty()) << "posted, not delivered";
  DeliverQueued();
  ASSERT_EQ(changes_->Ids(), std::vector<int>{ParamIdAttachedState});
  EXPECT_EQ(changes_->items[0].second.GetType(), 0);
  // Offline, a write is only cached and notified.
  EXPECT_EQ(engine_->SetParamValue(ParamIdBufferSize, Number(128)), 0);
  EXPECT_EQ(Value(ParamIdBufferSize).GetInt32(), 128);
  EXPECT_EQ(Environment("TAVRA_SCRIPTED_SETS"), "");
  // A second connection while the root exists changes nothing.
  EXPECT_EQ(engine_->ConnectDevice(&LRootModuleEngine::OnRootParamValue, engine_.Get(), 0), E_FAIL);
}

// While the engine reads id 3, the library's reader reports (3, 999) and
// (12, 999): the report of an id under its read is newer than the read's
// answer; the read of id 12 comes later and wins over the report.
TEST_F(RootModuleEngineTest, AReportDuringTheFirstReadsEndsInTheCacheAndTheLaterValueWins) {
  ASSERT_NO_FATAL_FAILURE(Start("2"));
  EXPECT_EQ(Environment("TAVRA_SCRIPTED_CONNECTS"), "1");
  for (int id = 0; id < kParamCount; ++id) {
    const int expected = id == 3 ? 999 : 100 + id;
    EXPECT_EQ(Value(id).GetInt32(), expected) << id;
  }
  // Only the reports were posted; the first reads notify nothing.
  DeliverQueued();
  EXPECT_EQ(changes_->Ids(), (std::vector<int>{3, 12}));
}

TEST_F(RootModuleEngineTest, ChangeRequestsReachTheLibraryOnlyForTheFourteenIds) {
  ASSERT_NO_FATAL_FAILURE(Start("1"));
  DeliverQueued();
  changes_->items.clear();
  EXPECT_EQ(engine_->SetParamValue(kParamCount, Number(1)), E_FAIL);
  EXPECT_EQ(engine_->SetParamValue(-1, Number(1)), E_FAIL);
  ASSERT_NO_FATAL_FAILURE(PostChangeRequest(kParamCount, Number(1)));
  ASSERT_NO_FATAL_FAILURE(PostChangeRequest(ParamIdSampleRate, Rate(48000.0)));
  // A request without a pair is ignored.
  ASSERT_EQ(Center()->Enqueue(VN::LNotification::Create(kParamChangeRequestNotification)), 0);
  DeliverQueued();
  EXPECT_EQ(Environment("TAVRA_SCRIPTED_SETS"), "5,");
  EXPECT_EQ(Value(ParamIdSampleRate).GetDouble(), 48000.0);
  // The root's change notification comes with the next pass.
  DeliverQueued();
  ASSERT_EQ(changes_->Ids(), std::vector<int>{ParamIdSampleRate});
}

// The real client library holds its device lock while its reader waits for
// the root's mutex; the engine's first reads must not hold that mutex while
// they wait for the lock. The scripted broker notifies each value before it
// answers its get.
TEST_F(RootModuleEngineTest, TheFirstReadsAgainstTheRealLibraryNeverDeadlock) {
  InstallProgram("Parmlink.dll", u"C:\\Tavra\\Parmlink.dll");
  WritePackageValues("C:\\Tavra", "Parmlink.dll");
  ASSERT_TRUE(AddInstances(false, {{u"00000000000000000000000000000001", true, true, 1, 0}}));
  const ZADI_DeviceID id = DeviceIdOf(u"00000000000000000000000000000001");
  ScriptedBroker::Options options;
  options.notifyBeforeGetReply = true;
  // Fewer under a sanitizer, where each run is several times slower.
  constexpr int kRuns = 1000 / machine::kSanitizerSlowdown;
  for (int run = 0; run < kRuns; ++run) {
    ScriptedBroker broker(DeviceIdTextOf(id), options);
    for (int i = 0; i < kParamCount; ++i) broker.SetValue(i, Number(run + i));
    engine_ = RCPtr<LRootModuleEngine>(new LRootModuleEngine);
    ASSERT_EQ(engine_->Initialize(0), 0);
    for (int i = 0; i < kParamCount; ++i) ASSERT_EQ(Value(i).GetInt32(), run + i) << "run " << run << " id " << i;
    engine_ = nullptr;
    ASSERT_TRUE(broker.WaitForClientGone(machine::kWaitBoundMs)) << run;
    Center()->DiscardQueued();
  }
}

// A broker that goes away (here: it drops the client, as one that ends
// does) is reported through the attach state: the engine stays online and
// posts -2 false, which the panel shows as not connected.
TEST_F(RootModuleEngineTest, ABrokerThatGoesAwayReachesThePanelAsNotAttached) {
  InstallProgram("Parmlink.dll", u"C:\\Tavra\\Parmlink.dll");
  WritePackageValues("C:\\Tavra", "Parmlink.dll");
  ASSERT_TRUE(AddInstances(false, {{u"00000000000000000000000000000001", true, true, 1, 0}}));
  const ZADI_DeviceID id = DeviceIdOf(u"00000000000000000000000000000001");
  ScriptedBroker broker(DeviceIdTextOf(id), {});
  engine_ = RCPtr<LRootModuleEngine>(new LRootModuleEngine);
  ASSERT_EQ(engine_->Initialize(0), 0);
  auto attachState = [&](bool attached) {
    return machine::WaitUntil([&] {
      DeliverQueued();
      for (const auto &[itemId, value] : changes_->items)
        if (itemId == ParamIdAttachedState && value.GetType() == 1 && value.GetBool() == attached) return true;
      return false;
    });
  };
  ASSERT_TRUE(attachState(true));
  changes_->items.clear();
  broker.Drop();
  EXPECT_TRUE(attachState(false));
  EXPECT_TRUE(broker.WaitForClientGone(machine::kWaitBoundMs));
}

// The broker program, started by the client library, attached to the filter
// kernel module.
class RootModuleEngineBrokerTest : public BrokerTesting::FilterModuleFixture, public EngineFixture {
 protected:
  void SetUp() override {
    FilterModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Brokerd", u"C:\\Tavra\\Brokerd.exe");
    InstallProgram("Parmlink.dll", u"C:\\Tavra\\Parmlink.dll");
    ASSERT_EQ(DriverKeyFor(false)->SetValue(kParmlinkLibValue, Text("Parmlink.dll")), 0);
    ASSERT_TRUE(m_remote.Modify([](BrokerTesting::FilterState &s) { s.sampleRate = 48000; }));
    WriteFilterInstance(true, true);
    StartRecording();
  }
  void TearDown() override {
    StopRecording();
    FilterModuleFixture::TearDown();
  }
  // Delivers until a pass brings a change of `id` with the value.
  bool DeliverUntil(int id, const Variant &value) {
    return machine::WaitUntil([&] {
      DeliverQueued();
      for (const auto &item : changes_->items)
        if (item.first == id && VN::VariantEquals(item.second, value)) return true;
      return false;
    });
  }
};

TEST_F(RootModuleEngineBrokerTest, ConnectsFillsTheCacheRepublishesAndWritesThroughTheBroker) {
  engine_ = RCPtr<LRootModuleEngine>(new LRootModuleEngine);
  ASSERT_EQ(engine_->Initialize(0), 0);
  EXPECT_EQ(Value(ParamIdSampleRate).GetDouble(), 48000.0);
  EXPECT_EQ(Value(ParamIdBufferSize).GetInt32(), 512);
  EXPECT_STREQ(Value(ParamIdDriverVersion).GetString(), "5.10.0.5125");
  EXPECT_TRUE(Value(ParamIdAttachedState).GetBool());

  ASSERT_NO_FATAL_FAILURE(SettleFilter());
  DeliverQueued();
  changes_->items.clear();
  EXPECT_EQ(engine_->RequestParamValues(0, kParamCount), 0);
  EXPECT_TRUE(changes_->items.empty()) << "posted, not delivered";
  DeliverQueued();
  std::vector<int> all(kParamCount);
  for (int i = 0; i < kParamCount; ++i) all[i] = i;
  EXPECT_EQ(changes_->Ids(), all);

  ASSERT_TRUE(m_remote.ClearWrites());
  changes_->items.clear();
  ASSERT_NO_FATAL_FAILURE(PostChangeRequest(ParamIdSampleRate, Rate(44100.0)));
  ASSERT_TRUE(DeliverUntil(ParamIdSampleRate, Rate(44100.0)));
  ExpectSingleWrite(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 44100);
  EXPECT_EQ(Value(ParamIdSampleRate).GetDouble(), 44100.0);
}

}  // namespace
