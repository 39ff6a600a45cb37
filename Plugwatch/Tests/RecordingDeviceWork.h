// A recording double of the service's device work: each call becomes one
// line for the sink, "Name" or "Name:eventType:data in hex", followed by
// "@" and the state the service reports at that moment (so that a test
// sees which calls came before STOP_PENDING).
#pragma once

#include <functional>
#include <string>

#include "DeviceWork.h"
#include "Service.h"

namespace Plugwatch {

class RecordingDeviceWork : public DeviceWork {
 public:
  using Sink = std::function<void(const std::u16string &line)>;
  explicit RecordingDeviceWork(Sink sink) : sink_(std::move(sink)) {}

  void StartUp(SERVICE_STATUS_HANDLE) override { Record(u"StartUp"); }
  void OnDeviceEvent(DWORD eventType, LPVOID eventData) override {
    // A device event's data starts with its size (DEV_BROADCAST_HDR).
    const auto *bytes = static_cast<const BYTE *>(eventData);
    const DWORD size = bytes ? *reinterpret_cast<const DWORD *>(bytes) : 0;
    std::u16string line = u"DeviceEvent:" + Number(eventType) + u":";
    const char16_t digits[] = u"0123456789ABCDEF";
    for (DWORD i = 0; i < size; ++i) line += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    Record(line);
  }
  void OnSessionChange(DWORD eventType) override { Record(u"SessionChange:" + Number(eventType)); }
  void UnregisterNotifications() override { Record(u"UnregisterNotifications"); }
  void MarkAllInstancesDetached() override { Record(u"MarkAllInstancesDetached"); }

 private:
  static std::u16string Number(DWORD value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  }
  void Record(const std::u16string &call) {
    Service *service = Service::Instance();
    sink_(call + u"@" + Number(service ? service->GetStatus().dwCurrentState : 0));
  }

  Sink sink_;
};

}  // namespace Plugwatch
