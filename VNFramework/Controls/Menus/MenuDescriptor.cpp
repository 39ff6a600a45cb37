/*
 * Builds menu trees from string pairs and keeps their parent links. BuildFromStrings parses each
 * key into a list (the top level or a named group), a position and a name, and keeps an entry only
 * when it arrives in position order. BuildLevel then turns each list into items, recursing into
 * the groups named by entries ending in a dot. Insertion sets the item's parent, and the item
 * takes a counted and an internal reference on that parent. Clear cuts these links, and copies are
 * made item by item, so each copy gets a fresh parent.
 */
#include "Controls/Menus/MenuDescriptor.h"

#include <algorithm>
#include <map>
#include <set>

namespace VN {

namespace {

struct MenuEntry {
  StringW name;
  StringW value;
};

using MenuEntries = std::vector<MenuEntry>;
using MenuGroups = std::map<std::u16string, MenuEntries>;

std::u16string MenuText(const StringW &text) { return std::u16string(text.GetChars(), text.GetLength()); }

// Empty parts are kept: "File.2.Open." gives File, 2, Open and an empty last part.
std::vector<std::u16string> SplitAtDots(const std::u16string &key) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : key) {
    if (c == u'.') parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// The leading decimal digits; -1 without any, so that the entry is dropped.
long MenuPosition(const std::u16string &text) {
  long value = -1;
  for (char16_t c : text) {
    // Digits stop adding once the value passes 100000000, which keeps it within a long; "12x"
    // gives 1, then 12.
    if (c < u'0' || c > u'9' || value > 100000000) break;
    value = (value < 0 ? 0 : value * 10) + (c - u'0');
  }
  return value;
}

void BuildLevel(LMenuDescriptor &node, const MenuEntries &entries, const MenuGroups &groups,
                std::set<std::u16string> &open) {
  for (const MenuEntry &entry : entries) {
    const std::u16string value = MenuText(entry.value);
    // "Open|Opens a file" gives the label Open and the help "Opens a file". Without a bar, substr
    // keeps the whole value and the help is empty.
    const size_t bar = value.find(u'|');
    const StringW label(value.substr(0, bar).c_str());
    const StringW help(bar == std::u16string::npos ? u"" : value.substr(bar + 1).c_str());
    std::u16string name = MenuText(entry.name);
    // Tested before the separator check, so a name ending in a dot is a submenu whatever its
    // value.
    if (!name.empty() && name.back() == u'.') {
      while (!name.empty() && name.back() == u'.') name.pop_back();
      const auto group = groups.find(name);
      // open holds the groups on the path from the root, so a group may appear in separate
      // branches but never inside itself. The group is erased after the recursion for that reason.
      if (group == groups.end() || open.count(name) != 0) continue;
      RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, StringW(), true, false);
      item->helpText = help;
      open.insert(name);
      BuildLevel(*item, group->second, groups, open);
      open.erase(name);
      node.AppendItem(item);
    } else if (value == u"-") {
      node.AppendItem(LMenuItemDescriptor::CreateSeparator());
    } else {
      // The command id is the parsed name, not the whole key.
      RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, entry.name, true, false);
      item->helpText = help;
      node.AppendItem(item);
    }
  }
}

// Where an entry goes: its list (empty for the top level), its position
// and its name; false for a key of fewer than two parts.
bool ParseMenuKey(const std::u16string &key, std::u16string &list, long &position, std::u16string &name) {
  const std::vector<std::u16string> parts = SplitAtDots(key);
  if (parts.size() < 2) return false;
  // A first part that starts with a digit marks a top-level key; anything else names a group.
  const bool topLevel = !parts[0].empty() && parts[0][0] >= u'0' && parts[0][0] <= u'9';
  list = topLevel ? std::u16string() : parts[0];
  position = MenuPosition(topLevel ? parts[0] : parts[1]);
  name = topLevel ? parts[1] : (parts.size() > 2 ? parts[2] : std::u16string());
  // A trailing dot leaves an empty last part, so it is put back on the name: "0.File." gives
  // top-level position 0 and the name "File.".
  if (key.back() == u'.') name.push_back(u'.');
  return true;
}

}  // namespace

RCPtr<LMenuDescriptor> LMenuDescriptor::BuildFromStrings(const Pairs &pairs) {
  MenuEntries top;
  MenuGroups groups;
  for (const auto &[key, value] : pairs) {
    std::u16string list, name;
    long position = 0;
    if (!ParseMenuKey(MenuText(key), list, position, name)) continue;
    MenuEntries &entries = list.empty() ? top : groups[list];
    // An entry counts only at the next free position of its list, so pairs must arrive in order.
    // For 0.a, 2.c, 1.b, a and b are kept and c is dropped; a repeated position is dropped too.
    if (position != static_cast<long>(entries.size())) continue;
    entries.push_back(MenuEntry{StringW(name.c_str()), value});
  }
  RCPtr<LMenuDescriptor> root = Create();
  std::set<std::u16string> open;
  BuildLevel(*root, top, groups, open);
  return root;
}

void LMenuDescriptor::OrderByPosition(Pairs &pairs) {
  struct Place {
    std::u16string list;
    long position = -1;
  };
  std::vector<std::pair<Place, size_t>> places;
  for (size_t k = 0; k < pairs.size(); ++k) {
    Place place;
    std::u16string name;
    // A key that does not parse keeps an empty list and position -1, so it sorts before every
    // top-level entry. The stable sort keeps equal places in input order.
    ParseMenuKey(MenuText(pairs[k].first), place.list, place.position, name);
    places.emplace_back(place, k);
  }
  std::stable_sort(places.begin(), places.end(), [](const auto &a, const auto &b) {
    return a.first.list != b.first.list ? a.first.list < b.first.list : a.first.position < b.first.position;
  });
  Pairs ordered;
  ordered.reserve(pairs.size());
  for (const auto &place : places) ordered.push_back(pairs[place.second]);
  pairs.swap(ordered);
}

LONG LMenuDescriptor::InsertItem(LONG index, const RCPtr<LMenuItemDescriptor> &item) {
  // InsertAt's result is passed through, and the parent is set only on success.
  if (!item) return E_INVALIDARG;
  const LONG result = m_items.InsertAt(index, item);
  if (result >= 0) item->SetParent(this);
  return result;
}

LONG LMenuDescriptor::InsertNewItem(LONG index, const StringW &label, const StringW &commandId, bool enabled,
                                    bool checked) {
  return InsertItem(index, LMenuItemDescriptor::Create(label, commandId, enabled, checked));
}

LONG LMenuDescriptor::InsertSeparator(LONG index) { return InsertItem(index, LMenuItemDescriptor::CreateSeparator()); }

HRESULT LMenuDescriptor::GetItemInfo(LONG index, MenuItemInfo &info) const {
  const RCPtr<LMenuItemDescriptor> item = GetItem(index);
  if (!item) {
    // Out of range, info is also reset to its defaults.
    info = MenuItemInfo();
    return E_INVALIDARG;
  }
  info.enabled = item->enabled;
  info.checked = item->checked;
  info.label = item->label;
  return S_OK;
}

void LMenuDescriptor::SetParent(LMenuDescriptor *parent) {
  // The new parent is referenced before m_parent changes, and the old one is released only after
  // it is no longer linked.
  if (parent == m_parent) return;
  if (parent) {
    parent->AddRef();
    parent->AddInternalReferences(1);
  }
  LMenuDescriptor *old = m_parent;
  m_parent = parent;
  if (old) {
    old->AddInternalReferences(-1);
    old->Release();
  }
}

void LMenuDescriptor::Clear() {
  // Kept alive while the links that count on it are cut.
  RCPtr<LMenuDescriptor> self(this);
  RCPtr<LMenuItemDescriptor> item;
  while (m_items.RemoveLast(item) >= 0) {
    // Only items still linked to this node are unlinked, since an item may have been appended to
    // another node meanwhile.
    if (item->m_parent == this) item->SetParent(nullptr);
  }
  SetParent(nullptr);
}

HRESULT LMenuDescriptor::ReleaseInternalReferences() {
  Clear();
  return LTaggableObject::ReleaseInternalReferences();
}

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateMenuCopy() const {
  RCPtr<LMenuDescriptor> copy = Create();
  copy->CopyItemsFrom(*this);
  return copy;
}

void LMenuDescriptor::CopyItemsFrom(const LMenuDescriptor &source) {
  // Each copied item is appended, which makes this node its parent.
  for (LONG k = 0; k < source.GetItemCount(); ++k) AppendItem(source.GetItem(k)->CreateItemCopy());
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateItemCopy() const {
  RCPtr<LMenuItemDescriptor> copy(new LMenuItemDescriptor);
  copy->label = label;
  copy->shortcutText = shortcutText;
  copy->helpText = helpText;
  copy->commandId = commandId;
  copy->enabled = enabled;
  copy->checked = checked;
  copy->separator = separator;
  copy->CopyItemsFrom(*this);
  return copy;
}

RCPtr<LMenuItemDescriptor> LMenuDescriptor::GetItem(LONG index) const {
  const RCPtr<LMenuItemDescriptor> *item = m_items.GetAt(index);
  return item ? *item : RCPtr<LMenuItemDescriptor>();
}

LONG LMenuDescriptor::IndexOfItem(const LMenuItemDescriptor *item) const {
  for (LONG k = 0; k < GetItemCount(); ++k)
    if (m_items.GetAt(k)->Get() == item) return k;
  return -1;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const StringW &label, const StringW &commandId, bool enabled,
                                                       bool checked) {
  RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor);
  item->label = label;
  item->commandId = commandId;
  item->enabled = enabled;
  item->checked = checked;
  return item;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateSeparator() {
  RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor);
  item->separator = true;
  return item;
}

}  // namespace VN
