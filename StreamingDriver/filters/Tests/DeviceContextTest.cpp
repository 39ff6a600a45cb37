// The device context under ks.sys: its creation and its failures, the start
// of a device whose configuration fails, the registry value, the WDM version
// and the hardware id, and a disable of a streaming device.
#include <gtest/gtest.h>

#include <DriverRegistryLayout.h>
#include <PoolTags.h>
#include <TavraDevice.h>

#include <kernel/DeviceInterfaces.h>

#include <cstring>
#include <string>
#include <vector>

#include "DriverFixture.h"

namespace {

const Kernel::RegistryPath kPackageKey = {u"Machine", u"Software", u"Wow6432Node", u"ZARN",
                                          u"Audio",   u"Drivers",  RegistryLayout::kPackageGuidText};

Kernel::RegistryPath DeviceTypeKey() {
  Kernel::RegistryPath path = kPackageKey;
  path.push_back(RegistryLayout::kDeviceTypeKeyName);
  return path;
}

class DeviceContextTest : public DriverFixture {
 protected:
  Kernel::RegistryAccess &Registry() { return host.Registry(); }
  void CreatePackageKey() {
    Kernel::RegistryPath path;
    for (const auto &level : kPackageKey) {
      path.push_back(level);
      bool created = false;
      ASSERT_EQ(Registry().CreateKey(path, created), STATUS_SUCCESS);
    }
  }
  void StoreDelay(ULONG type, std::vector<UCHAR> data) {
    bool created = false;
    ASSERT_EQ(Registry().CreateKey(DeviceTypeKey(), created), STATUS_SUCCESS);
    ASSERT_EQ(Registry().SetValue(DeviceTypeKey(), RegistryLayout::kExpectedCaptureCallbackDelayValue, type, data),
              STATUS_SUCCESS);
  }
  // The stored value as a REG_DWORD, or -1 when there is none.
  LONGLONG StoredDelay() {
    ULONG type = 0;
    std::vector<UCHAR> data;
    if (Registry().QueryValue(DeviceTypeKey(), RegistryLayout::kExpectedCaptureCallbackDelayValue, type, data) !=
        STATUS_SUCCESS)
      return -1;
    EXPECT_EQ(type, ULONG{REG_DWORD});
    EXPECT_EQ(data.size(), 4u);
    LONG value = 0;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
  }
  static bool InterfaceEnabled() {
    for (const auto &i : Kernel::EnabledDeviceInterfaces())
      if (i.reference == RegistryLayout::kPackageGuidText) return true;
    return false;
  }
};

// Each allocation Add makes may fail: Add then answers
// STATUS_INSUFFICIENT_RESOURCES, no interface appears and nothing is left in
// the pool; the first one is the context itself.
TEST_F(DeviceContextTest, AddFailsCleanlyWithoutMemory) {
  bool contextFailed = false;
  for (size_t skip = 0; skip < 64; ++skip) {
    SCOPED_TRACE(skip);
    host.GetPool().InjectFailures(StreamingObjectTag, skip, 1);
    NTSTATUS status = Plug();
    bool injected = host.GetPool().Usage(StreamingObjectTag).injectedFailures != 0;
    host.GetPool().ClearInjection();
    if (!injected) {
      EXPECT_EQ(status, STATUS_SUCCESS);
      Unplug();
      break;
    }
    if (NT_SUCCESS(status)) {
      Unplug();
    } else {
      EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
      EXPECT_FALSE(InterfaceEnabled());
      contextFailed |= skip == 0;
      Unplug();
    }
    EXPECT_TRUE(host.WaitIdle());
    EXPECT_EQ(host.GetPool().Usage(StreamingObjectTag).liveBlocks, 0u);
    EXPECT_EQ(host.GetPool().Usage(DeviceSettingsTag).liveBlocks, 0u);
  }
  EXPECT_TRUE(contextFailed);
}

// A device whose configuration cannot be read fails its start with the
// model's status; the filters are still asked for, and the model is stopped
// again.
TEST_F(DeviceContextTest, StartOfAnUnconfigurableDeviceFails) {
  Simulator::TavraOptions options;
  options.lengthDefect = Simulator::LengthDefect::TotalLengthBelow9;
  ASSERT_EQ(Plug(options), STATUS_SUCCESS);
  EXPECT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(filters.Count("CreateFilters"), 1u);
  EXPECT_FALSE(Context()->IsDeviceStarted());
  EXPECT_FALSE(KsDevice()->Started);
}

// The stored value, whatever its type, is read as a 32-bit integer when it
// has four bytes; anything else gives 1. Nothing is created at start; the
// stop writes the delay in force as REG_DWORD.
TEST_F(DeviceContextTest, CaptureCallbackDelayComesFromTheRegistry) {
  struct Case {
    const char *name;
    bool stored;
    ULONG type;
    std::vector<UCHAR> data;
    LONG delay;
  };
  const Case cases[] = {
      {"no device-type key", false, 0, {}, 1},
      {"REG_DWORD 3", true, REG_DWORD, {3, 0, 0, 0}, 3},
      {"REG_BINARY 5", true, REG_BINARY, {5, 0, 0, 0}, 5},
      {"REG_BINARY of 3 bytes", true, REG_BINARY, {7, 0, 0}, 1},
  };
  CreatePackageKey();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) StoreDelay(c.type, c.data);
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    EXPECT_EQ(Context()->Model()->GetCaptureCallbackDelay(), c.delay);
    EXPECT_EQ(Registry().KeyExists(DeviceTypeKey()), c.stored);
    ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(StoredDelay(), c.delay);
    Unplug();
  }
}

// Hostile values start and stop the device: the isochronous layer clamps
// what it is given, and a stop with no streaming in between saves 0.
TEST_F(DeviceContextTest, HostileDelaysStartAndStop) {
  CreatePackageKey();
  for (ULONG hostile : {0xFFFFFFFAu, 0x80000000u}) {
    SCOPED_TRACE(hostile);
    std::vector<UCHAR> data(4);
    std::memcpy(data.data(), &hostile, 4);
    StoreDelay(REG_DWORD, data);
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    EXPECT_TRUE(Context()->IsDeviceStarted());
    ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(StoredDelay(), 0);
    Unplug();
  }
}

// Without the package key start and stop succeed and create nothing.
TEST_F(DeviceContextTest, MissingPackageKeyCreatesNothing) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  EXPECT_EQ(Context()->Model()->GetCaptureCallbackDelay(), 1);
  EXPECT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_FALSE(Registry().KeyExists(kPackageKey));
}

// The hardware id the PDO reports, and its first 21 characters.
TEST_F(DeviceContextTest, HardwareIdAndPrefix) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  ASSERT_NE(Context()->HardwareId(), nullptr);
  EXPECT_EQ(std::u16string(Context()->HardwareId()), u"USB\\VID_8C3F&PID_C3D7&REV_1234");
  ASSERT_NE(Context()->HardwareIdPrefix(), nullptr);
  EXPECT_EQ(std::u16string(Context()->HardwareIdPrefix()), u"USB\\VID_8C3F&PID_C3D7");
}

// Without memory for the id, id and prefix stay null and the device starts.
TEST_F(DeviceContextTest, HardwareIdWithoutMemory) {
  host.GetPool().InjectFailures(DeviceSettingsTag, 0, 1);
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  host.GetPool().ClearInjection();
  EXPECT_EQ(Context()->HardwareId(), nullptr);
  EXPECT_EQ(Context()->HardwareIdPrefix(), nullptr);
  EXPECT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
}

// A disable (QUERY_REMOVE, REMOVE, no stop before it) of a device streaming
// audio with an external clock selected: the remove stops the model before it
// waits for the remove lock, so the poll timer and the isochronous transfers
// let go of it and the remove completes.
TEST_F(DeviceContextTest, DisableWhileStreamingCompletes) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  TavraDevice *model = Context()->Model();
  ASSERT_EQ(model->SelectClockSource(2), STATUS_SUCCESS);
  ASSERT_TRUE(model->IsPollArmed());
  ASSERT_EQ(model->GetTransport().SetAudioEnabled(1), STATUS_SUCCESS);
  RunFor(20 * Ms);
  // On the real-time clock the streaming's work items may not have run yet
  // on a loaded machine, and a transfer may be between its completion and
  // its resubmission at any one look.
  ASSERT_TRUE(machine::WaitUntil([&] { return tavra->bus.OutstandingTransfers() != 0; }));
  ASSERT_EQ(Pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
  ASSERT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(tavra->bus.OutstandingTransfers(), 0u);
}

// The WDM version code follows what the kernel offers, and only Windows 6.0
// and later get the media category names.
TEST(DeviceContextWdmTest, WdmVersionDecidesTheMediaCategoryNames) {
  struct Case {
    UCHAR major, minor;
    ULONG code;
    size_t registrations;
  };
  for (const Case &c : {Case{6, 0, 0x6000000, 1}, Case{1, 0x20, 0x5010000, 0}, Case{1, 0x10, 0x5000000, 0}}) {
    SCOPED_TRACE(c.code);
    Kernel::HostOptions options;
    options.wdmMajor = c.major;
    options.wdmMinor = c.minor;
    Kernel::InProcessHost host(options);
    {
      DriverRig rig;
      ASSERT_TRUE(rig.loaded);
      ASSERT_EQ(rig.Plug(), STATUS_SUCCESS);
      EXPECT_EQ(rig.Context()->GetWdmVersion(), c.code);
      EXPECT_EQ(rig.filters.Count("RegisterMediaCategoryNames"), c.registrations);
    }
    EXPECT_TRUE(host.WaitIdle());
    host.CheckUnload();
    EXPECT_TRUE(host.GetPool().Usage().empty() || host.GetPool().Usage(StreamingObjectTag).liveBlocks == 0);
  }
}

}  // namespace
