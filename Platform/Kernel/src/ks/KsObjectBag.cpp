#include <algorithm>

#include "KsObjects.h"

namespace Kernel::Ks {

NTSTATUS ObjectBag::Add(PVOID item, PFNKSFREE free) {
  std::lock_guard guard(lock_);
  bool known = std::any_of(items_.begin(), items_.end(), [&](const auto &entry) { return entry.first == item; });
  if (!known) items_.emplace_back(item, free);
  return STATUS_SUCCESS;
}

// Outside the lock: a free routine may add to another bag or free memory
// that holds one.
void ObjectBag::FreeAll() {
  std::vector<std::pair<PVOID, PFNKSFREE>> items;
  {
    std::lock_guard guard(lock_);
    items.swap(items_);
  }
  for (auto &[item, free] : items) {
    if (free != nullptr)
      free(item);
    else
      ExFreePool(item);
  }
}

}  // namespace Kernel::Ks
