/*
 * Serves the kernel's registry seam from one in-memory tree, and every call holds the same mutex,
 * so each call sees the tree whole. Creating keys and setting values go through the tree's Apply
 * as a change record, and a nonzero result becomes an NTSTATUS failure. Lookups go through Find
 * and copy out names and values, so callers never keep pointers into the tree.
 */
#include "TreeRegistry.h"

#include <iterator>

namespace Kernel {

bool TreeRegistry::KeyExists(const RegistryPath &path) {
  std::lock_guard guard(lock_);
  return tree_.Find(path) != nullptr;
}

NTSTATUS TreeRegistry::CreateKey(const RegistryPath &path, bool &created) {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<machine::RegistryNode>> made;
  machine::RegistryChange change;
  change.kind = machine::RegistryChange::Kind::CreateKey;
  change.path = path;
  // Any nonzero result is reported as access denied. made is filled with the nodes this change
  // added, so an empty list means the key was already there.
  if (tree_.Apply(change, &made) != 0) return STATUS_ACCESS_DENIED;
  created = !made.empty();
  return STATUS_SUCCESS;
}

NTSTATUS TreeRegistry::QueryValue(const RegistryPath &path, const std::u16string &name, ULONG &type,
                                  std::vector<UCHAR> &data) {
  std::lock_guard guard(lock_);
  std::shared_ptr<machine::RegistryNode> node = tree_.Find(path);
  machine::RegistryValue *value = node != nullptr ? node->FindValue(name) : nullptr;
  if (value == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  type = value->type;
  data = value->data;
  return STATUS_SUCCESS;
}

NTSTATUS TreeRegistry::SetValue(const RegistryPath &path, const std::u16string &name, ULONG type,
                                const std::vector<UCHAR> &data) {
  std::lock_guard guard(lock_);
  machine::RegistryChange change;
  change.kind = machine::RegistryChange::Kind::SetValue;
  change.path = path;
  change.name = name;
  change.type = type;
  change.data = data;
  return tree_.Apply(change) == 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS TreeRegistry::EnumerateKey(const RegistryPath &path, ULONG index, std::u16string &name) {
  std::lock_guard guard(lock_);
  std::shared_ptr<machine::RegistryNode> node = tree_.Find(path);
  if (node == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  // index counts through the children in the container's own order, reached by stepping from
  // begin. Calling with 0, 1, 2 and so on while the tree is unchanged names each subkey once,
  // ending with STATUS_NO_MORE_ENTRIES.
  if (index >= node->children.size()) return STATUS_NO_MORE_ENTRIES;
  name = std::next(node->children.begin(), index)->second->name;
  return STATUS_SUCCESS;
}

}  // namespace Kernel
