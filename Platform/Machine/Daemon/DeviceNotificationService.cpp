// Device-interface notifications: a process registers a class, or every
// class, for its service or for one of its windows; each interface of the
// class that the kernel enables or withdraws becomes, with the interface's
// broadcast record, a device event (SERVICE_CONTROL_DEVICEEVENT,
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) queued to the service's
// dispatcher by the service control manager, or a WM_DEVICECHANGE of that
// event sent to the window through the process's window inbox. The kernel
// tells of a change on its own thread; the change is handed to the loop,
// which owns the registrations, in the order the kernel made them.
#include <cstring>
#include <map>
#include <memory>

#include <kernel/DeviceInterfaces.h>
#include <machine/NotificationMessages.h>
#include <winerror.h>

#include "Daemon.h"

namespace machine {

namespace {

constexpr uint32_t kServiceControlDeviceEvent = 11;
constexpr uint32_t kDeviceArrival = 0x8000, kDeviceRemoveComplete = 0x8004;
constexpr uint32_t kDeviceChangeMessage = 0x0219;  // WM_DEVICECHANGE

std::vector<uint8_t> BroadcastRecord(const Kernel::DeviceInterface &entry) {
  const size_t pathBytes = (entry.path.size() + 1) * sizeof(char16_t);
  std::vector<uint8_t> record(kDeviceInterfaceRecordHeader + pathBytes, 0);
  const uint32_t head[3] = {static_cast<uint32_t>(record.size()), kDeviceInterfaceRecordType, 0};
  std::memcpy(record.data(), head, sizeof head);
  std::memcpy(record.data() + 12, &entry.category, 16);
  std::memcpy(record.data() + kDeviceInterfaceRecordHeader, entry.path.c_str(), pathBytes);
  return record;
}

class DeviceNotifications {
 public:
  DeviceNotifications(ServiceControlSink toService, WindowMessageSink toWindow)
      : toService_(std::move(toService)), toWindow_(std::move(toWindow)) {}

  void Register(const Request &request, Reply &reply) {
    if (!request.from.process) return reply.Fail(ERROR_ACCESS_DENIED);
    const auto &body = request.As<RegisterDeviceNotificationRequest>();
    if (body.flags & ~kNotifyAllClasses) return reply.Fail(ERROR_INVALID_PARAMETER);
    Registration registration{request.from.process->processId, {}, body.hwnd, (body.flags & kNotifyAllClasses) != 0};
    std::memcpy(registration.category, body.category, sizeof registration.category);
    const uint64_t handle = nextHandle_++;
    registrations_.emplace(handle, registration);
    reply.Start<DeviceNotificationReply>(Op::RegisterDeviceNotification).handle = handle;
  }

  void Unregister(const Request &request, Reply &reply) {
    auto found = registrations_.find(request.As<HandleRequest>().handle);
    if (!request.from.process || found == registrations_.end() ||
        found->second.processId != request.from.process->processId)
      return reply.Fail(ERROR_INVALID_HANDLE);
    registrations_.erase(found);
  }

  // On the loop.
  void Changed(const Kernel::DeviceInterface &entry, bool enabled) {
    std::vector<uint8_t> record = BroadcastRecord(entry);
    const uint32_t event = enabled ? kDeviceArrival : kDeviceRemoveComplete;
    for (const auto &[handle, registration] : registrations_) {
      if (!registration.allClasses &&
          std::memcmp(registration.category, &entry.category, sizeof registration.category) != 0)
        continue;
      if (registration.hwnd == 0)
        toService_(registration.processId, kServiceControlDeviceEvent, event, record);
      else
        toWindow_(registration.processId, registration.hwnd, kDeviceChangeMessage, event, record);
    }
  }

  void ProcessEnded(const ProcessRecord *process) {
    std::erase_if(registrations_, [&](const auto &entry) { return entry.second.processId == process->processId; });
  }

 private:
  struct Registration {
    uint32_t processId;
    uint8_t category[16];
    uint64_t hwnd;  // 0: the process's service
    bool allClasses;
  };
  ServiceControlSink toService_;
  WindowMessageSink toWindow_;
  std::map<uint64_t, Registration> registrations_;
  uint64_t nextHandle_ = 1;
};

}  // namespace

void RegisterDeviceNotificationService(Daemon &daemon, ServiceControlSink toService, WindowMessageSink toWindow) {
  auto notifications = std::make_shared<DeviceNotifications>(std::move(toService), std::move(toWindow));
  daemon.Register(Op::RegisterDeviceNotification, sizeof(RegisterDeviceNotificationRequest),
                  [notifications](const Request &request, Reply &reply) { notifications->Register(request, reply); });
  daemon.Register(Op::UnregisterDeviceNotification, sizeof(HandleRequest),
                  [notifications](const Request &request, Reply &reply) { notifications->Unregister(request, reply); });
  daemon.OnStart([&daemon, notifications] {
    Kernel::ObserveDeviceInterfaces([&daemon, notifications](const Kernel::DeviceInterface &entry, bool enabled) {
      daemon.Post([notifications, entry, enabled] { notifications->Changed(entry, enabled); });
    });
  });
  daemon.OnStop([] { Kernel::ObserveDeviceInterfaces(nullptr); });
  daemon.processes().OnRundown([notifications](ProcessRecord *process) { notifications->ProcessEnded(process); });
}

}  // namespace machine
