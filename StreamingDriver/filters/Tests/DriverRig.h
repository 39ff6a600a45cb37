// The driver as ks.sys runs it, in-process: DriverEntry on a driver object,
// a simulated Tavra on the USB bus stand-in, and the PnP manager's requests
// to its stack, on a kernel host the user runs (tests: DriverFixture.h;
// benchmarks). The run-time filter set is a recorder, so a test sees which
// of its operations the device context asked for.
#pragma once

#include <DeviceContext.h>
#include <DeviceDispatch.h>
#include <DriverRegistryLayout.h>
#include <ksmedia.h>

#include <kernel/DeviceInterfaces.h>

#include <kernel/PnpRequest.h>
#include <kernel/UsbBus.h>
#include <simulator/SimulatedTavra.h>
#include <simulator/TavraOnBus.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RecordingFilterSet : public FilterSet {
 public:
  void CreateFilters(DeviceContext &) override { Record("CreateFilters"); }
  void RebuildAudioFilters(DeviceContext &) override { Record("RebuildAudioFilters"); }
  void SetFactoriesState(DeviceContext &, bool enable) override {
    Record(enable ? "SetFactoriesState on" : "SetFactoriesState off");
  }
  void RemoveFactories(DeviceContext &) override { Record("RemoveFactories"); }
  void UpdateEndpointFormats(DeviceContext &, ULONG) override { Record("UpdateEndpointFormats"); }
  void RegisterMediaCategoryNames(DeviceContext &) override { Record("RegisterMediaCategoryNames"); }

  size_t Count(const std::string &call) {
    std::lock_guard<std::mutex> lock(lock_);
    size_t n = 0;
    for (const auto &c : calls_) n += c == call;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.clear();
  }

 private:
  void Record(const char *call) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// One simulated Tavra on its own bus port.
struct PluggedTavra {
  explicit PluggedTavra(Simulator::TavraOptions options) : device(options), function(device), bus(function) {}
  PDEVICE_OBJECT Pdo() const { return bus.PhysicalDeviceObject(); }

  Simulator::SimulatedTavra device;
  Simulator::TavraOnBus function;
  Kernel::UsbBus bus;
};

// The driver loaded on a running kernel host, with at most one Tavra.
class DriverRig {
 public:
  DriverRig() {
    extension.DriverObject = &driver;
    driver.DriverExtension = &extension;
    DeviceContext::UseFilterSet(&filters);
    loaded = NT_SUCCESS(DriverEntry(&driver, &registryPath));
  }
  // The device removed, the Tavra unplugged, the driver unloaded.
  ~DriverRig() {
    Unplug();
    if (driver.DriverUnload) driver.DriverUnload(&driver);
    DeviceContext::UseFilterSet(nullptr);
  }
  DriverRig(const DriverRig &) = delete;
  DriverRig &operator=(const DriverRig &) = delete;

  // The Tavra is plugged and its driver added (not yet started).
  NTSTATUS Plug(Simulator::TavraOptions options = {}) {
    tavra = std::make_unique<PluggedTavra>(options);
    NTSTATUS status = driver.DriverExtension->AddDevice(&driver, tavra->Pdo());
    added = NT_SUCCESS(status);
    return status;
  }
  // Plugged, added and started, the recorder and the device's log cleared.
  NTSTATUS PlugAndStart(Simulator::TavraOptions options = {}) {
    NTSTATUS status = Plug(options);
    if (NT_SUCCESS(status)) status = Pnp(IRP_MN_START_DEVICE);
    filters.Clear();
    tavra->device.ClearControlLog();
    return status;
  }
  // Surprise removal, then remove, as an unplug does.
  void Unplug() {
    if (added) {
      Pnp(IRP_MN_SURPRISE_REMOVAL);
      Pnp(IRP_MN_REMOVE_DEVICE);
    }
    tavra.reset();
  }
  NTSTATUS Pnp(UCHAR minor) {
    NTSTATUS status = Kernel::SendPnpRequest(IoGetAttachedDevice(tavra->Pdo()), IRP_MJ_PNP, minor);
    if (minor == IRP_MN_REMOVE_DEVICE) added = false;
    return status;
  }
  NTSTATUS QueryCapabilities(DEVICE_CAPABILITIES &capabilities) {
    return Kernel::SendPnpRequest(
        IoGetAttachedDevice(tavra->Pdo()), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
        [&](IO_STACK_LOCATION &location) { location.Parameters.DeviceCapabilities.Capabilities = &capabilities; });
  }
  NTSTATUS SetPower(DEVICE_POWER_STATE state) { return Power(IRP_MN_SET_POWER, state); }
  NTSTATUS QueryPower(DEVICE_POWER_STATE state) { return Power(IRP_MN_QUERY_POWER, state); }
  NTSTATUS Power(UCHAR minor, DEVICE_POWER_STATE state) {
    return Kernel::SendPnpRequest(IoGetAttachedDevice(tavra->Pdo()), IRP_MJ_POWER, minor,
                                  [&](IO_STACK_LOCATION &location) {
                                    location.Parameters.Power.Type = DevicePowerState;
                                    location.Parameters.Power.State.DeviceState = state;
                                  });
  }
  // The control filter's path: the topology interface whose reference
  // string is the package GUID; empty when none is enabled.
  static std::u16string ControlFilterPath() {
    for (const auto &i : Kernel::EnabledDeviceInterfaces())
      if (i.category == KSCATEGORY_TOPOLOGY && i.reference == RegistryLayout::kPackageGuidText) return i.path;
    return {};
  }
  PKSDEVICE KsDevice() { return added ? KsGetDeviceForDeviceObject(IoGetAttachedDevice(tavra->Pdo())) : nullptr; }
  DeviceContext *Context() {
    PKSDEVICE device = KsDevice();
    return device ? static_cast<DeviceContext *>(device->Context) : nullptr;
  }
  std::pair<ULONG, ULONG> States() { return {Context()->PreviousPnpState(), Context()->PnpState()}; }

  RecordingFilterSet filters;
  DRIVER_OBJECT driver{};
  DRIVER_EXTENSION extension{};
  UNICODE_STRING registryPath{};
  bool loaded = false;
  std::unique_ptr<PluggedTavra> tavra;
  bool added = false;
};
