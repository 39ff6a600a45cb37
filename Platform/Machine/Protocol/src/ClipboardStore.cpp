/*
 * Keeps the clipboard state: which process, thread and window have it open, which window owns the
 * contents, and the data per format with a change counter. Every operation except Open first
 * checks through Holds that the caller has it open. Empty hands ownership to the opening window,
 * and ForgetProcess releases whatever a departing process held.
 */
#include <machine/ClipboardStore.h>

#include <winerror.h>

namespace machine {

uint32_t ClipboardStore::Open(uint32_t processId, uint32_t threadId, uint64_t owner) {
  // The current holder may open again and only replaces the window; anyone else is refused while
  // it is open. An openProcess_ of 0 means nobody has it open.
  if (openProcess_ != 0 && !Holds(processId, threadId)) return ERROR_ACCESS_DENIED;
  openProcess_ = processId;
  openThread_ = threadId;
  openWindow_ = owner;
  return 0;
}

uint32_t ClipboardStore::Close(uint32_t processId, uint32_t threadId) {
  if (!Holds(processId, threadId)) return ERROR_CLIPBOARD_NOT_OPEN;
  openProcess_ = openThread_ = 0;
  openWindow_ = 0;
  return 0;
}

uint32_t ClipboardStore::Empty(uint32_t processId, uint32_t threadId, uint64_t *previousOwner) {
  // previousOwner must not be null.
  if (!Holds(processId, threadId)) return ERROR_CLIPBOARD_NOT_OPEN;
  *previousOwner = owner_;
  owner_ = openWindow_;
  ownerProcess_ = processId;
  formats_.clear();
  ++sequence_;
  return 0;
}

uint32_t ClipboardStore::Set(uint32_t processId, uint32_t threadId, uint32_t format,
                             std::optional<std::vector<uint8_t>> data) {
  if (!Holds(processId, threadId)) return ERROR_CLIPBOARD_NOT_OPEN;
  // A nullopt value records the format with no data; Get reports ERROR_NOT_FOUND for it.
  formats_[format] = std::move(data);
  ++sequence_;
  return 0;
}

uint32_t ClipboardStore::Get(uint32_t processId, uint32_t threadId, uint32_t format,
                             const std::vector<uint8_t> **data) const {
  *data = nullptr;
  if (!Holds(processId, threadId)) return ERROR_CLIPBOARD_NOT_OPEN;
  auto found = formats_.find(format);
  if (found == formats_.end() || !found->second) return ERROR_NOT_FOUND;
  *data = &*found->second;
  return 0;
}

void ClipboardStore::ForgetProcess(uint32_t processId) {
  // Closes with the stored thread, so that Holds accepts the call.
  if (openProcess_ == processId) Close(processId, openThread_);
  if (ownerProcess_ != processId || owner_ == 0) return;
  owner_ = 0;
  ownerProcess_ = 0;
  // Once the owner is gone, formats announced without data are removed; formats holding data stay.
  std::erase_if(formats_, [](const auto &entry) { return !entry.second; });
}

}  // namespace machine
