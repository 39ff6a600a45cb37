/*
 * Builds service requests in a byte buffer and sends them in one of two ways: through MachineLink
 * after writing the total size into the header, or over the calling thread's own channel. Each
 * send returns a Win32 error, and Succeeded turns that error into a BOOL while storing it as the
 * last error.
 */
#include "ServiceCall.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include "MachineLink.h"
#include "PipeChannel.h"

namespace win32 {

uint32_t ServiceRequest::AppendText(const std::u16string &text) {
  Append(text.data(), text.size() * sizeof(char16_t));
  return static_cast<uint32_t>(text.size());
}

void ServiceRequest::Append(const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

DWORD ServiceRequest::Send() {
  reinterpret_cast<machine::MessageHeader *>(bytes_.data())->size = static_cast<uint32_t>(bytes_.size());
  if (bytes_.size() > machine::kMaxMessage) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0;
  // If the link call itself fails, the error it left as the last error is returned instead of the
  // daemon's.
  if (!MachineLink::Get().Call(bytes_.data(), bytes_.size(), reply_, &error)) return GetLastError();
  return error;
}

DWORD ServiceRequest::SendOnThreadChannel() {
  if (bytes_.size() > machine::kMaxMessage) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0;
  if (!CallOnThreadChannel(bytes_.data(), bytes_.size(), reply_, &error)) return GetLastError();
  return error;
}

// The last error is set even on success, so a successful call leaves it at 0.
BOOL Succeeded(DWORD error) {
  SetLastError(error);
  return error == 0;
}

}  // namespace win32
