// The combo box: opening and closing by press, focus and keys; where the
// list opens and how high; the selected index, the shown text and the
// items kept in step; the items a string table supplies; the checked
// combo box's check box.
#include "Controls/DropDowns/ComboBox.h"

#include <gtest/gtest.h>

#include "Controls/DropDowns/CheckedComboBox.h"
#include "ListBoxFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A combo box whose layout supplies the items of `comboItemTable`.
RCPtr<LStringTable> comboItemTable;

// Items come from the file-scope comboItemTable, so a test must fill that table before MakeCombo
// creates the control. The fixture's destructor resets it, so a later test's combo box sees a null
// table.
class TableComboBox : public LComboBox {
 public:
  using LComboBox::LComboBox;
  const RCPtr<LStringTable> &GetStringTable() const override { return comboItemTable; }
};

// The fourteen looks of a checked combo box (the combo box uses seven).
RCPtr<LSkinDescriptor> ComboLooks() {
  // Each look is a distinct opaque colour (0xFF000000 | k). The test reads back which index is
  // shown, and index 7 proves the checked combo box used a look beyond the plain combo box's
  // seven.
  RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"skin");
  skin->lookList = RCPtr<LLookList>(new LLookList);
  for (DWORD k = 0; k < 14; ++k) skin->lookList->Add(SolidLook(0xFF000000 | k));
  return skin;
}

// The defaults give a 20-high combo box at y 100 in the 600-high top-level control, with a
// 14-pixel-row list and no list maximum. This is the shape most tests use.
struct ComboShape {
  double top = 100;
  double height = 20;
  double itemHeight = 14;
  // The list's Y maximum in the skin.
  double listMaximum = 0;
  bool listBox = true;
  bool checked = false;
  bool textBox = false;
  // When null, no INITIAL_SELECTED_INDEX parameter is set at all. Otherwise the string is passed
  // unparsed, so "-1" and "7" reach the control as text.
  const char16_t *initialIndex = nullptr;
  bool notFocusable = false;
};

class ComboBoxTest : public ListBoxFixture {
 protected:
  ComboBoxTest() {
    factory->RegisterControlCreateFunction(String(u"Framework.ListBox"), &LControl::Create<LListBox>);
    factory->RegisterControlCreateFunction(String(u"Framework.CheckedListBox"), &LControl::Create<LCheckedListBox>);
    factory->RegisterControlCreateFunction(String(u"Framework.Button"), &LControl::Create<LButton>);
    factory->RegisterControlCreateFunction(String(u"Framework.TextBox"), &LControl::Create<LTextBox>);
    // The window's client area sits at (100, 50), so tests compare root-window rectangles, which
    // do not carry this offset.
    services.clientRect = RectT<LONG>(100, 50, 640, 600);
    root->GetScreenRect();
    // The fixture's own top-level control is detached from the root window before being replaced
    // by a 640 x 600 one. The list placement cases depend on that 600 height.
    top->SetRootWindow(RCPtr<LRootWindow>());
    top = MakeTop([](LLayoutDescriptor &l) {
      l.xSizeAbs = 640;
      l.ySizeAbs = 600;
    });
    top->SetRootWindow(RCPtr<LRootWindow>());
    root->SetRootControl(top);
  }
  // The table is released here and the root control detached, so neither outlives the test.
  ~ComboBoxTest() override {
    comboItemTable.Reset();
    root->SetRootControl(RCPtr<LControl>());
  }

  static RCPtr<LControlDescriptor> ComboDescriptor(const ComboShape &shape) {
    RCPtr<LControlDescriptor> combo = Descriptor(u"combo", At(50, shape.top, 150, shape.height, false));
    combo->SetSkinDescriptor(ComboLooks());
    // A string table of create parameters is attached only when a parameter is wanted, so the
    // default shape has none.
    if (shape.initialIndex || shape.notFocusable) {
      RCPtr<LStringTable> params = LStringTable::Create();
      if (shape.initialIndex) params->SetString(StringW(u"INITIAL_SELECTED_INDEX"), StringW(shape.initialIndex));
      if (shape.notFocusable) params->SetString(StringW(u"NOT_FOCUSABLE"), StringW(u"True"));
      combo->SetCreateParams(params);
    }
    if (shape.listBox) {
      ListShape listShape;
      listShape.width = 150;
      listShape.itemHeight = shape.itemHeight;
      if (shape.checked) listShape.itemClass = u"Framework.CheckedListBoxItem";
      RCPtr<LControlDescriptor> list = ListDescriptor(listShape);
      list->name = u"listBox";
      list->className = shape.checked ? u"Framework.CheckedListBox" : u"Framework.ListBox";
      // Without this the list would be clipped to the 20-pixel combo box it drops down from.
      list->layoutDescriptor->clipToParent = false;
      // A value of 0 means no maximum (see the first placement case, whose maximum reads back as
      // 0).
      list->layoutDescriptor->yMaxSizeAbs = shape.listMaximum;
      // The row check box goes into the list descriptor's first child, the row template, so every
      // checked row gets one.
      if (shape.checked) {
        RCPtr<LControlDescriptor> rowBox = Descriptor(u"checkBox", At(2, 2, 10, 10));
        rowBox->className = u"Framework.Button";
        (*list->children.GetAt(0))->AddChild(rowBox);
      }
      combo->AddChild(list);
    }
    if (shape.textBox) {
      RCPtr<LControlDescriptor> textBox = Descriptor(u"textBox", At(0, 0, 130, 20));
      textBox->className = u"Framework.TextBox";
      combo->AddChild(textBox);
    }
    // The combo box's own check box, separate from the one on each row.
    if (shape.checked) {
      RCPtr<LControlDescriptor> checkBox = Descriptor(u"checkBox", At(0, 0, 16, 16));
      checkBox->className = u"Framework.Button";
      combo->AddChild(checkBox);
    }
    return combo;
  }

  template <class T = LComboBox>
  T &MakeCombo(const ComboShape &shape = ComboShape()) {
    comboControl = LControl::Create<T>(top, ComboDescriptor(shape));
    T &made = static_cast<T &>(*comboControl);
    // heard records these notifications from the combo box in arrival order. Tests clear
    // heard->ids before the step whose notifications they check.
    for (const char16_t *id : {u"NID_SELECTION_CHANGE", u"NID_DROPDOWN_OPENING", u"NID_ITEM_CHECK_CHANGE",
                               u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"})
      heard->RegisterNotification(RCPtr<LNotificationDistributor>(comboControl), id);
    return made;
  }
  static void AddItems(LComboBox &combo, LONG count) {
    // RecordText(n) yields "record n", which the text assertions below rely on.
    for (LONG n = 0; n < count; ++n) combo.AddItem(RecordText(n));
  }
  LListBox &List() { return *static_cast<LComboBox &>(*comboControl).GetListBox(); }

  // Presses and releases through the window, as the user does.
  void PressCombo() {
    // The point (5, 5) inside the combo box lies clear of the list below it. The move comes first
    // so the combo box has MouseOver, which both the open-with-hover look and the press-under-way
    // check require. mouseButtons is 1 while the press is dispatched, because the drop-down base
    // reads the root window's buttons during it.
    const RectT<double> r = comboControl->GetRootWindowRect();
    const PointT<LONG> p(RoundToPixel(r.x + 5), RoundToPixel(r.y + 5));
    services.mousePosition = p;
    root->OnMouseMove(p, 0);
    services.mouseButtons = 1;
    root->OnMouseButton(0, 1, 0, p);
    services.mouseButtons = 0;
    root->OnMouseButton(1, 1, 0, p);
  }
  // Routed through the root window, the key goes to whichever control holds the focus. Key(combo,
  // ...) below sends it to the combo box directly.
  void WindowKey(DWORD code) {
    KeyCode key;
    key.code = code;
    root->OnKey(LKeyParam::Create(key, 1));
  }

  RCPtr<LControl> comboControl;
};

TEST_F(ComboBoxTest, APressOnTheOpenComboBoxClosesItsListAndTheNextPressOpensIt) {
  LComboBox &combo = MakeCombo();
  AddItems(combo, 5);
  EXPECT_FALSE(combo.IsDropDownVisible());
  // Look 0: closed, with no hover and no focus.
  EXPECT_EQ(combo.GetFirstVisibleLookIndex(), 0);
  PressCombo();
  ASSERT_TRUE(combo.IsDropDownVisible());
  EXPECT_TRUE(List().HasFocus());
  EXPECT_EQ(combo.GetFirstVisibleLookIndex(), 5);  // open, the mouse over it
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_DROPDOWN_OPENING"});

  // This press moves the focus from the list back to the combo box. That closes the list, and the
  // same press is then swallowed rather than toggling the list open again. The third press has
  // nothing to swallow, so it opens the list.
  PressCombo();
  EXPECT_FALSE(combo.IsDropDownVisible());
  PressCombo();
  EXPECT_TRUE(combo.IsDropDownVisible());
}

// A combo box the skin marks as not focusable takes no focus from the
// press. When its list holds the focus (a list that is a focus boundary)
// the press moves the focus to the parent, which closes the list; when it
// does not, nothing else closes it. Either way that press closes the list
// and the next opens it; a press elsewhere that closed it leaves the next
// press on the combo box to open it.
TEST_F(ComboBoxTest, APressOnAnOpenComboBoxThatTakesNoFocusClosesItsList) {
  // A false value stands for a list that does not take the focus, so only the press itself can
  // close it. A true value makes the press hand the focus to the parent, and KillFocus closes the
  // list.
  for (const bool listTakesFocus : {false, true}) {
    SCOPED_TRACE(listTakesFocus);
    ComboShape shape;
    shape.notFocusable = true;
    LComboBox &combo = MakeCombo(shape);
    AddItems(combo, 5);
    List().SetFocusBoundary(listTakesFocus);
    // Two rounds show that the swallow mark is used up by one press and does not linger into the
    // next round.
    for (int round = 0; round < 2; ++round) {
      PressCombo();
      ASSERT_TRUE(combo.IsDropDownVisible());
      EXPECT_EQ(List().HasFocus(), listTakesFocus);
      PressCombo();
      EXPECT_FALSE(combo.IsDropDownVisible());
    }
    if (listTakesFocus) {
      PressCombo();
      ASSERT_TRUE(combo.IsDropDownVisible());
      // mouseButtons is back to 0 here, so KillFocus finds no press under way and leaves no mark.
      // The following press therefore opens the list.
      top->SetFocus(true);  // as a press elsewhere does
      EXPECT_FALSE(combo.IsDropDownVisible());
      PressCombo();
      EXPECT_TRUE(combo.IsDropDownVisible());
    }
    // Detaching the combo box leaves the next iteration's combo box as the only one under the
    // top-level control.
    comboControl->SetParent(RCPtr<LControl>());
  }
}

TEST_F(ComboBoxTest, APressDraggedOntoAnItemAndReleasedChoosesIt) {
  LComboBox &combo = MakeCombo();
  AddItems(combo, 5);
  const RectT<double> r = combo.GetRootWindowRect();
  PointT<LONG> p(RoundToPixel(r.x + 5), RoundToPixel(r.y + 5));
  services.mousePosition = p;
  root->OnMouseMove(p, 0);
  services.mouseButtons = 1;
  // The button goes down but is not released: the press alone opens the list.
  root->OnMouseButton(0, 1, 0, p);
  ASSERT_TRUE(combo.IsDropDownVisible());
  const RectT<double> item = List().GetRootWindowRect();
  // The rows are 14 high, so y offset 2 × 14 + 5 = 33 falls inside row 2 (28..41). The move
  // carries button state 1, as a drag does.
  p = PointT<LONG>(RoundToPixel(item.x + 10), RoundToPixel(item.y + 2 * 14 + 5));  // row 2
  services.mousePosition = p;
  root->OnMouseMove(p, 1);
  services.mouseButtons = 0;
  root->OnMouseButton(1, 1, 0, p);
  EXPECT_EQ(combo.GetSelectedIndex(), 2);
  EXPECT_EQ(combo.GetText(), String(u"record 2"));
  EXPECT_FALSE(combo.IsDropDownVisible());
}

TEST_F(ComboBoxTest, TheListOpensOnTheSideWithRoomAndIsSizedToIt) {
  {
    // The combo box spans 500..520, leaving 80 below and 500 above. 30 items × 14 = 420 fit only
    // above, so the list is placed there at full height.
    SCOPED_TRACE("no maximum, little room below: above, as high as its items");
    ComboShape shape;
    shape.top = 500;
    LComboBox &combo = MakeCombo(shape);
    AddItems(combo, 30);
    ASSERT_EQ(combo.ShowDropDown(true), S_OK);
    const RectT<double> list = List().GetRootWindowRect();
    EXPECT_EQ(list.height, 420);
    EXPECT_EQ(list.y + list.height, 500);  // ends at the combo box's top
    AxisLimit minimum, maximum;
    List().GetPlacementRecord()->GetSizeLimits(1, minimum, maximum);
    EXPECT_EQ(maximum.abs, 0);
    // It is removed so the second case's combo box is the only one being placed.
    top->GetChildren().Remove(comboControl.Get());
  }
  {
    SCOPED_TRACE("a maximum of 100 with 100 free below: below, at most 100 high");
    ComboShape shape;
    shape.top = 475;  // 600 - 495 - 5 = 100 below
    // 30 rows × 20 = 600, which the maximum cuts down to 100, exactly the room below.
    shape.itemHeight = 20;
    shape.listMaximum = 100;
    LComboBox &combo = MakeCombo(shape);
    AddItems(combo, 30);
    ASSERT_EQ(combo.ShowDropDown(true), S_OK);
    const RectT<double> list = List().GetRootWindowRect();
    EXPECT_EQ(list.y, 495);
    EXPECT_EQ(list.height, 100);
    AxisLimit minimum, maximum;
    List().GetPlacementRecord()->GetSizeLimits(1, minimum, maximum);
    EXPECT_EQ(maximum.abs, 100);
  }
}

TEST_F(ComboBoxTest, SelectionTextAndItemsStayInStepAndOnlyANewSelectionIsAnnounced) {
  LComboBox &combo = MakeCombo();
  AddItems(combo, 8);
  EXPECT_EQ(combo.SetSelectedIndex(5), 5);
  EXPECT_EQ(combo.GetText(), String(u"record 5"));
  heard->ids.clear();

  // Shrinking to 3 drops the selected item 5, so the selection is cleared. The shown text stays
  // and nothing is announced.
  EXPECT_EQ(combo.SetItemCount(3), 3);
  EXPECT_EQ(combo.GetSelectedIndex(), -1);
  EXPECT_EQ(List().GetSelectedCount(), 0);
  EXPECT_EQ(combo.GetText(), String(u"record 5"));
  EXPECT_TRUE(heard->ids.empty());

  // The match ignores case: "RECORD 1" selects item 1 and announces it once.
  EXPECT_EQ(combo.SetText(String(u"RECORD 1")), S_OK);
  EXPECT_EQ(combo.GetSelectedIndex(), 1);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_SELECTION_CHANGE"});
  EXPECT_EQ(combo.SetText(String(u"unknown")), S_OK);
  EXPECT_EQ(combo.GetSelectedIndex(), -1);
  EXPECT_EQ(combo.GetText(), String(u"unknown"));
  // Setting the same unmatched text again returns 1 instead of S_OK.
  EXPECT_EQ(combo.SetText(String(u"unknown")), 1);

  combo.SetSelectedIndex(2);
  heard->ids.clear();
  // Inserting before the selected item shifts its index from 2 to 3. It is still the same item, so
  // nothing is announced and the text stays.
  EXPECT_EQ(combo.InsertItem(0, Text(u"first")), 0);
  EXPECT_EQ(combo.GetSelectedIndex(), 3);
  EXPECT_EQ(combo.GetText(), String(u"record 2"));
  EXPECT_TRUE(heard->ids.empty());

  // Four items exist at this point (3 + 1 inserted), so index 9 is out of range.
  EXPECT_EQ(combo.SetSelectedIndex(9), -1);  // out of range: nothing selected
  EXPECT_EQ(combo.InsertItem(0, RCPtr<LTaggableObject>()), E_INVALIDARG);
  // With nothing selected an inserted item of the shown text is selected.
  combo.SetText(String(u"late"));
  // The new item's index is 4, after the four existing items.
  EXPECT_EQ(combo.AddItem(String(u"late")), 4);
  EXPECT_EQ(combo.GetSelectedIndex(), 4);
}

TEST_F(ComboBoxTest, SetItemReplacesAnItemAndTheShownTextOfTheSelectedOne) {
  LComboBox &combo = MakeCombo();
  AddItems(combo, 3);
  combo.SetSelectedIndex(1);
  // With three items, both 3 and -1 are outside 0..2, and a null item is refused. The list is left
  // as it was.
  EXPECT_EQ(combo.SetItem(3, String(u"x")), E_INVALIDARG);
  EXPECT_EQ(combo.SetItem(-1, String(u"x")), E_INVALIDARG);
  EXPECT_EQ(combo.SetItem(0, RCPtr<LTaggableObject>()), E_INVALIDARG);
  EXPECT_EQ(List().GetItemText(0), String(u"record 0"));

  // Replacing an unselected item leaves the shown text alone. Replacing the selected one rewrites
  // the text and keeps the index.
  EXPECT_EQ(combo.SetItem(0, String(u"zero")), S_OK);
  EXPECT_EQ(List().GetItemText(0), String(u"zero"));
  EXPECT_EQ(combo.GetText(), String(u"record 1"));
  EXPECT_EQ(combo.SetItem(1, String(u"one")), S_OK);
  EXPECT_EQ(combo.GetText(), String(u"one"));
  EXPECT_EQ(combo.GetSelectedIndex(), 1);
  EXPECT_EQ(combo.GetItem(1)->ToString(), StringW(u"one"));
}

TEST_F(ComboBoxTest, TheLayoutsItemsShowItemZeroUnlessTheInitialIndexSaysOtherwise) {
  struct Case {
    const char16_t *initialIndex;
    LONG selected;
    const char16_t *text;
  };
  // A missing parameter selects item 0. "-1" and "7" (past the two table items) both leave nothing
  // selected and an empty text.
  const Case cases[] = {{nullptr, 0, u"zero"}, {u"1", 1, u"one"}, {u"-1", -1, u""}, {u"7", -1, u""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.initialIndex ? StringW(c.initialIndex).ToNarrow().GetChars() : "none");
    comboItemTable = LStringTable::Create();
    comboItemTable->SetString(StringW(u"ITEM.0"), StringW(u"zero"));
    comboItemTable->SetString(StringW(u"ITEM.1"), StringW(u"one"));
    ComboShape shape;
    shape.initialIndex = c.initialIndex;
    LComboBox &combo = MakeCombo<TableComboBox>(shape);
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(combo.GetSelectedIndex(), c.selected);
    EXPECT_EQ(combo.GetText(), String(c.text));
    // Loading the items does not open the list.
    EXPECT_FALSE(List().IsMarkedVisible());
    top->GetChildren().Remove(comboControl.Get());
  }
  // Nothing is heard in any case: neither loading the items nor applying the initial index
  // announces a selection.
  EXPECT_TRUE(heard->ids.empty());
}

TEST_F(ComboBoxTest, KeysOpenAndCloseTheListAndGoNoFurther) {
  LComboBox &combo = MakeCombo();
  AddItems(combo, 4);
  combo.SetSelectedIndex(2);
  ASSERT_GE(combo.SetFocus(true), 0);
  WindowKey(0x200D0000);  // Return
  ASSERT_TRUE(combo.IsDropDownVisible());
  // Opening marks the shown item, index 2, in the list.
  EXPECT_TRUE(List().IsItemSelected(2));  // the shown item is marked
  WindowKey(0x201B0000);  // Escape, in the list
  EXPECT_FALSE(combo.IsDropDownVisible());
  EXPECT_TRUE(combo.HasFocus());  // the keys come back to the combo box
  WindowKey(0x200D0000);
  EXPECT_TRUE(combo.IsDropDownVisible());
  // This closes the list again, so the Down key sent next starts from a closed list.
  WindowKey(0x201B0000);
  EXPECT_EQ(Key(combo, 0x20280000), S_OK);  // Down
  EXPECT_TRUE(combo.IsDropDownVisible());
  EXPECT_EQ(Key(combo, 0x201B0000), S_OK);
  EXPECT_FALSE(combo.IsDropDownVisible());
  // A key the combo box does not handle returns 1, not S_OK.
  EXPECT_EQ(Key(combo, 0x20410000), 1);  // A: not the combo box's

  // Choosing an item with the keys in the open list selects it.
  combo.ShowDropDown(true);
  // The list is open and holds the focus, so Down moves its mark from 2 to 3 and Return chooses
  // that item and closes the list.
  WindowKey(0x20280000);
  WindowKey(0x200D0000);
  EXPECT_EQ(combo.GetSelectedIndex(), 3);
  EXPECT_EQ(combo.GetText(), String(u"record 3"));
  EXPECT_FALSE(combo.IsDropDownVisible());
}

TEST_F(ComboBoxTest, AValidatedTextSelectsItsItemAndTheTextBoxTakingTheFocusClosesTheList) {
  ComboShape shape;
  shape.textBox = true;
  LComboBox &combo = MakeCombo(shape);
  AddItems(combo, 3);
  const RCPtr<LTextBox> textBox = combo.GetTextBox();
  ASSERT_TRUE(textBox);
  combo.SetSelectedIndex(0);
  EXPECT_EQ(textBox->GetText(), String(u"record 0"));  // the text box shows the item

  // Validation matches without regard to case, selects item 2, and replaces the text box's text
  // with the item's own "record 2".
  textBox->SetText(String(u"RECORD 2"));
  heard->ids.clear();
  textBox->Validate();
  EXPECT_EQ(combo.GetSelectedIndex(), 2);
  EXPECT_EQ(combo.GetText(), String(u"record 2"));
  EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_TEXTBOX_VALIDATING", "NID_SELECTION_CHANGE",
                                                  "NID_TEXTBOX_VALIDATED"}));
  textBox->SetText(String(u"none of them"));
  textBox->Validate();
  EXPECT_EQ(combo.GetSelectedIndex(), -1);

  combo.ShowDropDown(true);
  ASSERT_TRUE(combo.IsDropDownVisible());
  // The text box taking the focus away from the list closes the list.
  textBox->SetFocus(true);
  EXPECT_FALSE(combo.IsDropDownVisible());
}

TEST_F(ComboBoxTest, WithoutItsListTheComboBoxFailsInitializeAndEveryItemOperation) {
  ComboShape shape;
  shape.listBox = false;
  RCPtr<LControl> combo(new LComboBox(top, String(u"combo")));
  combo->ApplyDescriptor(ComboDescriptor(shape));
  // The shape has no list descriptor, so the list is missing and both initialization steps fail.
  EXPECT_EQ(combo->Initialize(), E_FAIL);
  EXPECT_EQ(combo->OnInitialized(), E_FAIL);
  LComboBox &bare = static_cast<LComboBox &>(*combo);
  EXPECT_EQ(bare.ShowDropDown(true), E_FAIL);
  EXPECT_EQ(bare.AddItem(String(u"x")), E_FAIL);
  EXPECT_EQ(bare.SetItemCount(2), E_FAIL);
  // SetItem reports E_INVALIDARG here, not E_FAIL, and SetSelectedIndex selects nothing.
  EXPECT_EQ(bare.SetItem(0, String(u"x")), E_INVALIDARG);
  EXPECT_EQ(bare.SetSelectedIndex(0), -1);
  EXPECT_FALSE(bare.GetItem(0));

  // A checked combo box wants a checked list.
  RCPtr<LControl> checked(new LCheckedComboBox(top, String(u"checked")));
  checked->ApplyDescriptor(ComboDescriptor(ComboShape()));
  // The default shape makes a plain "Framework.ListBox", not a checked list. The checked combo
  // box's Initialize therefore fails.
  checked->CreateChildren(ComboDescriptor(ComboShape()));
  EXPECT_EQ(checked->Initialize(), E_FAIL);
}

TEST_F(ComboBoxTest, TheCheckedComboBoxShowsTheSelectedItemsCheckStateAndResendsChecks) {
  ComboShape shape;
  shape.checked = true;
  LCheckedComboBox &combo = MakeCombo<LCheckedComboBox>(shape);
  AddItems(combo, 3);
  auto &list = static_cast<LCheckedListBox &>(List());
  list.SetItemChecked(1, true);
  combo.SetSelectedIndex(1);
  // The combo box's own check box mirrors the selected item's check: 1 for checked item 1, 0 for
  // unchecked item 0.
  EXPECT_EQ(combo.GetCheckBox()->GetValue(), 1.0);
  combo.SetSelectedIndex(0);
  EXPECT_EQ(combo.GetCheckBox()->GetValue(), 0.0);
  EXPECT_TRUE(combo.GetCheckBox()->UsesParentToolTip());
  combo.UpdateLook();
  // Look 7 lies past the plain combo box's seven looks and is shown because item 1 is checked.
  EXPECT_EQ(combo.GetFirstVisibleLookIndex(), 7);  // an item is checked

  // A click on a row's check box in the open list is re-sent by the combo box.
  combo.ShowDropDown(true);
  heard->ids.clear();
  const RCPtr<LControl> rowBox = list.GetItemControl(2)->FindChildControl(String(u"checkBox"));
  ASSERT_TRUE(rowBox);
  // The click checks row 2, and the combo box passes the list's check change on exactly once.
  Click(rowBox);
  EXPECT_TRUE(list.IsItemChecked(2));
  EXPECT_EQ(std::count(heard->ids.begin(), heard->ids.end(), "NID_ITEM_CHECK_CHANGE"), 1);
}

}  // namespace
