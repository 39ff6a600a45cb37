// Menus as trees of counted descriptors: a node holds its items in display
// order; an item is itself a node, so an item with items is a submenu. A
// tree is built in code or from (key, value) string pairs such as a string
// table's entries (BuildFromStrings).
//
// Contracts:
// - BuildFromStrings: a key "<position>.<name>" is a top-level entry, a key
//   "<group>.<position>.<name>" an entry of the group; positions must run
//   0, 1, 2, ... within each list (an entry out of order is dropped). A value
//   "label|help" gives the help text (everything after the first "|"). A
//   name ending in "." opens the group of that name (without the dots) as a
//   submenu (dropped when there is no such group); a value "-" is a
//   separator; any other entry is an item whose command id is its name. A
//   group that would open inside itself (directly or further down) is
//   dropped there, so every tree is finite. Entries from a string table are
//   first put in the order of their positions (OrderByPosition): the table
//   sorts its ids as text.
// - An item's link to its parent is a counted reference that the parent
//   counts as internal: it never keeps the parent alive. When the parent's
//   last outside owner lets go, the parent clears itself (Clear), so an item
//   held elsewhere outlives it with no parent instead of a dangling one.
// - CreateCopy is deep: a popup's copy never touches the caller's tree.
#pragma once

#include <utility>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LMenuItemDescriptor;

// The state of one item as the control that owns a menu sees it.
struct MenuItemInfo {
  bool enabled = false;
  bool checked = false;
  StringW label;

  bool operator==(const MenuItemInfo &other) const {
    return enabled == other.enabled && checked == other.checked && label == other.label;
  }
};

class LMenuDescriptor : public LTaggableObject {
 public:
  using Pairs = std::vector<std::pair<StringW, StringW>>;

  static RCPtr<LMenuDescriptor> Create() { return RCPtr<LMenuDescriptor>(new LMenuDescriptor); }
  // The root of the tree the pairs describe.
  static RCPtr<LMenuDescriptor> BuildFromStrings(const Pairs &pairs);
  // Puts the entries of each list in the order of their positions (stable),
  // for sources such as string tables that keep their ids sorted as text,
  // where "10.Quit" comes before "2.Save".
  static void OrderByPosition(Pairs &pairs);

  // A deep copy: every item copied with its items; the copy has no parent.
  RCPtr<LMenuDescriptor> CreateMenuCopy() const;
  RCPtr<LRefCountedObject> CreateCopy() const override { return RCPtr<LRefCountedObject>(CreateMenuCopy()); }
  // The index, or the array's error for an index past the count or a null
  // item; on success the item's parent becomes this node.
  LONG InsertItem(LONG index, const RCPtr<LMenuItemDescriptor> &item);
  LONG InsertNewItem(LONG index, const StringW &label, const StringW &commandId, bool enabled, bool checked);
  LONG InsertSeparator(LONG index);
  LONG AppendItem(const RCPtr<LMenuItemDescriptor> &item) { return InsertItem(GetItemCount(), item); }
  // 0; E_INVALIDARG past the end (then info is disabled, unchecked, empty).
  HRESULT GetItemInfo(LONG index, MenuItemInfo &info) const;
  // Removes every item, last first, cutting their links to this node, and
  // cuts this node's own link to its parent.
  void Clear();
  // Runs Clear: the links that only internal references keep are broken.
  HRESULT ReleaseInternalReferences() override;
  LONG GetItemCount() const { return m_items.GetCount(); }
  // Null for an index outside the list.
  RCPtr<LMenuItemDescriptor> GetItem(LONG index) const;
  // The position of the item in this node, -1 when it is not here.
  LONG IndexOfItem(const LMenuItemDescriptor *item) const;
  LMenuDescriptor *GetParent() const { return m_parent; }

 protected:
  LMenuDescriptor() = default;
  void CopyItemsFrom(const LMenuDescriptor &source);

 private:
  void SetParent(LMenuDescriptor *parent);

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
  bool HasItems() const { return GetItemCount() > 0; }

  StringW label;
  // Shown right-aligned in the row; a popup fills an empty one from the hot
  // keys named by the command id.
  StringW shortcutText;
  // Shown in the status bar while the row is hovered.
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
