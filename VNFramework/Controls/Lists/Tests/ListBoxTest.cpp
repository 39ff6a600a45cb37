// The list box: item controls that cover the visible area and are re-bound
// as the list scrolls, the selection primitive and its notifications, menu
// mode, keys, removal with anchor and caret, string-table items, sorting,
// clicks and double clicks, activation with and without a parent.

#include <gtest/gtest.h>

#include "ListBoxFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

using Strings = std::vector<std::string>;

constexpr DWORD kUp = 0x20260000;
constexpr DWORD kDown = 0x20280000;
constexpr DWORD kReturn = 0x200D0000;
constexpr DWORD kPageDown = 0x20220000;

// Adds two helpers to the shared fixture: one reads what a row shows on screen, the other resizes
// a control along axis 1.
class ListBoxTest : public ListBoxFixture {
 protected:
  // Reads the k-th item control, which is a screen row and not a record. Once the list has
  // scrolled, row 0 shows the top record rather than record 0.
  static std::string RowText(LListBox &list, LONG k) {
    return list.GetItemControl(k)->GetText().ToNarrow().GetChars();
  }
  // Reads the current placement on axis 1 and replaces only its absolute size. Position and
  // relative size are written back unchanged.
  static void SetHeight(LControl &control, double height) {
    AxisPosition position;
    AxisSize size;
    control.GetPlacementRecord()->GetPlacement(1, position, size);
    size.abs = height;
    control.SetAxisPlacement(1, position, size);
  }
};

// With the default 200 x 100 shape and 14-pixel rows, 100 / 14 is about 7.1, so seven whole rows
// plus a partial eighth starting at 7 × 14 = 98. Growing the list to 150 gives 150 / 14 ≈ 10.7, so
// eleven rows. Shrinking it back to 50 leaves all eleven, so the row count only grows.
TEST_F(ListBoxTest, ItemControlsCoverTheVisibleAreaAndAreNeverRemoved) {
  TestListBox &list = MakeList();
  EXPECT_EQ(list.GetItemHeight(), 14);
  ASSERT_EQ(list.GetItemControlCount(), 8);  // the eighth ends at 112, partly visible
  EXPECT_EQ(list.GetItemControl(7)->GetRect().y, 98);
  SetHeight(list, 150);
  EXPECT_EQ(list.GetItemControlCount(), 11);
  SetHeight(list, 50);
  EXPECT_EQ(list.GetItemControlCount(), 11);
}

// A template height of zero still yields one item control, and the list reports an item height of
// 14.
TEST_F(ListBoxTest, ATemplateWithoutHeightGetsOneItemControl) {
  ListShape shape;
  shape.itemHeight = 0;
  TestListBox &list = MakeList(shape);
  EXPECT_EQ(list.GetItemControlCount(), 1);
  EXPECT_EQ(list.GetItemHeight(), 14);
}

// With three records in eight rows, rows 3 to 7 are blank and disabled. A click on row 5 selects
// nothing and sends nothing. A click on row 1 selects record 1, sets that row's value to 1.0 and
// sends exactly one selection change.
TEST_F(ListBoxTest, RowsPastTheLastRecordAreEmptyDisabledAndIgnoreClicks) {
  TestListBox &list = MakeList();
  Fill(list, 3);
  Listen(list);
  EXPECT_EQ(RowText(list, 2), "record 2");
  EXPECT_TRUE(list.GetItemControl(2)->IsEnabled(true));
  for (LONG k = 3; k < list.GetItemControlCount(); ++k) {
    EXPECT_EQ(RowText(list, k), "");
    EXPECT_FALSE(list.GetItemControl(k)->IsEnabled(false));
  }
  Click(RCPtr<LControl>(list.GetItemControl(5)));
  EXPECT_EQ(list.GetSelectedCount(), 0);
  EXPECT_TRUE(heard->ids.empty());
  Click(RCPtr<LControl>(list.GetItemControl(1)));
  EXPECT_EQ(list.IsItemSelected(1), 1.0);
  EXPECT_EQ(list.GetItemControl(1)->GetValue(), 1.0);
  EXPECT_EQ(heard->ids, Strings{"NID_SELECTION_CHANGE"});
}

// With 50 records the bar value for 2.5 items lands on offset 28 = 2 × 14, a whole row, so the top
// index is 2. A page down moves seven whole items, 2 + 7 = 9. At the bar's end row 6 shows record
// 49, so the top index is 43, and there are still eight rows.
TEST_F(ListBoxTest, ScrollingRebindsTheSameItemControls) {
  ListShape shape;
  shape.vBar = true;
  TestListBox &list = MakeList(shape);
  Fill(list, 50);
  const RCPtr<LScrollbar> &bar = list.GetVerticalBar();
  ASSERT_TRUE(LScrollView::IsBarShown(bar));
  bar->SetValue(bar->NormalizedFromValue(2.5));
  EXPECT_EQ(list.GetScrollOffset().y, 28);
  EXPECT_EQ(list.GetTopIndex(), 2);
  EXPECT_EQ(RowText(list, 0), "record 2");
  EXPECT_EQ(list.IndexOfItemControl(list.GetItemControl(0).Get()), 2);
  Key(list, kPageDown);  // the bar's page: seven whole items
  EXPECT_EQ(list.GetTopIndex(), 9);
  bar->SetValue(1.0);
  EXPECT_EQ(RowText(list, 0), "record " + std::to_string(list.GetTopIndex()));
  EXPECT_EQ(RowText(list, 6), "record 49");
  EXPECT_EQ(list.GetItemControlCount(), 8);
}

// Record 3 is selected alone, then the list is scrolled away from it. Selecting it again returns
// its index and sends no notification, but brings the top index back to 3. Index 50 is out of
// range for 50 records.
TEST_F(ListBoxTest, SelectRangeOnTheOnlySelectedRecordOnlyScrollsItIntoView) {
  TestListBox &list = MakeList();
  Fill(list, 50);
  list.SelectRange(3, -1, true);
  list.EnsureVisible(30);
  ASSERT_GT(list.GetTopIndex(), 3);
  Listen(list);
  EXPECT_EQ(list.SelectRange(3, -1, true), 3);
  EXPECT_TRUE(heard->ids.empty());
  EXPECT_EQ(list.GetTopIndex(), 3);
  EXPECT_EQ(list.SelectRange(50, -1, true), E_INVALIDARG);
}

// Multiple selection is turned on with records 3 and 5 selected. Selecting 3 alone clears 5, sends
// a single selection change and puts the caret on 3.
TEST_F(ListBoxTest, SelectRangeDeselectsTheOthersWithOneNotification) {
  TestListBox &list = MakeList();
  list.SetSelectionSettings(true, 1);
  Fill(list, 10);
  list.SetItemSelected(3, 1.0);
  list.SetItemSelected(5, 1.0);
  Listen(list);
  list.SelectRange(3, -1, true);
  EXPECT_EQ(list.IsItemSelected(5), 0.0);
  EXPECT_EQ(list.GetSelectedCount(), 1);
  EXPECT_EQ(heard->ids, Strings{"NID_SELECTION_CHANGE"});
  EXPECT_EQ(list.GetCaretIndex(), 3);
}

// In menu mode, hovering over row 2 selects it and the down key moves the caret to 3 with one
// record still selected. The selection hook runs twice, yet no selection change notification goes
// out.
TEST_F(ListBoxTest, MenuModeSendsNoSelectionChangeWhileHoverAndKeysSelect) {
  TestListBox &list = MakeList();
  Fill(list, 5);
  list.SetMenuMode(true);
  Listen(list);
  static_cast<UITarget &>(*list.GetItemControl(2)).MouseEnter();
  EXPECT_EQ(list.IsItemSelected(2), 1.0);
  Key(list, kDown);
  EXPECT_EQ(list.GetCaretIndex(), 3);
  EXPECT_EQ(list.GetSelectedIndices().GetCount(), 1);
  EXPECT_EQ(list.selectionHooks, 2);
  EXPECT_TRUE(heard->ids.empty());
}

// A press on row 1 captures the list rather than the row, and the moves are given in the list's
// own coordinates. y = 3 × 14 + 5 = 47 falls in row 3. y = 89 falls in row 6, past the five
// records, so nothing is selected. The release at y = 33 in row 2 activates it once.
TEST_F(ListBoxTest, InMenuModeTheListHoldsTheDragAndTheReleaseActivates) {
  TestListBox &list = MakeList();
  Fill(list, 5);
  list.SetMenuMode(true);
  Listen(list);
  const RCPtr<LControl> row(list.GetItemControl(1));
  const RectT<double> r = row->GetRootWindowRect();
  services.mouseButtons = 1;
  static_cast<UITarget &>(*row).MouseDown(LMouseButtonParam::Create(1, PointT<LONG>(5, 5), 0, false, 1));
  EXPECT_TRUE(list.IsCaptured());
  EXPECT_FALSE(row->IsCaptured());
  const LONG x = RoundToPixel(r.x) + 5;
  static_cast<UITarget &>(list).MouseMove(LPointWithModifiersParam::Create(PointT<LONG>(x, 3 * 14 + 5), 0));
  EXPECT_EQ(list.GetCaretIndex(), 3);
  static_cast<UITarget &>(list).MouseMove(LPointWithModifiersParam::Create(PointT<LONG>(x, 6 * 14 + 5), 0));
  EXPECT_EQ(list.GetSelectedCount(), 0);  // past the last record
  static_cast<UITarget &>(list).MouseMove(LPointWithModifiersParam::Create(PointT<LONG>(x, 2 * 14 + 5), 0));
  services.mouseButtons = 0;
  static_cast<UITarget &>(list).MouseUp(LMouseButtonParam::Create(1, PointT<LONG>(x, 2 * 14 + 5), 0, false, 0));
  EXPECT_EQ(list.activations, 1);
  EXPECT_EQ(list.GetCaretIndex(), 2);
  EXPECT_FALSE(list.IsMarkedVisible());
  EXPECT_EQ(heard->ids, Strings{"NID_ITEM_ACTIVATED"});
}

// A 20-pixel template fits exactly 100 / 20 = 5 rows. The selection on record 4 survives the
// rebuild and shows on row 4. The client extent becomes 20 records × 20 = 400.
TEST_F(ListBoxTest, ASkinChangeMakesTheRowsFromTheNewTemplate) {
  TestListBox &list = MakeList();
  Fill(list, 20);
  list.SelectRange(4, -1, true);
  ListShape taller;
  taller.itemHeight = 20;
  list.ApplyDescriptor(ListDescriptor(taller));
  EXPECT_EQ(list.GetItemHeight(), 20);
  ASSERT_EQ(list.GetItemControlCount(), 5);
  EXPECT_EQ(RowText(list, 4), "record 4");
  EXPECT_EQ(list.GetItemControl(4)->GetValue(), 1.0);
  EXPECT_EQ(list.GetClientExtent().y, 20 * 20);
}

// A local listener records each hover-condition notification with its record index, its mouse-over
// flag and the hover bit of its new conditions.
TEST_F(ListBoxTest, RowConditionsAreReportedWithTheirRecord) {
  struct ItemConditions : LNotificationClient {
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                                const RCPtr<LNotification> &notification) override {
      if (auto *p = dynamic_cast<const LItemConditionsParam *>(notification->GetParameter().Get()))
        seen.push_back({p->itemIndex, p->mouseOver != 0, (p->newConditions & ControlCondition::Hover) != 0});
      return S_OK;
    }
    struct Seen {
      LONG index;
      bool over, hover;
    };
    std::vector<Seen> seen;
  };
  TestListBox &list = MakeList();
  Fill(list, 3);
  RCPtr<ItemConditions> listener(new ItemConditions);
  listener->RegisterNotification(RCPtr<LNotificationDistributor>(&list), u"NID_ITEM_HOVER_CONDITION_CHANGE");
  // Entering and leaving row 2 give the two entries checked below. Entering disabled row 4 adds
  // none.
  static_cast<UITarget &>(*list.GetItemControl(2)).MouseEnter();
  static_cast<UITarget &>(*list.GetItemControl(2)).MouseLeave();
  static_cast<UITarget &>(*list.GetItemControl(4)).MouseEnter();  // disabled: past the records
  ASSERT_EQ(listener->seen.size(), 2u);
  EXPECT_EQ(listener->seen[0].index, 2);
  EXPECT_TRUE(listener->seen[0].over);
  EXPECT_TRUE(listener->seen[0].hover);
  EXPECT_FALSE(listener->seen[1].over);
  EXPECT_FALSE(listener->seen[1].hover);
  EXPECT_EQ(list.GetSelectedCount(), 0);  // hover selects in menu mode only
  listener->UnregisterFromAll();
}

// Setting the last argument of SetItem keeps the row's text empty while the record stays blank,
// even after a refresh. The state look index also differs while blank and returns to 0 afterwards.
TEST_F(ListBoxTest, ABlankRecordShowsNoTextWhateverItHolds) {
  TestListBox &list = MakeList();
  Fill(list, 3);
  list.SetItem(1, Text(u"separator"), 0, false, true);
  EXPECT_EQ(RowText(list, 1), "");
  EXPECT_EQ(list.GetItemControl(1)->GetStateLookIndex(), 13);
  list.RefreshItem(1);  // bound again while it stays blank
  EXPECT_EQ(RowText(list, 1), "");
  list.SetItemBlank(1, false);
  EXPECT_EQ(RowText(list, 1), "separator");
  EXPECT_EQ(list.GetItemControl(1)->GetStateLookIndex(), 0);
}

TEST_F(ListBoxTest, ArrowKeysWithoutACaret) {
  TestListBox &list = MakeList();
  Fill(list, 5);
  // Makes record 0 unselectable through the override in TestListBox.
  list.unselectable = 0;
  // With no caret, the up key is handled and selects nothing. The down key skips unselectable
  // record 0 and lands on 1.
  EXPECT_EQ(Key(list, kUp), S_OK);
  EXPECT_EQ(list.GetSelectedCount(), 0);
  Key(list, kDown);
  EXPECT_EQ(list.GetCaretIndex(), 1);  // the first selectable record
  EXPECT_EQ(list.IsItemSelected(1), 1.0);
  Key(list, kUp);
  EXPECT_EQ(list.GetCaretIndex(), 1);  // nothing selectable above
  EXPECT_EQ(Key(list, 0x20410000), 1);  // A: not a list key
}

// SelectRange(3, 2) puts the anchor on 3 and the caret on 2. Removing record 2 returns the new
// count, 5. The caret moves to the former record 3, now at index 2, and the anchor follows it.
// Index 5 is then out of range. RemoveAllItems resets the caret to -1.
TEST_F(ListBoxTest, RemovingTheCaretMovesItToTheSelectedSuccessor) {
  TestListBox &list = MakeList();
  list.SetSelectionSettings(true, 1);
  Fill(list, 6);
  list.SelectRange(3, 2, true);  // anchor 3, caret 2
  ASSERT_EQ(list.GetCaretIndex(), 2);
  EXPECT_EQ(list.RemoveItem(2), 5);
  EXPECT_EQ(list.GetItemText(list.GetCaretIndex()).ToNarrow().GetChars(), std::string("record 3"));
  EXPECT_EQ(list.GetAnchorIndex(), list.GetCaretIndex());
  EXPECT_EQ(list.GetSelectedCount(), 1);
  EXPECT_EQ(list.RemoveItem(5), E_INVALIDARG);
  list.RemoveAllItems();
  EXPECT_EQ(list.GetCaretIndex(), -1);
  EXPECT_EQ(list.GetSelectedCount(), 0);
}

TEST_F(ListBoxTest, StringTableItemsLandAtTheirNumbers) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char16_t *, const char16_t *>> entries;
    Strings texts;
  };
  // Ids of the form "ITEM.<n>" place their text at index n, and missing indices become empty
  // records. A bare "ITEM." lands at 0, and "ITEM.1x" lands at 1. Numbers of 65536 and above are
  // dropped. Each case starts from two filled records, which the load replaces, so an empty table
  // leaves an empty list.
  const Case cases[] = {
      {"empty table", {}, {}},
      {"no item ids", {{u"LABEL", u"x"}, {u"ITEMS", u"y"}}, {}},
      {"a gap", {{u"ITEM.0", u"zero"}, {u"ITEM.2", u"two"}}, {"zero", "", "two"}},
      {"no number", {{u"ITEM.", u"bare"}, {u"ITEM.1", u"one"}}, {"bare", "one"}},
      {"leading figures", {{u"ITEM.1x", u"one"}}, {"", "one"}},
      {"numbers past the longest list", {{u"ITEM.1", u"one"}, {u"ITEM.65536", u"x"}, {u"ITEM.2000000000", u"y"}},
       {"", "one"}},
  };
  TestListBox &list = MakeList();
  // A null table is rejected before anything is loaded.
  EXPECT_EQ(list.LoadItemsFromStringTable(RCPtr<LStringTable>()), E_INVALIDARG);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fill(list, 2);
    RCPtr<LStringTable> table = LStringTable::Create();
    for (const auto &[id, text] : c.entries) table->SetString(StringW(id), StringW(text));
    EXPECT_EQ(list.LoadItemsFromStringTable(table), S_OK);
    EXPECT_EQ(Texts(list), c.texts);
  }
}

// With sorting on, the requested insert positions give way to the sorted order. The caret follows
// "b" from index 0 to 1 as "A" is inserted before it. FindItemByText matches "B" to "b" only when
// its second argument is false.
TEST_F(ListBoxTest, SortedInsertionKeepsTheCaretOnItsRecord) {
  TestListBox &list = MakeList();
  list.SetSorted(true);
  list.InsertItem(0, Text(u"b"));
  list.SelectRange(0, -1, true);
  list.InsertItem(1, Text(u"A"));
  list.InsertItem(0, Text(u"c"));
  EXPECT_EQ(Texts(list), (Strings{"A", "b", "c"}));
  EXPECT_EQ(list.GetCaretIndex(), 1);
  EXPECT_EQ(list.IsItemSelected(1), 1.0);
  EXPECT_EQ(RowText(list, 1), "b");
  EXPECT_EQ(list.FindItemByText(StringW(u"B"), false), 1);
  EXPECT_EQ(list.FindItemByText(StringW(u"B"), true), -1);
}

// A click on row 1 and a double click on row 2 yield two selection changes. The double click is
// reported last.
TEST_F(ListBoxTest, ADoubleClickIsReportedAfterItsSelectionStep) {
  TestListBox &list = MakeList();
  Fill(list, 5);
  Listen(list);
  Click(RCPtr<LControl>(list.GetItemControl(1)));
  Click(RCPtr<LControl>(list.GetItemControl(2)), true);
  EXPECT_EQ(heard->ids, (Strings{"NID_SELECTION_CHANGE", "NID_SELECTION_CHANGE", "NID_ITEM_DOUBLE_CLICKED"}));
  EXPECT_EQ(list.GetCaretIndex(), 2);
}

// Each pass gets its own list. The shared listener is unregistered and cleared before each pass,
// and the list is detached at the end so the next pass starts clean. Without a parent, the list is
// given the root window directly.
TEST_F(ListBoxTest, ActivationNeedsAParentToBeReported) {
  for (const bool withParent : {true, false}) {
    SCOPED_TRACE(withParent ? "with a parent" : "without a parent");
    TestListBox &list = MakeList(ListShape(), withParent);
    if (!withParent) list.SetRootWindow(root);
    Fill(list, 3);
    list.SetMenuMode(true);
    heard->UnregisterFromAll();
    heard->ids.clear();
    Listen(list);
    list.SelectRange(1, -1, true);
    // In menu mode Return activates the selected record: the hook counts once and the mark is
    // hidden. The notification arrives only when a parent exists. ActivateItem(3), past the three
    // records, returns 1 without running the hook.
    EXPECT_EQ(Key(list, kReturn), S_OK);
    EXPECT_EQ(list.activations, 1);
    EXPECT_FALSE(list.IsMarkedVisible());
    EXPECT_EQ(heard->ids, withParent ? Strings{"NID_ITEM_ACTIVATED"} : Strings{});
    EXPECT_EQ(list.ActivateItem(3), 1);
    EXPECT_EQ(list.activations, 1);
    if (!withParent) list.SetRootWindow(RCPtr<LRootWindow>());
    listControl->Detach();
  }
}

// Only the list's own rows map to an index. The list itself, the top control, null and a separate
// LListBoxItem under the top control all give -1.
TEST_F(ListBoxTest, IndexOfItemControlKnowsOnlyItsRows) {
  TestListBox &list = MakeList();
  Fill(list, 3);
  EXPECT_EQ(list.IndexOfItemControl(list.GetItemControl(1).Get()), 1);
  EXPECT_EQ(list.IndexOfItemControl(&list), -1);
  EXPECT_EQ(list.IndexOfItemControl(top.Get()), -1);
  EXPECT_EQ(list.IndexOfItemControl(nullptr), -1);
  RCPtr<LControl> stranger = LControl::Create<LListBoxItem>(top, Descriptor(u"stranger"));
  EXPECT_EQ(list.IndexOfItemControl(stranger.Get()), -1);
}

// Setting the same count sends no extent change. Growing to 5 appends empty records and makes the
// extent 5 × 14 = 70. Shrinking to 1 drops records from the end.
TEST_F(ListBoxTest, SetItemCountGrowsWithEmptyRecords) {
  TestListBox &list = MakeList();
  Fill(list, 2);
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(&list), u"NID_CLIENT_EXTENT_CHANGE");
  EXPECT_EQ(list.SetItemCount(2), 2);
  EXPECT_TRUE(heard->ids.empty());
  EXPECT_EQ(list.SetItemCount(5), 5);
  EXPECT_EQ(Texts(list), (Strings{"record 0", "record 1", "", "", ""}));
  EXPECT_EQ(list.GetClientExtent().y, 5 * 14);
  EXPECT_EQ(list.SetItemCount(1), 1);
  EXPECT_EQ(Texts(list), Strings{"record 0"});
}

// The widest row (the client extent's width) follows SetItemData: it grows
// with a wider record, shrinks when the only widest one narrows, and stays
// while another record is as wide. Rows as wide as the widest are measured
// a fixed number of times each, not once per record per call.
TEST_F(ListBoxTest, SetItemDataKeepsTheWidestRowAndMeasuresOnlyTheChangedRecord) {
  TestListBox &list = MakeList();
  const auto set = [&](LONG i, const char16_t *text) {
    list.SetItemData(i, RCPtr<LTaggableObject>(new LWrappedString(StringW(text))));
  };
  for (const char16_t *text : {u"aa", u"bbbb", u"cc"})
    list.InsertItem(list.GetItemCount(), RCPtr<LTaggableObject>(new LWrappedString(StringW(text))));
  // The width that is not text: the widest record "bbbb" minus four characters at 6 pixels each,
  // as this test counts them.
  const LONG base = list.GetWidestItemWidth() - 4 * 6;
  const struct {
    LONG record;
    const char16_t *text;
    LONG widestChars;
  } steps[] = {{1, u"dd", 2}, {0, u"eeeeee", 6}, {2, u"ffffff", 6}, {0, u"g", 6}, {2, u"h", 2}};
  for (const auto &step : steps) {
    set(step.record, step.text);
    EXPECT_EQ(list.GetWidestItemWidth(), base + 6 * step.widestChars) << step.record;
  }

  // 300 equally wide rows are each rewritten once. The bound of 10 × 300 = 3,000 measurements is
  // far below the 90,000 that remeasuring every record on each call would take.
  auto &renderer = static_cast<FixedMeasuringRenderer &>(*app->measuringRenderer);
  constexpr LONG kRows = 300;
  list.SetItemCount(kRows);
  for (LONG i = 0; i < kRows; ++i) set(i, u"row 0000");
  renderer.textsMeasured = 0;
  for (LONG i = 0; i < kRows; ++i) set(i, u"row 1111");
  EXPECT_LT(renderer.textsMeasured, 10 * kRows);
}

}  // namespace
