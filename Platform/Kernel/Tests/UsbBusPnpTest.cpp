// The bus PDO's answers to the PnP manager, as a hub's child answers them on
// Windows: capabilities, hardware ids (and IoGetDeviceProperty over them),
// state changes and power requests.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <kernel/PnpRequest.h>
#include <kernel/UsbBus.h>
#include <simulator/SimulatedTavra.h>
#include <simulator/TavraOnBus.h>

#include "KernelFixture.h"

namespace {

// Members initialize in declaration order: the simulated device, then its bus function, then a bus
// at address 3, then that bus's PDO. Each later member depends on the earlier ones.
class UsbBusPnpTest : public KernelFixture<> {
 protected:
  Simulator::SimulatedTavra device{Simulator::TavraOptions{.bcdDevice = 0x0105}};
  Simulator::TavraOnBus function{device};
  Kernel::UsbBus bus{function, 3};
  PDEVICE_OBJECT pdo = bus.PhysicalDeviceObject();
};

// A function that knows no device descriptor: its PDO has no ids.
class AnonymousFunction final : public Simulator::TavraOnBus {
 public:
  using TavraOnBus::TavraOnBus;
  // Answering false here is what leaves the PDO without hardware ids.
  bool Identify(USHORT &, USHORT &, USHORT &) const override { return false; }
};

TEST_F(UsbBusPnpTest, CapabilitiesCarryTheHubsBitsAndLeaveTheRest) {
  DEVICE_CAPABILITIES caps{};
  caps.Size = sizeof caps;
  caps.Version = 1;
  // A preset D1Latency shows whether the bus overwrites fields it does not own; it must come back
  // as 77.
  caps.D1Latency = 77;
  EXPECT_EQ(Kernel::SendPnpRequest(pdo, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
                                   [&](IO_STACK_LOCATION &s) { s.Parameters.DeviceCapabilities.Capabilities = &caps; }),
            STATUS_SUCCESS);
  EXPECT_EQ(caps.Removable, 1u);
  EXPECT_EQ(caps.UniqueID, 0u);
  EXPECT_EQ(caps.SurpriseRemovalOK, 0u);  // the function driver's to set
  // Address and UINumber both take the 3 the fixture gave the bus.
  EXPECT_EQ(caps.Address, 3u);
  EXPECT_EQ(caps.UINumber, 3u);
  EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
  EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
  EXPECT_EQ(caps.DeviceState[PowerSystemShutdown], PowerDeviceD3);
  EXPECT_EQ(caps.D1Latency, 77u);
  EXPECT_EQ(caps.Size, sizeof caps);
}

TEST_F(UsbBusPnpTest, HardwareIdsNameTheRevisionFirstAndAnswerANullBufferWithTheirLength) {
  // A multi-string with the revision id first, built from bcdDevice 0x0105, then the id without
  // revision. The literal's own terminator supplies the final double NUL, so sizeof counts it.
  const char16_t expected[] = u"USB\\VID_8C3F&PID_C3D7&REV_0105\0USB\\VID_8C3F&PID_C3D7\0";
  ULONG length = 0;
  // With a null buffer the call fails but still reports the byte length needed.
  EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, sizeof expected);
  WCHAR shortBuffer[4];
  // A buffer that is present but too short is refused the same way.
  EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof shortBuffer, shortBuffer, &length),
            STATUS_BUFFER_TOO_SMALL);
  WCHAR ids[64];
  ASSERT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof ids, ids, &length), STATUS_SUCCESS);
  ASSERT_EQ(length, sizeof expected);
  EXPECT_EQ(std::memcmp(ids, expected, sizeof expected), 0);
}

TEST_F(UsbBusPnpTest, ADeviceWithoutIdsIsNoPhysicalDeviceToAskAbout) {
  AnonymousFunction anonymous{device};
  // A bus around a function that cannot identify itself yields a PDO with no ids to report.
  Kernel::UsbBus other{anonymous};
  ULONG length = 0;
  EXPECT_EQ(IoGetDeviceProperty(other.PhysicalDeviceObject(), DevicePropertyHardwareID, 0, nullptr, &length),
            STATUS_INVALID_DEVICE_REQUEST);
  // The device description property is not implemented, even for a device that has ids.
  EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyDeviceDescription, 0, nullptr, &length), STATUS_NOT_IMPLEMENTED);
}

TEST_F(UsbBusPnpTest, StateChangesAndPowerRequestsSucceedAndOthersKeepTheirStatus) {
  struct Case {
    UCHAR major, minor;
    NTSTATUS status;
  };
  // Requests the bus does not handle come back with STATUS_NOT_SUPPORTED instead of success.
  const Case cases[] = {
      {IRP_MJ_PNP, IRP_MN_START_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_STOP_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, STATUS_SUCCESS},
      {IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, STATUS_NOT_SUPPORTED},
      {IRP_MJ_POWER, IRP_MN_QUERY_POWER, STATUS_SUCCESS},
      {IRP_MJ_POWER, IRP_MN_SET_POWER, STATUS_SUCCESS},
      {IRP_MJ_POWER, IRP_MN_WAIT_WAKE, STATUS_NOT_SUPPORTED},
  };
  // Every request carries the same D3 power parameters, which matter only to the power minors.
  for (const Case &c : cases)
    EXPECT_EQ(Kernel::SendPnpRequest(pdo, c.major, c.minor,
                                     [](IO_STACK_LOCATION &s) {
                                       s.Parameters.Power.Type = DevicePowerState;
                                       s.Parameters.Power.State.DeviceState = PowerDeviceD3;
                                     }),
              c.status)
        << int(c.major) << "/" << int(c.minor);
}

}  // namespace
