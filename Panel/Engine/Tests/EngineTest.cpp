// The panel engine's parameter tree: routing and refusals, the offline cache,
// and online through the client library to a scripted broker and to the
// broker program, set up as the panel's engine does it.
#include <windows.h>

#include <machine/MachineTest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "InstanceFixture.h"
#include "Protocol/ParamIds.h"
#include "RootModule.h"
#include "ScriptedBroker.h"

namespace {

using VN::RCPtr;
using VN::Variant;

constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";

// The engine's notification callback: every (id, value) in order.
class Notifications {
 public:
  static void Callback(void *context, int id, const Variant &value) {
    auto *self = static_cast<Notifications *>(context);
    std::lock_guard lock(self->m_mutex);
    self->m_items.emplace_back(id, value);
    self->m_changed.notify_all();
  }
  // Waits (bounded) until a notification of `id` has arrived.
  std::vector<std::pair<int, Variant>> WaitForId(int id) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, machine::kWaitBound, [&] {
      for (const auto &item : m_items)
        if (item.first == id) return true;
      return false;
    });
    return m_items;
  }
  size_t CountOf(int id) {
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const auto &item : m_items) count += item.first == id;
    return count;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<int, Variant>> m_items;
};

Variant Int32(int v) {
  Variant value;
  value.SetInt32(v);
  return value;
}

class EngineTest : public machine::MachineTest {
 protected:
  RCPtr<LRootModule> MakeRoot(bool offline, const WCHAR *path = nullptr) {
    RCPtr<LRootModule> root = LRootModule::Create(offline, path);
    root->SetFirstParamID(nullptr, 0, 0);
    root->SetNotificationCallback(Notifications::Callback, &notifications_);
    return root;
  }
  Notifications notifications_;
};

TEST_F(EngineTest, RoutesEachIdToItsLeaf) {
  RCPtr<LRootModule> root = MakeRoot(true);
  RCPtr<IDevice> device = root->GetDevice();
  struct Case {
    int id;
    LParameterizedModule *owner;
  } cases[] = {
      {-1, nullptr},
      {0, device->GetVersions().Get()},
      {1, device->GetVersions().Get()},
      {2, device->GetDriverStandardProperties().Get()},
      {8, device->GetDriverStandardProperties().Get()},
      {9, device->GetAudioStatus().Get()},
      {10, device->GetAudioStatus().Get()},
      {11, device->GetHostControl().Get()},
      {13, device->GetHostControl().Get()},
      {14, nullptr},
  };
  for (const Case &c : cases) EXPECT_EQ(root->GetParamModule(c.id).Get(), c.owner) << c.id;
  EXPECT_EQ(device->GetDriverStandardProperties()->GetFirstParamID(), 2);
  EXPECT_EQ(device->GetHostControl()->GetFirstParamID(), 11);
}

TEST_F(EngineTest, RefusalsNameTheirMethodSourceAndLine) {
  RCPtr<LRootModule> root = MakeRoot(true);
  RCPtr<IDevice> device = root->GetDevice();
  Variant value;
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { device->GetVersions()->SetParamValueLocal(2, value); },
       "Logic Error : LVersions::SetParamValueLocal : Engine\\Versions : Line 55"},
      {[&] { device->GetDriverStandardProperties()->GetParamValueLocal(9); },
       "Logic Error : LDriverStandardProperties::GetParamValueLocal : Engine\\DriverStandardProperties : Line 138"},
      {[&] { device->GetAudioStatus()->SetFirstParamID(device.Get(), 8, 0); },
       "Logic Error : Invalid FirstParamID : LAudioStatus::SetFirstParamID : Engine\\AudioStatus : Line 32"},
      {[&] { device->GetHostControl()->GetParamValueLocal(10); },
       "Logic Error : LHostControl::GetParamValueLocal : Engine\\HostControl : Line 98"},
      {[&] { device->SetParamValueLocal(0, value); },
       "Logic Error : LDevice::SetParamValueLocal : Engine\\Device : Line 40"},
      // The leaves are numbered, and check their place, before the device.
      {[&] { device->SetFirstParamID(root.Get(), 1, 0); },
       "Logic Error : Invalid FirstParamID : LVersions::SetFirstParamID : Engine\\Versions : Line 32"},
      {[&] { root->GetParamValueLocal(0); },
       "Logic Error : LRootModule::GetParamValueLocal : Engine\\RootModule : Line 31"},
  };
  for (const Case &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const std::logic_error &error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(EngineTest, OfflineTheCacheTakesWritesAndNotifiesChangesOnce) {
  RCPtr<LRootModule> root = MakeRoot(true);
  EXPECT_EQ(root->SetParamValue(ParamIdBufferSize, Int32(256)), 0);
  EXPECT_EQ(root->SetParamValue(ParamIdBufferSize, Int32(256)), 0);
  EXPECT_EQ(notifications_.CountOf(ParamIdBufferSize), 1u);
  EXPECT_EQ(root->GetParamValue(ParamIdBufferSize).GetInt32(), 256);
  // A leaf's read climbs to the root's cache.
  EXPECT_EQ(root->GetDevice()->GetDriverStandardProperties()->GetParamValueLocal(ParamIdBufferSize).GetInt32(), 256);
  EXPECT_EQ(root->SetParamValue(kParamCount, Int32(1)), -1);
  EXPECT_EQ(root->GetParamValue(kParamCount).GetType(), 0);

  Variant attached = root->GetParamValue(ParamIdAttachedState);
  EXPECT_EQ(attached.GetType(), 1);
  EXPECT_FALSE(attached.GetBool());
  EXPECT_EQ(root->RequestParamValues(ParamIdAttachedState, 1), 0);
  auto items = notifications_.WaitForId(ParamIdAttachedState);
  EXPECT_EQ(items.back().second.GetType(), 0);

  Variant nan;
  nan.SetDouble(std::numeric_limits<double>::quiet_NaN());
  root->OnDeviceParamValue(ParamIdSampleRate, nan);
  root->OnDeviceParamValue(ParamIdSampleRate, nan);
  EXPECT_EQ(notifications_.CountOf(ParamIdSampleRate), 2u);
  // Not cached: passed on at once.
  root->OnDeviceParamValue(ParamIdAttachedState, Variant(true));
  EXPECT_EQ(notifications_.CountOf(ParamIdAttachedState), 2u);
}

TEST_F(EngineTest, OnlineTheRootCachesTheBrokersValuesAndSendsChanges) {
  InstallProgram("Parmlink.dll", kLibraryPath);
  ASSERT_TRUE(AddInstances(false, {{u"00000000000000000000000000000001", true, true, 1, 0}}));
  ZADI_DeviceID id = DeviceIdOf(u"00000000000000000000000000000001");
  ScriptedBroker broker(DeviceIdTextOf(id), {});
  for (int i = 0; i < kParamCount; ++i) broker.SetValue(i, Int32(100 + i));

  RCPtr<LRootModule> root = MakeRoot(false, kLibraryPath);
  Variant ids;
  ASSERT_EQ(root->GetParmlink().FindDevices(ids), 0);
  ASSERT_EQ(root->ConnectDevice(id), 0);
  notifications_.WaitForId(ParamIdAttachedState);
  EXPECT_EQ(root->GetParmlink().RequestParamValues(0, kParamCount), 0);
  notifications_.WaitForId(kParamCount - 1);
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(root->GetParamValue(i).GetInt32(), 100 + i) << i;

  // The change is cached and notified at once; the broker's echo of the same
  // value (which comes before its answer to the later request for the attach
  // state, always passed on) changes nothing.
  EXPECT_EQ(root->SetParamValue(ParamIdClockSource, Int32(7)), 0);
  EXPECT_EQ(root->GetParamValue(ParamIdClockSource).GetInt32(), 7);
  EXPECT_EQ(root->GetParmlink().RequestParamValues(ParamIdAttachedState, 1), 0);
  EXPECT_TRUE(machine::WaitUntil([&] { return notifications_.CountOf(ParamIdAttachedState) >= 2; }));
  EXPECT_EQ(broker.Sets(), std::vector<int>{ParamIdClockSource});
  EXPECT_EQ(notifications_.CountOf(ParamIdClockSource), 2u);

  Variant attached = root->GetParamValue(ParamIdAttachedState);
  EXPECT_EQ(attached.GetType(), 1);
  EXPECT_TRUE(root->GetParmlink().IsDeviceConnected());
}

// The broker program itself, started by the client library from the
// library's folder. The instance is not attached: the broker keeps, echoes
// and refuses values without the device.
TEST_F(EngineTest, OnlineTheRootFollowsTheBrokerProgram) {
  InstallProgram("Parmlink.dll", kLibraryPath);
  InstallProgram("Brokerd", u"C:\\Tavra\\Brokerd.exe");
  ASSERT_TRUE(AddInstances(false, {{u"00000000000000000000000000000001", true, false, 0, 1}}));
  ZADI_DeviceID id = DeviceIdOf(u"00000000000000000000000000000001");

  RCPtr<LRootModule> root = MakeRoot(false, kLibraryPath);
  Variant ids;
  ASSERT_EQ(root->GetParmlink().FindDevices(ids), 0);
  EXPECT_EQ(root->ConnectDevice(id), 1) << "connected, not attached";
  auto items = notifications_.WaitForId(ParamIdAttachedState);
  ASSERT_FALSE(items.empty());
  EXPECT_FALSE(items.back().second.GetBool());

  // The broker's values (its defaults) fill the cache.
  EXPECT_EQ(root->GetParmlink().RequestParamValues(0, kParamCount), 0);
  notifications_.WaitForId(kParamCount - 1);
  EXPECT_EQ(root->GetParamValue(ParamIdBufferSize).GetInt32(), 256);
  EXPECT_EQ(root->GetParamValue(ParamIdSampleRate).GetDouble(), 44100.0);

  // A set is cached and reaches the broker.
  EXPECT_EQ(root->SetParamValue(ParamIdBufferSize, Int32(512)), 0);
  EXPECT_EQ(root->GetParamValue(ParamIdBufferSize).GetInt32(), 512);
  Variant stored;
  EXPECT_GT(root->GetParmlink().GetParamValue(ParamIdBufferSize, stored), 0);
  EXPECT_EQ(stored.GetInt32(), 512);

  // A set the broker refuses is corrected by the value it notifies back.
  EXPECT_EQ(root->SetParamValue(ParamIdLLMOn, Variant(true)), 0);
  EXPECT_TRUE(machine::WaitUntil([&] { return !root->GetParamValue(ParamIdLLMOn).GetBool(); }));
  EXPECT_FALSE(root->GetParamValue(ParamIdLLMOn).GetBool());
  EXPECT_EQ(root->GetParmlink().DisconnectDevice(), 0);
}

}  // namespace
