/*
 * Reads the device id text from the command line and runs one connection server for it. A global
 * named mutex built from the text keeps a second broker for the same device from serving: that
 * broker exits at once.
 */
#include "Broker.h"

#include <array>
#include <string_view>

#include "ConnectionManager.h"
#include "Protocol/DeviceIdText.h"

namespace {

constexpr std::u16string_view kSwitch = u"DeviceID=\"";

}  // namespace

bool ParseBrokerCommandLine(const WCHAR *commandLine, VN::StringW &deviceIdText) {
  if (commandLine == nullptr) return false;
  const std::u16string_view line(commandLine);
  const size_t start = line.find(kSwitch);
  if (start == std::u16string_view::npos) return false;
  const std::u16string_view rest = line.substr(start + kSwitch.size());
  // Only the first switch counts, and the text ends at the next double quote: for `DeviceID="AB"`
  // the rest is `AB"` and end is 2. No closing quote, or an empty text, is refused.
  const size_t end = rest.find(u'"');
  if (end == std::u16string_view::npos || end == 0) return false;
  const std::u16string text(rest.substr(0, end));
  std::array<BYTE, kDeviceIdSize> id{};
  // The bytes only validate the text; the caller gets the text.
  if (!ParseDeviceIdText(text.c_str(), id)) return false;
  deviceIdText = VN::StringW(text.c_str());
  return true;
}

int RunBroker(const VN::StringW &deviceIdText, const VN::RCPtr<IControlFilterOpener> &opener) {
  const std::u16string mutexName = std::u16string(u"Global\\") + SanitizeDeviceIdText(deviceIdText).GetChars();
  // CreateMutexW returns a handle with ERROR_ALREADY_EXISTS when the mutex exists, so the error is
  // cleared first and any error afterwards counts as already served.
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
  if (mutex == nullptr || GetLastError() != ERROR_SUCCESS) {
    if (mutex) CloseHandle(mutex);
    return kBrokerExitAlreadyServed;
  }
  {
    VN::RCPtr<LConnectionManager> manager(new LConnectionManager);
    manager->SetDevice(LConnectedDevice::Create(deviceIdText, manager.Get(), opener));
    manager->ServePipes(deviceIdText);
    manager->Shutdown();
  }
  // The mutex is released only after Shutdown and the manager's release.
  CloseHandle(mutex);
  return 0;
}
