// Finding and opening the devices: the probe through the client library,
// the entries filled in the library's order, their control filters opened
// and set to one rate, the channel tables, host control forced off at each
// broker, the device-event thread and the close.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "KsPropertyRequest.h"
#include "SystemServices/RegistryLayout.h"
#include "VantorASIO.h"

namespace {

constexpr size_t kIdSize = sizeof(ZADI_DeviceID);
constexpr LONG kHostMessageDeviceGone = 207;  // the workstation host's private message
constexpr char kRateBoxCaption[] = "Vantor ASIO driver";
constexpr char kRateBoxText[] =
    "The ASIO sample rate is not supported by one of the interfaces!\nPlease check your sync settings in the Control "
    "Panel.";
constexpr char kClientBoxCaption[] = "Cadenz driver";
constexpr char kClientBoxText[] =
    "The sample rate is not supported by one of the interfaces!\nPlease check your sync settings in the Control Panel.";

HANDLE OpenControlFilter(const char *path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The driver sends host control to the brokers and listens to none.
void IgnoreParameter(void *, const ZADI_DeviceID *, int, const VN::Variant *) {}

}  // namespace

std::unique_ptr<ZADI_ParmlinkA> VantorASIO::MakeBinding() {
  const std::string path = GetParmlinkPath();
  return std::make_unique<ZADI_ParmlinkA>(path.empty() ? nullptr : path.c_str());
}

// The probe's binding connects nothing: dropping it only unloads the
// library once (the connections of other driver objects in the process
// stay).
bool VantorASIO::OpenHardware() {
  const std::unique_ptr<ZADI_ParmlinkA> probe = MakeBinding();
  if (!probe->IsLoaded()) return false;
  VN::Variant ids;
  probe->FindDevices(ids);
  size_t size = 0;
  const void *bytes = ids.GetData(&size);
  if (!bytes || size < kIdSize) return false;
  BYTE id[kIdSize];
  std::memcpy(id, bytes, kIdSize);
  char path[MAX_PATH] = {};
  if (ReadDeviceLastPath(id, path, sizeof path) != 0) return false;
  HANDLE device = OpenControlFilter(path);
  if (device == INVALID_HANDLE_VALUE) return false;
  ULONG running = 1;
  const bool read = KsPropertyRequest(device, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING,
                                      KSPROPERTY_TYPE_GET, &running, sizeof running);
  CloseHandle(device);
  return read && running == 0;
}

int VantorASIO::EnumerateDevices() {
  m_deviceCount = 0;
  VN::Variant ids;
  if (m_devices[0].binding->FindDevices(ids) < 0) return 0;
  size_t size = 0;
  const auto *bytes = static_cast<const BYTE *>(ids.GetData(&size));
  if (!bytes) return 0;
  for (size_t at = 0; at + kIdSize <= size && m_deviceCount < kDeviceEntries; at += kIdSize) {
    BYTE id[kIdSize];
    std::memcpy(id, bytes + at, kIdSize);
    AsioDeviceEntry &entry = m_devices[m_deviceCount];
    if (ReadDeviceLastPath(id, entry.lastPath, sizeof entry.lastPath) != 0) continue;
    ZADI_DeviceID deviceId;
    std::memcpy(&deviceId, id, kIdSize);
    entry.binding->ConnectDevice(&deviceId, IgnoreParameter, nullptr);
    ++m_deviceCount;
  }
  return m_deviceCount;
}

// Runs before the device-event thread exists: the entries are filled
// without the lock.
bool VantorASIO::InitDevices() {
  if (!m_workQueue.Start() || EnumerateDevices() == 0) return false;
  int opened = 0;
  for (int i = 0; i < m_deviceCount; ++i) {
    AsioDeviceEntry &entry = m_devices[i];
    entry.handle = OpenControlFilter(entry.lastPath);
    entry.open = entry.handle != INVALID_HANDLE_VALUE;
    if (!entry.open) continue;
    ++opened;
    m_master = m_devices[0].open ? 0 : i;
  }
  if (opened == 0) return false;

  ASIOSampleRate rate = 0;
  if (getSampleRate(&rate) == ASE_OK) m_sampleRate = rate;
  m_deviceRate = static_cast<ULONG>(m_sampleRate.load());
  const auto hz = static_cast<ULONG>(m_sampleRate.load());
  for (int i = 0; i < kDeviceEntries; ++i) {
    AsioDeviceEntry &entry = m_devices[i];
    if (!entry.open) continue;
    if (m_workstationExtensions &&
        !SetDeviceValue(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG, 1)) {
      entry.open = false;
      MessageBoxA(nullptr, kClientBoxText, kClientBoxCaption, MB_OK);
      return false;
    }
    if (!SetDeviceValue(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, hz)) {
      entry.open = false;
      MessageBoxA(nullptr, kRateBoxText, kRateBoxCaption, MB_OK);
      return false;
    }
  }

  m_greatestBufferSize = 0;
  for (int i = 0; i < kDeviceEntries; ++i) {
    ULONG size = 0;
    if (m_devices[i].open &&
        GetDeviceProperty(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &size, sizeof size))
      m_greatestBufferSize = std::max(m_greatestBufferSize, static_cast<LONG>(size));
  }
  for (int i = 0; i < kDeviceEntries; ++i) {
    AsioDeviceEntry &entry = m_devices[i];
    if (!entry.open) continue;
    SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, 0);
    GetDeviceProperty(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, &entry.deviceInfo,
                      sizeof entry.deviceInfo);
  }
  BuildChannelTables();

  ASIOClockSource clocks[5];
  LONG room = 5;
  getClockSources(clocks, &room);

  m_lowLatencyMonitor = m_lowLatencyRequest = true;
  SetLowLatencyMonitor(false, true);
  m_hostControlEnabled = true;
  SetHostControlEnabled(false);
  return true;
}

// Global channels run over the open entries in entry order. A device adds at
// most kDeviceChannels per direction and the tables stop at
// kChannelTableSize: channels that do not fit are left out.
void VantorASIO::BuildChannelTables() {
  m_inputChannels = m_outputChannels = 0;
  auto add = [](ChannelRoute(&table)[kChannelTableSize], LONG &total, int device, ULONG count) {
    count = std::min<ULONG>(count, kDeviceChannels);
    for (ULONG channel = 0; channel < count && total < kChannelTableSize; ++channel)
      table[total++] = {device, channel};
  };
  for (int i = 0; i < kDeviceEntries; ++i) {
    const AsioDeviceEntry &entry = m_devices[i];
    if (!entry.open) continue;
    add(m_inputRoutes, m_inputChannels, i, entry.deviceInfo.inputChannelCount);
    add(m_outputRoutes, m_outputChannels, i, entry.deviceInfo.outputChannelCount);
  }
}

bool VantorASIO::StartDeviceEventThread() {
  m_deviceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_deviceEvent) return false;
  NotifyEvent64 notify{reinterpret_cast<ULONG64>(m_deviceEvent)};
  for (int i = 0; i < m_deviceCount; ++i)
    SetDeviceProperty(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &notify, sizeof notify);
  m_deviceEventShare = std::make_shared<DeviceEventShare>(this);
  if (m_hardwareOpened)
    m_deviceEventShare->watch = std::make_unique<Lowlat::RateWatch>(OpenControlFilter(m_devices[m_master].lastPath));
  auto *reference = new std::shared_ptr<DeviceEventShare>(m_deviceEventShare);
  m_deviceEventThread = CreateThread(nullptr, 0, DeviceEventThread, reference, 0, &m_deviceEventThreadId);
  if (!m_deviceEventThread) delete reference;
  return m_deviceEventThread != nullptr;
}

// Follows the master's rate (its share's watch) until a device stop or
// removal (or the destructor) wakes it; the stop wins when both are set.
// Then it runs once: the host is asked for a reset only after init, and
// the devices close in any case. A host may release the object inside a
// reset request: the thread then returns without touching it (its share
// outlives the object).
DWORD WINAPI VantorASIO::DeviceEventThread(LPVOID reference) {
  const std::shared_ptr<DeviceEventShare> share =
      std::move(*static_cast<std::shared_ptr<DeviceEventShare> *>(reference));
  delete static_cast<std::shared_ptr<DeviceEventShare> *>(reference);
  VantorASIO *self = share->owner;
  Lowlat::RateWatch *watch = share->watch.get();
  const HANDLE events[] = {self->m_deviceEvent, watch ? watch->Event() : nullptr};
  while (WaitForMultipleObjects(events[1] ? 2 : 1, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    self->FollowDeviceRate(*watch);
    if (share->ownerGone) return 0;
  }
  share->watch.reset();
  if (self->m_initialised) {
    ASIOCallbacks *callbacks = self->m_callbacks;
    if (callbacks && callbacks->asioMessage) {
      const bool workstation = self->m_workstationExtensions;
      callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
      if (share->ownerGone) return 0;
      if (workstation) callbacks->asioMessage(kHostMessageDeviceGone, 0, nullptr, nullptr);
      if (share->ownerGone) return 0;
    }
    if (self->m_running) self->stop();
  }
  self->CloseDevices();
  return 0;
}

// Waits for the thread however long it takes (it may be in a host callback):
// the object must outlive it. On the thread itself (a release inside its
// reset request) it is not waited for: it learns that the object is gone.
void VantorASIO::StopDeviceEventThread() {
  for (int i = 0; i < m_deviceCount; ++i)
    SetDeviceValue(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, 0);
  if (m_deviceEvent) SetEvent(m_deviceEvent);
  if (m_deviceEventThread) {
    if (GetCurrentThreadId() == m_deviceEventThreadId)
      m_deviceEventShare->ownerGone = true;
    else
      WaitForSingleObject(m_deviceEventThread, INFINITE);
    CloseHandle(m_deviceEventThread);
    m_deviceEventThread = nullptr;
  }
  if (m_deviceEvent) CloseHandle(m_deviceEvent);
  m_deviceEvent = nullptr;
}

void VantorASIO::CloseDevices() {
  {
    std::lock_guard guard(m_deviceLock);
    for (AsioDeviceEntry &entry : m_devices) {
      if (entry.handle != INVALID_HANDLE_VALUE) CloseHandle(entry.handle);
      entry.handle = INVALID_HANDLE_VALUE;
      entry.open = false;
    }
  }
  m_initialised = false;
}

bool VantorASIO::DeviceProperty(int entry, const GUID &set, ULONG id, ULONG flags, void *data, ULONG size,
                                LONG index) {
  std::lock_guard guard(m_deviceLock);
  HANDLE device = m_devices[entry].handle;
  if (device == INVALID_HANDLE_VALUE) return false;
  return KsPropertyRequest(device, set, id, flags, data, size, index);
}

bool VantorASIO::EntryOpen(int entry) {
  std::lock_guard guard(m_deviceLock);
  return m_devices[entry].open;
}

bool VantorASIO::MasterOpen() {
  std::lock_guard guard(m_deviceLock);
  return m_devices[m_master].handle != INVALID_HANDLE_VALUE;
}

// The kernel driver's build number: the fourth part of its version.
LONG VantorASIO::getDriverVersion() {
  DeviceVersions versions{};
  if (!GetDeviceProperty(m_master, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, &versions,
                         sizeof versions))
    return 0;
  return static_cast<LONG>(versions.driver[3]);
}

// The panel's window, when one runs, comes to the front; else the panel
// starts. Its path comes from the registry and goes to WinExec in quotes, so
// that a path with spaces names that program and no prefix of it.
ASIOError VantorASIO::controlPanel() {
  const std::string windowClass =
      VN::StringW(VN::RegistryLayout::kPackageGuidText).ToNarrow().GetChars() + std::string("_ControlPanel");
  if (HWND window = FindWindowA(windowClass.c_str(), nullptr)) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return ASE_OK;
  }
  const std::string path = GetControlPanelPath();
  if (!path.empty()) WinExec(("\"" + path + "\"").c_str(), SW_SHOWNORMAL);
  return ASE_OK;
}
