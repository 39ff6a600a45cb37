// The PnP manager's device tree and driver bindings. A Tavra bound to the
// package's driver is one node. Plugged otherwise it is a parent bound to
// the composite-device driver with interface children: with the audio
// class driver on its audio function (MI_01), whose stand-in publishes a
// KSCATEGORY_AUDIO interface "global" and answers no request; or with no
// driver on its two interfaces (MI_00, MI_01), the parent publishing the USB
// device interface. Binding any node to the package's service withdraws
// the stand-ins' interfaces and starts the whole device with the package's
// driver, as Windows restarts a device after a driver update.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <winerror.h>

#include <machine/Text.h>

#include "PnpDevice.h"
#include "PnpManager.h"

namespace machine {

namespace {

// {6994AD04-93EF-11D0-A3CC-00A0C9223196}
constexpr GUID kAudioCategory = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
constexpr GUID kUsbDeviceCategory = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// The class driver's stand-in streams nothing: every request fails.
NTSTATUS RefuseRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

std::u16string Widen(const char *text) { return std::u16string(text, text + std::strlen(text)); }

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameId(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::u16string Id(const char *format, unsigned a, unsigned b, unsigned c = 0, unsigned d = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return Widen(text);
}

// An interface child: USB\VID_v&PID_p&MI_nn, its instance under a parent
// that follows the port as the parent's own does.
PnpManager::DeviceNode FunctionNode(const PnpManager::Device &device, unsigned interface, std::u16string service) {
  const unsigned subClass = interface == 0 ? 1 : 2;  // audio control, audio streaming
  return {Id("USB\\VID_%04X&PID_%04X&MI_%02u\\6&%08x&0&0000", device.vendorId, device.productId, interface,
             0x2b5a3c1fu + device.port),
          {Id("USB\\VID_%04X&PID_%04X&REV_%04X&MI_%02u", device.vendorId, device.productId, device.bcdDevice, interface),
           Id("USB\\VID_%04X&PID_%04X&MI_%02u", device.vendorId, device.productId, interface)},
          {Id("USB\\Class_01&SubClass_%02u&Prot_20", subClass, 0), Id("USB\\Class_01&SubClass_%02u", subClass, 0),
           u"USB\\Class_01"},
          std::move(service)};
}

}  // namespace

std::vector<PnpManager::DeviceNode> PnpManager::NodesOf(const Device &device) const {
  std::vector<DeviceNode> nodes;
  const TavraBinding binding = device.variant.binding;
  nodes.push_back({Kernel::UsbDeviceInstanceId(device.vendorId, device.productId, device.port),
                   {Id("USB\\VID_%04X&PID_%04X&REV_%04X", device.vendorId, device.productId, device.bcdDevice),
                    Id("USB\\VID_%04X&PID_%04X", device.vendorId, device.productId)},
                   {u"USB\\DevClass_EF&SubClass_02&Prot_01", u"USB\\DevClass_EF&SubClass_02", u"USB\\DevClass_EF",
                    u"USB\\COMPOSITE"},
                   binding == TavraBinding::PackageDriver ? kPackageDriverService : kCompositeParentService});
  if (binding == TavraBinding::Composite) nodes.push_back(FunctionNode(device, 0, u""));
  if (binding != TavraBinding::PackageDriver)
    nodes.push_back(FunctionNode(device, 1, binding == TavraBinding::ClassDriver ? kAudioClassDriverService : u""));
  return nodes;
}

void PnpManager::PublishStandIns(Device &device) {
  PDEVICE_OBJECT owner = device.pdo;
  const GUID *category = &kUsbDeviceCategory;
  UNICODE_STRING reference{};
  static char16_t global[] = u"global";
  if (device.variant.binding == TavraBinding::ClassDriver) {
    if (!standInDriver_.MajorFunction[0])
      for (PDRIVER_DISPATCH &dispatch : standInDriver_.MajorFunction) dispatch = RefuseRequest;
    if (!NT_SUCCESS(IoCreateDevice(&standInDriver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device.audioFunction)))
      return;
    device.audioFunction->Flags &= ~DO_DEVICE_INITIALIZING;
    Kernel::SetDeviceInstanceId(device.audioFunction, NodesOf(device).back().instanceId);
    owner = device.audioFunction;
    category = &kAudioCategory;
    reference = {sizeof global - sizeof(char16_t), sizeof global, global};
  }
  if (NT_SUCCESS(IoRegisterDeviceInterface(owner, category, &reference, &device.standInLink)))
    IoSetDeviceInterfaceState(&device.standInLink, TRUE);
  hooks_.record("port " + std::to_string(device.port) +
                (device.variant.binding == TavraBinding::ClassDriver ? " bound to the audio class driver"
                                                                : " composite without function drivers"));
}

// Removal broadcasts for what the stand-ins published; the audio function's
// node goes with its interface.
void PnpManager::WithdrawStandIns(Device &device) {
  if (device.standInLink.Buffer) {
    IoSetDeviceInterfaceState(&device.standInLink, FALSE);
    RtlFreeUnicodeString(&device.standInLink);
  }
  if (device.audioFunction) {
    IoDeleteDevice(device.audioFunction);
    device.audioFunction = nullptr;
  }
}

// The device an interface path belongs to, and whether the interface is its
// audio function's rather than the parent's.
PnpManager::Device *PnpManager::DeviceOfInterface(const std::u16string &path, bool &onFunction) {
  Kernel::DeviceInterface found;
  if (!Kernel::FindDeviceInterface(path, found)) return nullptr;
  for (auto &[port, device] : ports_)
    if (found.device == device->pdo || found.device == device->audioFunction) {
      onFunction = found.device == device->audioFunction;
      return device.get();
    }
  return nullptr;
}

void PnpManager::DescribeNode(DeviceNodeQuery query, std::u16string text,
                              std::function<void(uint32_t error, DeviceNode node)> done) {
  Post([this, query, text = std::move(text), done = std::move(done)] {
    if (query == DeviceNodeQuery::ByInterfacePath) {
      bool onFunction = false;
      Device *device = DeviceOfInterface(text, onFunction);
      if (!device) return done(kNoSuchDeviceNode, {});
      std::vector<DeviceNode> nodes = NodesOf(*device);
      return done(0, onFunction ? nodes.back() : nodes.front());
    }
    for (auto &[port, device] : ports_)
      for (DeviceNode &node : NodesOf(*device))
        if (SameId(node.instanceId, text)) return done(0, std::move(node));
    done(kNoSuchDeviceNode, {});
  });
}

void PnpManager::Bind(DeviceBindTarget target, std::u16string id, std::u16string service, Done done) {
  Post([this, target, id = std::move(id), service = std::move(service), done = std::move(done)] {
    auto matches = [&](const DeviceNode &node) {
      if (target == DeviceBindTarget::InstanceId) return SameId(node.instanceId, id);
      return std::any_of(node.hardwareIds.begin(), node.hardwareIds.end(),
                         [&](const std::u16string &hardwareId) { return SameId(hardwareId, id); });
    };
    std::vector<Device *> chosen;
    for (auto &[port, device] : ports_) {
      std::vector<DeviceNode> nodes = NodesOf(*device);
      if (std::any_of(nodes.begin(), nodes.end(), matches)) chosen.push_back(device.get());
    }
    if (chosen.empty()) return done(kNoSuchDeviceNode, STATUS_SUCCESS);
    if (!SameId(service, kPackageDriverService)) return done(ERROR_INVALID_PARAMETER, STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    for (Device *device : chosen) {
      if (device->variant.binding == TavraBinding::PackageDriver) continue;
      WithdrawStandIns(*device);
      device->variant.binding = TavraBinding::PackageDriver;
      hooks_.record("port " + std::to_string(device->port) + " bound to " + ToUtf8(service));
      if (!asleep_) status = Arrive(*device);
    }
    Mirror();
    done(0, status);
  });
}

}  // namespace machine
