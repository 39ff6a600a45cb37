// Contract tests of the kernel-streaming stand-in on a small minidriver, in
// the kernel modes the driver runs in: one stepped DPC thread, several CPUs,
// and (the realtime build of this file) the real-time clock.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <thread>

#include <corecrt_wstdio.h>
#include <winioctl.h>

#include <kernel/FileRequest.h>
#include <kernel/PropertyFaults.h>
#include <kernel/SynchronousIrp.h>

#include "KsStandInFixture.h"

namespace {

const std::u16string kUsbPath =
    u"\\\\?\\usb#vid_8c3f&pid_c3d7#5&1f3c5a2b&0&1#{6a1f0c13-2b3d-4e5f-8091-a2b3c4d5e6f7}\\"
    u"{6A1F0C14-2B3D-4E5F-8091-A2B3C4D5E6F7}";

std::u16string Upper(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

TYPED_TEST_SUITE(KsStandInTest, Modes);

// Each request reaches the dispatch entry it names, in order, and the
// device's Started flag and interface follow.
TYPED_TEST(KsStandInTest, PnpAndPowerReachTheDispatchEntries) {
  KsTest::Bus &bus = this->Plug({}, false);
  EXPECT_EQ(KsTest::TheLog().Take(), std::vector<std::string>{"Add"});
  PDEVICE_OBJECT pdo = bus.Pdo();
  struct Step {
    const char *what;
    std::function<NTSTATUS()> send;
    std::vector<std::string> calls;
    bool started;
  } steps[] = {
      {"start", [&] { return Pnp(pdo, IRP_MN_START_DEVICE); }, {"Start", "PostStart started=0"}, true},
      {"second start", [&] { return Pnp(pdo, IRP_MN_START_DEVICE); }, {}, true},
      {"query stop", [&] { return Pnp(pdo, IRP_MN_QUERY_STOP_DEVICE); }, {"QueryStop"}, true},
      {"cancel stop", [&] { return Pnp(pdo, IRP_MN_CANCEL_STOP_DEVICE); }, {"CancelStop"}, true},
      {"query power", [&] { return Power(pdo, IRP_MN_QUERY_POWER, PowerDeviceD3); }, {"QueryPower D3 from D0"}, true},
      {"sleep", [&] { return Power(pdo, IRP_MN_SET_POWER, PowerDeviceD3); }, {"SetPower D3 from D0"}, true},
      {"resume", [&] { return Power(pdo, IRP_MN_SET_POWER, PowerDeviceD0); }, {"SetPower D0 from D3"}, true},
      {"same power", [&] { return Power(pdo, IRP_MN_SET_POWER, PowerDeviceD0); }, {}, true},
      {"stop", [&] { return Pnp(pdo, IRP_MN_STOP_DEVICE); }, {"Stop started=0"}, false},
      {"restart", [&] { return Pnp(pdo, IRP_MN_START_DEVICE); }, {"Start", "PostStart started=0"}, true},
      {"query remove", [&] { return Pnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE); }, {"QueryRemove"}, true},
      {"cancel remove", [&] { return Pnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE); }, {"CancelRemove"}, true},
      {"surprise removal", [&] { return Pnp(pdo, IRP_MN_SURPRISE_REMOVAL); }, {"SurpriseRemoval interfaces=1"}, false},
  };
  for (Step &step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.send(), STATUS_SUCCESS);
    EXPECT_EQ(KsTest::TheLog().Take(), step.calls);
    EXPECT_EQ(this->Device(bus)->Started, step.started);
    EXPECT_EQ(Paths().size(), step.started ? 1u : 0u);
  }
  EXPECT_EQ(Pnp(pdo, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(KsTest::TheLog().Take(), std::vector<std::string>{"Remove"});
  EXPECT_EQ(pdo->AttachedDevice, nullptr);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 1);
}

TYPED_TEST(KsStandInTest, CapabilitiesPassTheBusFirstThenTheMinidriver) {
  KsTest::Bus &bus = this->Plug();
  KsTest::TheLog().Take();
  DEVICE_CAPABILITIES capabilities{};
  capabilities.Size = sizeof capabilities;
  capabilities.Version = 1;
  EXPECT_EQ(Kernel::SendPnpRequest(IoGetAttachedDevice(bus.Pdo()), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
                                   [&](IO_STACK_LOCATION &stack) {
                                     stack.Parameters.DeviceCapabilities.Capabilities = &capabilities;
                                   }),
            STATUS_SUCCESS);
  EXPECT_EQ(KsTest::TheLog().Take(), std::vector<std::string>{"QueryCapabilities removable=1"});
  EXPECT_TRUE(capabilities.Removable);
  EXPECT_TRUE(capabilities.SurpriseRemovalOK);
}

// A refused Add or an injected failure leaves no device and frees what the
// minidriver put in the device's bag once.
TYPED_TEST(KsStandInTest, AFailedAddLeavesNothing) {
  KsTest::Bus bus;
  KsTest::TheLog().failAdd = true;
  EXPECT_EQ(this->driver.DriverExtension->AddDevice(&this->driver, bus.Pdo()), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 1);
  EXPECT_EQ(bus.Pdo()->AttachedDevice, nullptr);
  KsTest::TheLog().failAdd = false;
  this->host.GetPool().InjectFailures(Kernel::PoolTag("KsDv"), 0, 1);
  EXPECT_EQ(this->driver.DriverExtension->AddDevice(&this->driver, bus.Pdo()), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(bus.Pdo()->AttachedDevice, nullptr);
  EXPECT_TRUE(Paths().empty());
}

TYPED_TEST(KsStandInTest, AFailedInitializeLeavesTheUnloadRoutine) {
  DRIVER_OBJECT other{};
  DRIVER_EXTENSION extension{};
  other.DriverExtension = &extension;
  this->host.GetPool().InjectFailures(Kernel::PoolTag("KsDr"), 0, 1);
  EXPECT_EQ(KsTest::DriverEntry(&other, nullptr), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(other.DriverUnload, nullptr);
  EXPECT_EQ(extension.AddDevice, nullptr);
}

// A USB device's interface is named after its port; the same port gives the
// same path again, another port another one.
TYPED_TEST(KsStandInTest, UsbPathsFollowThePort) {
  KsTest::Bus &first = this->Plug(Kernel::UsbDeviceInstanceId(0x8C3F, 0xC3D7, 1));
  EXPECT_EQ(Paths(), std::vector<std::u16string>{kUsbPath});
  KsTest::Bus &second = this->Plug(Kernel::UsbDeviceInstanceId(0x8C3F, 0xC3D7, 2));
  ASSERT_EQ(Paths().size(), 2u);
  EXPECT_NE(Paths()[0], Paths()[1]);
  this->Unplug(first);
  this->Unplug(second);
  EXPECT_TRUE(Paths().empty());
  this->Plug(Kernel::UsbDeviceInstanceId(0x8C3F, 0xC3D7, 1));
  EXPECT_EQ(Paths(), std::vector<std::u16string>{kUsbPath});
}

// A device plugged into the port of one that was surprise-removed and still
// waits for its REMOVE_DEVICE takes the path over: it resolves to the new
// device, and still does once the old one's REMOVE_DEVICE has deleted it.
TYPED_TEST(KsStandInTest, ThePortsPathGoesToTheDevicePluggedAfterASurpriseRemoval) {
  KsTest::Bus &old = this->Plug(Kernel::UsbDeviceInstanceId(0x8C3F, 0xC3D7, 1));
  ASSERT_EQ(Pnp(old.Pdo(), IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  EXPECT_TRUE(Paths().empty());
  KsTest::Bus &replugged = this->Plug(Kernel::UsbDeviceInstanceId(0x8C3F, 0xC3D7, 1));
  Kernel::DeviceInterface found{};
  ASSERT_TRUE(Kernel::FindDeviceInterface(kUsbPath, found));
  EXPECT_EQ(found.device, replugged.Pdo());
  EXPECT_EQ(Paths(), std::vector<std::u16string>{kUsbPath});
  ASSERT_EQ(Pnp(old.Pdo(), IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  this->Unplug(old);
  ASSERT_TRUE(Kernel::FindDeviceInterface(kUsbPath, found));
  EXPECT_EQ(found.device, replugged.Pdo());
  EXPECT_EQ(Paths(), std::vector<std::u16string>{kUsbPath});
}

// Root devices are numbered once: a device added after another went does
// not take the name of one still present, and its interface appears.
TYPED_TEST(KsStandInTest, RootDevicesNeverShareAName) {
  KsTest::Bus &first = this->Plug();
  this->Plug();
  this->Unplug(first);
  ASSERT_EQ(Paths().size(), 1u);
  this->Plug();
  ASSERT_EQ(Paths().size(), 2u);
  EXPECT_NE(Paths()[0], Paths()[1]);
}

TYPED_TEST(KsStandInTest, FiltersLiveFromOpenToLastClose) {
  this->Plug();
  Kernel::FakeProcess &process = this->NewProcess();
  NTSTATUS status;
  HANDLE first = process.OpenFile(Upper(Paths()[0]), &status);
  ASSERT_NE(first, nullptr) << std::hex << status;
  EXPECT_EQ(KsTest::TheLog().creates, 1);
  EXPECT_EQ(KsTest::TheLog().lastFilter->Descriptor->ReferenceGuid, &KsTest::kReference);
  EXPECT_TRUE(process.CloseHandle(first));
  EXPECT_EQ(KsTest::TheLog().closes, 1);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 1);

  // The process dies with two handles open: both close.
  ASSERT_NE(process.OpenFile(Paths()[0]), nullptr);
  ASSERT_NE(process.OpenFile(Paths()[0]), nullptr);
  process.Exit();
  EXPECT_EQ(KsTest::TheLog().closes, 3);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 3);

  // A refused create runs no Close and frees its bag once.
  KsTest::TheLog().failCreate = true;
  Kernel::FakeProcess &other = this->NewProcess();
  EXPECT_EQ(other.OpenFile(Paths()[0], &status), nullptr);
  EXPECT_EQ(status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(KsTest::TheLog().closes, 3);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 4);
}

// Unplugged while open: the path no longer opens, the device leaves the
// PDO's stack at REMOVE_DEVICE (the bus may delete its PDO then), a create
// still on its way to the removed device is refused with
// STATUS_NO_SUCH_DEVICE before the minidriver sees it, the open handle still
// gets answers, and the device goes with the last close.
TYPED_TEST(KsStandInTest, AnOpenFilterOutlivesItsRemovedDevice) {
  KsTest::Bus &bus = this->Plug();
  std::u16string path = Paths()[0];
  PDEVICE_OBJECT fdo = bus.Pdo()->AttachedDevice;
  Kernel::FakeProcess &process = this->NewProcess();
  HANDLE file = process.OpenFile(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Pnp(bus.Pdo(), IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  NTSTATUS status;
  EXPECT_EQ(process.OpenFile(path, &status), nullptr);
  EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Pnp(bus.Pdo(), IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(bus.Pdo()->AttachedDevice, nullptr);
  this->Unplug(bus);  // the bus deletes its PDO

  std::u16string name = u"\\" + path.substr(path.rfind(u'\\') + 1);
  FILE_OBJECT late{};
  late.Type = 5;
  late.Size = sizeof(FILE_OBJECT);
  late.DeviceObject = fdo;
  auto bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  late.FileName = {bytes, bytes, name.data()};
  {
    Kernel::RequestorScope scope(&process);
    EXPECT_EQ(Kernel::SendFileRequest(fdo, &late, IRP_MJ_CREATE), STATUS_NO_SUCH_DEVICE);
  }
  EXPECT_EQ(KsTest::TheLog().creates, 1);

  KSPROPERTY request{};
  request.Set = KsTest::kPropertySet;
  request.Id = KsTest::kGetOnly;
  request.Flags = KSPROPERTY_TYPE_GET;
  ULONG value = 0;
  ULONG_PTR returned = 0;
  EXPECT_EQ(process.IoControl(file, IOCTL_KS_PROPERTY, &request, sizeof request, &value, sizeof value, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 0);
  process.CloseHandle(file);
  EXPECT_EQ(KsTest::TheLog().bagFrees, 2);  // the filter's item, the device's
}

// Every refused request is refused before its handler; the rest reach
// exactly their own.
TYPED_TEST(KsStandInTest, PropertiesAreAdmittedByTheAutomationTable) {
  this->Plug();
  Kernel::FakeProcess &process = this->NewProcess();
  HANDLE file = process.OpenFile(Paths()[0]);
  ASSERT_NE(file, nullptr);
  constexpr int kNone = -1;
  constexpr GUID kUnknownSet = {0x12345678, 0, 0, {}};
  struct Case {
    const char *what;
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG requestBytes;
    ULONG dataBytes;
    NTSTATUS status;
    ULONG_PTR returned;
    int handler;
  } cases[] = {
      {"unknown set", kUnknownSet, 0, KSPROPERTY_TYPE_GET, 24, 4, STATUS_PROPSET_NOT_FOUND, 0, kNone},
      {"unknown id", KsTest::kPropertySet, 9, KSPROPERTY_TYPE_GET, 24, 4, STATUS_NOT_FOUND, 0, kNone},
      {"GET of a SET-only item", KsTest::kPropertySet, KsTest::kSetOnly, KSPROPERTY_TYPE_GET, 24, 4,
       STATUS_INVALID_DEVICE_REQUEST, 0, kNone},
      {"SET of a GET-only item", KsTest::kPropertySet, KsTest::kGetOnly, KSPROPERTY_TYPE_SET, 24, 4,
       STATUS_INVALID_DEVICE_REQUEST, 0, kNone},
      {"request below MinProperty", KsTest::kPropertySet, KsTest::kLongRequest, KSPROPERTY_TYPE_GET, 24, 4,
       STATUS_INVALID_BUFFER_SIZE, 0, kNone},
      {"request below KSPROPERTY", KsTest::kPropertySet, KsTest::kGetOnly, KSPROPERTY_TYPE_GET, 16, 4,
       STATUS_INVALID_BUFFER_SIZE, 0, kNone},
      {"data below MinData", KsTest::kPropertySet, KsTest::kLongData, KSPROPERTY_TYPE_GET, 24, 8,
       STATUS_BUFFER_TOO_SMALL, 0, kNone},
      {"no data: the size", KsTest::kPropertySet, KsTest::kLongData, KSPROPERTY_TYPE_GET, 24, 0,
       STATUS_BUFFER_OVERFLOW, KsTest::kLongDataBytes, kNone},
      {"no direction", KsTest::kPropertySet, KsTest::kGetOnly, 0, 24, 4, STATUS_INVALID_PARAMETER, 0, kNone},
      {"GET", KsTest::kPropertySet, KsTest::kGetOnly, KSPROPERTY_TYPE_GET, 24, 4, STATUS_SUCCESS, 4,
       KsTest::kGetOnly},
      {"SET", KsTest::kPropertySet, KsTest::kSetOnly, KSPROPERTY_TYPE_SET, 24, 4, STATUS_SUCCESS, 0,
       KsTest::kSetOnly},
      {"long request", KsTest::kPropertySet, KsTest::kLongRequest, KSPROPERTY_TYPE_GET, 32, 4, STATUS_SUCCESS, 4,
       KsTest::kLongRequest},
      {"long data", KsTest::kPropertySet, KsTest::kLongData, KSPROPERTY_TYPE_GET, 24, 16, STATUS_SUCCESS, 4,
       KsTest::kLongData},
      {"component id", KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, 24, 72,
       STATUS_SUCCESS, 72, kNone},
      {"component id, short data", KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, 24, 71,
       STATUS_BUFFER_TOO_SMALL, 0, kNone},
      {"component id, SET", KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_SET, 24, 72,
       STATUS_INVALID_DEVICE_REQUEST, 0, kNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KsTest::TheLog().Reset();
    KSP_PIN request{};
    request.Property.Set = c.set;
    request.Property.Id = c.id;
    request.Property.Flags = c.flags;
    unsigned char data[128] = {0x2A, 0, 0, 0};
    ULONG_PTR returned = 0;
    EXPECT_EQ(process.IoControl(file, IOCTL_KS_PROPERTY, &request, c.requestBytes, c.dataBytes ? data : nullptr,
                                c.dataBytes, &returned),
              c.status);
    EXPECT_EQ(returned, c.returned);
    for (int id = 0; id < static_cast<int>(KsTest::kPropertyCount); ++id)
      EXPECT_EQ(KsTest::TheLog().handlerCalls[id], id == c.handler ? 1 : 0) << "handler " << id;
  }
  KSPROPERTY request{KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET};
  KSCOMPONENTID id{};
  EXPECT_EQ(process.IoControl(file, IOCTL_KS_PROPERTY, &request, sizeof request, &id, sizeof id, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&id, &KsTest::kComponentId, sizeof id), 0);
}

// The fault plan takes admitted requests of its set and id in place of the
// handler: the n-th fails or answers given bytes (cut to the data buffer);
// requests the table refuses are refused as before and not counted.
TYPED_TEST(KsStandInTest, ThePropertyFaultPlanAnswersInPlaceOfTheHandler) {
  this->Plug();
  Kernel::FakeProcess &process = this->NewProcess();
  HANDLE file = process.OpenFile(Paths()[0]);
  ASSERT_NE(file, nullptr);
  Kernel::Ks::PropertyFault failSecond{KsTest::kPropertySet, KsTest::kGetOnly, KSPROPERTY_TYPE_GET, 1, 1,
                                       STATUS_DEVICE_NOT_READY, {}};
  Kernel::Ks::PropertyFault answer{KsTest::kPropertySet, KsTest::kLongData, 0, 0, 0, STATUS_SUCCESS,
                                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
  Kernel::Ks::PlanPropertyFaults({failSecond, answer});
  KsTest::TheLog().Reset();
  auto get = [&](ULONG id, ULONG dataBytes, unsigned char *data, ULONG_PTR &returned) {
    KSPROPERTY request{KsTest::kPropertySet, id, KSPROPERTY_TYPE_GET};
    return process.IoControl(file, IOCTL_KS_PROPERTY, &request, sizeof request, data, dataBytes, &returned);
  };
  unsigned char data[32] = {};
  ULONG_PTR returned = 0;
  EXPECT_EQ(get(KsTest::kGetOnly, 4, data, returned), STATUS_SUCCESS);
  EXPECT_EQ(get(KsTest::kGetOnly, 4, data, returned), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(get(KsTest::kGetOnly, 4, data, returned), STATUS_SUCCESS) << "spent after one";
  EXPECT_EQ(KsTest::TheLog().handlerCalls[KsTest::kGetOnly], 2);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(get(KsTest::kLongData, 16, data, returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 16u) << "cut to the data buffer";
    EXPECT_EQ(data[15], 16);
  }
  EXPECT_EQ(get(KsTest::kLongData, 8, data, returned), STATUS_BUFFER_TOO_SMALL) << "refused before the plan";
  EXPECT_EQ(KsTest::TheLog().handlerCalls[KsTest::kLongData], 0);
  Kernel::Ks::PlanPropertyFaults({});
  EXPECT_EQ(get(KsTest::kLongData, 16, data, returned), STATUS_SUCCESS);
  EXPECT_EQ(KsTest::TheLog().handlerCalls[KsTest::kLongData], 1);
}

struct EnabledEvent {
  KSEVENT event{KsTest::kEventSet, 0, KSEVENT_TYPE_ENABLE};
  KSEVENTDATA data{};
};

NTSTATUS Enable(Kernel::FakeProcess &process, HANDLE file, EnabledEvent &enabled, HANDLE event,
                ULONG dataBytes = sizeof(KSEVENTDATA)) {
  enabled.data.NotificationType = KSEVENTF_EVENT_HANDLE;
  enabled.data.EventHandle.Event = event;
  return process.IoControl(file, IOCTL_KS_ENABLE_EVENT, &enabled.event, sizeof enabled.event, &enabled.data,
                           dataBytes, nullptr);
}

void GenerateAtDispatchLevel(PKSFILTER filter) {
  struct Call {
    PKSFILTER filter;
    KIRQL irql = PASSIVE_LEVEL;
  } call{filter};
  KDPC dpc;
  KeInitializeDpc(
      &dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *call = static_cast<Call *>(context);
        call->irql = KeGetCurrentIrql();
        KsGenerateEvents(call->filter, &KsTest::kEventSet, 0, 0, nullptr, nullptr, nullptr);
      },
      &call);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  KeFlushQueuedDpcs();
  EXPECT_EQ(call.irql, DISPATCH_LEVEL);
}

// An event enabled by one process is set from DISPATCH_LEVEL while that
// process waits on it; a disable by the same KSEVENTDATA address, a close or
// the process's death drops it.
TYPED_TEST(KsStandInTest, EventsReachTheProcessThatEnabledThem) {
  this->Plug();
  Kernel::FakeProcess &a = this->NewProcess();
  Kernel::FakeProcess &b = this->NewProcess();
  HANDLE fileA = a.OpenFile(Paths()[0]);
  PKSFILTER filterA = KsTest::TheLog().lastFilter;
  HANDLE fileB = b.OpenFile(Paths()[0]);
  PKSFILTER filterB = KsTest::TheLog().lastFilter;
  ASSERT_TRUE(fileA != nullptr && fileB != nullptr);
  HANDLE eventA = a.CreateEvent(false, false);
  HANDLE eventB = b.CreateEvent(false, false);
  EnabledEvent enabledA, enabledB, shortData, unknown;
  EXPECT_EQ(Enable(a, fileA, enabledA, eventA), STATUS_SUCCESS);
  EXPECT_EQ(Enable(b, fileB, enabledB, eventB), STATUS_SUCCESS);
  EXPECT_EQ(Enable(a, fileA, shortData, eventA, 16), STATUS_INVALID_BUFFER_SIZE);
  unknown.event.Id = 7;
  EXPECT_EQ(Enable(a, fileA, unknown, eventA), STATUS_NOT_FOUND);

  bool woke = false;
  std::thread waiter([&] { woke = b.WaitEvent(eventB, std::chrono::seconds(10)); });
  GenerateAtDispatchLevel(filterB);
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(a.IsEventSet(eventA));  // another filter's event

  EXPECT_EQ(a.IoControl(fileA, IOCTL_KS_DISABLE_EVENT, &enabledA.data, sizeof enabledA.data, nullptr, 0, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(a.IoControl(fileA, IOCTL_KS_DISABLE_EVENT, &enabledA.data, sizeof enabledA.data, nullptr, 0, nullptr),
            STATUS_UNSUCCESSFUL);
  GenerateAtDispatchLevel(filterA);
  EXPECT_FALSE(a.IsEventSet(eventA));

  // Enabled again, then dropped by the process's death.
  EXPECT_EQ(Enable(a, fileA, enabledA, eventA), STATUS_SUCCESS);
  a.Exit();
  b.CloseHandle(fileB);
  EXPECT_EQ(KsTest::TheLog().closes, 2);
}

// Requests queued with KsAddIrpToCancelableQueue stay pending; the remover
// takes the oldest first and completes it; a cancel, the cleanup of the
// file's last handle or the process's death ends the queued ones with
// STATUS_CANCELLED, and only those of that file.
TYPED_TEST(KsStandInTest, QueuedRequestsPendUntilReleasedOrCancelled) {
  KsTest::Bus &bus = this->Plug();
  Kernel::FakeProcess &a = this->NewProcess();
  Kernel::FakeProcess &b = this->NewProcess();
  HANDLE fileA = a.OpenFile(Paths()[0]);
  HANDLE fileB = b.OpenFile(Paths()[0]);
  ASSERT_TRUE(fileA != nullptr && fileB != nullptr);
  struct Queued {
    KSPROPERTY request{KsTest::kPropertySet, KsTest::kQueue, KSPROPERTY_TYPE_GET};
    ULONG data = 0;
    Kernel::FakeProcess::IoRequest io;
  };
  auto queue = [&](Kernel::FakeProcess &process, HANDLE file, Queued &queued) {
    queued.io = process.StartIoControl(file, IOCTL_KS_PROPERTY, &queued.request, sizeof queued.request,
                                       &queued.data, sizeof queued.data);
  };
  auto release = [&] {
    KSPROPERTY request{KsTest::kPropertySet, KsTest::kRelease, KSPROPERTY_TYPE_SET};
    ULONG value = 0;
    return a.IoControl(fileA, IOCTL_KS_PROPERTY, &request, sizeof request, &value, sizeof value, nullptr);
  };
  const auto bound = std::chrono::seconds(10);

  Queued first, second, third;
  queue(a, fileA, first);
  queue(a, fileA, second);
  queue(b, fileB, third);
  EXPECT_FALSE(first.io.Done() || second.io.Done() || third.io.Done());
  ASSERT_EQ(release(), STATUS_SUCCESS);
  ASSERT_TRUE(first.io.Wait(bound));
  EXPECT_EQ(first.io.Status(), STATUS_SUCCESS);
  EXPECT_EQ(first.io.Information(), sizeof(ULONG));
  EXPECT_EQ(first.data, 0x600Du);
  EXPECT_FALSE(second.io.Done());

  // Cancelled from the thread that sent it; the queue no longer holds it.
  second.io.Cancel();
  ASSERT_TRUE(second.io.Wait(bound));
  EXPECT_EQ(second.io.Status(), STATUS_CANCELLED);
  ASSERT_EQ(release(), STATUS_SUCCESS);  // takes the other file's
  ASSERT_TRUE(third.io.Wait(bound));
  EXPECT_EQ(third.io.Status(), STATUS_SUCCESS);
  ASSERT_EQ(release(), STATUS_SUCCESS);  // nothing queued: success all the same
  EXPECT_EQ(KsTest::TheLog().released, 2);

  // The cleanup itself cancels the file's queued requests, as the last
  // handle's close sends it.
  Queued mine, theirs;
  queue(a, fileA, mine);
  auto *file = static_cast<PFILE_OBJECT>(KsTest::TheLog().queuedFile.load());
  queue(b, fileB, theirs);
  PDEVICE_OBJECT top = IoGetAttachedDevice(bus.Pdo());
  PIRP cleanup = IoAllocateIrp(top->StackSize, FALSE);
  ASSERT_NE(cleanup, nullptr);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(cleanup);
  stack->MajorFunction = IRP_MJ_CLEANUP;
  stack->FileObject = file;
  EXPECT_EQ(Kernel::CallDriverAndWait(top, cleanup), STATUS_SUCCESS);
  IoFreeIrp(cleanup);
  ASSERT_TRUE(mine.io.Wait(bound));
  EXPECT_EQ(mine.io.Status(), STATUS_CANCELLED);
  EXPECT_FALSE(theirs.io.Done());

  // The process's death ends what it has queued.
  b.Exit();
  ASSERT_TRUE(theirs.io.Wait(bound));
  EXPECT_EQ(theirs.io.Status(), STATUS_CANCELLED);
  EXPECT_EQ(KsTest::TheLog().released, 2);
}

// The kernel's registry calls on the host's private tree.
TYPED_TEST(KsStandInTest, RegistryCallsWorkOnPhysicalPaths) {
  auto open = [](const char16_t *path, bool create, HANDLE &key, ULONG *disposition = nullptr) {
    std::u16string text = path;
    UNICODE_STRING name{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), text.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return create ? ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition)
                  : ZwOpenKey(&key, KEY_READ, &attributes);
  };
  HANDLE key = nullptr;
  EXPECT_EQ(open(u"\\Registry\\Machine\\Software\\ZARN", false, key), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(open(u"\\Registry\\Machine\\Software\\ZARN\\Audio", true, key), STATUS_OBJECT_NAME_NOT_FOUND);
  bool created = false;
  this->host.Registry().CreateKey({u"Machine", u"Software"}, created);
  ULONG disposition = 0;
  ASSERT_EQ(open(u"\\Registry\\Machine\\Software\\ZARN", true, key, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  std::u16string valueText = u"Delay";
  UNICODE_STRING value{10, 10, valueText.data()};
  ULONG delay = 5;
  EXPECT_EQ(ZwSetValueKey(key, &value, 0, REG_DWORD, &delay, sizeof delay), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);

  ASSERT_EQ(open(u"\\REGISTRY\\MACHINE\\software\\zarn", false, key), STATUS_SUCCESS);
  ULONG needed = 0;
  EXPECT_EQ(ZwQueryValueKey(key, &value, KeyValueFullInformation, nullptr, 0, &needed), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 36u);  // 20 fixed, 10 of name, aligned to 32, 4 of data
  unsigned char buffer[64] = {};
  EXPECT_EQ(ZwQueryValueKey(key, &value, KeyValueFullInformation, buffer, 24, &needed), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(ZwQueryValueKey(key, &value, KeyValueFullInformation, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
  auto *full = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
  EXPECT_EQ(full->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(full->DataLength, 4u);
  EXPECT_EQ(*reinterpret_cast<ULONG *>(buffer + full->DataOffset), 5u);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

// The Rtl helpers: a write creates its key's last level only; a query
// reads strings into UNICODE_STRINGs, other data after a length and a type,
// and skips a missing value. Subkeys enumerate in name order without case.
TYPED_TEST(KsStandInTest, RtlRegistryHelpersAndKeyEnumeration) {
  bool created = false;
  for (size_t depth = 2; depth <= 5; ++depth) {
    Kernel::RegistryPath path{u"Machine", u"System", u"CurrentControlSet", u"Control", u"MediaCategories"};
    path.resize(depth);
    this->host.Registry().CreateKey(path, created);
  }
  UCHAR format[48];
  for (size_t i = 0; i < sizeof format; ++i) format[i] = static_cast<UCHAR>(i + 1);
  WCHAR name[] = u"Line 1/2";
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, u"\\Missing\\{1}", u"Name", REG_SZ, name, sizeof name),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, u"\\MediaCategories\\{1}", u"Name", REG_SZ, name, sizeof name),
            STATUS_SUCCESS);
  const char16_t *key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\{1}";
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"Format", REG_BINARY, format, sizeof format),
            STATUS_SUCCESS);

  WCHAR text[16] = {};
  UNICODE_STRING string{0, sizeof text, text};
  LONG data[16] = {64};
  LONG skipped[16] = {64};
  RTL_QUERY_REGISTRY_TABLE table[4] = {};
  table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Name"), &string, REG_NONE, nullptr, 0};
  table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), data, REG_NONE, nullptr, 0};
  table[2] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Absent"), skipped, REG_NONE, nullptr, 0};
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, key, table, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"Line 1/2");
  EXPECT_EQ(string.Length, 16u);
  EXPECT_EQ(data[0], 48);
  EXPECT_EQ(data[1], REG_BINARY);
  EXPECT_EQ(std::memcmp(&data[2], format, sizeof format), 0);
  EXPECT_EQ(skipped[0], 64);
  // An empty value stores nothing, and the query goes on.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"Absent", REG_BINARY, nullptr, 0), STATUS_SUCCESS);
  data[0] = 64;  // the query wrote the length there
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, key, table, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(skipped[0], 64);
  // A string longer than its buffer, and data longer than 56 bytes of a
  // 64-byte buffer, fail the query.
  UNICODE_STRING small{0, 8, text};
  table[0].EntryContext = &small;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, key, table, nullptr, nullptr), STATUS_BUFFER_TOO_SMALL);
  UCHAR longer[60] = {};
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"Format", REG_BINARY, longer, sizeof longer),
            STATUS_SUCCESS);
  table[0].EntryContext = &string;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, key, table, nullptr, nullptr), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, u"\\MediaCategories\\{2}", table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);

  for (const char16_t *sub : {u"{2}", u"a"})
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, (u"MediaCategories\\" + std::u16string(sub)).c_str(),
                                    u"Display", REG_BINARY, format, 4),
              STATUS_SUCCESS);
  std::u16string parent = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories";
  UNICODE_STRING parentName{static_cast<USHORT>(parent.size() * 2), static_cast<USHORT>(parent.size() * 2),
                            parent.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &parentName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE handle = nullptr;
  ASSERT_EQ(ZwOpenKey(&handle, KEY_READ, &attributes), STATUS_SUCCESS);
  alignas(8) UCHAR buffer[64];
  ULONG length = 0;
  std::vector<std::u16string> names;
  for (ULONG index = 0; ZwEnumerateKey(handle, index, KeyBasicInformation, buffer, sizeof buffer, &length) ==
                        STATUS_SUCCESS;
       ++index) {
    auto *basic = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
    names.emplace_back(basic->Name, basic->NameLength / sizeof(WCHAR));
    EXPECT_EQ(length, 16 + basic->NameLength);
  }
  // Names compare upper-cased, as on Windows: "A" comes before "{".
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"{1}", u"{2}"}));
  EXPECT_EQ(ZwEnumerateKey(handle, 3, KeyBasicInformation, buffer, sizeof buffer, &length), STATUS_NO_MORE_ENTRIES);
  EXPECT_EQ(ZwEnumerateKey(handle, 1, KeyBasicInformation, buffer, 8, &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 22u);
  EXPECT_EQ(ZwEnumerateKey(handle, 1, KeyBasicInformation, buffer, 18, &length), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer)->NameLength, 6u);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

// The kernel's _vsnwprintf keeps MSVC's rules: wide %s, and -1 with count
// characters and no terminator when the text does not fit.
TYPED_TEST(KsStandInTest, WideBoundedPrintfReportsTruncation) {
  auto format = [](WCHAR *buffer, size_t count, const WCHAR *text, ...) {
    va_list args;
    va_start(args, text);
    int result = _vsnwprintf(buffer, count, text, args);
    va_end(args);
    return result;
  };
  WCHAR buffer[12];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(format(buffer, 12, u"%s %d-%d", u"In", 1, 2), 6);
  EXPECT_EQ(std::u16string(buffer), u"In 1-2");
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(format(buffer, 6, u"%s %s", u"Tavra", u"Out"), -1);
  EXPECT_EQ(std::u16string(buffer, 7), u"Tavra #");
}

TYPED_TEST(KsStandInTest, A32BitProcessSharesMemoryBelow4GiB) {
  Kernel::FakeProcess &process = this->NewProcess(true);
  void *memory = process.AllocateShared(4096);
  ASSERT_NE(memory, nullptr);
  EXPECT_LT(reinterpret_cast<uintptr_t>(memory) + 4096, uintptr_t{1} << 32);
  EXPECT_EQ(process.MapUserRange(memory, 4096), memory);
}

}  // namespace
