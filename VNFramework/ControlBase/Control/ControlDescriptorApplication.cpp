// Descriptor application: the placement record, looks, font and text a
// control takes from its descriptor, its sub-controls, its create
// parameters, and the re-application after a skin change that keeps the
// control, its children of the same names and a top-level control's window.

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "Notification/NotificationCenterManager.h"

namespace VN {

namespace {

// Trims spaces, tabs, CR and LF at both ends and compares case-insensitively, so " TRUE\n" counts
// as true while "1" or "yes" do not.
bool IsTrueText(const StringT<WCHAR, char> &value) {
  const WCHAR *chars = value.GetChars();
  int first = 0, end = value.GetLength();
  auto blank = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (first < end && blank(chars[first])) ++first;
  while (end > first && blank(chars[end - 1])) --end;
  return value.Mid(first, end - first).ToLower() == StringT<WCHAR, char>(u"true");
}

// A position record "Client", anchor 0, at 0, and a size record "Client"
// of the whole client size, keeping the docked flag and control names.
void FillClient(AxisPosition &position, AxisSize &size) {
  // Anchor and offsets are zeroed and the size is relative 1 with no absolute part, so the axis
  // spans the whole client area.
  position.anchor = 0;
  position.kind = LLayoutDescriptor::kToClient;
  position.rel = 0;
  position.abs = 0;
  size.kind = LLayoutDescriptor::kToClient;
  size.rel = 1.0f;
  size.abs = 0;
}

}  // namespace

// False whenever the descriptor, its create parameters or the key are missing, so an absent
// parameter reads as false.
bool LControl::CreateParamIsTrue(const WCHAR *id) const {
  StringT<WCHAR, char> value;
  return m_descriptor && m_descriptor->createParams && m_descriptor->createParams->Lookup(id, value) &&
         IsTrueText(value);
}

// Needs m_placement already set, since the wrap choice reads its textOverflowX; callers assign the
// placement first.
void LControl::ApplyLooksAndFont(const RCPtr<LControlDescriptor> &descriptor) {
  m_looks.RemoveAll();
  const RCPtr<LSkinDescriptor> &skin = descriptor->skinDescriptor;
  if (skin && skin->lookList) {
    const bool wrap = m_placement->textOverflowX == 2;
    for (LONG k = 0; k < skin->lookList->GetCount(); ++k) {
      const RCPtr<LLookDescriptor> &entry = *skin->lookList->GetAt(k);
      // An empty descriptor entry still adds an empty look, so look indexes keep matching the
      // skin's list.
      AddLook(entry ? LLook::Create(entry, wrap) : RCPtr<LLook>());
    }
  }
  m_fontInheritsFromParent = skin && skin->fontInheritsFromParent;
  m_fontSizeRelative = skin && skin->fontSizeIsRelative;
  // Without a skin, an empty name, size 0 and style -1 make every part of the font come from the
  // base font.
  if (skin)
    ApplyFontDescription(skin->fontName, skin->fontSize, skin->fontStyle, skin->fontSizeIsRelative);
  else
    ApplyFontDescription(String(), 0, -1, false);
}

// Empties the child list (the children go to `aside`), resets the rectangle
// and lays the control out again.
void LControl::ResetChildrenAndRect(RCPtrArray<LControl> &aside) {
  if (m_placement && !m_placement->clipToParent && m_parent) m_parent->AddUnclippedCount(1);
  // The children are handed over in insertion order so that the caller can give back the ones it
  // still wants.
  for (LONG k = 0; k < m_children.GetCount(); ++k) aside.Add(m_children.GetAt(k, kInsertionOrder));
  m_children.RemoveAll();
  m_rect = RectT<double>();
  Layout();
}

// The first call builds the control from the descriptor; once the control is created, every later
// call goes to ReapplyDescriptor instead.
HRESULT LControl::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  if (!descriptor) return E_INVALIDARG;
  if (m_created) return ReapplyDescriptor(descriptor);
  m_descriptor = descriptor;
  // The placement record is a clone, so later changes to the control's placement leave the shared
  // descriptor alone.
  m_placement = descriptor->layoutDescriptor ? descriptor->layoutDescriptor->Clone() : LLayoutDescriptor::Create();
  // A control holding a root window is always marked visible.
  if (m_rootWindow) m_placement->isVisible = true;
  ApplyLooksAndFont(descriptor);
  if (m_stringTable) {
    String label;
    m_stringTable->Lookup(u"LABEL", label);
    // Relayout is not asked for here because ResetChildrenAndRect lays the control out right
    // after.
    SetTextAndLayout(label, false);
  }
  RCPtrArray<LControl> aside;
  ResetChildrenAndRect(aside);
  ShowLook(0);
  // Brought up to date without announcing: nobody listens yet.
  m_conditions->previousConditions = m_conditions->newConditions;
  m_conditions->newConditions = GetConditions();
  return S_OK;
}

// Keeps the visibility and enabled state the control had before; a visibility change the
// descriptor asks for is applied through SetVisible, so it is announced.
HRESULT LControl::ReapplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  const bool wasVisible = IsMarkedVisible();
  const bool wasEnabled = !m_placement || m_placement->isEnabled;
  // Clipping is restored before the placement is replaced; ResetChildrenAndRect counts the control
  // with its parent again if the new placement does not clip.
  SetClipToParent(true);
  m_descriptor = descriptor;
  m_placement = descriptor->layoutDescriptor ? descriptor->layoutDescriptor->Clone() : LLayoutDescriptor::Create();
  const bool topLevel = m_rootWindow && !m_parent;
  if (topLevel) {
    m_placement->isVisible = true;
    // The window stays where it is: placed absolutely at its screen position
    // with the control's current size.
    const RectT<LONG> screen = m_rootWindow->GetScreenRect();
    // AdjustRootBounds returning 1 means the bounds were changed, and only then is the window
    // moved or resized.
    RectT<LONG> bounds(screen.x, screen.y, RoundToPixel(m_rect.width), RoundToPixel(m_rect.height));
    if (AdjustRootBounds(bounds) == 1) m_rootWindow->SetBounds(bounds);
    AxisPosition xp, yp;
    AxisSize xs, ys;
    m_placement->GetPlacement(0, xp, xs);
    m_placement->GetPlacement(1, yp, ys);
    // Relative parts are zeroed, so the position and size come only from the absolute values set
    // below.
    xp.rel = yp.rel = xs.rel = ys.rel = 0;
    xp.abs = screen.x;
    yp.abs = screen.y;
    xs.abs = m_rect.width;
    ys.abs = m_rect.height;
    SetPlacement(xp, xs, yp, ys);
  }
  const bool askedVisible = m_placement->isVisible;
  // The old flag is put back first so that SetVisible sees the difference and does the full
  // change.
  m_placement->isVisible = wasVisible;
  if (askedVisible != wasVisible) SetVisible(askedVisible);
  m_placement->isEnabled = wasEnabled;
  ApplyFocusability();
  ApplyLooksAndFont(descriptor);
  // Every new look gets the text, although it did not change.
  const String text = m_text;
  // The placeholder makes the old text differ from m_text, so SetTextAndLayout does not return
  // early and passes the text to the new looks.
  m_text = String(u"~");
  SetTextAndLayout(text, false);
  RCPtrArray<LControl> aside;
  ResetChildrenAndRect(aside);
  m_inChildLayout = true;
  // Each descriptor child takes the first set-aside child with its name; children left aside are
  // dropped, and descriptor children without a match get no control here.
  for (LONG k = 0; k < descriptor->children.GetCount(); ++k) {
    const RCPtr<LControlDescriptor> &sub = *descriptor->children.GetAt(k);
    for (LONG j = 0; j < aside.GetCount(); ++j) {
      if ((*aside.GetAt(j))->m_name != sub->name) continue;
      RCPtr<LControl> child(*aside.GetAt(j));
      aside.RemoveAt(j, 1);
      AddChild(child, sub);
      break;
    }
  }
  m_inChildLayout = false;
  // ResetChildrenAndRect already laid out the bare control, so layout is repeated only when
  // children came back.
  if (m_children.GetCount() > 0) Layout();
  UpdateConditions();
  OnInitialized();
  m_children.MarkChanged();
  if (topLevel) {
    AxisPosition xp, yp;
    AxisSize xs, ys;
    m_placement->GetPlacement(0, xp, xs);
    m_placement->GetPlacement(1, yp, ys);
    // After the children are laid out against the screen placement, the top-level control is
    // switched to fill the window's client area on both axes.
    FillClient(xp, xs);
    FillClient(yp, ys);
    SetPlacement(xp, xs, yp, ys);
    Layout();
    InvalidateWhole();
  }
  return S_OK;
}

// Each sub-descriptor is created through the application's factory with this control as parent,
// except those whose "DEFER_CREATE" parameter reads true; without an application or a factory
// nothing is created, but layout still runs.
HRESULT LControl::CreateChildren(const RCPtr<LControlDescriptor> &descriptor) {
  m_children.RemoveAll();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (descriptor && app && app->GetControlFactory()) {
    for (LONG k = 0; k < descriptor->children.GetCount(); ++k) {
      const RCPtr<LControlDescriptor> &sub = *descriptor->children.GetAt(k);
      StringT<WCHAR, char> deferred;
      if (sub->createParams && sub->createParams->Lookup(u"DEFER_CREATE", deferred) && IsTrueText(deferred)) continue;
      app->GetControlFactory()->CreateControlFromDescriptor(sub, RCPtr<LControl>(this));
    }
  }
  Layout();
  return S_OK;
}

HRESULT LControl::Initialize() {
  m_applicationCenter = LNotificationCenterManager::GetApplicationCenter();
  ApplyCreateParam();
  if (m_stringTable) {
    m_stringTable->Lookup(u"TOOLTIP", m_toolTipText);
    // Hot keys are read from the string table entries under the "LHK" prefix.
    m_localHotKeys->AddFromStringTable(m_stringTable, StringW(u"LHK"));
  }
  // Sibling keys are listened for only by a child control that has hot keys.
  if (!m_localHotKeys->IsEmpty() && m_parent) ListenForSiblingKeys();
  return S_OK;
}

void LControl::ApplyFocusability() {
  StringT<WCHAR, char> value;
  // When the "NOT_FOCUSABLE" parameter is present it decides over the placement's tab stop.
  if (m_descriptor && m_descriptor->createParams && m_descriptor->createParams->Lookup(u"NOT_FOCUSABLE", value))
    SetFocusable(IsTrueText(value));
  else
    SetFocusable(m_placement && m_placement->tabStop < 0);
}

HRESULT LControl::ApplyCreateParam() {
  StringT<WCHAR, char> value;
  const RCPtr<LStringTable> params = m_descriptor ? m_descriptor->createParams : RCPtr<LStringTable>();
  // Goes through SetValue, so the initial value is clamped to 0..1 and announced as a value
  // change.
  if (params && params->Lookup(u"INITIAL_VALUE", value)) SetValue(value.ToDouble());
  ApplyFocusability();
  m_useParentToolTip = CreateParamIsTrue(u"USE_PARENT_TOOLTIP");
  m_wantsTab = CreateParamIsTrue(u"WANTS_TAB");
  return S_OK;
}

// --- Text and font. ---

HRESULT LControl::SetText(const String &text) { return SetTextAndLayout(text, true) ? S_OK : 1; }

// Returns false and does nothing when the text is unchanged; for a top-level control the window
// title follows the text.
bool LControl::SetTextAndLayout(const String &text, bool relayoutAllowed) {
  if (text == m_text) return false;
  if (m_rootWindow && !m_parent)
    if (IWindowOSServices *services = m_rootWindow->GetOSServices()) services->SetTitle(text);
  m_text = text;
  for (LONG k = m_looks.GetCount() - 1; k >= 0; --k)
    if (const RCPtr<LLook> &look = *m_looks.GetAt(k)) look->SetText(text);
  // Relayout happens only when an axis lets text overflow and its minimum size does not follow a
  // named control, since only then can the size depend on the text.
  if (relayoutAllowed && m_placement &&
      ((!m_placement->xMinSizeToNamed && m_placement->textOverflowX != 0) ||
       (!m_placement->yMinSizeToNamed && m_placement->textOverflowY != 0)))
    Layout();
  InvalidateWhole();
  return true;
}

HRESULT LControl::SetFont(const RCPtr<LFont> &font) {
  if (!font) return E_INVALIDARG;
  // The looks get the font even when it matches the current one.
  for (LONG k = m_looks.GetCount() - 1; k >= 0; --k)
    if (const RCPtr<LLook> &look = *m_looks.GetAt(k)) look->SetFont(font);
  // A font equal in family, size and style returns 1, which still counts as success, so
  // ApplyFontDescription records its inheritance flags anyway.
  if (m_font && (m_font == font || (m_font->GetFamily() == font->GetFamily() && m_font->GetSize() == font->GetSize() &&
                                    m_font->GetStyle() == font->GetStyle())))
    return 1;
  m_font = font;
  // A directly set font inherits nothing; ApplyFontDescription sets the flags again after this
  // call returns.
  m_fontNameInherited = m_fontSizeInherited = m_fontStyleInherited = false;
  OnFontChanged();
  // Children that inherit their font are brought in line with the new one.
  for (LONG k = 0; k < m_children.GetCount(); ++k) m_children.GetAt(k, kInsertionOrder)->RefreshFont();
  Layout();
  InvalidateWhole();
  return S_OK;
}

HRESULT LControl::ApplyFontDescription(const String &name, float size, LONG style, bool sizeRelative) {
  RCPtr<LFont> base;
  // With parent inheritance but no parent, the application's default font is used instead.
  if (m_fontInheritsFromParent && m_parent) {
    base = m_parent->m_font;
  } else if (LFrameworkApp *app = LFrameworkApp::GetRunningApplication()) {
    // The application's default font: the skin's, once a skin is applied
    // (SetSkin derives it from the system's), else the system's.
    base = app->GetSkinFont();
    String family;
    float defaultSize = 0;
    LONG defaultStyle = 0;
    if (!base && SUCCEEDED(app->GetDefaultFont(family, defaultSize, defaultStyle)))
      base = LFont::GetFont(family, defaultSize, defaultStyle);
  }
  if (!base) return E_FAIL;
  const bool nameInherited = name.IsEmpty();
  // Example: base 10 pt with size 1.5 relative gives 15 pt; size 12 not relative gives 12 pt; size
  // 0 gives the base size.
  const bool sizeInherited = size <= 0 || sizeRelative;
  const bool styleInherited = style == -1;
  const float factor = sizeRelative && size > 0 ? size : 1.0f;
  const String family = nameInherited ? base->GetFamily() : name;
  const float points = sizeInherited ? base->GetSize() * factor : size;
  const LONG shape = styleInherited ? base->GetStyle() : style;
  // The base font object is reused when nothing differs from it.
  RCPtr<LFont> font = family == base->GetFamily() && points == base->GetSize() && shape == base->GetStyle()
                          ? base
                          : LFont::GetFont(family, points, shape);
  if (!font) return E_FAIL;
  const HRESULT result = SetFont(font);
  if (SUCCEEDED(result)) {
    m_fontNameInherited = nameInherited;
    m_fontSizeInherited = sizeInherited;
    m_fontStyleInherited = styleInherited;
    m_fontSizeRelative = sizeRelative;
    m_relativeSizeFactor = factor;
  }
  return result;
}

HRESULT LControl::RefreshFont() {
  // Only controls that follow their parent's font and inherit at least one part of it are
  // refreshed.
  if (!m_fontInheritsFromParent || !m_font) return S_OK;
  if (!m_fontNameInherited && !m_fontSizeInherited && !m_fontStyleInherited) return S_OK;
  // A relative size passes its stored factor, so that the size follows the
  // base font's (the current size would be taken as the factor).
  const bool relative = m_fontSizeInherited && m_fontSizeRelative;
  float size = m_font->GetSize();
  if (relative)
    size = m_relativeSizeFactor;
  else if (m_fontSizeInherited)
    size = 0;
  ApplyFontDescription(m_fontNameInherited ? String() : m_font->GetFamily(), size,
                       m_fontStyleInherited ? -1 : m_font->GetStyle(), relative);
  return S_OK;
}

}  // namespace VN
