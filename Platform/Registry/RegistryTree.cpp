/*
 * Keeps the registry as a tree of shared nodes under an unnamed root, with children keyed by
 * folded name, and changes it only through Apply. The constructor makes the Machine hive and the
 * User key with the one user's hive below it. Find walks folded components from the root. Apply
 * either creates missing levels or acts on an existing key, stamping the change's time on the keys
 * it writes. A deleted node is unlinked from its parent and flagged, so anyone still holding its
 * shared_ptr can tell that it is gone.
 */
#include "RegistryTree.h"

#include <algorithm>

#include <winerror.h>

#include "RegistryPath.h"

namespace machine {

namespace {

// Map assignment replaces any child with the same folded name, so callers look the name up first.
// Adding a subkey also counts as a write to the parent, which gets the time as well.
std::shared_ptr<RegistryNode> AddChild(RegistryNode &parent, const std::u16string &name, int64_t time) {
  auto child = std::make_shared<RegistryNode>();
  child->name = name;
  // A raw back pointer, since the parent already owns the child through children; a shared_ptr
  // here would form a cycle.
  child->parent = &parent;
  child->lastWriteTime = time;
  parent.children[FoldName(name)] = child;
  parent.lastWriteTime = time;
  return child;
}

}  // namespace

// A linear, case-insensitive search. The pointer returned is valid only until values is next
// resized or erased.
RegistryValue *RegistryNode::FindValue(const std::u16string &valueName) {
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const RegistryValue &value) { return SameName(value.name, valueName); });
  return found == values.end() ? nullptr : &*found;
}

// Stops at the first node with no parent, so the root contributes no component and a deleted key
// yields an empty path. Names come back in their stored case, for example {"Machine","Software"}.
std::vector<std::u16string> RegistryNode::Path() const {
  std::vector<std::u16string> path;
  for (const RegistryNode *node = this; node && node->parent; node = node->parent) path.push_back(node->name);
  std::reverse(path.begin(), path.end());
  return path;
}

// The built-in keys carry time 0.
RegistryTree::RegistryTree() : root_(std::make_shared<RegistryNode>()) {
  AddChild(*root_, kMachineRoot, 0);
  AddChild(*AddChild(*root_, kUserRoot, 0), kCurrentUserSid, 0);
}

// An empty path returns the root itself.
std::shared_ptr<RegistryNode> RegistryTree::Find(const std::vector<std::u16string> &path) const {
  std::shared_ptr<RegistryNode> node = root_;
  for (const std::u16string &part : path) {
    auto found = node->children.find(FoldName(part));
    if (found == node->children.end()) return nullptr;
    node = found->second;
  }
  return node;
}

uint32_t RegistryTree::Apply(const RegistryChange &change, std::vector<std::shared_ptr<RegistryNode>> *created) {
  using Kind = RegistryChange::Kind;
  // The root above the hives is no key: nothing is stored or deleted there.
  if (change.path.empty()) return ERROR_ACCESS_DENIED;
  // Existing levels are walked without being touched; the spelling that created a level is kept.
  // If the whole path already exists, the call returns 0 and adds nothing to *created.
  if (change.kind == Kind::CreateKey) {
    std::shared_ptr<RegistryNode> node = root_;
    for (const std::u16string &part : change.path) {
      auto found = node->children.find(FoldName(part));
      if (found != node->children.end()) {
        node = found->second;
        continue;
      }
      // AddChild also stamps the parent, so the deepest existing key gets change.time too.
      node = AddChild(*node, part, change.time);
      if (created) created->push_back(node);
    }
    return 0;
  }
  // Every other kind needs the key to exist already.
  std::shared_ptr<RegistryNode> node = Find(change.path);
  if (!node) return ERROR_FILE_NOT_FOUND;
  switch (change.kind) {
    case Kind::DeleteKey: {
      // The roots and the user hives under them stay.
      size_t firstDeletable = SameName(change.path[0], kUserRoot) ? 3 : 2;
      if (change.path.size() < firstDeletable || !node->children.empty()) return ERROR_ACCESS_DENIED;
      // The parent must still be set at this point, so unlinking comes before parent is cleared.
      // The node lives on as long as some shared_ptr still holds it.
      node->parent->children.erase(FoldName(node->name));
      node->parent->lastWriteTime = change.time;
      node->parent = nullptr;
      node->deleted = true;
      return 0;
    }
    case Kind::SetValue: {
      RegistryValue *value = node->FindValue(change.name);
      // A new value goes at the end, keeping creation order; its type and data are filled in just
      // below.
      if (!value) value = &node->values.emplace_back(RegistryValue{change.name, 0, {}});
      value->type = change.type;
      value->data = change.data;
      break;
    }
    case Kind::DeleteValue: {
      RegistryValue *value = node->FindValue(change.name);
      if (!value) return ERROR_FILE_NOT_FOUND;
      // Converts the pointer into an index so the value can be erased in place.
      node->values.erase(node->values.begin() + (value - node->values.data()));
      break;
    }
    case Kind::SetSecurity:
      node->security = change.data;
      break;
    case Kind::CreateKey:
      break;
  }
  // Reached by SetValue, DeleteValue and SetSecurity; CreateKey has already returned above.
  node->lastWriteTime = change.time;
  return 0;
}

}  // namespace machine
