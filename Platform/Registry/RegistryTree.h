// The registry in memory: keys with case-preserving names kept in the
// order Windows enumerates them (by upper-case form), values in creation
// order. Every change goes through Apply, both live and when the journal is
// replayed, so that the two cannot differ.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace machine {

struct RegistryValue {
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct RegistryNode {
  std::u16string name;
  RegistryNode *parent = nullptr;                                    // null for the root and once deleted
  std::map<std::u16string, std::shared_ptr<RegistryNode>> children;  // by folded name
  std::vector<RegistryValue> values;
  std::vector<uint8_t> security;  // recorded, not enforced
  int64_t lastWriteTime = 0;      // FILETIME units
  bool deleted = false;

  RegistryValue *FindValue(const std::u16string &valueName);
  // The components from below the root down to this key.
  std::vector<std::u16string> Path() const;
};

struct RegistryChange {
  enum class Kind : uint8_t { CreateKey = 1, DeleteKey, SetValue, DeleteValue, SetSecurity };
  Kind kind = Kind::CreateKey;
  std::vector<std::u16string> path;
  std::u16string name;  // value name
  uint32_t type = 0;
  std::vector<uint8_t> data;  // value data or security descriptor
  int64_t time = 0;
};

class RegistryTree {
 public:
  RegistryTree();

  std::shared_ptr<RegistryNode> Find(const std::vector<std::u16string> &path) const;

  // Applies the change: 0 or a Win32 error, the tree unchanged on error. A
  // change with an empty path (the root above the hives) is refused.
  // CreateKey makes every missing level and lists the keys it made in
  // *created; DeleteKey refuses a key that has subkeys.
  uint32_t Apply(const RegistryChange &change, std::vector<std::shared_ptr<RegistryNode>> *created = nullptr);

  const RegistryNode &root() const { return *root_; }

 private:
  std::shared_ptr<RegistryNode> root_;
};

}  // namespace machine
