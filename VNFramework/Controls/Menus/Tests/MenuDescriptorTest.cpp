/*
 * Builds menu trees from key and value pairs and checks them as one line of text. A key "N.ID"
 * gives an item at position N with command id ID, and its value gives "label|help". A key ending
 * in "." makes an item whose items come from entries "GROUP.N.ID". Text also checks every item's
 * parent link as it walks the tree, so each test checks parents too. Further tests cover the
 * entries that are dropped, inserting items by hand, item state, the parent links that keep
 * nothing alive, Clear, and reordering a string table's text-sorted entries by position.
 */
#include "Controls/Menus/MenuDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using VN::LMenuDescriptor;
using VN::LMenuItemDescriptor;
using VN::MenuItemInfo;
using VN::RCPtr;
using VN::StringW;

// The tree as one line: items in order, submenus in brackets.
std::string Text(const LMenuDescriptor &node) {
  // Separators print as "-". Other items print as "label=id", with their help in parentheses and
  // their own items in brackets, recursively.
  std::string text;
  for (LONG k = 0; k < node.GetItemCount(); ++k) {
    const auto item = node.GetItem(k);
    if (!text.empty()) text += ", ";
    if (item->separator) {
      text += "-";
      continue;
    }
    text += std::string(item->label.ToNarrow().GetChars()) + "=" + item->commandId.ToNarrow().GetChars();
    if (!item->helpText.IsEmpty()) text += std::string(" (") + item->helpText.ToNarrow().GetChars() + ")";
    if (item->GetItemCount() > 0) text += " [" + Text(*item) + "]";
    EXPECT_EQ(item->GetParent(), &node);
  }
  return text;
}

// Turns literal pairs into the builder's input, in the order given.
LMenuDescriptor::Pairs Pairs(std::initializer_list<std::pair<const char16_t *, const char16_t *>> list) {
  LMenuDescriptor::Pairs pairs;
  for (const auto &[key, value] : list) pairs.emplace_back(StringW(key), StringW(value));
  return pairs;
}

TEST(MenuDescriptor, BuildsItemsSeparatorsAndSubmenusFromNumberedKeys) {
  const auto menu = LMenuDescriptor::BuildFromStrings(Pairs({{u"0.Open", u"Open|Opens a file"},
                                                             {u"1.-", u"-"},
                                                             {u"2.RECENT.", u"Recent"},
                                                             {u"RECENT.0.File1", u"First"}}));
  // "2.RECENT." gives Recent an empty command id. "RECENT.0.File1" fills its submenu, and "1.-"
  // becomes a separator.
  EXPECT_EQ(Text(*menu), "Open=Open (Opens a file), -, Recent= [First=File1]");
}

TEST(MenuDescriptor, DropsEntriesOutOfOrderUnknownGroupsAndGroupsInsideThemselves) {
  // Trace: 0.A is kept. 2.B is dropped because position 1 has not come yet, and 1.C is kept.
  // "single" has no position. NONE and x name no group that is opened, so their entries go.
  // LOOP.0.LOOP. would nest LOOP in itself and is dropped, yet LOOP.1.D still follows it.
  const auto menu = LMenuDescriptor::BuildFromStrings(Pairs({{u"0.A", u"a"},
                                                             {u"2.B", u"b"},
                                                             {u"1.C", u"c"},
                                                             {u"single", u"x"},
                                                             {u"2.NONE.", u"None"},
                                                             {u"3.LOOP.", u"Loop"},
                                                             {u"LOOP.0.LOOP.", u"Again"},
                                                             {u"LOOP.1.D", u"d"},
                                                             {u"x.0.E", u"e"}}));
  EXPECT_EQ(Text(*menu), "a=A, c=C, Loop= [d=D]");
}

TEST(MenuDescriptor, SplitsLabelAndHelpAtTheFirstBarAndNeedsEveryPosition) {
  const struct {
    const char16_t *key, *value;
    const char *tree;
  } cases[] = {
      {u"0.Save", u"Save|", "Save=Save"},
      {u"0.Save", u"Save|Writes|the file", "Save=Save (Writes|the file)"},
      {u"0.Save", u"|Only help", "=Save (Only help)"},
  };
  for (const auto &c : cases) EXPECT_EQ(Text(*LMenuDescriptor::BuildFromStrings(Pairs({{c.key, c.value}}))), c.tree);
  // Entries 0 and 2 without 1: entry 2 is out of order.
  EXPECT_EQ(Text(*LMenuDescriptor::BuildFromStrings(Pairs({{u"0.A", u"a"}, {u"2.B", u"b"}}))), "a=A");
}

TEST(MenuDescriptor, InsertsItemsAndAnswersTheirState) {
  const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
  // Each call returns the index it inserted at. After these calls there are three items, so
  // inserting at 4 fails with a negative result, and so does inserting a null item.
  EXPECT_EQ(menu->InsertNewItem(0, StringW(u"Open"), StringW(u"NID_OPEN"), true, false), 0);
  EXPECT_EQ(menu->AppendItem(LMenuItemDescriptor::Create(StringW(u"Wrap"), StringW(u"NID_WRAP"), false, true)), 1);
  EXPECT_EQ(menu->InsertSeparator(1), 1);
  EXPECT_LT(menu->InsertSeparator(4), 0);
  EXPECT_LT(menu->InsertItem(0, RCPtr<LMenuItemDescriptor>()), 0);
  EXPECT_EQ(Text(*menu), "Open=NID_OPEN, -, Wrap=NID_WRAP");

  MenuItemInfo info;
  EXPECT_EQ(menu->GetItemInfo(2, info), S_OK);
  EXPECT_TRUE(info == (MenuItemInfo{false, true, StringW(u"Wrap")}));
  EXPECT_FALSE(info == (MenuItemInfo{false, true, StringW(u"wrap")}));
  // An index past the end fails and also resets info to its default.
  EXPECT_EQ(menu->GetItemInfo(3, info), E_INVALIDARG);
  EXPECT_TRUE(info == MenuItemInfo());
  const RCPtr<LMenuItemDescriptor> separator = menu->GetItem(1);
  EXPECT_TRUE(separator->separator && separator->enabled && !separator->checked);
  EXPECT_TRUE(separator->label.IsEmpty() && separator->commandId.IsEmpty());
}

// An item's link to its parent keeps neither alive: when the last owner of
// the root lets go, an item held elsewhere is left with no parent.
TEST(MenuDescriptor, AnItemHeldAfterItsTreeIsReleasedHasNoParent) {
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromStrings(
      Pairs({{u"0.SUB.", u"Sub"}, {u"SUB.0.DEEP.", u"Deep"}, {u"DEEP.0.X", u"x"}}));
  const RCPtr<LMenuItemDescriptor> sub = menu->GetItem(0);
  const RCPtr<LMenuItemDescriptor> deep = sub->GetItem(0);
  ASSERT_EQ(sub->GetParent(), menu.Get());
  // The item's link is counted in the root's reference count and reported as its one internal
  // reference. It does not keep the root alive, so dropping the only owner clears sub's parent
  // while sub keeps its own items.
  EXPECT_EQ(menu->GetRefCount(), 2);  // the owner and the item's link
  EXPECT_EQ(menu->GetInternalReferenceCount(), 1);
  menu = RCPtr<LMenuDescriptor>();
  EXPECT_EQ(sub->GetParent(), nullptr);
  EXPECT_EQ(sub->GetItemCount(), 1);  // still owned here: its own items stay
  EXPECT_EQ(deep->GetParent(), sub.Get());
}

TEST(MenuDescriptor, ClearCutsEveryLink) {
  const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromStrings(
      Pairs({{u"0.A", u"a"}, {u"1.SUB.", u"Sub"}, {u"SUB.0.B", u"b"}}));
  const RCPtr<LMenuItemDescriptor> sub = menu->GetItem(1);
  const RCPtr<LMenuItemDescriptor> b = sub->GetItem(0);
  // Clear empties sub and cuts both sub's link to its parent and b's link to sub. The root keeps
  // both items, and its one internal reference left is A's link.
  sub->Clear();
  EXPECT_EQ(sub->GetItemCount(), 0);
  EXPECT_EQ(sub->GetParent(), nullptr);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(menu->GetItemCount(), 2);
  EXPECT_EQ(menu->GetInternalReferenceCount(), 1);
}

// A string table sorts its ids as text: "10.K" before "2.C". Ordered by
// position first, every entry of a long menu is kept; a gap still ends a
// list, and entries that share a position keep their order.
TEST(MenuDescriptor, OrdersEntriesByPositionWithinEachList) {
  LMenuDescriptor::Pairs pairs;
  std::string expected;
  for (int n = 0; n < 12; ++n) {
    const std::string name = "E" + std::to_string(n);
    pairs.emplace_back(StringW((std::to_string(n) + "." + name).c_str()), StringW(name.c_str()));
    expected += (n ? ", " : "") + name + "=" + name;
  }
  pairs.emplace_back(StringW(u"12.G."), StringW(u"G"));
  for (const char16_t *key : {u"G.10.X", u"G.2.C", u"G.0.A", u"G.1.B", u"G.1.Twin", u"x"})
    pairs.emplace_back(StringW(key), StringW(u"v"));
  std::sort(pairs.begin(), pairs.end());
  // Sorted as text, "10.E10" and "11.E11" come before "2.E2", so the plain build loses entries.
  // After OrderByPosition, all twelve items and 12.G are kept. In G, position 10 follows a gap and
  // is dropped. Of the two entries at position 1, B is kept and Twin is not, and "x" has no
  // position.
  EXPECT_NE(Text(*LMenuDescriptor::BuildFromStrings(pairs)), expected + ", G= [v=A, v=B, v=C]");
  LMenuDescriptor::OrderByPosition(pairs);
  EXPECT_EQ(Text(*LMenuDescriptor::BuildFromStrings(pairs)), expected + ", G= [v=A, v=B, v=C]");
}

}  // namespace
