// The text box: typing, the character filter, caret and selection keys,
// word selection by double click, validation on Enter and before the focus
// leaves, the edit commands through the application's clipboard, SetText
// and what losing the focus does. Every character is 6 pixels wide
// (FixedMeasuringRenderer), the box 100 x 20 at (10, 10) of the top control.
#include "Controls/Text/TextBox.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlFixture.h"
#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"
#include "PointerSteps.h"
#include "PopupMenuFixture.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Answers the validation: refuses or replaces the text, and keeps what the
// box showed when "NID_TEXTBOX_VALIDATED" came.
class TextBoxValidator : public LNotificationClient {
 public:
  // With refuse set, VALIDATING clears accept; otherwise a non-empty replacement rewrites the
  // text. validated counts VALIDATED notifications.
  bool refuse = false;
  StringW replacement;
  int validated = 0;
  std::string shownAtValidated;
  LTextBox *box = nullptr;
  // Only VALIDATING and VALIDATED are registered, so every other id reaching here is VALIDATING;
  // refuse wins over replacement.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &n) override {
    auto *params = dynamic_cast<LTextValidationParams *>(n->GetParameter().Get());
    if (GetNotificationIDText(n->GetID()).ToNarrow() == StringT<char, WCHAR>("NID_TEXTBOX_VALIDATED")) {
      ++validated;
      // Records what the box shows at that moment, which proves a replacement was applied before
      // VALIDATED was sent.
      shownAtValidated = box->GetText().ToNarrow().GetChars();
    } else if (refuse) {
      params->accept = false;
    } else if (!replacement.IsEmpty()) {
      params->text = replacement;
    }
    return S_OK;
  }
};

// Builds the same key-down code layout as TextBox.cpp's TextBoxKey, so it matches that file's
// switch cases exactly, modifiers included.
KeyCode TextBoxTestKey(UINT virtualKey, DWORD modifiers = 0) {
  KeyCode key;
  key.code = KeyCode::kKeyDown | modifiers | (static_cast<DWORD>(virtualKey) << KeyCode::kVirtualKeyShift);
  return key;
}

// A character code; OnKeyDown sends these to OnCharacter, not to the editing keys.
KeyCode TextBoxTestChar(WCHAR character) { return KeyCode::FromCharacter(character, 0); }

// The framework strings of the edit menu.
RCPtr<LStringTable> TextBoxTestStrings() {
  // The edit menu labels looked up by SetEditMenu; without them the menu would show the string
  // ids.
  RCPtr<LStringTable> table = LStringTable::Create();
  for (const auto &[id, text] : {std::pair{u"EDIT_CUT", u"Cut"}, std::pair{u"EDIT_COPY", u"Copy"},
                                 std::pair{u"EDIT_PASTE", u"Paste"}, std::pair{u"EDIT_DELETE", u"Delete"}})
    table->SetString(StringW(id), StringW(text));
  return table;
}

class TextBoxTest : public ControlFixture {
 protected:
  TextBoxTest() : ControlFixture(TextBoxTestStrings()) {
    services.active = true;  // the window's own mouse buttons count; the clipboard's root window
    // The process's Windows clipboard outlives each test: start empty.
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    top = MakeTop();
    root->SetRootControl(top);
    // The box is made before the tree is bound to root, so the SetRootWindow below is what
    // triggers OnRootWindowChanged and its edit menu.
    RCPtr<LControl> made = LControl::Create<LTextBox>(top, Descriptor(u"box", At(10, 10, 100, 20)));
    box = RCPtr<LTextBox>(dynamic_cast<LTextBox *>(made.Get()));
    // Twelve looks cover every index UpdateSelectionDisplay uses (up to 11, the hot selection
    // look); only look 0 starts opaque.
    for (LONG look = 0; look < 12; ++look) AddSolidLook(*box, SolidLook(0xFFFFFFFF, 0, true), look == 0 ? 1.0f : 0.0f);
    top->SetRootWindow(root);  // the box, made after, hears of its root window
    other = Make(top, u"other", At(10, 40, 40, 20));
    heard = RCPtr<HeardIds>(new HeardIds);
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(box), u"NID_TEXTBOX_TEXT_CHANGE");
    validator = RCPtr<TextBoxValidator>(new TextBoxValidator);
    validator->box = box.Get();
    for (const WCHAR *id : {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"})
      validator->RegisterNotification(RCPtr<LNotificationDistributor>(box), id);
  }
  // Listeners are unregistered before the root control is cleared, so tearing the tree down sends
  // them nothing.
  ~TextBoxTest() override {
    validator->UnregisterFromAll();
    heard->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // The box's answer to the key.
  HRESULT Press(const KeyCode &key) { return box->OnKeyDown(LKeyParam::Create(key, 1)); }
  void Type(const char16_t *text) {
    for (const char16_t *c = text; *c; ++c) Press(TextBoxTestChar(*c));
  }
  std::string Text() const { return box->GetText().ToNarrow().GetChars(); }
  // Sets the text and places the caret, with no notification left heard.
  void Start(const char16_t *text, LONG caret) {
    box->SetText(String(text));
    box->SetCaret(caret);
    // Start's own SetText and SetCaret send a text change; clearing here leaves only what the test
    // itself causes.
    heard->ids.clear();
  }

  RCPtr<LControl> top;
  RCPtr<LTextBox> box;
  RCPtr<LControl> other;
  RCPtr<HeardIds> heard;
  RCPtr<TextBoxValidator> validator;
};

// "abcd" with "bc" selected: InsertChar cuts the selection, puts the caret at 1 and inserts 'a' in
// one SetTextInternal, giving "aad", caret 2 and a single TEXT_CHANGE.
TEST_F(TextBoxTest, TypingReplacesTheSelectionWithOneChange) {
  Start(u"abcd", 3);
  box->SetSelection(1, 2, 1);
  EXPECT_EQ(Press(TextBoxTestChar(u'a')), S_OK);
  EXPECT_EQ(Text(), "aad");
  EXPECT_EQ(box->GetCaret(), 2);
  EXPECT_EQ(box->GetSelLength(), 0);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_TEXTBOX_TEXT_CHANGE"});
}

// With allows 1 the filter lists the only accepted characters; with 0 it lists the refused ones. A
// refused character still answers S_OK, so nothing else handles it.
TEST_F(TextBoxTest, TheCharacterFilterConsumesWhatItRefuses) {
  struct Case {
    const char16_t *filter;
    BYTE allows;
    WCHAR typed;
    const char *expected;
  };
  for (const Case &c : {Case{u"0123456789", 1, u'x', "12"}, Case{u"0123456789", 1, u'5', "152"},
                        Case{u"-", 0, u'-', "12"}, Case{u"-", 0, u'x', "1x2"}}) {
    // Caret at 1, so an accepted '5' lands between the digits: "152".
    Start(u"12", 1);
    box->charFilter = StringW(c.filter);
    box->charFilterAllows = c.allows;
    EXPECT_EQ(Press(TextBoxTestChar(c.typed)), S_OK) << c.expected;
    EXPECT_EQ(Text(), c.expected);
  }
  // Tab and control characters are left to the other controls.
  for (const WCHAR unprintable : {u'\t', u'\x01'}) EXPECT_EQ(Press(TextBoxTestChar(unprintable)), 1);
  // Characters beyond ASCII are typed.
  box->charFilter.Empty();
  // Characters outside ASCII pass the printable check through the C.UTF-8 classes even when the
  // global locale knows only ASCII.
  Start(u"", 0);
  Type(u"\u00e9\u4e2d");
  EXPECT_EQ(box->GetText(), String(u"\u00e9\u4e2d"));
}

// S_OK means the box consumed the key and 1 that it passes it on. Up and Down with any modifiers,
// Alt+Left (no exact case), F5 and Ctrl+A pass on; a bare letter or Space is consumed, and so is a
// code without the key-down flag.
TEST_F(TextBoxTest, KeysTheBoxDoesNotUseTravelOn) {
  struct Case {
    DWORD code;
    HRESULT expected;
  };
  const DWORD down = KeyCode::kKeyDown, vk = KeyCode::kVirtualKeyShift;
  for (const Case &c : {Case{down | (VK_UP << vk), 1}, Case{down | KeyCode::kShift | (VK_DOWN << vk), 1},
                        Case{down | KeyCode::kAlt | (VK_LEFT << vk), 1}, Case{down | (VK_F5 << vk), 1},
                        Case{down | KeyCode::kCtrl | ('A' << vk), 1}, Case{down | ('A' << vk), S_OK},
                        Case{down | (VK_SPACE << vk), S_OK}, Case{static_cast<DWORD>(VK_LEFT << vk), S_OK}}) {
    KeyCode key;
    key.code = c.code;
    EXPECT_EQ(Press(key), c.expected) << std::hex << c.code;
  }
}

// Caret 3: the first Shift+Left selects "c" with anchor 3, the second grows it to 1..2;
// Shift+Right then shrinks it from the caret side to "c" again, because the caret lies left of the
// anchor.
TEST_F(TextBoxTest, ShiftArrowsGrowAndShrinkTheSelectionAroundTheAnchor) {
  Start(u"abcdef", 3);
  Press(TextBoxTestKey(VK_LEFT, KeyCode::kShift));
  Press(TextBoxTestKey(VK_LEFT, KeyCode::kShift));
  EXPECT_EQ(box->GetSelStart(), 1);
  EXPECT_EQ(box->GetSelLength(), 2);
  EXPECT_EQ(box->GetSelAnchor(), 3);
  EXPECT_EQ(box->GetCaret(), 1);
  Press(TextBoxTestKey(VK_RIGHT, KeyCode::kShift));
  EXPECT_EQ(box->GetSelStart(), 2);
  EXPECT_EQ(box->GetSelLength(), 1);
  EXPECT_EQ(box->GetCaret(), 2);
  // Shift+End selects from the anchor to the end; Left drops the selection.
  Press(TextBoxTestKey(VK_END, KeyCode::kShift));
  EXPECT_EQ(box->GetSelStart(), 3);
  EXPECT_EQ(box->GetSelLength(), 3);
  Press(TextBoxTestKey(VK_LEFT));
  EXPECT_EQ(box->GetSelLength(), 0);
  EXPECT_EQ(box->GetCaret(), 5);
}

// NextWordStart skips spaces, the word, then spaces: from 3 it passes " bar " to 8. PrevWordStart
// steps back over spaces and then the word: from 4 it passes " " and "foo" to 0.
TEST_F(TextBoxTest, CtrlArrowsMoveByWords) {
  struct Case {
    LONG from;
    DWORD key;
    LONG to;
  };
  for (const Case &c : {Case{1, VK_RIGHT, 4}, Case{3, VK_RIGHT, 8}, Case{9, VK_RIGHT, 11}, Case{9, VK_LEFT, 8},
                        Case{4, VK_LEFT, 0}, Case{0, VK_LEFT, 0}}) {
    Start(u"foo bar baz", c.from);
    EXPECT_EQ(Press(TextBoxTestKey(c.key, KeyCode::kCtrl)), S_OK);
    EXPECT_EQ(box->GetCaret(), c.to) << "from " << c.from;
  }
  // Start's SetCaret(1) moved the anchor to 1, so Ctrl+Shift+Right selects 1..3 up to the next
  // word's start, 4.
  Start(u"foo bar baz", 1);
  Press(TextBoxTestKey(VK_RIGHT, KeyCode::kCtrl | KeyCode::kShift));
  EXPECT_EQ(box->GetSelStart(), 1);
  EXPECT_EQ(box->GetSelLength(), 3);
}

TEST_F(TextBoxTest, ADoubleClickSelectsTheWordWithoutItsSpaces) {
  Start(u"foo bar baz", 0);
  // Character 5 ('a' of "bar") spans x 30..35 of the box, at 40..45 in the window.
  const PointT<LONG> inBar(10 + 32, 10 + 5);
  // The first click puts the caret at 5: x 32 is in character 5 at 30..36 and before its middle at
  // 33.
  PointerSteps pointer(services, *app, *root);
  pointer.PressAt(RCPtr<LControl>(box), inBar);
  pointer.Release(RCPtr<LControl>(box));
  EXPECT_EQ(box->GetCaret(), 5);
  EXPECT_EQ(box->GetSelLength(), 0);
  services.mouseButtons = 1;
  static_cast<UITarget &>(*box).MouseEnter();
  // A double-click flag sets m_wordClick; the release then runs LeftClicked, which selects from
  // PrevWordStart 4 to NextWordStart 8 minus its trailing space, so 4..6 with the caret at 7.
  static_cast<UITarget &>(*box).MouseDown(LMouseButtonParam::Create(1, PointT<LONG>(32, 5), 0, true, 1));
  pointer.Release(RCPtr<LControl>(box));
  EXPECT_EQ(box->GetSelStart(), 4);
  EXPECT_EQ(box->GetSelLength(), 3);
  EXPECT_EQ(box->GetCaret(), 7);
}

// Press at 7 lies in character 1 (6..12) before its middle, giving 1; the move to 28 lies in
// character 4 (24..30) past its middle at 27, giving 5, so 1..4 is selected with the caret at 5.
TEST_F(TextBoxTest, DraggingSelectsFromThePressToThePointer) {
  Start(u"foo bar baz", 0);
  PointerSteps pointer(services, *app, *root);
  pointer.PressAt(RCPtr<LControl>(box), PointT<LONG>(10 + 7, 15));  // left half of character 1
  pointer.MoveTo(RCPtr<LControl>(box), PointT<LONG>(10 + 28, 15));  // right half of character 4
  EXPECT_EQ(box->GetSelStart(), 1);
  EXPECT_EQ(box->GetSelLength(), 4);
  EXPECT_EQ(box->GetCaret(), 5);
  // Dragged past the box's left edge: held at the text's start.
  pointer.MoveTo(RCPtr<LControl>(box), PointT<LONG>(0, 15));
  pointer.Release(RCPtr<LControl>(box));
  EXPECT_EQ(box->GetSelStart(), 0);
  EXPECT_EQ(box->GetSelLength(), 1);
  EXPECT_EQ(box->GetSelAnchor(), 1);
}

// A refused validation consumes Enter (S_OK) and sends no VALIDATED; the focus move also fails
// because CanLoseFocus validates again and is refused.
TEST_F(TextBoxTest, EnterValidatesAndARefusedTextKeepsTheFocus) {
  Start(u"12", 2);
  box->SetFocus(true);
  validator->refuse = true;
  EXPECT_EQ(Press(TextBoxTestKey(VK_RETURN)), S_OK);
  EXPECT_EQ(other->SetFocus(true), E_FAIL);
  EXPECT_TRUE(box->HasFocus());
  EXPECT_EQ(validator->validated, 0);

  validator->refuse = false;
  validator->replacement = StringW(u"12.0");
  // An accepted Enter returns 1 so the key goes on; the replacement is applied before VALIDATED,
  // hence "12.0" at that moment.
  EXPECT_EQ(Press(TextBoxTestKey(VK_RETURN)), 1);
  EXPECT_EQ(validator->validated, 1);
  EXPECT_EQ(validator->shownAtValidated, "12.0");
  validator->replacement.Empty();
  other->SetFocus(true);
  EXPECT_TRUE(other->HasFocus());
}

// Commands are 0 delete, 1 cut, 2 copy and 3 paste. The constructor emptied the clipboard, and 0
// to 2 need a selection, so all four fail at first.
TEST_F(TextBoxTest, EditCommandsGoThroughTheClipboard) {
  Start(u"abcd", 0);
  EXPECT_FALSE(box->CanPerformEdit(3));
  EXPECT_EQ(box->PerformEdit(3), E_FAIL);
  for (LONG command : {0, 1, 2}) {
    EXPECT_FALSE(box->CanPerformEdit(command)) << command;
    EXPECT_EQ(box->PerformEdit(command), E_FAIL) << command;
  }
  box->SetSelection(1, 2, 1);
  // DeleteRange puts the caret at the cut's start, 1; the paste then inserts "bc" there and moves
  // the caret past it to 3.
  EXPECT_EQ(box->PerformEdit(1), S_OK);  // cut "bc"
  EXPECT_EQ(Text(), "ad");
  EXPECT_EQ(box->GetCaret(), 1);
  EXPECT_TRUE(box->CanPerformEdit(3));
  EXPECT_EQ(box->PerformEdit(3), S_OK);
  EXPECT_EQ(Text(), "abcd");
  EXPECT_EQ(box->GetCaret(), 3);
  // With all of "abcd" selected, paste goes through ReplaceSelection, leaving "bc" and the caret
  // after it.
  box->SetSelection(0, 4, 0);
  EXPECT_EQ(box->PerformEdit(3), S_OK);  // the selection replaced
  EXPECT_EQ(Text(), "bc");
  EXPECT_EQ(box->GetCaret(), 2);
  EXPECT_EQ(box->PerformEdit(7), E_FAIL);
}

// QueryCommandState takes the state from the application clipboard's CanPerformEditCommand; menu
// items are Cut, Copy, Paste, Delete in that order.
TEST_F(TextBoxTest, PasteWithNothingOnTheClipboardFailsAndTheEditMenuDisablesIt) {
  Start(u"abcd", 0);
  box->SetFocus(true);
  RCPtr<LMenuDescriptor> menu = box->GetContextMenuDescriptor();
  ASSERT_TRUE(menu);
  auto enabled = [&](LONG item) {
    MenuItemInfo info;
    menu->GetItemInfo(item, info);
    EXPECT_EQ(box->QueryCommandState(menu, item, menu->GetItem(item)->commandId, info), S_OK);
    return info.enabled;
  };
  EXPECT_EQ(box->PerformEdit(3), E_FAIL);
  EXPECT_EQ(Text(), "abcd");
  EXPECT_FALSE(enabled(2));  // Paste
  EXPECT_FALSE(enabled(1));  // Copy: nothing selected
  box->SetSelection(1, 2, 1);
  EXPECT_TRUE(enabled(0));  // Cut
  EXPECT_TRUE(enabled(1));
  EXPECT_TRUE(enabled(3));  // Delete
  EXPECT_EQ(box->PerformEdit(2), S_OK);
  EXPECT_TRUE(enabled(2));
  MenuItemInfo info;
  // An id that is not an edit request is answered 1, leaving the query to others.
  EXPECT_EQ(box->QueryCommandState(menu, 0, StringW(u"NID_OTHER"), info), 1);
}

TEST_F(TextBoxTest, TheContextPopupShowsPasteDisabledUntilTheClipboardHoldsText) {
  PopupMenuFixture::RegisterMenuClasses(*factory);
  app->GetClipboard()->Initialize();
  Start(u"abcd", 0);
  box->SetFocus(true);
  // Hiding, setting the menu and showing again makes the popup ask QueryCommandState for every
  // item as it shows.
  auto popupWithEditMenu = [&] {
    RCPtr<LControl> made =
        factory->CreateControlFromDescriptor(PopupMenuFixture::PopupDescriptor(u"contextMenu"), RCPtr<LControl>(box));
    auto *popup = dynamic_cast<LPopupMenu *>(made.Get());
    EXPECT_TRUE(popup);
    popup->SetVisible(false);
    popup->SetMenu(box->GetContextMenuDescriptor());
    popup->SetVisible(true);  // the items' states are asked for as it shows
    return RCPtr<LPopupMenu>(popup);
  };
  RCPtr<LPopupMenu> popup = popupWithEditMenu();
  EXPECT_FALSE(popup->GetMenu()->GetItem(2)->enabled);  // Paste
  EXPECT_FALSE(popup->IsItemSelectable(2));
  EXPECT_FALSE(popup->GetMenu()->GetItem(1)->enabled);  // Copy: nothing selected
  popup->Detach();

  box->SetSelection(0, 2, 0);
  // Copying puts text on the clipboard, so the next popup enables all four items, Cut and Delete
  // because 0..1 is still selected.
  EXPECT_EQ(box->PerformEdit(2), S_OK);
  popup = popupWithEditMenu();
  for (LONG item = 0; item < 4; ++item) EXPECT_TRUE(popup->GetMenu()->GetItem(item)->enabled) << item;
  popup->Detach();
}

// The copy request reaches the focused box through the application notification center and leaves
// both Windows text formats on the system clipboard.
TEST_F(TextBoxTest, CopyInOneBoxAndPasteInAnotherGoThroughTheWindowsClipboard) {
  app->GetClipboard()->Initialize();
  RCPtr<LControl> second = LControl::Create<LTextBox>(top, Descriptor(u"second", At(10, 70, 100, 20)));
  AddSolidLook(*second, SolidLook(0xFFFFFFFF, 0, true), 1.0f);
  const RCPtr<LNotificationDistributor> center(LNotificationCenterManager::GetApplicationCenter());
  // What the edit menu's items (and their hot keys) send.
  auto request = [&](const WCHAR *id) { center->SendNotification(LNotification::Create(id)); };

  Start(u"h\u00e9llo world", 0);
  box->SetFocus(true);
  box->SetSelection(0, 5, 0);
  request(u"NID_EDIT_COPY_REQ");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(narrow);
  // The narrow format holds the same bytes that Text() yields below for the box's own copy.
  EXPECT_STREQ(static_cast<const char *>(GlobalLock(narrow)), "h\xc3\xa9llo");
  GlobalUnlock(narrow);
  EXPECT_TRUE(CloseClipboard());

  second->SetFocus(true);
  request(u"NID_EDIT_PASTE_REQ");
  EXPECT_EQ(second->GetText(), String(u"h\u00e9llo"));
  EXPECT_EQ(Text(), "h\xc3\xa9llo world");  // copy leaves the source alone
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(TextBoxTest, SetTextOfTheCurrentTextKeepsTheCaretAndSendsNothing) {
  Start(u"abcd", 3);
  // SetTextAndLayout reports no change for the same text, so SetTextInternal returns 1 early with
  // no notification and no caret reset.
  EXPECT_EQ(box->SetText(String(u"abcd")), 1);
  EXPECT_EQ(box->GetCaret(), 3);
  EXPECT_TRUE(heard->ids.empty());
  EXPECT_EQ(box->SetText(String(u"xyz")), S_OK);
  EXPECT_EQ(box->GetCaret(), 0);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_TEXTBOX_TEXT_CHANGE"});
  // "xyz" has three characters, so valid caret positions are 0..3.
  EXPECT_EQ(box->SetCaret(4), E_INVALIDARG);
  EXPECT_EQ(box->SetCaret(-1), E_INVALIDARG);
}

TEST_F(TextBoxTest, LosingTheFocusScrollsBackAndHidesTheCaret) {
  box->SetFocus(true);
  // 38 characters at 6 pixels is 228, past the 100-pixel box, so ScrollCaretIntoView has scrolled
  // right.
  Type(u"a long text that is wider than its box");  // 38 characters, 228 pixels
  EXPECT_GT(box->GetScrollOffset().x, 0);
  EXPECT_TRUE(box->IsCaretVisible());
  // The caret blinks at idle calls: 0.5 s shown, 0.3 s hidden.
  PointerSteps pointer(services, *app, *root);
  // Each SetCaret restarts the shown phase; OnIdle hides the caret once 0.5 s has passed and shows
  // it again 0.3 s later, so it is hidden at 0.6 and shown at 0.95.
  pointer.IdleAt(0.6);
  EXPECT_FALSE(box->IsCaretVisible());
  pointer.IdleAt(0.95);
  EXPECT_TRUE(box->IsCaretVisible());
  // Losing the focus scrolls back to 0, hides the caret and unregisters the idle calls that drove
  // the blink.
  other->SetFocus(true);
  ASSERT_TRUE(other->HasFocus());
  EXPECT_EQ(box->GetScrollOffset().x, 0);
  EXPECT_FALSE(box->IsCaretVisible());
  EXPECT_EQ(box->GetIdleRequestCount(), 0);
}

TEST_F(TextBoxTest, AnEmptyUnfocusedBoxShowsItsCueTextAndTheIBeamOverIt) {
  app->cursors["UI_CURSOR_IBEAM"] = reinterpret_cast<HCURSOR>(0x1b);
  RCPtr<LControlDescriptor> descriptor = Descriptor(u"cued", At(10, 70, 100, 20));
  // A LABEL create parameter becomes the cue text; ApplyDescriptor puts back the text from before,
  // so the text stays empty.
  descriptor->createParams = LStringTable::Create();
  descriptor->createParams->SetString(String(u"LABEL"), String(u"Search"));
  RCPtr<LControl> made = LControl::Create<LTextBox>(top, descriptor);
  auto &cued = static_cast<LTextBox &>(*made);
  for (LONG look = 0; look < 12; ++look) AddSolidLook(cued, SolidLook(0xFFFFFFFF, 0, true), look == 0 ? 1.0f : 0.0f);
  EXPECT_TRUE(cued.GetText().IsEmpty());  // the label is the cue, not the text
  EXPECT_EQ(cued.GetCueText(), String(u"Search"));
  // Typing and erasing leaves the text empty again; SetTextInternal re-sends the cue to look 9
  // each time.
  cued.OnKeyDown(LKeyParam::Create(TextBoxTestChar(u'x'), 1));
  cued.OnKeyDown(LKeyParam::Create(TextBoxTestKey(VK_BACK), 1));
  EXPECT_EQ(cued.GetLook(9)->GetFontText()->GetText(), String(u"Search"));
  // Unfocused, empty and cued: look 2 is shown with look 9 over the cue's first line, and look 0
  // is hidden.
  EXPECT_EQ(cued.GetLookOpacityAt(2), 1.0f);
  EXPECT_EQ(cued.GetLookOpacityAt(9), 1.0f);
  EXPECT_EQ(cued.GetLookOpacityAt(0), 0.0f);
  static_cast<UITarget &>(cued).MouseEnter();
  EXPECT_EQ(cued.GetCursor(), reinterpret_cast<HCURSOR>(0x1b));
  // Focus and hover give main look 3 + 1 = 4; the cue look goes because the box is focused.
  cued.SetFocus(true);  // focused and hot: look 4 alone
  EXPECT_EQ(cued.GetLookOpacityAt(4), 1.0f);
  EXPECT_EQ(cued.GetLookOpacityAt(9), 0.0f);
}

TEST_F(TextBoxTest, TheEditMenuOffersCutCopyPasteAndDelete) {
  // The fixture's box hears of its root window; a box made later inside the
  // bound tree hears of none and must have its menu all the same.
  RCPtr<LControl> late = LControl::Create<LTextBox>(top, Descriptor(u"late", At(10, 70, 100, 20)));
  for (const RCPtr<LControl> &made : {RCPtr<LControl>(box), late}) {
    RCPtr<LMenuDescriptor> menu = made->GetContextMenuDescriptor();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->GetItemCount(), 4);
    // Item order and command ids as built from kEditMenuItems.
    const char *items[][2] = {{"Cut", "NID_EDIT_CUT_REQ"}, {"Copy", "NID_EDIT_COPY_REQ"},
                              {"Paste", "NID_EDIT_PASTE_REQ"}, {"Delete", "NID_EDIT_DELETE_REQ"}};
    for (LONG i = 0; i < 4; ++i) {
      EXPECT_STREQ(menu->GetItem(i)->label.ToNarrow().GetChars(), items[i][0]);
      EXPECT_STREQ(menu->GetItem(i)->commandId.ToNarrow().GetChars(), items[i][1]);
    }
  }
}

}  // namespace
