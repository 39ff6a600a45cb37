/*
 * Answers the kernel's registry calls from the daemon's registry tree. Each method runs its body
 * through RunOnLoop with locals captured by reference, then maps the outcome to an NTSTATUS. The
 * results are read right after the call, so the code counts on RunOnLoop having run the body by
 * then.
 */
#include "KernelRegistry.h"

#include <iterator>

#include "Daemon.h"
#include "Registry.h"

namespace machine {

bool KernelRegistry::KeyExists(const Kernel::RegistryPath &path) {
  bool exists = false;
  daemon_.RunOnLoop([&] { exists = registry_->tree().Find(path) != nullptr; });
  return exists;
}

NTSTATUS KernelRegistry::CreateKey(const Kernel::RegistryPath &path, bool &created) {
  uint32_t error = 0;
  daemon_.RunOnLoop([&] {
    // A key that already exists gives created false and success, with no change made.
    created = registry_->tree().Find(path) == nullptr;
    if (!created) return;
    RegistryChange change;
    change.kind = RegistryChange::Kind::CreateKey;
    change.path = path;
    change.time = RegistryTimeNow();
    error = registry_->Change(change);
  });
  // Any nonzero error from Change becomes STATUS_ACCESS_DENIED.
  return error == 0 ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

NTSTATUS KernelRegistry::QueryValue(const Kernel::RegistryPath &path, const std::u16string &name, ULONG &type,
                                    std::vector<UCHAR> &data) {
  // A missing key and a missing value both return not found, leaving type and data untouched.
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  daemon_.RunOnLoop([&] {
    std::shared_ptr<RegistryNode> node = registry_->tree().Find(path);
    RegistryValue *value = node != nullptr ? node->FindValue(name) : nullptr;
    if (value == nullptr) return;
    type = value->type;
    data = value->data;
    status = STATUS_SUCCESS;
  });
  return status;
}

NTSTATUS KernelRegistry::SetValue(const Kernel::RegistryPath &path, const std::u16string &name, ULONG type,
                                  const std::vector<UCHAR> &data) {
  uint32_t error = 0;
  daemon_.RunOnLoop([&] {
    RegistryChange change;
    change.kind = RegistryChange::Kind::SetValue;
    change.path = path;
    change.time = RegistryTimeNow();
    change.name = name;
    change.type = type;
    change.data = data;
    error = registry_->Change(change);
  });
  // Here every Change failure maps to STATUS_OBJECT_NAME_NOT_FOUND instead.
  return error == 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS KernelRegistry::EnumerateKey(const Kernel::RegistryPath &path, ULONG index, std::u16string &name) {
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  daemon_.RunOnLoop([&] {
    std::shared_ptr<RegistryNode> node = registry_->tree().Find(path);
    if (node == nullptr) return;
    // With 3 children, index 3 ends the enumeration with STATUS_NO_MORE_ENTRIES; a missing key
    // stays not found.
    if (index >= node->children.size()) {
      status = STATUS_NO_MORE_ENTRIES;
      return;
    }
    // The iterator walks to the index-th child in the container's order, at a cost linear in
    // index.
    name = std::next(node->children.begin(), index)->second->name;
    status = STATUS_SUCCESS;
  });
  return status;
}

}  // namespace machine
