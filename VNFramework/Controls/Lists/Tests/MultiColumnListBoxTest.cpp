// The multi-column list: sorting by a header click (rows kept together,
// selection and marks following their data, letter case ignored), the
// selection and the hover highlight mirrored across the columns, scrolling
// as one, and skins whose headers, columns and rows do not match. Columns
// are 100 x 98 (7 rows of 14) under 20-pixel headers.
#include "Controls/Lists/MultiColumnListBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "ControlBase/Control/ConditionsParam.h"
#include "ControlFixture.h"
#include "ListBoxFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr DWORD kTableKeyDown = 0x20280000;

class MultiColumnListBoxTest : public ListBoxFixture {
 protected:
  MultiColumnListBoxTest() {
    factory->RegisterControlCreateFunction(String(u"Framework.listboxNoScroll"), &LControl::Create<LListBox>);
    factory->RegisterControlCreateFunction(String(u"Framework.Button"), &LControl::Create<LButton>);
  }

  // A table of `columns` columns and `headers` headers, column n filled with
  // the texts of texts[n].
  LMultiColumnListBox &MakeTable(const std::vector<std::vector<const char16_t *>> &texts, LONG headers) {
    RCPtr<LControlDescriptor> table = Descriptor(u"table", At(0, 0, 320, 118));
    for (LONG n = 1; n <= headers; ++n) {
      String name;
      name.Format(u"buttonColumnHeader%d", n);
      RCPtr<LControlDescriptor> header = Descriptor(name.GetChars(), At(100.0 * (n - 1), 0, 100, 20));
      header->className = u"Framework.Button";
      table->AddChild(header);
    }
    for (size_t n = 1; n <= texts.size(); ++n) {
      String name;
      name.Format(u"listboxNoScroll%d", static_cast<int>(n));
      RCPtr<LControlDescriptor> column = Descriptor(name.GetChars(), At(100.0 * (n - 1), 20, 100, 98));
      column->className = u"Framework.listboxNoScroll";
      RCPtr<LControlDescriptor> item = Descriptor(u"templateItem", [](LLayoutDescriptor &l) {
        l.xSizeToKind = LLayoutDescriptor::kToClient;
        l.xSizeRel = 1;
        l.xSizeAbs = 0;  // the default 16 would add to the client width
        l.ySizeAbs = 14;
      });
      item->className = u"Framework.ListBoxItem";
      column->AddChild(item);
      table->AddChild(column);
    }
    tableControl = LControl::Create<LMultiColumnListBox>(top, table);
    for (size_t n = 0; n < texts.size(); ++n)
      for (size_t r = 0; r < texts[n].size(); ++r)
        Column(static_cast<LONG>(n)).InsertItem(static_cast<LONG>(r), Text(texts[n][r]));
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(tableControl), u"NID_SELECTION_CHANGE");
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(tableControl), u"NID_ITEM_DOUBLE_CLICKED");
    return Table();
  }
  LMultiColumnListBox &Table() { return static_cast<LMultiColumnListBox &>(*tableControl); }
  LListBox &Column(LONG n) {
    String name;
    name.Format(u"listboxNoScroll%d", static_cast<int>(n + 1));
    return dynamic_cast<LListBox &>(*tableControl->FindChildControl(name));
  }
  const RCPtr<LControl> &Header(LONG n) {
    String name;
    name.Format(u"buttonColumnHeader%d", static_cast<int>(n + 1));
    return tableControl->FindChildControl(name);
  }
  // The rows selected in column n, and those marked.
  std::vector<LONG> Selected(LONG n) {
    std::vector<LONG> rows;
    for (LONG r = 0; r < Column(n).GetItemCount(); ++r)
      if (Column(n).IsItemSelected(r) >= 0.5) rows.push_back(r);
    return rows;
  }
  std::vector<LONG> Marked(LONG n) {
    std::vector<LONG> rows;
    for (LONG r = 0; r < Column(n).GetItemCount(); ++r)
      if (Column(n).IsItemMarked(r)) rows.push_back(r);
    return rows;
  }
  long TableHeard(const char *id) const { return std::count(heard->ids.begin(), heard->ids.end(), id); }
  RCPtr<LControl> Row(LONG n, LONG r) {
    return RCPtr<LControl>(Column(n).GetItemControl(Column(n).GetItemControlPosition(r)));
  }

  RCPtr<LControl> tableControl;
};

TEST_F(MultiColumnListBoxTest, HeaderClicksSortAscendingThenDescendingWithRowsSelectionAndMarksKept) {
  MakeTable({{u"r0", u"r1", u"r2", u"r3", u"r4"}, {u"cherry", u"apple", u"Banana", u"Apple", u"date"}}, 2);
  Column(0).SelectRange(0, -1, true);  // r0 / cherry
  Column(0).SetItemMarked(1, true);    // r1 / apple
  heard->ids.clear();

  Click(Header(1));
  // "apple" and "Apple" compare equal (and keep their order); "Banana"
  // sorts between them and "cherry" as without case.
  EXPECT_EQ(Texts(Column(1)), (std::vector<std::string>{"apple", "Apple", "Banana", "cherry", "date"}));
  EXPECT_EQ(Texts(Column(0)), (std::vector<std::string>{"r1", "r3", "r2", "r0", "r4"}));
  EXPECT_EQ(Selected(0), std::vector<LONG>{3});
  EXPECT_EQ(Selected(1), std::vector<LONG>{3});
  EXPECT_EQ(Marked(0), std::vector<LONG>{0});
  EXPECT_EQ(Marked(1), std::vector<LONG>{0});

  Click(Header(1));
  EXPECT_EQ(Texts(Column(1)), (std::vector<std::string>{"date", "cherry", "Banana", "apple", "Apple"}));
  EXPECT_EQ(Texts(Column(0)), (std::vector<std::string>{"r4", "r0", "r2", "r1", "r3"}));
  EXPECT_EQ(Selected(0), std::vector<LONG>{1});
  EXPECT_EQ(Selected(1), std::vector<LONG>{1});
  EXPECT_EQ(Marked(0), std::vector<LONG>{3});
  // The sort itself is never announced as a selection change by the table.
  EXPECT_EQ(TableHeard("NID_SELECTION_CHANGE"), 0);

  // The first column's header has its own direction: ascending first.
  Click(Header(0));
  EXPECT_EQ(Texts(Column(0)), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
  // The selection still mirrors after a sort.
  Click(Row(1, 4));
  EXPECT_EQ(Selected(0), std::vector<LONG>{4});
  EXPECT_EQ(TableHeard("NID_SELECTION_CHANGE"), 1);
}

TEST_F(MultiColumnListBoxTest, ASelectionInOneColumnSelectsTheRowInEveryColumnWithOneNotification) {
  MakeTable({{u"a", u"b", u"c", u"d", u"e"}, {u"1", u"2", u"3", u"4", u"5"}, {u"x", u"y", u"z", u"w", u"v"}}, 3);
  Click(Row(1, 3));
  for (LONG n = 0; n < 3; ++n) EXPECT_EQ(Selected(n), std::vector<LONG>{3}) << n;
  EXPECT_EQ(TableHeard("NID_SELECTION_CHANGE"), 1);
  Click(Row(2, 1), true);  // a double click: reported by the table too
  for (LONG n = 0; n < 3; ++n) EXPECT_EQ(Selected(n), std::vector<LONG>{1}) << n;
  EXPECT_EQ(TableHeard("NID_ITEM_DOUBLE_CLICKED"), 1);
  // Only the first column takes the keyboard focus.
  EXPECT_TRUE(Column(0).ContainsFocusableControl() || Column(0).IsFocusable());
  EXPECT_FALSE(Column(1).IsFocusable() || Column(1).ContainsFocusableControl());
}

TEST_F(MultiColumnListBoxTest, HoveringARowShowsItHotInEveryColumnUntilThePointerLeaves) {
  MakeTable({{u"a", u"b", u"c", u"d", u"e", u"f", u"g"}, {u"1", u"2", u"3", u"4", u"5", u"6", u"7"}}, 2);
  static_cast<UITarget &>(*Row(0, 5)).MouseEnter();
  EXPECT_EQ(Table().GetHoveredRow(), 5);
  EXPECT_NE(Row(1, 5)->GetConditions() & ControlCondition::Hover, 0u);
  EXPECT_EQ(Row(1, 4)->GetConditions() & ControlCondition::Hover, 0u);
  static_cast<UITarget &>(*Row(0, 5)).MouseLeave();
  EXPECT_EQ(Table().GetHoveredRow(), -1);
  EXPECT_EQ(Row(1, 5)->GetConditions() & ControlCondition::Hover, 0u);
}

TEST_F(MultiColumnListBoxTest, EveryColumnScrollsAsOneByThePanelOrByTheFirstColumnsKeys) {
  std::vector<const char16_t *> letters, digits;
  for (const char16_t *t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}) letters.push_back(t);
  for (const char16_t *t : {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"})
    digits.push_back(t);
  MakeTable({letters, digits}, 2);
  EXPECT_EQ(Table().GetClientExtent().y, 12 * 14);
  Table().SetScrollOffset(PointT<double>(0, 3 * 14));
  for (LONG n = 0; n < 2; ++n) {
    EXPECT_EQ(Column(n).GetTopIndex(), 3) << n;
    EXPECT_EQ(Column(n).GetOriginInRoot().y, 20) << n;  // docked: the columns stay in place
  }
  EXPECT_EQ(Header(1)->GetOriginInRoot().y, 0);

  Table().SetScrollOffset(PointT<double>());
  Click(Row(0, 0));
  for (int k = 0; k < 8; ++k) Key(Column(0), kTableKeyDown);
  EXPECT_EQ(Selected(1), std::vector<LONG>{8});
  EXPECT_EQ(Column(0).GetTopIndex(), 2);
  EXPECT_EQ(Column(1).GetTopIndex(), 2);
  EXPECT_EQ(Table().GetScrollOffset().y, 2 * 14);
}

TEST_F(MultiColumnListBoxTest, UnequalHeadersColumnsAndRowsSortWithoutLosingTexts) {
  // Three headers over two columns; the second column is two rows short.
  MakeTable({{u"r0", u"r1", u"r2", u"r3", u"r4"}, {u"z", u"x", u"y"}}, 3);
  EXPECT_EQ(Table().GetHeaderCount(), 3);
  EXPECT_EQ(Table().GetColumnCount(), 2);
  Click(Header(2));  // no column: empty keys, nothing moves
  EXPECT_EQ(Texts(Column(0)), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
  Click(Header(1));
  EXPECT_EQ(Texts(Column(1)), (std::vector<std::string>{"", "", "x", "y", "z"}));
  EXPECT_EQ(Texts(Column(0)), (std::vector<std::string>{"r3", "r4", "r1", "r2", "r0"}));
  Click(Header(0));
  EXPECT_EQ(Texts(Column(1)), (std::vector<std::string>{"z", "x", "y", "", ""}));
}

}  // namespace
