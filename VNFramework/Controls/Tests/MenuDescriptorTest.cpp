/*
 * Checks how LMenuDescriptor::BuildFromStrings turns numbered key/value pairs into a menu tree.
 * Pairs builds the input list, Text flattens the resulting tree into one line, and each test
 * compares that line with the tree it expects. The expected strings show that a value splits into
 * label and help text at "|", and that a key ending in "." opens a group whose items are keyed by
 * the group's name.
 */
#include "Controls/MenuDescriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VN::LMenuDescriptor;
using VN::StringW;

// The tree as one line: items in order, submenus in brackets.
std::string Text(const LMenuDescriptor &node) {
  std::string text;
  // Each entry prints as "label=commandId", with help text in parentheses and a submenu in
  // brackets, recursing one level per bracket.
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
    // Runs for every non-separator item at every depth, so a child that points to the wrong parent
    // fails the test.
    EXPECT_EQ(item->GetParent(), &node);
  }
  return text;
}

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
  // "Open|Opens a file" gives label Open and help text; the group "2.RECENT." has an empty command
  // id, hence "Recent= ".
  EXPECT_EQ(Text(*menu), "Open=Open (Opens a file), -, Recent= [First=File1]");
}

TEST(MenuDescriptor, DropsEntriesOutOfOrderUnknownGroupsAndGroupsInsideThemselves) {
  const auto menu = LMenuDescriptor::BuildFromStrings(Pairs({{u"0.A", u"a"},
                                                             {u"2.B", u"b"},
                                                             {u"1.C", u"c"},
                                                             {u"single", u"x"},
                                                             {u"2.NONE.", u"None"},
                                                             {u"3.LOOP.", u"Loop"},
                                                             {u"LOOP.0.LOOP.", u"Again"},
                                                             {u"LOOP.1.D", u"d"},
                                                             {u"x.0.E", u"e"}}));
  // Dropped are "2.B" (index 1 expected), "single" (no number), "x.0.E" and the group NONE (no
  // known group or no items), and "LOOP.0.LOOP." (a group inside itself); "LOOP.1.D" is still
  // kept.
  EXPECT_EQ(Text(*menu), "a=A, c=C, Loop= [d=D]");
}

}  // namespace
