/*
 * Implements a one-line text box on top of LScrollView: it keeps the text, a caret and a selection
 * given by start, length and anchor. Keys enter through OnKeyDown and split into characters
 * (OnCharacter) and editing keys (OnEditingKey); mouse presses, drags and word clicks set the
 * caret and selection through HitTestChar. Every edit funnels into SetTextInternal, which lays the
 * text out, clamps the caret and sends NID_TEXTBOX_TEXT_CHANGE, after which SetCaret moves the
 * caret rect, restarts the blink and scrolls it into view. UpdateSelectionDisplay picks the shown
 * look and regions for selection and cue text; Validate asks listeners on Enter, on refocus and
 * before the focus leaves; the edit commands go through the application clipboard.
 */
#include "Controls/Text/TextBox.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <utility>

#include <locale.h>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "Controls/Menus/MenuDescriptor.h"
#include "System/ClipBoard.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

// The Unicode character classes, for where the global locale knows only
// ASCII; null when the system has no such locale.
locale_t TextBoxUnicodeClasses() {
  // Made once on first use and kept for the process; null when "C.UTF-8" cannot be made, in which
  // case only the global locale's classes apply.
  static const locale_t classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return classes;
}

// The global locale is asked first and the Unicode classes only when it says no, so a character
// outside ASCII still counts as printable under a locale that knows only ASCII.
bool TextBoxIsPrintable(WCHAR c) {
  if (std::iswprint(static_cast<wint_t>(c))) return true;
  const locale_t unicode = TextBoxUnicodeClasses();
  return unicode && iswprint_l(static_cast<wint_t>(c), unicode);
}

bool TextBoxIsSpace(WCHAR c) {
  if (std::iswspace(static_cast<wint_t>(c))) return true;
  const locale_t unicode = TextBoxUnicodeClasses();
  return unicode && iswspace_l(static_cast<wint_t>(c), unicode);
}

// constexpr so it can label the switch cases in OnEditingKey; a case matches only the exact
// modifier set, so extra modifiers fall through to the checks after the switch.
constexpr DWORD TextBoxKey(UINT virtualKey, DWORD modifiers = 0) {
  return KeyCode::kKeyDown | modifiers | (static_cast<DWORD>(virtualKey) << KeyCode::kVirtualKeyShift);
}

constexpr DWORD kCtrlKey = KeyCode::kCtrl, kShiftKey = KeyCode::kShift;
// Blink phases in seconds: the caret is shown 0.5 s, then hidden 0.3 s.
constexpr double kVisiblePhase = 0.5, kHiddenPhase = 0.3;

// The edit menu's items: string id and notification id.
constexpr const char16_t *kEditMenuItems[][2] = {{u"EDIT_CUT", u"NID_EDIT_CUT_REQ"},
                                                 {u"EDIT_COPY", u"NID_EDIT_COPY_REQ"},
                                                 {u"EDIT_PASTE", u"NID_EDIT_PASTE_REQ"},
                                                 {u"EDIT_DELETE", u"NID_EDIT_DELETE_REQ"}};

// The edit requests and their commands.
constexpr std::pair<const char16_t *, LONG> kEditRequests[] = {{u"NID_EDIT_DELETE_REQ", 0},
                                                               {u"NID_EDIT_CUT_REQ", 1},
                                                               {u"NID_EDIT_COPY_REQ", 2},
                                                               {u"NID_EDIT_PASTE_REQ", 3}};

}  // namespace

// --- Text, caret and selection. ---

HRESULT LTextBox::SetText(const String &text) { return SetTextInternal(text, true); }

// Returns 1 without any notification when SetTextAndLayout reports no change. keepAlive holds the
// box through the notification at the end, whose listeners may release their references.
HRESULT LTextBox::SetTextInternal(const String &text, bool resetCaret) {
  if (!SetTextAndLayout(text, true)) return 1;
  RCPtr<LControl> keepAlive(this);
  const RCPtr<LLook> look = GetLookCount() > 0 ? GetLook(0) : RCPtr<LLook>();
  if (look && look->GetFontText()) {
    const PointT<LONG> bounds = look->GetFontText()->GetTextBounds();
    // The scroll extent is the laid-out text's bounds, or the measured width of the whole text
    // when look 0 has no font text.
    SetClientExtent(bounds.x, bounds.y);
  } else {
    SetClientExtent(PrefixWidth(Length()), FontHeight());
  }
  ClearSelection();
  // Positions past a shortened text: the caller places the caret next.
  m_caret = std::min(m_caret, Length());
  m_selAnchor = std::min(m_selAnchor, Length());
  // Forced, so the caret rect, blink and scroll refresh even when the caret was already at 0.
  if (resetCaret) SetCaret(0, true);
  if (!m_cueText.IsEmpty() && GetLookCount() > 9) {
    GetLook(9)->SetText(m_cueText);
    UpdateSelectionDisplay();
  }
  // Sent before callers like InsertChar move the caret, so listeners see the new text with the
  // caret still at its old position.
  SendNotification(LNotification::Create(u"NID_TEXTBOX_TEXT_CHANGE", RCPtr<LRefCountedObject>(this)));
  return S_OK;
}

// Returns E_INVALIDARG outside 0..Length(), 1 when the position is unchanged and 0 on a move. A
// forced call at the same position still refreshes everything but returns 1.
HRESULT LTextBox::SetCaret(LONG position, bool force) {
  if (position < 0 || position > Length()) return E_INVALIDARG;
  const bool same = position == m_caret;
  if (same && !force) {
    if (m_selLength == 0) m_selAnchor = m_caret;
    return 1;
  }
  m_caret = position;
  // With no selection the anchor follows the caret, so the next Shift-extension starts from where
  // the caret is.
  if (m_selLength == 0) m_selAnchor = position;
  UpdateCaretRect();
  m_caretVisible = true;
  m_nextBlinkTime = Now() + kVisiblePhase;
  ScrollCaretIntoView();
  InvalidateRect(RectT<double>(0, 0, GetRect().width, GetRect().height), true);
  return same ? 1 : 0;
}

// Scrolls only while focused. Example: caret rect at x 227, width 1, and a text rect from 0 to 100
// give x = 228 - 100 = 128; the result is rounded and never below 0.
void LTextBox::ScrollCaretIntoView() {
  if (!HasFocus()) return;
  const RectT<double> text = GetTextRect();
  const PointT<double> offset = GetScrollOffset();
  double x = offset.x;
  if (m_caretRect.x - x < text.x) x = m_caretRect.x - text.x;
  if (m_caretRect.x + m_caretRect.width - x > text.Right()) x = m_caretRect.x + m_caretRect.width - text.Right();
  x = std::max(0.0, std::round(x));
  if (x != offset.x) SetScrollOffset(PointT<double>(x, offset.y));
}

// Also zeroes the anchor; callers that need an anchor, such as OnLeftButtonDown, set it
// afterwards.
void LTextBox::ClearSelection() {
  const bool had = m_selLength > 0;
  m_selStart = m_selLength = m_selAnchor = 0;
  if (had) UpdateSelectionDisplay();
}

// Takes inclusive indices in either order: (3, 1) selects start 1, length 3. (0, -1) selects
// everything, a == -1 selects nothing, and other out-of-range pairs return with no change.
void LTextBox::SelectRange(LONG a, LONG b) {
  const LONG length = Length();
  const LONG oldStart = m_selStart, oldLength = m_selLength;
  if (a == 0 && b == -1) {
    m_selStart = m_selAnchor = 0;
    m_selLength = length;
  } else if (a == -1) {
    m_selStart = m_selLength = m_selAnchor = 0;
  } else {
    if (a < 0 || a >= length || b < 0 || b >= length) return;
    m_selStart = m_selAnchor = std::min(a, b);
    m_selLength = std::abs(a - b) + 1;
  }
  if (m_selStart != oldStart || m_selLength != oldLength) UpdateSelectionDisplay();
}

// A positive length becomes the inclusive range start..start+length-1; zero collapses the
// selection at start. The anchor is stored last, overriding what SelectRange set.
void LTextBox::SetSelection(LONG start, LONG length, LONG anchor) {
  if (length > 0) {
    SelectRange(start, start + length - 1);
  } else if (m_selLength != 0 || m_selStart != start) {
    m_selStart = start;
    m_selLength = 0;
    UpdateSelectionDisplay();
  }
  m_selAnchor = anchor;
}

// Example: anchor 3 and position 1 select 1..2 with the caret at 1; a position equal to the anchor
// leaves an empty selection.
void LTextBox::ExtendSelectionTo(LONG position) {
  const LONG anchor = m_selAnchor;
  SetSelection(std::min(anchor, position), std::abs(anchor - position), anchor);
  SetCaret(position);
}

// A range outside the text leaves the copy unchanged, so SetTextInternal returns 1 and this
// returns 1 without moving the caret.
HRESULT LTextBox::DeleteRange(LONG start, LONG count) {
  String copy = GetText();
  if (start >= 0 && count > 0 && start + count <= copy.GetLength())
    copy = copy.Left(start) + copy.MidToEnd(start + count);
  if (SetTextInternal(copy, false) != S_OK) return 1;
  SetCaret(start, true);
  return S_OK;
}

void LTextBox::DeleteSelection() {
  if (m_selLength > 0) DeleteRange(m_selStart, m_selLength);
}

// Any selection is cut first and the caret put at its start, so replacing and inserting cost one
// SetTextInternal and one TEXT_CHANGE: "abcd" with "bc" selected and 'a' typed gives "aad".
void LTextBox::InsertChar(WCHAR character) {
  String copy = GetText();
  if (m_selLength > 0) {
    copy = copy.Left(m_selStart) + copy.MidToEnd(m_selStart + m_selLength);
    m_caret = m_selStart;
    ClearSelection();
  }
  copy.Insert(m_caret, String(character));
  // The caret moves only when the text actually changed.
  if (SetTextInternal(copy, false) == S_OK) SetCaret(m_caret + 1, true);
}

// E_FAIL with nothing selected. The caret goes to the end of the inserted text, even when the new
// text equals the old and SetTextInternal returns 1.
HRESULT LTextBox::ReplaceSelection(const String &text) {
  if (m_selLength <= 0) return E_FAIL;
  const LONG start = m_selStart;
  const String &current = GetText();
  const HRESULT result = SetTextInternal(current.Left(start) + text + current.MidToEnd(start + m_selLength), false);
  SetCaret(start + text.GetLength(), true);
  ClearSelection();
  return result;
}

// Listeners may clear accept or rewrite text; a rewrite is applied, keeping the caret, before
// VALIDATED is sent, so its listeners see the final text. Callers read accept from the returned
// parameters.
RCPtr<LTextValidationParams> LTextBox::Validate() {
  RCPtr<LControl> keepAlive(this);
  RCPtr<LTextValidationParams> params = LTextValidationParams::Create(StringW(GetText()));
  SendNotification(LNotification::Create(u"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(params)));
  if (params->accept && params->text != GetText()) SetTextInternal(params->text, false);
  if (params->accept)
    SendNotification(LNotification::Create(u"NID_TEXTBOX_VALIDATED", RCPtr<LRefCountedObject>(params)));
  return params;
}

// Skips spaces under the caret, then the word, then the spaces after it, landing on the next
// word's start or the end: in "foo bar baz" from 3 it returns 8.
LONG LTextBox::NextWordStart() const {
  const WCHAR *text = GetText().GetChars();
  const LONG length = Length();
  LONG i = m_caret;
  while (i < length && TextBoxIsSpace(text[i])) ++i;
  while (i < length && !TextBoxIsSpace(text[i])) ++i;
  while (i < length && TextBoxIsSpace(text[i])) ++i;
  return i;
}

// Steps back over spaces, then over the word before them, and returns its first index: from 9 in
// "foo bar baz" it gives 8, from 4 it gives 0.
LONG LTextBox::PrevWordStart() const {
  if (m_caret == 0) return 0;
  const WCHAR *text = GetText().GetChars();
  LONG i = m_caret - 1;
  while (i >= 0 && TextBoxIsSpace(text[i])) --i;
  while (i >= 0 && !TextBoxIsSpace(text[i])) --i;
  return i + 1;
}

// --- Geometry. ---

double LTextBox::Now() const {
  // Elapsed seconds from the running application; 0 when there is none.
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  return app ? app->GetElapsedSeconds() : 0;
}

// Measures the first count characters with the application's measuring renderer and the box's
// font; x + width includes any leading offset. With 6-pixel characters, 5 gives 30. Returns 0
// without renderer or font.
double LTextBox::PrefixWidth(LONG count) const {
  if (count <= 0) return 0;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  const RCPtr<LMeasurementRenderer> renderer = app ? app->GetMeasuringRenderer() : RCPtr<LMeasurementRenderer>();
  if (!renderer || !GetFont()) return 0;
  RectT<float> box;
  renderer->MeasureText(box, GetText().Left(count), GetFont());
  return box.width + box.x;
}

double LTextBox::FontHeight() const { return GetFont() ? GetFont()->GetHeight() : 0; }

// Look 0's text area, or the whole control when look 0 or its font text is missing.
RectT<double> LTextBox::GetTextRect() const {
  const RCPtr<LLook> look = GetLookCount() > 0 ? GetLook(0) : RCPtr<LLook>();
  if (!look || !look->GetFontText()) return RectT<double>(0, 0, GetRect().width, GetRect().height);
  const PointT<LONG> size = look->GetFontText()->GetSize();
  return RectT<double>(look->GetTextPosition().x, look->GetTextPosition().y, size.x, size.y);
}

PointT<double> LTextBox::TextOrigin() const {
  const RectT<double> text = GetTextRect();
  const RCPtr<LLook> look = GetLookCount() > 0 ? GetLook(0) : RCPtr<LLook>();
  if (!look || !look->GetFontText()) return PointT<double>(text.x, text.y);
  const RectT<float> line = look->GetFontText()->GetLineRect(0);
  return PointT<double>(text.x + line.x, text.y + line.y);
}

// The rect's width is the advance minus 1; HitTestChar adds the 1 back. Index Length() gives a
// zero-width rect at the text's end; any other index outside the text gives an empty rect.
RectT<double> LTextBox::GetCharRect(LONG index) const {
  if (index < 0 || index > Length()) return RectT<double>();
  const PointT<double> origin = TextOrigin();
  const double left = PrefixWidth(index);
  const double advance = index < Length() ? PrefixWidth(index + 1) - left : 0;
  return RectT<double>(origin.x + left, origin.y, std::max(0.0, advance - 1), FontHeight());
}

RectT<double> LTextBox::GetCharRangeRect(LONG a, LONG b) const {
  const RectT<double> low = GetCharRect(std::min(a, b)), high = GetCharRect(std::max(a, b));
  return RectT<double>(low.x, low.y, high.Right() - low.x, low.height);
}

// Binary search by x alone, in content coordinates with the scroll offset added. A hit in a
// character's left half returns its index, in the right half the next one: x 32 in character 5
// (30..36) gives 5, x 28 in character 4 (24..30) gives 5. Empty text or x past the end returns
// low, at most Length().
LONG LTextBox::HitTestChar(const PointT<LONG> &point) const {
  // The box is one line: only x decides.
  const double x = point.x + GetScrollOffset().x;
  LONG low = 0, high = Length() - 1;
  while (low <= high) {
    const LONG middle = low + (high - low) / 2;
    const RectT<double> r = GetCharRect(middle);
    const double advance = r.width + 1;
    if (x < r.x) {
      high = middle - 1;
    } else if (x >= r.x + advance) {
      low = middle + 1;
    } else {
      return x >= r.x + advance / 2 ? middle + 1 : middle;
    }
  }
  return low;
}

// A 1-pixel rect one pixel left of the prefix edge: caret 3 with 6-pixel characters sits at
// origin.x + 17.
void LTextBox::UpdateCaretRect() {
  const PointT<double> origin = TextOrigin();
  m_caretRect = RectT<float>(static_cast<float>(origin.x + PrefixWidth(m_caret) - 1), static_cast<float>(origin.y),
                             1.0f, static_cast<float>(FontHeight()));
}

// Look roles: 6 disabled; 0 and 1 unfocused, 3 and 4 focused (normal and hot); 2 with 9 for the
// cue; 10 and 11 the selection. An index beyond the look count falls back to look 0, and with no
// looks nothing happens.
void LTextBox::UpdateSelectionDisplay() {
  const LONG looks = GetLookCount();
  auto available = [looks](LONG index) { return index < looks ? index : 0; };
  if (looks == 0) return;
  if (!IsEnabled(true)) {
    ClearLookRegions();
    ShowLook(available(6));
    return;
  }
  const DWORD conditions = GetConditions();
  // Dragging counts as hot as well as hovering.
  const LONG hot = (conditions & (ControlCondition::MouseOver | ControlCondition::LeftDrag)) ? 1 : 0;
  const bool focused = HasFocus();
  const LONG main = available(focused ? 3 + hot : hot);
  // The cue shows only while unfocused with empty text, a cue set and look 9 present; its region
  // is trimmed to the cue's first line width.
  if (!focused && GetText().IsEmpty() && !m_cueText.IsEmpty() && looks > 9) {
    RectT<double> cue = GetTextRect();
    cue.width = std::min(cue.width, GetLook(9)->GetFontText() ? GetLook(9)->GetFontText()->GetLineRect(0).width
                                                                : cue.width);
    RectRegion region;
    region.AddRectT(cue);
    SetLookRegion(9, region);
    SetLookRegionExcluding(available(2), 9);
    ShowLook(available(2));
    SetLookOpacity(9, 1.0f, false);
    return;
  }
  // The selection rect is moved by the scroll offset and clipped to the text rect; the main look
  // is drawn everywhere except that region.
  const LONG selectionLook = 10 + hot;
  if (focused && m_selLength > 0 && selectionLook < looks) {
    RectT<double> selection = GetCharRangeRect(m_selStart, m_selStart + m_selLength - 1);
    selection.x -= GetScrollOffset().x;
    selection.y -= GetScrollOffset().y;
    RectRegion region;
    region.AddRectT(selection.Intersect(GetTextRect()));
    SetLookRegion(selectionLook, region);
    SetLookRegionExcluding(main, selectionLook);
    ShowLook(main);
    SetLookOpacity(selectionLook, 1.0f, false);
    return;
  }
  ClearLookRegions();
  ShowLook(main);
}

// The root window's mouse position less the box's origin in the root, rounded; (0, 0) without a
// root window.
PointT<LONG> LTextBox::PointerInBox() const {
  RCPtr<LRootWindow> root = const_cast<LTextBox *>(this)->FindRootWindow();
  if (!root) return PointT<LONG>();
  const PointT<double> origin = GetOriginInRoot();
  const PointT<LONG> mouse = root->GetMousePosition();
  return PointT<double>(mouse.x - origin.x, mouse.y - origin.y).Round();
}

// --- Scrolling, focus and blink. ---

HRESULT LTextBox::SetScrollOffset(const PointT<double> &offset) {
  // Guards against re-entry: ExtendSelectionTo below calls SetCaret, whose ScrollCaretIntoView
  // calls back here.
  if (m_scrollGuard) return S_OK;
  RCPtr<LControl> keepAlive(this);
  m_scrollGuard = true;
  const HRESULT result = LScrollView::SetScrollOffset(offset);
  // Horizontal motion stops at either end: at 0, or once x reaches the extent less the text width
  // plus 3.
  if (IsAxisMotionActive(0)) {
    const double x = GetScrollOffset().x;
    if (x <= 0 || x >= GetClientExtent().x - GetTextRect().width + 3) StopAxisMotion(0);
  }
  // While the left button drags, each scroll step extends the selection to the character now under
  // the pointer.
  if (GetConditions() & ControlCondition::LeftDrag)
    ExtendSelectionTo(HitTestChar(PointerInBox()));
  else
    UpdateSelectionDisplay();
  m_scrollGuard = false;
  return result;
}

// Validating while focused lets a refocus confirm the text; its result is not used here.
HRESULT LTextBox::SetFocus(bool forward) {
  if (HasFocus()) Validate();
  return LScrollView::SetFocus(forward);
}

// A refused validation keeps the focus on the box.
bool LTextBox::CanLoseFocus() { return Validate()->accept; }

HRESULT LTextBox::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const DWORD before = param->previousConditions, now = param->newConditions;
  const DWORD changed = before ^ now;
  RCPtr<LControl> keepAlive(this);
  RCPtr<LRootWindow> root = FindRootWindow();
  const RectT<double> whole(0, 0, GetRect().width, GetRect().height);
  // Gaining focus turns text input on, shows the caret with a fresh shown phase, scrolls it into
  // view and registers for the idle calls that blink it.
  if ((changed & ControlCondition::HasFocus) && (now & ControlCondition::HasFocus)) {
    if (root) root->NotifyTextInput(true, RCPtr<LControl>(this), 0);
    UpdateSelectionDisplay();
    m_caretVisible = true;
    m_nextBlinkTime = Now() + kVisiblePhase;
    ScrollCaretIntoView();
    InvalidateRect(whole, true);
    RegisterForIdle();
  } else if (changed & ControlCondition::HasFocus) {
    if (root) root->NotifyTextInput(false, RCPtr<LControl>(this), 0);
    UnregisterForIdle();
    m_caretVisible = false;
    SetScrollOffset(PointT<double>(0, 0));
    UpdateSelectionDisplay();
    InvalidateRect(whole, true);
  } else {
    if ((changed & ControlCondition::Hover) && (now & ControlCondition::Hover))
      if (LFrameworkApp *app = LFrameworkApp::GetRunningApplication())
        SetCursor(app->GetCursor(String(u"UI_CURSOR_IBEAM")));
    // The end of a drag stops both axis motions.
    if ((changed & ControlCondition::LeftDrag) && !(now & ControlCondition::LeftDrag)) {
      StopAxisMotion(0);
      StopAxisMotion(1);
    }
  }
  const bool dragEnded = (changed & ControlCondition::LeftDrag) && !(now & ControlCondition::LeftDrag);
  if ((changed & (ControlCondition::Hover | ControlCondition::HasFocus | ControlCondition::Enabled)) || dragEnded)
    UpdateSelectionDisplay();
  return LScrollView::OnConditionsChanged(param);
}

// Each idle call past m_nextBlinkTime toggles the caret: shown at t with the next toggle at t +
// 0.5, it hides then and shows again at t + 0.8.
HRESULT LTextBox::OnIdle() {
  const double now = Now();
  if (now >= m_nextBlinkTime) {
    m_nextBlinkTime = now + (m_caretVisible ? kHiddenPhase : kVisiblePhase);
    m_caretVisible = !m_caretVisible;
    InvalidateRect(RectT<double>(0, 0, GetRect().width, GetRect().height), true);
  }
  return LScrollView::OnIdle();
}

// Draws the caret as a 1-pixel black line over the looks, moved by the scroll offset, only while
// focused and in its shown phase.
HRESULT LTextBox::DrawForeground(const RCPtr<LRenderer> &renderer) {
  if (renderer && HasFocus() && m_caretVisible) {
    ColorRGBAf black;
    black.FromARGB(0xFF000000);
    const PointT<double> offset = GetScrollOffset();
    const float x = static_cast<float>(m_caretRect.x - offset.x), y = static_cast<float>(m_caretRect.y - offset.y);
    renderer->DrawLine(PointT<float>(x, y), PointT<float>(x, y + m_caretRect.height), black, 1.0f);
  }
  return LScrollView::DrawForeground(renderer);
}

// --- Mouse. ---

HRESULT LTextBox::OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) {
  if (!param) return LScrollView::OnLeftButtonDown(param);
  const LONG index = HitTestChar(param->point);
  // A double-click or Ctrl+click marks a word click for LeftClicked to finish on release.
  m_wordClick = param->doubleClick || (param->modifiers & KeyCode::kFlagCtrl) != 0;
  if (param->modifiers & KeyCode::kFlagShift) {
    ExtendSelectionTo(index);
  } else {
    ClearSelection();
    SetCaret(index);
    // Set after ClearSelection and SetCaret, which may leave the anchor elsewhere, so a later drag
    // or Shift+click extends from the pressed index.
    m_selAnchor = index;
  }
  return LScrollView::OnLeftButtonDown(param);
}

HRESULT LTextBox::OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) {
  if (param && (GetConditions() & ControlCondition::LeftDrag)) {
    const RectT<double> text = GetTextRect();
    // The point is clamped into the text rect, so dragging past an edge selects up to the first or
    // last visible character instead of nothing.
    const PointT<LONG> inside(
        static_cast<LONG>(std::clamp<double>(param->point.x, text.x, std::max(text.x, text.Right() - 1))),
        static_cast<LONG>(std::clamp<double>(param->point.y, text.y, std::max(text.y, text.Bottom() - 1))));
    ExtendSelectionTo(HitTestChar(inside));
  }
  return LScrollView::OnMouseMove(param);
}

// On a word click, selects from the start of the word at the caret to the next word's start less
// trailing spaces: at 5 in "foo bar baz" that is 4..6 with the caret at 7.
HRESULT LTextBox::LeftClicked() {
  if (m_wordClick) {
    m_wordClick = false;
    ClearSelection();
    SetCaret(PrevWordStart());
    LONG end = NextWordStart();
    const WCHAR *text = GetText().GetChars();
    while (end > m_caret && TextBoxIsSpace(text[end - 1])) --end;
    ExtendSelectionTo(end);
  }
  return LScrollView::LeftClicked();
}

// --- Keys. ---

void LTextBox::MoveCaretByArrow(bool right, bool extend) {
  // Without extend the selection collapses and the caret moves one step, held within 0..Length().
  // With extend a step off the text's end does nothing.
  const LONG length = Length();
  if (!extend) {
    ClearSelection();
    SetCaret(right ? std::min(m_caret + 1, length) : std::max(m_caret - 1, 0));
    return;
  }
  if (right ? m_caret >= length : m_caret <= 0) return;
  if (m_selLength > 0) {
    // The selection shrinks when the caret is on the side of the anchor the arrow points to: caret
    // 1, anchor 3 and Right give 2..2.
    const bool shrinks = right ? m_caret < m_selAnchor : m_selAnchor < m_caret;
    if (shrinks)
      SetSelection(right ? m_selStart + 1 : m_selStart, m_selLength - 1, m_selAnchor);
    else
      SetSelection(right ? m_selStart : m_selStart - 1, m_selLength + 1, m_selAnchor);
  } else {
    SetSelection(right ? m_caret : m_caret - 1, 1, m_caret);
  }
  SetCaret(m_caret + (right ? 1 : -1));
}

// Returns S_OK when the box consumes the key and 1 when another control should take it.
HRESULT LTextBox::OnEditingKey(DWORD code) {
  const LONG length = Length();
  switch (code) {
    case TextBoxKey(VK_LEFT): MoveCaretByArrow(false, false); return S_OK;
    case TextBoxKey(VK_RIGHT): MoveCaretByArrow(true, false); return S_OK;
    case TextBoxKey(VK_LEFT, kShiftKey): MoveCaretByArrow(false, true); return S_OK;
    case TextBoxKey(VK_RIGHT, kShiftKey): MoveCaretByArrow(true, true); return S_OK;
    case TextBoxKey(VK_LEFT, kCtrlKey):
      ClearSelection();
      SetCaret(PrevWordStart());
      return S_OK;
    case TextBoxKey(VK_RIGHT, kCtrlKey):
      ClearSelection();
      SetCaret(NextWordStart());
      return S_OK;
    case TextBoxKey(VK_LEFT, kCtrlKey | kShiftKey): ExtendSelectionTo(PrevWordStart()); return S_OK;
    case TextBoxKey(VK_RIGHT, kCtrlKey | kShiftKey): ExtendSelectionTo(NextWordStart()); return S_OK;
    case TextBoxKey(VK_HOME):
      ClearSelection();
      SetCaret(0);
      return S_OK;
    case TextBoxKey(VK_END):
      ClearSelection();
      SetCaret(length);
      return S_OK;
    case TextBoxKey(VK_HOME, kShiftKey):
      // Selects from 0 up to the anchor: anchor 3 gives 0..2 with the caret at 0.
      if (m_caret > 0) {
        SetSelection(0, m_selAnchor, m_selAnchor);
        SetCaret(0);
      }
      return S_OK;
    case TextBoxKey(VK_END, kShiftKey):
      if (m_caret < length) {
        SetSelection(m_selAnchor, length - m_selAnchor, m_selAnchor);
        SetCaret(length);
      }
      return S_OK;
    // Backspace and Shift+Delete delete the selection or the character before the caret.
    case TextBoxKey(VK_BACK):
    case TextBoxKey(VK_DELETE, kShiftKey):
      if (m_selLength > 0)
        DeleteRange(m_selStart, m_selLength);
      else if (m_caret > 0)
        DeleteRange(m_caret - 1, 1);
      return S_OK;
    case TextBoxKey(VK_DELETE):
      if (m_selLength > 0)
        DeleteRange(m_selStart, m_selLength);
      else if (m_caret < length)
        DeleteRange(m_caret, 1);
      return S_OK;
    // Ctrl+Delete deletes the selection or everything from the caret to the end.
    case TextBoxKey(VK_DELETE, kCtrlKey):
      if (m_selLength > 0)
        DeleteRange(m_selStart, m_selLength);
      else
        DeleteRange(m_caret, length - m_caret);
      return S_OK;
    // An accepted text passes Enter on (1); a refused one consumes it.
    case TextBoxKey(VK_RETURN): return Validate()->accept ? 1 : S_OK;
    default: break;
  }
  // Up and Down are left to other controls with any Shift or Ctrl combination.
  for (const UINT vertical : {VK_UP, VK_DOWN})
    for (const DWORD modifiers : {0u, kShiftKey, kCtrlKey, kCtrlKey | kShiftKey})
      if (code == TextBoxKey(vertical, modifiers)) return 1;
  // Codes without the key-down flag are consumed.
  if (!(code & KeyCode::kKeyDown)) return S_OK;
  const UINT virtualKey = KeyCode::GetVirtualKey(code);
  const bool typing = virtualKey == VK_SPACE || (virtualKey >= '0' && virtualKey <= '9') ||
                      (virtualKey >= 'A' && virtualKey <= 'Z');
  // Typing keys become characters; with Ctrl, Alt or Win they are shortcuts.
  if (typing) return (code & (KeyCode::kCtrl | KeyCode::kAlt | KeyCode::kCmd)) ? 1 : S_OK;
  return 1;
}

// An empty filter allows everything; charFilterAllows nonzero makes charFilter the list of allowed
// characters, zero the list of refused ones.
bool LTextBox::FilterAllows(WCHAR character) const {
  if (charFilter.IsEmpty()) return true;
  bool listed = false;
  for (const WCHAR *c = charFilter.GetChars(); *c && !listed; ++c) listed = *c == character;
  return charFilterAllows ? listed : !listed;
}

HRESULT LTextBox::OnCharacter(WCHAR character) {
  // Tab and unprintable characters return 1 for other controls; a character refused by the filter
  // is still consumed.
  if (character == u'\t' || !TextBoxIsPrintable(character)) return 1;
  if (FilterAllows(character)) InsertChar(character);
  return S_OK;
}

HRESULT LTextBox::OnKeyDown(const RCPtr<LKeyParam> &param) {
  if (!param) return 1;
  // Held for the whole key, since edits send notifications whose listeners may release the box.
  RCPtr<LControl> keepAlive(this);
  const DWORD code = param->keyCode.code;
  if (!KeyCode::IsKeyCode(code)) return OnCharacter(static_cast<WCHAR>(code & KeyCode::kCharacterMask));
  return OnEditingKey(code);
}

// --- Edit commands. ---

bool LTextBox::ClipboardText(StringW &text) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (!application || !application->GetClipboard()) return false;
  const RCPtr<LRefCountedObject> data = application->GetClipboard()->GetData();
  const auto *wrapped = dynamic_cast<const LWrappedString *>(data.Get());
  if (!wrapped) return false;
  text = *wrapped;
  return true;
}

// Delete, cut and copy need a selection; any other number, paste included, is judged by the
// clipboard's text alone.
bool LTextBox::CanPerformEdit(LONG command) {
  if (command >= 0 && command <= 2) return m_selLength > 0;
  StringW text;
  return ClipboardText(text);
}

// Copy leaves the text alone; cut copies and then deletes, returning SetData's result. Paste
// replaces a selection, or else inserts at the caret. Unknown commands give E_FAIL.
HRESULT LTextBox::PerformEdit(LONG command) {
  RCPtr<LControl> keepAlive(this);
  switch (command) {
    case 0:
      if (m_selLength <= 0) return E_FAIL;
      DeleteSelection();
      return S_OK;
    case 1:
    case 2: {
      LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
      if (m_selLength <= 0 || !application || !application->GetClipboard()) return E_FAIL;
      const HRESULT result = application->GetClipboard()->SetData(
          RCPtr<LRefCountedObject>(new LWrappedString(GetText().Mid(m_selStart, m_selLength))));
      if (command == 1) DeleteSelection();
      return result;
    }
    case 3: {
      StringW pasted;
      if (!ClipboardText(pasted)) return E_FAIL;
      if (m_selLength > 0) return ReplaceSelection(pasted);
      String copy = GetText();
      copy.Insert(m_caret, pasted);
      if (SetTextInternal(copy, false) != S_OK) return E_FAIL;
      // SetTextInternal with no reset only clamps the caret, so it is still the insertion point
      // here.
      SetCaret(m_caret + pasted.GetLength(), true);
      return S_OK;
    }
    default: return E_FAIL;
  }
}

// The enabled state comes from the application clipboard's CanPerformEditCommand for the matching
// command number, not from this box's selection; ids that are not edit requests return 1.
HRESULT LTextBox::QueryCommandState(const RCPtr<LMenuDescriptor> &, LONG, const StringW &commandId,
                                    MenuItemInfo &info) {
  for (const auto &[id, command] : kEditRequests) {
    if (!commandId.EqualsChars(id)) continue;
    LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
    info.enabled = app && app->GetClipboard() && app->GetClipboard()->CanPerformEditCommand(command);
    return S_OK;
  }
  return 1;
}

// --- Life cycle. ---

HRESULT LTextBox::OnRootWindowChanged() {
  // The menu is rebuilt after the base has handled the change, so the box can find its root
  // window.
  const HRESULT result = LScrollView::OnRootWindowChanged();
  SetEditMenu();
  return result;
}

// Needs a root window, a running application and its framework string table. A label not in the
// table stays as its string id; every call installs a new descriptor.
void LTextBox::SetEditMenu() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!FindRootWindow() || !app || !app->GetFrameworkStringTable()) return;
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
  for (const auto &item : kEditMenuItems) {
    StringW label(item[0]);
    app->GetFrameworkStringTable()->Lookup(item[0], label);
    menu->AppendItem(LMenuItemDescriptor::Create(label, StringW(item[1]), true, false));
  }
  SetContextMenuDescriptor(menu);
}

// With a LABEL parameter, the text from before the base call is put back, which also resets the
// caret and sends a text change, and the label becomes the cue.
HRESULT LTextBox::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  const String saved = GetText();
  const HRESULT result = LScrollView::ApplyDescriptor(descriptor);
  String label;
  if (descriptor && descriptor->createParams && descriptor->createParams->Lookup(u"LABEL", label)) {
    SetText(saved);
    m_cueText = label;
    if (!m_cueText.IsEmpty() && GetLookCount() > 9) {
      GetLook(9)->SetText(m_cueText);
      UpdateSelectionDisplay();
    }
  }
  return result;
}

// The edit menu is set even when the base fails, and S_OK is returned regardless.
HRESULT LTextBox::Initialize() {
  if (LScrollView::Initialize() >= 0) {
    SetTextScrollsWithContent(true);
    UpdateCaretRect();
  }
  // A box made inside a tree that is already bound to a root window hears
  // of no change of root window: it takes its edit menu here.
  SetEditMenu();
  return S_OK;
}

// Offers the whole text as the tooltip only while it is clipped.
LControl::String LTextBox::GetToolTipText() { return IsTextClipped() ? GetText() : LScrollView::GetToolTipText(); }

}  // namespace VN
