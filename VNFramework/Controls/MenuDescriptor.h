// Menus as trees of counted descriptors: a node holds its items in display
// order; an item is itself a node, so an item with items is a submenu. A
// tree is built in code or from (key, value) string pairs such as a string
// table's entries (BuildFromStrings).
//
// Contracts:
// - BuildFromStrings: a key "<position>.<name>" is a top-level entry, a key
//   "<group>.<position>.<name>" an entry of the group; positions must run
//   0, 1, 2, ... within each list (an entry out of order is dropped). A value
//   "label|help" gives the help text. A name ending in "." opens the group
//   of that name (without the dots) as a submenu (dropped when there is no
//   such group); a value "-" is a separator; any other entry is an item
//   whose command id is its name. A group that would open inside itself
//   (directly or further down) is dropped there, so every tree is finite.
// - A node's parent is a plain pointer: the parent owns its items.
#pragma once

#include <utility>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LMenuItemDescriptor;

class LMenuDescriptor : public LTaggableObject {
 public:
  using Pairs = std::vector<std::pair<StringW, StringW>>;

  static RCPtr<LMenuDescriptor> Create() { return RCPtr<LMenuDescriptor>(new LMenuDescriptor); }
  // The root of the tree the pairs describe.
  static RCPtr<LMenuDescriptor> BuildFromStrings(const Pairs &pairs);

  // A deep copy: every item copied with its items; the copy has no parent.
  RCPtr<LMenuDescriptor> CreateMenuCopy() const;
  RCPtr<LRefCountedObject> CreateCopy() const override { return RCPtr<LRefCountedObject>(CreateMenuCopy()); }
  // The item's parent becomes this node.
  void AppendItem(const RCPtr<LMenuItemDescriptor> &item);
  LONG GetItemCount() const { return m_items.GetCount(); }
  // Null for an index outside the list.
  RCPtr<LMenuItemDescriptor> GetItem(LONG index) const;
  LMenuDescriptor *GetParent() const { return m_parent; }

 protected:
  LMenuDescriptor() = default;
  void CopyItemsFrom(const LMenuDescriptor &source);

 private:
  RCPtrArray<LMenuItemDescriptor, 1, 0> m_items;
  LMenuDescriptor *m_parent = nullptr;
};

class LMenuItemDescriptor : public LMenuDescriptor {
 public:
  static RCPtr<LMenuItemDescriptor> Create(const StringW &label, const StringW &commandId, bool enabled,
                                           bool checked);
  static RCPtr<LMenuItemDescriptor> CreateSeparator();

  StringW ToString() const override { return label; }
  // The item's own fields and a copy of its items.
  RCPtr<LMenuItemDescriptor> CreateItemCopy() const;

  StringW label;
  StringW shortcutText;
  StringW helpText;
  // The notification id sent when the item is chosen; empty for submenus
  // and separators.
  StringW commandId;
  bool enabled = true;
  bool checked = false;
  bool separator = false;

 private:
  LMenuItemDescriptor() = default;
};

}  // namespace VN
