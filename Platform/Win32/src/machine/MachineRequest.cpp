/*
 * Finishes and sends a request built with Start and the Append calls. Seal writes the final byte
 * count into the header that Start put at the front. The request then goes out on the process's
 * link or on the calling thread's channel, and Checked folds a link failure and the daemon's error
 * into one Win32 error. The reply stays in reply_ for Answer to read.
 */
#include "MachineRequest.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include "MachineLink.h"
#include "PipeChannel.h"

namespace win32 {

uint32_t MachineRequest::AppendText(const std::u16string &text) {
  // The count answered is in UTF-16 units, not bytes: a 5-unit text appends 10 bytes and answers
  // 5.
  Append(text.data(), text.size() * sizeof(char16_t));
  return static_cast<uint32_t>(text.size());
}

void MachineRequest::Append(const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

bool MachineRequest::Seal() {
  if (bytes_.size() > machine::kMaxMessage) return false;
  reinterpret_cast<machine::MessageHeader *>(bytes_.data())->size = static_cast<uint32_t>(bytes_.size());
  return true;
}

DWORD MachineRequest::Checked(bool sent, uint32_t error) const {
  if (!sent) return GetLastError();
  // A reply with error 0 must hold at least a reply header, so a zero result always comes with
  // one.
  if (error == 0 && reply_.size() < sizeof(machine::ReplyHeader)) return ERROR_INVALID_DATA;
  return error;
}

DWORD MachineRequest::Send() {
  if (!Seal()) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0;
  bool sent = MachineLink::Get().Call(bytes_.data(), bytes_.size(), reply_, &error);
  return Checked(sent, error);
}

DWORD MachineRequest::SendOnThreadChannel() {
  if (!Seal()) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0;
  bool sent = CallOnThreadChannel(bytes_.data(), bytes_.size(), reply_, &error);
  return Checked(sent, error);
}

}  // namespace win32
