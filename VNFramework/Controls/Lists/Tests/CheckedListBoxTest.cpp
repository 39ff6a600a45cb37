// The checked list box: icons from the skin's fourth look (or none), check
// boxes bound without reports, a clicked check box changing its record, the
// count and the selection, rows past the end without check boxes, the
// checked count over SetItemCount and removal, and rows without a check box.

#include <gtest/gtest.h>

#include "ControlBase/Drawing/VisualPart.h"
#include "KitLooks.h"
#include "ListBoxFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

using Strings = std::vector<std::string>;

// A look whose docked parts carry the bitmaps.
RCPtr<LLookDescriptor> IconLook(const std::vector<RCPtr<LBitmap>> &icons) {
  // Each bitmap gets its own docked non-client part, which holds a centred 8 by 8 visual part
  // named icon.
  RCPtr<LLookDescriptor> look = SolidLook(0xFF202020);
  for (const RCPtr<LBitmap> &icon : icons) {
    RCPtr<LVisualPartDescriptor> part = SolidPart(0xFFFFFFFF);
    part->visualPart = RCPtr<LVisualPart>(
        new LVisualPart(u"icon", icon, LVisualPartDescriptor::kCenter, RCPtr<LColorizer>(), PointT<LONG>(8, 8), 1.0f,
                        RCPtr<LBitmap>()));
    look->nonClientParts.Add(LDockedPart::Create(part, 1 | 2, 0, 0, 0, 0, true, 8, true, 8));
  }
  return look;
}

// Builds a skin of `count` solid looks, each a different colour. When `last` is given, it replaces
// the final look.
RCPtr<LSkinDescriptor> SkinWithLooks(LONG count, const RCPtr<LLookDescriptor> &last = RCPtr<LLookDescriptor>()) {
  RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"skin");
  skin->lookList = RCPtr<LLookList>(new LLookList);
  for (LONG k = 0; k < count; ++k)
    skin->lookList->Add(k == count - 1 && last ? last : SolidLook(0xFF000000 | static_cast<DWORD>(k)));
  return skin;
}

class CheckedListBoxTest : public ListBoxFixture {
 protected:
  // A checked list: rows with a "checkBox" button of two looks; `listSkin`
  // gives the list its looks (icons in the fourth).
  LCheckedListBox &MakeChecked(const RCPtr<LSkinDescriptor> &listSkin = RCPtr<LSkinDescriptor>(),
                               bool withCheckBox = true) {
    ListShape shape;
    shape.itemClass = u"Framework.CheckedListBoxItem";
    RCPtr<LControlDescriptor> list = ListDescriptor(shape);
    if (listSkin) list->SetSkinDescriptor(listSkin);
    // The button is added under the list descriptor's first child. Without it the rows have no
    // check box, which RowsWithoutACheckBoxWorkAsPlainRows relies on.
    if (withCheckBox) {
      RCPtr<LControlDescriptor> box = Descriptor(u"checkBox", At(2, 2, 10, 10));
      box->className = u"Framework.Button";
      box->SetSkinDescriptor(SkinWithLooks(2));
      (*list->children.GetAt(0))->AddChild(box);
    }
    listControl = LControl::Create<LCheckedListBox>(top, list);
    return static_cast<LCheckedListBox &>(*listControl);
  }

  static RCPtr<LControl> CheckBoxOfRow(LCheckedListBox &list, LONG k) {
    return static_cast<LCheckedListBoxItem &>(*list.GetItemControl(k)).GetCheckBox();
  }
  // The bitmap shown over the check box's looks (all looks agree).
  static LBitmap *ShownIcon(LCheckedListBox &list, LONG k) {
    // Compares the bitmap of the first look's image part with the last look's, so a look left
    // without the icon fails the check.
    const RCPtr<LControl> box = CheckBoxOfRow(list, k);
    const RCPtr<LVisualPart> &first = box->GetLook(0)->GetImagePart();
    const RCPtr<LVisualPart> &last = box->GetLook(box->GetLookCount() - 1)->GetImagePart();
    EXPECT_EQ(first.Get() ? first->GetBitmap().Get() : nullptr, last.Get() ? last->GetBitmap().Get() : nullptr);
    return first ? first->GetBitmap().Get() : nullptr;
  }
  static RCPtr<LBitmap> Icon(DWORD argb) {
    ColorRGBAf color;
    color.FromARGB(argb);
    return LBitmap::CreateFilledBitmap(PointT<LONG>(8, 8), color);
  }

  // What the last check notification carried.
  struct CheckReport : LNotificationClient {
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                                const RCPtr<LNotification> &notification) override {
      // Only a parameter of LIndexedDataWithValueParam is recorded. Any other notification leaves
      // the fields as they were, with index and value at -1 until a check report arrives.
      if (auto *p = dynamic_cast<const LIndexedDataWithValueParam *>(notification->GetParameter().Get())) {
        index = p->itemIndex;
        value = p->value;
        hadData = static_cast<bool>(p->data);
      }
      return S_OK;
    }
    LONG index = -1;
    double value = -1;
    bool hadData = false;
  };
};

TEST_F(CheckedListBoxTest, RowsShowTheSkinsIconsInTurn) {
  // Three icons over seven rows means row k shows icon k % 3. Rows 3 and 6 show the first icon
  // again, and row 4 shows the second.
  const std::vector<RCPtr<LBitmap>> icons = {Icon(0xFFFF0000), Icon(0xFF00FF00), Icon(0xFF0000FF)};
  LCheckedListBox &list = MakeChecked(SkinWithLooks(4, IconLook(icons)));
  Fill(list, 7);
  ASSERT_EQ(list.GetIcons().size(), 3u);
  for (LONG k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ShownIcon(list, k), icons[static_cast<size_t>(k % 3)].Get());
  }
  // Row 7 has no record, so neither its check box nor the list gives an icon.
  EXPECT_EQ(ShownIcon(list, 7), nullptr);
  EXPECT_FALSE(list.GetItemIcon(7));
  // A list with icons lets clicks through its check boxes.
  EXPECT_FALSE(CheckBoxOfRow(list, 0)->HitTest(PointT<LONG>(5, 5)));
}

TEST_F(CheckedListBoxTest, WithoutAFourthLookRowsShowTheirOwnIcons) {
  LCheckedListBox &list = MakeChecked(SkinWithLooks(3));
  Fill(list, 2);
  // With only three looks the list has no icon set, so a row shows an icon only when its own
  // record carries one.
  EXPECT_TRUE(list.GetIcons().empty());
  EXPECT_EQ(ShownIcon(list, 0), nullptr);
  const RCPtr<LBitmap> own = Icon(0xFFFFFF00);
  list.GetCheckedItemRecord(1).icon = own;
  // The record is changed directly, so the rows are rebound to show the change.
  list.RefreshItemControlsFrom(0);
  EXPECT_EQ(ShownIcon(list, 1), own.Get());
  EXPECT_EQ(ShownIcon(list, 0), nullptr);
}

TEST_F(CheckedListBoxTest, BindingACheckedRecordReportsNothing) {
  LCheckedListBox &list = MakeChecked();
  Fill(list, 3);
  Listen(list);
  list.SetItemChecked(1, true);
  EXPECT_EQ(CheckBoxOfRow(list, 1)->GetValue(), 1.0);
  EXPECT_EQ(list.GetCheckedCount(), 1);
  // Checking a row that is already checked does not count it twice.
  list.SetItemChecked(1, true);
  EXPECT_EQ(list.GetCheckedCount(), 1);
  list.RefreshItemControlsFrom(0);
  // Neither checking through the list nor rebinding the rows sends any notification.
  EXPECT_TRUE(heard->ids.empty());
}

TEST_F(CheckedListBoxTest, ClickingACheckBoxChecksSelectsAndReports) {
  LCheckedListBox &list = MakeChecked();
  Fill(list, 6);
  // Row 1 is selected first, so the click on row 4's check box has to move the selection; the
  // single selected index confirms this.
  list.SelectRange(1, -1, true);
  Listen(list);
  RCPtr<CheckReport> report(new CheckReport);
  report->RegisterNotification(RCPtr<LNotificationDistributor>(&list), u"NID_ITEM_CHECK_CHANGE");
  Click(CheckBoxOfRow(list, 4));
  EXPECT_EQ(CheckBoxOfRow(list, 4)->GetValue(), 1.0);
  EXPECT_TRUE(list.IsItemChecked(4));
  EXPECT_EQ(list.GetCheckedCount(), 1);
  EXPECT_EQ(list.GetSelectedIndices().GetCount(), 1);
  EXPECT_EQ(list.IsItemSelected(4), 1.0);
  // The selection report arrives before the check report.
  EXPECT_EQ(heard->ids, (Strings{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE"}));
  EXPECT_EQ(report->index, 4);
  EXPECT_EQ(report->value, 1.0);
  EXPECT_FALSE(report->hadData);
  Click(CheckBoxOfRow(list, 4));
  EXPECT_FALSE(list.IsItemChecked(4));
  EXPECT_EQ(list.GetCheckedCount(), 0);
  EXPECT_EQ(report->value, 0.0);
  report->UnregisterFromAll();
}

TEST_F(CheckedListBoxTest, RowsPastTheLastRecordHideTheirCheckBoxes) {
  LCheckedListBox &list = MakeChecked();
  Fill(list, 3);
  list.SetItemChecked(2, true);
  EXPECT_TRUE(CheckBoxOfRow(list, 2)->IsMarkedVisible());
  // After the removal only two records remain, so row 2's control is past the end: its check box
  // is hidden and its value reset to 0.
  list.RemoveItem(2);
  EXPECT_FALSE(CheckBoxOfRow(list, 2)->IsMarkedVisible());
  EXPECT_EQ(CheckBoxOfRow(list, 2)->GetValue(), 0.0);
  // Every later row control also hides its check box.
  for (LONG k = 3; k < list.GetItemControlCount(); ++k) EXPECT_FALSE(CheckBoxOfRow(list, k)->IsMarkedVisible());
}

TEST_F(CheckedListBoxTest, TheCheckedCountFollowsTheRecords) {
  LCheckedListBox &list = MakeChecked();
  Fill(list, 4);
  list.SetItemChecked(0, true);
  list.SetItemChecked(3, true);
  // Turning click-through off leaves the count unchanged.
  list.SetCheckBoxClickThrough(false);
  EXPECT_EQ(list.GetCheckedCount(), 2);
  list.RemoveItem(0);  // a removed checked record no longer counts
  EXPECT_EQ(list.GetCheckedCount(), 1);
  // Dropping every record also brings the count to zero.
  list.SetItemCount(0);
  EXPECT_EQ(list.GetCheckedCount(), 0);
  EXPECT_FALSE(list.IsItemChecked(0));
  list.SetItemChecked(0, true);  // past the end: nothing
  EXPECT_EQ(list.GetCheckedCount(), 0);
}

// A checked list that keeps its records sorted.
class SortedCheckedListBox : public LCheckedListBox {
 public:
  // SetSorted is called in the constructor, so the list keeps its records sorted from the first
  // insertion onward.
  SortedCheckedListBox(const RCPtr<LControl> &parent, const String &name) : LCheckedListBox(parent, name) {
    SetSorted(true);
  }
};

TEST_F(CheckedListBoxTest, SortingKeepsChecksAndIconsWithTheirRecords) {
  ListShape shape;
  shape.itemClass = u"Framework.CheckedListBoxItem";
  listControl = LControl::Create<SortedCheckedListBox>(top, ListDescriptor(shape));
  auto &list = static_cast<LCheckedListBox &>(*listControl);
  const RCPtr<LBitmap> own = Icon(0xFF00FFFF);
  list.InsertItem(0, Text(u"m"));
  // Row 0 holds m, checked and with its own icon, before b and z are inserted.
  list.SetItemChecked(0, true);
  list.GetCheckedItemRecord(0).icon = own;
  list.InsertItem(1, Text(u"b"));
  list.InsertItem(2, Text(u"z"));
  // After sorting, m sits at index 1 with its check and icon, while b at index 0 stays unchecked.
  EXPECT_EQ(Texts(list), (Strings{"b", "m", "z"}));
  EXPECT_TRUE(list.IsItemChecked(1));
  EXPECT_FALSE(list.IsItemChecked(0));
  EXPECT_EQ(list.GetItemIcon(1).Get(), own.Get());
  EXPECT_EQ(list.GetCheckedCount(), 1);
}

TEST_F(CheckedListBoxTest, RowsWithoutACheckBoxWorkAsPlainRows) {
  LCheckedListBox &list = MakeChecked(RCPtr<LSkinDescriptor>(), false);
  Fill(list, 2);
  list.SetItemChecked(1, true);
  // Without check box buttons, the checked state is still kept in the records.
  EXPECT_EQ(list.GetCheckedCount(), 1);
  EXPECT_FALSE(CheckBoxOfRow(list, 1));
  EXPECT_EQ(list.GetItemControl(1)->GetText().ToNarrow().GetChars(), std::string("record 1"));
  // Clicking the row itself still selects it.
  Click(RCPtr<LControl>(list.GetItemControl(1)));
  EXPECT_EQ(list.IsItemSelected(1), 1.0);
}

}  // namespace
