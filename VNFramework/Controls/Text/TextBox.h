// The single-line text editor (skin class "Framework.TextBox"): a scroll
// view that shows its text through its looks, keeps a caret and a
// selection, edits on keys, mouse and the application's clipboard, offers
// the edit menu (Cut, Copy, Paste, Delete) as its context menu, and
// validates its text on Enter and before the focus leaves.
//
// Contracts:
// - Positions are character indices 0 .. length; the selection is
//   [selStart, selStart + selLength) and its anchor the end that stays when
//   it is extended. SetCaret rejects a position outside the text
//   (E_INVALIDARG); every caret move restarts the visible blink phase and
//   scrolls the text just far enough that the caret is inside the text
//   rectangle.
// - "NID_TEXTBOX_TEXT_CHANGE" (parameter: the box) follows every change of
//   the text and nothing else; setting the current text sends nothing and
//   keeps the caret, a new text (SetText) puts the caret at 0.
// - Validate sends "NID_TEXTBOX_VALIDATING" with an LTextValidationParams:
//   a listener may clear accept (the text stays, the focus cannot leave,
//   Enter is consumed) or replace the text, which the box shows before
//   "NID_TEXTBOX_VALIDATED" goes out with the same parameter.
// - Typed characters: Tab and characters that are not printable are left to
//   the other controls; a character the filter refuses is consumed and
//   ignored. Printable and white space follow the global locale, and where
//   it knows only ASCII (the "C" locale) the Unicode classes, as a Windows
//   program's runtime classifies wide characters.
// - Edit commands 0 delete, 1 cut, 2 copy, 3 paste answer E_FAIL when there
//   is nothing to act on (no selection, no text on the clipboard, a paste
//   that changes nothing).
// - Looks: 0 normal, 1 hot, 2 cue background, 3 focused, 4 focused and hot,
//   6 disabled, 9 the cue text, 10 and 11 the selection (focused, hot).
// - The caret blinks (0.5 s shown, 0.3 s hidden, application clock) only
//   while the box has the focus; losing it hides the caret and scrolls the
//   text back to its start.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "Controls/Containers/ScrollView.h"

namespace VN {

class LTextValidationParams : public virtual LRefCountedObject {
 public:
  static RCPtr<LTextValidationParams> Create(const StringW &text) {
    return RCPtr<LTextValidationParams>(new LTextValidationParams(text));
  }
  // The text to keep; listeners may replace it.
  StringW text;
  // The text when validation started.
  StringW initialText;
  bool accept = true;

 private:
  explicit LTextValidationParams(const StringW &initial) : text(initial), initialText(initial) {}
};

class LTextBox : public LScrollView {
 public:
  using LScrollView::LScrollView;

  // Users set these directly. An empty filter lets every character through.
  StringW charFilter;
  // 1: only the filter's characters may be typed; 0: they are refused.
  BYTE charFilterAllows = 1;

  // --- Editing. ---
  // 0 changed, 1 the same text (nothing happens).
  HRESULT SetTextInternal(const String &text, bool resetCaret);
  // 0 moved, 1 unchanged; E_INVALIDARG outside 0 .. length.
  HRESULT SetCaret(LONG position, bool force = false);
  void ClearSelection();
  // (0, -1) selects everything, a = -1 clears; otherwise both indices must
  // lie on characters and the characters between them are selected.
  void SelectRange(LONG a, LONG b);
  void SetSelection(LONG start, LONG length, LONG anchor);
  // The characters between the anchor and `position`, then the caret there.
  void ExtendSelectionTo(LONG position);
  // 0 deleted, 1 nothing changed.
  HRESULT DeleteRange(LONG start, LONG count);
  void DeleteSelection();
  void InsertChar(WCHAR character);
  // E_FAIL without a selection; else SetTextInternal's answer.
  HRESULT ReplaceSelection(const String &text);
  RCPtr<LTextValidationParams> Validate();
  LONG NextWordStart() const;
  LONG PrevWordStart() const;

  // --- Geometry (content coordinates). ---
  RectT<double> GetTextRect() const;
  // Empty outside 0 .. length.
  RectT<double> GetCharRect(LONG index) const;
  RectT<double> GetCharRangeRect(LONG a, LONG b) const;
  LONG HitTestChar(const PointT<LONG> &point) const;
  void UpdateCaretRect();
  void UpdateSelectionDisplay();

  LONG GetCaret() const { return m_caret; }
  LONG GetSelStart() const { return m_selStart; }
  LONG GetSelLength() const { return m_selLength; }
  LONG GetSelAnchor() const { return m_selAnchor; }
  const RectT<float> &GetCaretRect() const { return m_caretRect; }
  bool IsCaretVisible() const { return m_caretVisible; }
  const String &GetCueText() const { return m_cueText; }

  // --- Overridden operations. ---
  HRESULT SetText(const String &text) override;
  HRESULT SetScrollOffset(const PointT<double> &offset) override;
  bool IsEditTarget() override { return true; }
  bool CanPerformEdit(LONG command) override;
  HRESULT PerformEdit(LONG command) override;
  // The four edit requests' items are enabled when the clipboard object
  // can have the focused edit target perform them; other ids: 1.
  HRESULT QueryCommandState(const RCPtr<LMenuDescriptor> &menu, LONG index, const StringW &commandId,
                            MenuItemInfo &info) override;
  HRESULT SetFocus(bool forward) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnRootWindowChanged() override;
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;
  HRESULT OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) override;
  HRESULT LeftClicked() override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT OnIdle() override;
  HRESULT DrawForeground(const RCPtr<LRenderer> &renderer) override;
  HRESULT Initialize() override;
  String GetToolTipText() override;
  // Validates; false when a listener refused the text.
  bool CanLoseFocus() override;

 private:
  // The edit menu as the context menu, once the box is in a root window of
  // an application with framework strings.
  void SetEditMenu();
  // The text's width up to `count` characters, in the box's font.
  double PrefixWidth(LONG count) const;
  double FontHeight() const;
  PointT<double> TextOrigin() const;
  double Now() const;
  LONG Length() const { return GetText().GetLength(); }
  // 0 handled, 1 not: the navigation and deletion keys.
  HRESULT OnEditingKey(DWORD code);
  HRESULT OnCharacter(WCHAR character);
  bool FilterAllows(WCHAR character) const;
  void MoveCaretByArrow(bool right, bool extend);
  void ScrollCaretIntoView();
  // The text on the application's clipboard; false when it holds none.
  static bool ClipboardText(StringW &text);
  // The mouse pointer in the box's own coordinates.
  PointT<LONG> PointerInBox() const;

  String m_cueText;
  LONG m_caret = 0;
  LONG m_selStart = 0;
  LONG m_selLength = 0;
  LONG m_selAnchor = 0;
  RectT<float> m_caretRect;
  bool m_scrollGuard = false;
  bool m_caretVisible = true;
  double m_nextBlinkTime = 0;
  // The last left press was a double click or held Ctrl: its click selects
  // the word.
  bool m_wordClick = false;
};

}  // namespace VN
