/*
 * Keeps a menu bar's combo-menu children split into fixed skin menus, counted at Initialize, and
 * added menus cloned from a template descriptor that follow them. AddChild and Initialize pick the
 * template. AddMenuControl clones it and chains the new menu's x placement to the last menu.
 * InsertMenuBefore appends a control, then shifts text, menu and name one slot toward the end to
 * free the wanted slot. ApplyDescriptor saves the added menus and rebuilds them around a skin
 * change, and the focus handlers remember the control that edit commands act on.
 */
#include "Controls/Menus/MainMenu.h"

#include <corecrt_wstdlib.h>

#include <vector>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "Controls/ConditionChange.h"

namespace VN {

namespace {

const WCHAR kMainMenuTemplateName[] = u"templateMenu";

}  // namespace

// --- Menus among the children. ---

LONG LMainMenu::CountComboMenus() const {
  LONG count = 0;
  const auto &children = GetChildren();
  for (LONG i = 0; i < children.GetCount(); ++i)
    if (dynamic_cast<LComboMenu *>(children.GetAt(i, kInsertionOrder).Get())) ++count;
  return count;
}

RCPtr<LComboMenu> LMainMenu::GetComboMenu(LONG i) const {
  const auto &children = GetChildren();
  // The counter i is used up as each combo menu is met, so the i-th combo menu is picked and other
  // children are skipped.
  for (LONG k = 0; k < children.GetCount(); ++k)
    if (auto *combo = dynamic_cast<LComboMenu *>(children.GetAt(k, kInsertionOrder).Get()))
      if (i-- == 0) return RCPtr<LComboMenu>(combo);
  return RCPtr<LComboMenu>();
}

RCPtr<LMenuDescriptor> LMainMenu::GetComboMenuMenu(const RCPtr<LComboMenu> &combo) {
  const RCPtr<LPopupMenu> popup = combo ? combo->GetPopupMenu() : RCPtr<LPopupMenu>();
  return popup ? popup->GetMenu() : RCPtr<LMenuDescriptor>();
}

LMainMenu::String LMainMenu::GetMenuLabel(LONG index) {
  // index counts among the added menus, so it is shifted past the fixed ones; a negative index
  // gives an empty label.
  const RCPtr<LComboMenu> combo = index >= 0 ? GetComboMenu(m_fixedMenuCount + index) : RCPtr<LComboMenu>();
  return combo ? combo->GetText() : String();
}

LONG LMainMenu::IndexOfMenu(const String &label) {
  // Searches the added menus from the last, so with duplicate texts the last one is found; the
  // length check requires the whole text to match.
  for (LONG i = CountComboMenus() - 1; i >= m_fixedMenuCount; --i)
    if (GetComboMenu(i)->GetText().EqualsChars(label.GetChars()) && GetComboMenu(i)->GetText().GetLength() == label.GetLength())
      return i - m_fixedMenuCount;
  return -1;
}

void LMainMenu::AdoptMenu(LComboMenu &combo) {
  combo.SetFocusBoundary(true);
  if (const RCPtr<LPopupMenu> popup = combo.GetPopupMenu()) popup->SetMenuItemUpdater(GetMenuItemUpdater());
}

// --- Life cycle. ---

HRESULT LMainMenu::AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) {
  if (!child) {
    // With no control, only a descriptor named templateMenu is kept, and it becomes the template.
    if (descriptor && descriptor->name.EqualsChars(kMainMenuTemplateName)) m_template = descriptor;
    return S_OK;
  }
  const HRESULT result = LControl::AddChild(child, descriptor);
  // Otherwise the first combo-menu child's descriptor becomes the template, unless one is already
  // set.
  if (!m_template && dynamic_cast<LComboMenu *>(child.Get())) m_template = descriptor;
  return result;
}

HRESULT LMainMenu::Initialize() {
  const HRESULT result = LControl::Initialize();
  SetFocusable(true);
  // Walks from the last child so that detaching templateMenu leaves the indexes still to visit
  // unchanged. templateMenu is not counted among the fixed menus, and its descriptor replaces any
  // template that AddChild chose.
  for (LONG i = CountComboMenus() - 1; i >= 0; --i) {
    const RCPtr<LComboMenu> combo = GetComboMenu(i);
    if (combo->GetName().EqualsChars(kMainMenuTemplateName)) {
      m_template = combo->GetDescriptor();
      combo->Detach();
      m_hasTemplate = true;
      continue;
    }
    AdoptMenu(*combo);
    ++m_fixedMenuCount;
    if (!m_template) m_template = combo->GetDescriptor();
  }
  AddMenusFromStringTable();
  return result;
}

void LMainMenu::AddMenusFromStringTable() {
  const RCPtr<LStringTable> &table = GetStringTable();
  if (!table) return;
  Array<StringTableEntry> entries;
  table->GetEntriesWithPrefix(String(u"MENU_LABEL."), entries);
  std::vector<String> titles;
  for (LONG k = 0; k < entries.GetCount(); ++k) {
    const StringTableEntry &entry = *entries.GetAt(k);
    // 11 is the length of "MENU_LABEL.", so the number after the prefix is the title's index.
    const LONG index = _wtoi(entry.id.GetChars() + 11);
    if (index < 0) continue;
    // Titles are placed by index, so gaps stay empty: "MENU_LABEL.0" and "MENU_LABEL.2" give three
    // titles with an empty middle one, and they need three menus.
    if (static_cast<size_t>(index) >= titles.size()) titles.resize(index + 1);
    titles[index] = entry.text;
  }
  RCPtrArray<LMenuDescriptor, 1, 0> menus;
  // Nothing is added unless the context menus load and match the titles one for one.
  if (LoadMenusFromStringTable(menus) < 0 || menus.GetCount() != static_cast<LONG>(titles.size())) return;
  for (LONG i = 0; i < menus.GetCount(); ++i) InsertMenu(i, titles[i], titles[i], *menus.GetAt(i));
}

HRESULT LMainMenu::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  struct SavedMenu {
    String name;
    String text;
    RCPtr<LMenuDescriptor> menu;
  };
  // Only the added menus are saved; the fixed ones come from the descriptor.
  std::vector<SavedMenu> saved;
  for (LONG i = m_fixedMenuCount; i < CountComboMenus(); ++i) {
    const RCPtr<LComboMenu> combo = GetComboMenu(i);
    saved.push_back({combo->GetName(), combo->GetText(), GetComboMenuMenu(combo)});
  }
  // Cleared so that the old skin's template is not reused for the menus rebuilt below.
  m_template.Reset();
  const HRESULT result = LControl::ApplyDescriptor(descriptor);
  for (const SavedMenu &menu : saved) {
    // A menu whose control cannot be made (name taken, no template) is skipped; the others are
    // appended in their old order.
    if (AddMenuControl(menu.name) < 0) continue;
    const RCPtr<LComboMenu> combo = GetComboMenu(CountComboMenus() - 1);
    if (menu.menu) combo->GetPopupMenu()->SetMenu(menu.menu);
    combo->SetText(menu.text);
  }
  return result;
}

// --- Adding menus. ---

HRESULT LMainMenu::AddMenuControl(const String &name) {
  if (FindChildControl(name)) return E_INVALIDARG;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!m_template || !m_template->layoutDescriptor || !app || !app->GetControlFactory()) return E_FAIL;
  const RCPtr<LControlFactory> &factory = app->GetControlFactory();
  RCPtr<LLayoutDescriptor> layout = m_template->layoutDescriptor->Clone();
  const LONG count = CountComboMenus();
  // When a menu precedes the new one and either an added menu exists or there is no templateMenu,
  // the clone is placed on axis 0 at the far end (rel 1) of the last combo menu. The first menu
  // added after a templateMenu keeps that template's own placement.
  if ((count > m_fixedMenuCount || !m_hasTemplate) && count > 0) {
    AxisPosition position;
    AxisSize size;
    layout->GetPlacement(0, position, size);
    position.anchor = 0;
    position.kind = LLayoutDescriptor::kPositionToNamed;
    position.control = GetComboMenu(count - 1)->GetName();
    position.rel = 1.0f;
    position.abs = 0;
    layout->SetAxisPlacement(0, position, size);
  }
  const RCPtr<LControl> made = factory->CreateControlFromDescriptor(
      factory->CloneControlDescriptor(m_template, layout, name), RCPtr<LControl>(this));
  auto *combo = dynamic_cast<LComboMenu *>(made.Get());
  if (!combo) return E_FAIL;
  AdoptMenu(*combo);
  // Commands from the new menu go to the root window's queue when a root already exists;
  // OnRootWindowChanged covers roots that come later.
  if (const RCPtr<LRootWindow> root = FindRootWindow())
    if (const RCPtr<LPopupMenu> popup = combo->GetPopupMenu()) popup->SetTarget(RCPtr<LNotificationQueue>(root));
  return S_OK;
}

HRESULT LMainMenu::InsertMenu(LONG index, const String &name, const String &label,
                              const RCPtr<LMenuDescriptor> &menu) {
  const LONG added = CountComboMenus() - m_fixedMenuCount;
  // An index equal to the added count appends, by passing an empty label.
  if (index < 0 || index > added) return E_INVALIDARG;
  // InsertMenuBefore finds the slot again by label, so with duplicate labels the last menu of that
  // text is the one used.
  return InsertMenuBefore(index < added ? GetMenuLabel(index) : String(), name, label, menu);
}

HRESULT LMainMenu::InsertMenuBefore(const String &before, const String &name, const String &label,
                                    const RCPtr<LMenuDescriptor> &menu) {
  // r is the slot among all combo menus; with an empty label it stays after the last one, which is
  // where the new control lands.
  LONG r = CountComboMenus();
  if (before.GetLength() > 0) {
    const LONG found = IndexOfMenu(before);
    if (found < 0) return E_INVALIDARG;
    r = found + m_fixedMenuCount;
  }
  const HRESULT added = AddMenuControl(name);
  if (added < 0) return added;
  // Example: one fixed menu and added menus A and B, inserting before B. r = 1 + 1 = 2 and the new
  // control is slot 3. Slot 3 takes B's text, menu and name, then slot 2 gets the new ones, and
  // the result is 1.
  for (LONG i = CountComboMenus() - 1; i > r; --i) {
    const RCPtr<LComboMenu> to = GetComboMenu(i);
    const RCPtr<LComboMenu> from = GetComboMenu(i - 1);
    if (const RCPtr<LMenuDescriptor> moved = GetComboMenuMenu(from)) to->GetPopupMenu()->SetMenu(moved);
    to->SetText(from->GetText());
    const String toName = to->GetName();
    const String fromName = from->GetName();
    // The moved-from slot gets a temporary name ending in _ so that no two children share a name
    // until it is renamed.
    from->SetName(toName + String(u"_"));
    to->SetName(fromName);
  }
  const RCPtr<LComboMenu> at = GetComboMenu(r);
  at->SetText(label);
  if (menu) at->GetPopupMenu()->SetMenu(menu);
  at->SetName(name);
  return r - m_fixedMenuCount;
}

// --- Focus and targets. ---

HRESULT LMainMenu::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  // The previous focus is read as the bar gains the focus, so it is the control that held the
  // focus just before.
  if (param && ConditionChange{param->previousConditions, param->newConditions}.Became(ControlCondition::ContainsFocus))
    if (const RCPtr<LRootWindow> root = FindRootWindow()) m_focusToRestore = root->GetPreviousFocusControl();
  return LControl::OnConditionsChanged(param);
}

RCPtr<LControl> LMainMenu::GetEditTarget() {
  // Edit commands act on that control while it is an edit target; otherwise the base decides.
  if (m_focusToRestore && m_focusToRestore->IsEditTarget()) return m_focusToRestore;
  return LControl::GetEditTarget();
}

HRESULT LMainMenu::OnRootWindowChanged() {
  // Every combo menu's popup, fixed or added, is pointed at the new root's queue.
  if (const RCPtr<LRootWindow> root = FindRootWindow())
    for (LONG i = 0; i < CountComboMenus(); ++i)
      if (const RCPtr<LPopupMenu> popup = GetComboMenu(i)->GetPopupMenu())
        popup->SetTarget(RCPtr<LNotificationQueue>(root));
  return LControl::OnRootWindowChanged();
}

}  // namespace VN
