/*
 * Shared by the registry calls. CallKey turns a caller's HKEY into the daemon's handle, opening a
 * predefined root through RegOpenKeyExW for the length of one call and closing it in its
 * destructor.
 */
#include "RegistryCall.h"

#include <winreg.h>
#include <winerror.h>

namespace win32 {

bool IsPredefinedKey(HKEY key) {
  auto value = reinterpret_cast<uint64_t>(key);
  // The predefined roots take up the four consecutive values in this range.
  return value >= 0xFFFFFFFF80000000u && value <= 0xFFFFFFFF80000003u;
}

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

LONG SendEnumRequest(machine::Op op, HKEY key, DWORD index, MachineRequest &request) {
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
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
}

CallKey::CallKey(HKEY key) : handle_(reinterpret_cast<uint64_t>(key)) {
  if (!key) {
    error_ = ERROR_INVALID_HANDLE;
    return;
  }
  // Any other non-null key is passed to the daemon unchanged.
  if (!IsPredefinedKey(key)) return;
  HKEY opened = nullptr;
  // The predefined keys stand open with every right.
  error_ = RegOpenKeyExW(key, nullptr, 0, KEY_ALL_ACCESS, &opened);
  handle_ = reinterpret_cast<uint64_t>(opened);
  // opened_ is set only when the open worked, so the destructor never closes a failed handle.
  opened_ = error_ == 0;
}

CallKey::~CallKey() {
  if (opened_) RegCloseKey(reinterpret_cast<HKEY>(handle_));
}

}  // namespace win32
