// The driver's entry and device dispatch as ks.sys drives them: the PnP and
// power state words, the capabilities answer, power queries and the unload
// hook.
#include <gtest/gtest.h>

#include <TavraDevice.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DriverFixture.h"

namespace {

enum class Step { QueryStop, CancelStop, Stop, QueryRemove, CancelRemove, SurpriseRemoval, Sleep, Resume, D1, D2 };

struct StateCase {
  const char *name;
  std::vector<Step> steps;  // after Start
  ULONG previous;
  ULONG state;
};

class DeviceDispatchTest : public DriverFixture {
 protected:
  void Run(Step step) {
    switch (step) {
      case Step::QueryStop: EXPECT_EQ(Pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::CancelStop: EXPECT_EQ(Pnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::Stop: EXPECT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::QueryRemove: EXPECT_EQ(Pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS); break;
      case Step::CancelRemove: EXPECT_EQ(Pnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS); break;
      case Step::SurpriseRemoval: EXPECT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS); break;
      case Step::Sleep: EXPECT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS); break;
      case Step::Resume: EXPECT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS); break;
      case Step::D1: EXPECT_EQ(SetPower(PowerDeviceD1), STATUS_SUCCESS); break;
      case Step::D2: EXPECT_EQ(SetPower(PowerDeviceD2), STATUS_SUCCESS); break;
    }
  }
};

// A cancelled query restores the state from before it; a cancel without its
// query changes nothing. A cancelled remove of a stopped or powered-down
// device leaves it stopped or powered down (not started), so that late work,
// which runs only while started, stays off.
TEST_F(DeviceDispatchTest, PnpStatesFollowTheRequests) {
  const StateCase cases[] = {
      {"start", {}, 0, 1},
      {"stop", {Step::Stop}, 1, 5},
      {"cancelled stop while asleep", {Step::Sleep, Step::QueryStop, Step::CancelStop}, 8, 8},
      {"cancelled stop", {Step::QueryStop, Step::CancelStop}, 1, 1},
      {"cancelled remove", {Step::QueryRemove, Step::CancelRemove}, 3, 1},
      {"cancelled remove after stop", {Step::Stop, Step::QueryRemove, Step::CancelRemove}, 3, 5},
      {"cancelled remove while asleep", {Step::Sleep, Step::QueryRemove, Step::CancelRemove}, 3, 8},
      {"cancel stop without query", {Step::CancelStop}, 0, 1},
      {"cancel remove without query", {Step::CancelRemove}, 0, 1},
      {"surprise removal", {Step::SurpriseRemoval}, 4, 6},
      {"sleep", {Step::Sleep}, 1, 8},
      {"sleep and resume", {Step::Sleep, Step::Resume}, 8, 1},
      {"D1 then D2", {Step::D1, Step::D2}, 1, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    for (Step step : c.steps) Run(step);
    EXPECT_EQ(States(), std::make_pair(c.previous, c.state));
    EXPECT_EQ(Context()->IsDeviceStarted(), c.state == PnpStateStarted);
    Unplug();
  }
}

// Power-down stops the model; power-up prepares and starts it again, which
// the device sees as the configuration and the clock selection once more.
TEST_F(DeviceDispatchTest, ResumeConfiguresTheDeviceAgain) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_FALSE(Context()->IsDeviceStarted());
  tavra->device.ClearControlLog();
  ASSERT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_TRUE(Context()->IsDeviceStarted());
  bool configured = false, selected = false;
  for (const auto &record : tavra->device.ControlLog()) {
    configured |= record.setup.requestType == 0x00 && record.setup.request == 0x09;  // SET_CONFIGURATION
    selected |= record.setup.requestType == 0x21 && (record.setup.index >> 8) == 0x80;  // clock selector
  }
  EXPECT_TRUE(configured);
  EXPECT_TRUE(selected);
}

// A start the KSDEVICE already reports only sets the state: nothing reaches
// the device.
TEST_F(DeviceDispatchTest, SecondStartOfAStartedDeviceSendsNothing) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  ASSERT_TRUE(KsDevice()->Started);
  EXPECT_EQ(DeviceDispatch::Start(KsDevice(), nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(States(), std::make_pair(ULONG{PnpStateStarted}, ULONG{PnpStateStarted}));
  EXPECT_TRUE(tavra->device.ControlLog().empty());
  EXPECT_EQ(filters.Count("CreateFilters"), 0u);
}

// Only SurpriseRemovalOK is added to what the bus reported.
TEST_F(DeviceDispatchTest, CapabilitiesGainSurpriseRemovalOnly) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  DEVICE_CAPABILITIES fromBus{};
  fromBus.Size = sizeof fromBus;
  fromBus.Version = 1;
  fromBus.Removable = TRUE;
  fromBus.UniqueID = TRUE;
  fromBus.Address = 7;
  DEVICE_CAPABILITIES answered = fromBus;
  EXPECT_EQ(DeviceDispatch::QueryCapabilities(KsDevice(), nullptr, &answered), STATUS_SUCCESS);
  EXPECT_TRUE(answered.SurpriseRemovalOK);
  answered.SurpriseRemovalOK = FALSE;
  EXPECT_EQ(std::memcmp(&answered, &fromBus, sizeof fromBus), 0);

  DEVICE_CAPABILITIES throughStack{};
  throughStack.Size = sizeof throughStack;
  throughStack.Version = 1;
  ASSERT_EQ(QueryCapabilities(throughStack), STATUS_SUCCESS);
  EXPECT_TRUE(throughStack.SurpriseRemovalOK);
}

// Every power query is granted, also while the device streams.
TEST_F(DeviceDispatchTest, PowerQueriesAreGrantedWhileStreaming) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  ASSERT_EQ(Context()->Model()->GetTransport().SetAudioEnabled(1), STATUS_SUCCESS);
  for (DEVICE_POWER_STATE state : {PowerDeviceD1, PowerDeviceD2, PowerDeviceD3, PowerDeviceD0})
    EXPECT_EQ(QueryPower(state), STATUS_SUCCESS) << state;
  EXPECT_EQ(States(), std::make_pair(ULONG{PnpStateAdded}, ULONG{PnpStateStarted}));
}

// DriverEntry puts the hook in place of ks.sys's unload routine; the hook
// runs that routine, and a second call does nothing.
TEST_F(DeviceDispatchTest, UnloadRunsThroughTheHook) {
  ASSERT_EQ(driver.DriverUnload, &DriverUnloadHook);
  auto live = [&] {
    size_t blocks = 0;
    for (const auto &[tag, usage] : host.GetPool().Usage()) blocks += usage.liveBlocks;
    return blocks;
  };
  size_t loaded = live();
  driver.DriverUnload(&driver);
  size_t unloaded = live();
  EXPECT_LT(unloaded, loaded);
  driver.DriverUnload(&driver);
  EXPECT_EQ(live(), unloaded);
  driver.DriverUnload = nullptr;
}

// A failing KsInitializeDriver is DriverEntry's result, and the driver
// object's unload routine stays as it was.
TEST_F(DeviceDispatchTest, FailingInitializationLeavesUnloadAlone) {
  DRIVER_EXTENSION extension{};
  DRIVER_OBJECT object{};
  object.DriverExtension = &extension;
  PDRIVER_UNLOAD before = [](PDRIVER_OBJECT) {};
  object.DriverUnload = before;
  host.GetPool().InjectFailures(0, 0, 1);
  EXPECT_EQ(DriverEntry(&object, &registryPath), STATUS_INSUFFICIENT_RESOURCES);
  host.GetPool().ClearInjection();
  EXPECT_EQ(object.DriverUnload, before);
}

}  // namespace
