/*
 * Provides helpers shared by the registry calls. RegistryRequest builds a message in a byte
 * buffer, writes its total size into the header and sends it through MachineLink. CallKey turns a
 * caller's HKEY into the handle value a request carries, opening predefined keys first and closing
 * them when it leaves scope.
 */
#include "RegistryCall.h"

#include <winreg.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include "MachineLink.h"

namespace win32 {

void RegistryRequest::Append(const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

LONG RegistryRequest::Send() {
  auto &header = *reinterpret_cast<machine::MessageHeader *>(bytes_.data());
  // The size is written before the limit check; an oversize message is refused without being sent.
  header.size = static_cast<uint32_t>(bytes_.size());
  if (bytes_.size() > machine::kMaxMessage) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(bytes_.data(), bytes_.size(), reply_, &error)) return static_cast<LONG>(GetLastError());
  // A reply too short for a ReplyHeader becomes ERROR_INVALID_DATA even when the daemon reported
  // success.
  if (error == 0 && reply_.size() < sizeof(machine::ReplyHeader)) return ERROR_INVALID_DATA;
  return static_cast<LONG>(error);
}

bool IsPredefinedKey(HKEY key) {
  auto value = reinterpret_cast<uint64_t>(key);
  // Only the four values from the lower bound to the upper bound, inclusive, count as predefined.
  return value >= 0xFFFFFFFF80000000u && value <= 0xFFFFFFFF80000003u;
}

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

LONG SendEnumRequest(machine::Op op, HKEY key, DWORD index, RegistryRequest &request) {
  CallKey target(key);
  if (target.error() != 0) return target.error();
  auto &body = request.Start<machine::RegEnumRequest>(op);
  body.key = target.handle();
  body.index = index;
  return request.Send();
}

void StoreFileTime(PFILETIME out, int64_t time) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(time);
  // Splits the 64-bit time into the FILETIME's low and high 32-bit halves.
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
}

CallKey::CallKey(HKEY key) : handle_(reinterpret_cast<uint64_t>(key)) {
  if (!key) {
    error_ = ERROR_INVALID_HANDLE;
    return;
  }
  if (!IsPredefinedKey(key)) return;
  HKEY opened = nullptr;
  // The predefined keys stand open with every right.
  error_ = RegOpenKeyExW(key, nullptr, 0, KEY_ALL_ACCESS, &opened);
  handle_ = reinterpret_cast<uint64_t>(opened);
  // opened_ is set only on success, so the destructor closes only a key this constructor opened,
  // never the caller's own key.
  opened_ = error_ == 0;
}

CallKey::~CallKey() {
  if (opened_) RegCloseKey(reinterpret_cast<HKEY>(handle_));
}

}  // namespace win32
