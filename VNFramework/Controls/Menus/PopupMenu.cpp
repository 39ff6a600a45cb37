/*
 * Runs a popup menu as a checked list box whose rows mirror a menu descriptor tree, opens submenus
 * as child popups, and reports chosen items to a target. SetMenu takes a deep copy of the caller's
 * tree; ResolveShortcuts fills empty shortcut texts from hot key tables; Rebuild then sizes the
 * popup to its widest row. Each popup keeps its open submenu and the item that opened it, and a
 * submenu shows the parent's own node, so state written in either popup lands in the same items.
 * An idle-driven hover timer opens and closes submenus, and Activate notifies the target and then
 * Dismiss climbs to the top-level popup, which closes the chain and asks its parent to remove it.
 */
#include "Controls/Menus/PopupMenu.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"
#include "Controls/ConditionChange.h"
#include "Controls/FrameworkControls.h"
#include "Controls/Layout/RootPlacement.h"

namespace VN {

namespace {

constexpr DWORD kLeftKey = 0x20250000;
constexpr DWORD kRightKey = 0x20270000;
constexpr DWORD kEscapeKey = 0x201B0000;
constexpr DWORD kReturnKey = 0x200D0000;
// Milliseconds the pointer rests on a row before its submenu opens (or an
// open one closes).
constexpr DWORD kSubmenuHoverDelay = 250;

// Recurses into submenus without giving them a shortcut; a leaf with a command id and no shortcut
// text takes the first key of the first table naming that command, so earlier tables win over
// later ones.
void FillShortcutTexts(LMenuDescriptor &node, const std::vector<const LGlobalHotKeyManager *> &tables) {
  for (LONG k = 0; k < node.GetItemCount(); ++k) {
    const RCPtr<LMenuItemDescriptor> item = node.GetItem(k);
    if (item->HasItems()) {
      FillShortcutTexts(*item, tables);
      continue;
    }
    if (!item->shortcutText.IsEmpty() || item->commandId.IsEmpty()) continue;
    for (const LGlobalHotKeyManager *table : tables) {
      if (!table->HasName(item->commandId)) continue;
      item->shortcutText = KeyCode::GetShortcutText(table->FindFirstKeyCode(item->commandId).code);
      break;
    }
  }
}

// Uses the running app's measuring renderer; with no app, no renderer or empty text the box is
// never measured and its width as constructed is returned.
float MeasuredWidth(const StringW &text, const RCPtr<LFont> &font) {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  RCPtr<LMeasurementRenderer> renderer = app ? app->GetMeasuringRenderer() : RCPtr<LMeasurementRenderer>();
  RectT<float> box;
  if (renderer && !text.IsEmpty()) renderer->MeasureText(box, text, font);
  return box.width;
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
PointT<LONG> Rounded(double x, double y) { return PointT<LONG>(std::lround(x), std::lround(y)); }

}  // namespace

// --- Menus and targets. ---

HRESULT LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor> &menu) {
  // A null menu fails before anything changes, so the current menu and submenu stay.
  if (!menu) return E_INVALIDARG;
  // The open submenu shows a node of the old tree, so it goes first; the deep copy lets
  // ApplyItemInfo edit items without touching the caller's tree.
  CloseSubmenu();
  m_menu = menu->CreateMenuCopy();
  // Shortcuts are filled before Rebuild because row widths include the shortcut text.
  ResolveShortcuts();
  return Rebuild();
}

// Takes the parent's node itself, not a copy, so enabled, checked and label changes made here are
// seen by the parent's rows.
HRESULT LPopupMenu::SetMenuFromParentItem(LONG index) {
  LPopupMenu *parent = GetParentPopup();
  const RCPtr<LMenuItemDescriptor> item = parent ? parent->GetMenuItem(index) : RCPtr<LMenuItemDescriptor>();
  if (!item || !item->HasItems()) return E_INVALIDARG;
  CloseSubmenu();
  m_menu = item;
  ResolveShortcuts();
  return Rebuild();
}

HRESULT LPopupMenu::SetTarget(const RCPtr<LNotificationQueue> &queue) {
  if (!queue) return E_INVALIDARG;
  // The target is set once; a second call fails and leaves it as it is.
  if (m_target) return E_FAIL;
  m_target = queue->GetPostingReceiver();
  // Shortcut tables depend on the target, so texts are resolved again; texts filled earlier are
  // kept because only empty ones are filled.
  if (m_menu) {
    ResolveShortcuts();
    Rebuild();
  }
  return S_OK;
}

LPopupMenu *LPopupMenu::GetParentPopup() const { return dynamic_cast<LPopupMenu *>(GetParent().Get()); }

RCPtr<LMenuItemDescriptor> LPopupMenu::GetMenuItem(LONG i) const {
  return m_menu ? m_menu->GetItem(i) : RCPtr<LMenuItemDescriptor>();
}

// Without a set target, the nearest ancestor that is not a popup answers, so a whole submenu chain
// reports to the control that holds the top-level popup.
RCPtr<LNotificationReceiver> LPopupMenu::GetTarget() const {
  if (m_target) return m_target;
  for (LControl *ancestor = GetParent().Get(); ancestor; ancestor = ancestor->GetParent().Get())
    if (!dynamic_cast<LPopupMenu *>(ancestor)) return RCPtr<LNotificationReceiver>(ancestor);
  return RCPtr<LNotificationReceiver>();
}

// Only a found updater is cached; a null one is looked up again on the next call.
const RCPtr<LMenuItemUpdater> &LPopupMenu::GetMenuItemUpdater() {
  if (!m_updater) {
    RCPtr<LControl> owner(GetTarget());
    if (owner) m_updater = owner->GetMenuItemUpdater();
  }
  return m_updater;
}

// Table order sets precedence: the owner's local keys, then the root window's keys, then the
// application's.
HRESULT LPopupMenu::ResolveShortcuts() {
  const RCPtr<LNotificationReceiver> target = GetTarget();
  if (!target) return E_FAIL;
  if (!m_menu) return S_OK;
  const RCPtr<LControl> owner(target);
  const RCPtr<LRootWindow> root = owner ? owner->FindRootWindow() : FindRootWindow();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  std::vector<const LGlobalHotKeyManager *> tables;
  if (owner && owner->GetLocalHotKeys()) tables.push_back(owner->GetLocalHotKeys().Get());
  // A target that is not a control still gets the window's keys when it is the root window's own
  // posting receiver.
  const bool windowQueue = root && root->GetPostingReceiver().Get() == target.Get();
  if ((owner || windowQueue) && root && root->GetHotKeyManager()) tables.push_back(root->GetHotKeyManager().Get());
  if (app && app->GetHotKeyManager()) tables.push_back(app->GetHotKeyManager().Get());
  FillShortcutTexts(*m_menu, tables);
  return S_OK;
}

// --- Life cycle. ---

HRESULT LPopupMenu::Initialize() {
  // Rows are made (and registered here) from the first layout on.
  if (!GetOwnHandler()) CreateOwnHandler();
  // A negative answer from the base stops initialisation; -1 below marks the row chrome as
  // unmeasured so the first Rebuild measures it from a real row.
  if (LCheckedListBox::Initialize() < 0) return E_FAIL;
  FitMenuSize();
  m_rowChromeWidth = -1;
  SetFocusBoundary(true);
  SetMenuMode(true);
  SetCheckBoxClickThrough(true);
  // Without a string table the popup stays empty and answers 1; otherwise every entry (empty
  // prefix) becomes a menu entry.
  const RCPtr<LStringTable> &table = GetStringTable();
  if (!table) return 1;
  Array<StringTableEntry> entries;
  table->GetEntriesWithPrefix(StringW(), entries);
  LMenuDescriptor::Pairs pairs;
  for (LONG k = 0; k < entries.GetCount(); ++k) pairs.emplace_back(entries.GetAt(k)->id, entries.GetAt(k)->text);
  LMenuDescriptor::OrderByPosition(pairs);
  return SetMenu(LMenuDescriptor::BuildFromStrings(pairs));
}

// Starts hidden and unclipped so it can later show beyond its parent's bounds; PlaceInRootWindow
// or OpenSubmenu shows it.
HRESULT LPopupMenu::OnInitialized() {
  LCheckedListBox::OnInitialized();
  SetClipToParent(false);
  SetVisible(false);
  FitMenuSize();
  return S_OK;
}

// Only axes where the skin leaves a minimum or maximum absolute size at zero get limits: the
// width's minimum becomes the current width truncated, the height's minimum one row height with no
// relative part.
void LPopupMenu::FitMenuSize() {
  const RCPtr<LControlDescriptor> &descriptor = GetDescriptor();
  const LLayoutDescriptor *skin = descriptor ? descriptor->layoutDescriptor.Get() : nullptr;
  if (!skin || !GetPlacementRecord()) return;
  AxisLimit minimum, maximum;
  if (skin->xMinSizeAbs == 0 || skin->xMaxSizeAbs == 0) {
    GetPlacementRecord()->GetSizeLimits(0, minimum, maximum);
    minimum.abs = std::trunc(GetRect().width);
    SetAxisSizeLimits(0, minimum, maximum);
  }
  if (skin->yMinSizeAbs == 0 || skin->yMaxSizeAbs == 0) {
    GetPlacementRecord()->GetSizeLimits(1, minimum, maximum);
    minimum.rel = 0;
    minimum.abs = GetItemHeight();
    SetAxisSizeLimits(1, minimum, maximum);
  }
}

// The handler exists before the base applies the descriptor, since rows made meanwhile register
// their hover with it in AddItemControl.
HRESULT LPopupMenu::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  if (!GetOwnHandler()) CreateOwnHandler();
  const HRESULT result = LCheckedListBox::ApplyDescriptor(descriptor);
  // A new descriptor can change rows, so the selection is dropped and rows rebuilt.
  if (SUCCEEDED(result) && m_menu) {
    DeselectAll();
    Rebuild();
  }
  return result;
}

// --- Rows. ---

HRESULT LPopupMenu::Rebuild() {
  if (!m_menu) return S_OK;
  SetItemCount(m_menu->GetItemCount());
  // The last row control serves as a probe; with no row controls the method answers 1 and nothing
  // is sized.
  const RCPtr<LListBoxItem> row = GetItemControl(GetItemControlCount() - 1);
  if (!row) return 1;
  if (m_rowChromeWidth < 0) MeasureRowChrome(*row);
  // Laid out blank with no text, the probe gives the separator height; it is then made normal
  // again.
  row->SetBlank(true);
  row->SetTextAndLayout(String(), true);
  row->Layout();
  m_separatorHeight = static_cast<LONG>(row->GetRect().height);
  row->SetBlank(false);

  // Separators are counted for GetItemsHeight and the widest row kept for the popup width.
  m_separatorCount = 0;
  LONG widest = 0;
  for (LONG i = 0; i < m_menu->GetItemCount(); ++i) {
    const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(i);
    SetItem(i, RCPtr<LTaggableObject>(item), 0, item->HasItems(), item->separator);
    SetItemChecked(i, item->checked);
    SetItemBlank(i, item->separator);
    if (item->separator) ++m_separatorCount;
    // Only items that have a row control shown are laid out here.
    if (const RCPtr<LListBoxItem> shown = GetItemControl(GetItemControlPosition(i))) shown->Layout();
    widest = std::max(widest, GetMenuItemWidth(i));
  }
  // Width is the bar thickness plus the widest row, e.g. 16 + 142 = 158.
  SetWidthToContent(GetBarThickness().x + widest);
  FitHeightInMenuMode();
  RefreshItemControlsFrom(0);
  return S_OK;
}

// Chrome is the check box's right edge, the gap right of the shortcut label, and 20: a check box
// at x 4, width 16, a row 200 wide and a label at x 150, width 40 give 20 + 10 + 20 = 50. With no
// shortcut label the gap is 0.
void LPopupMenu::MeasureRowChrome(LControl &row) {
  const RCPtr<LControl> &checkBox = row.FindChildControl(String(u"checkBox"));
  const RCPtr<LControl> &hotKey = row.FindChildControl(String(u"hotKeyLabel"));
  const RectT<double> box = checkBox ? checkBox->GetRect() : RectT<double>();
  const double width = row.GetRect().width;
  const double right = hotKey ? hotKey->GetRect().width + hotKey->GetRect().x : width;
  m_rowChromeWidth = static_cast<LONG>(box.x + box.width) + static_cast<LONG>(width - right) + 20;
}

// Label width in the row font plus shortcut width in the label's font, rounded, plus the chrome (a
// negative chrome counts as 0): 61.4 + 30.3 rounds to 92, plus 50 gives 142.
LONG LPopupMenu::GetMenuItemWidth(LONG i) {
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
  const RCPtr<LListBoxItem> row = GetItemControl(GetItemControlCount() - 1);
  if (!item || !row) return 0;
  const RCPtr<LControl> &hotKey = row->FindChildControl(String(u"hotKeyLabel"));
  const float texts = MeasuredWidth(item->label, row->GetFont()) +
                      (hotKey ? MeasuredWidth(item->shortcutText, hotKey->GetFont()) : 0.0f);
  return std::lround(texts) + std::max<LONG>(m_rowChromeWidth, 0);
}

// Separators count at their own height: 10 items with 2 separators, rows 20 and separators 6 high
// give 8*20 + 2*6 = 172. The separator count is the one the last Rebuild left.
LONG LPopupMenu::GetItemsHeight() {
  return (GetItemCount() - m_separatorCount) * GetItemHeight() + m_separatorCount * m_separatorHeight;
}

// An index outside the menu gives no item and so is not selectable.
bool LPopupMenu::IsItemSelectable(LONG i) {
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
  return item && item->enabled && !item->separator;
}

// Row order always follows the descriptor; reordering is refused.
HRESULT LPopupMenu::SwapItemRecords(LONG, LONG) { return E_NOTIMPL; }

// Each new row registers for hover notifications, used for help text; without a handler the row is
// added unregistered.
HRESULT LPopupMenu::AddItemControl() {
  const HRESULT result = LCheckedListBox::AddItemControl();
  const RCPtr<LListBoxItem> row = GetItemControl(GetItemControlCount() - 1);
  if (row && GetOwnHandler())
    GetOwnHandler()->Register(&LPopupMenu::OnRowHover, RCPtr<LNotificationDistributor>(row),
                              u"NID_HOVER_CONDITION_CHANGE");
  return result;
}

// Shortcut text and blankness go on before the base update; enabled and check look go on after it,
// so the item's values are what the row keeps.
HRESULT LPopupMenu::UpdateItemControl(LONG i) {
  const RCPtr<LListBoxItem> row = GetItemControl(GetItemControlPosition(i));
  if (!row) return 1;
  RCPtr<LMenuListBoxItem> menuRow(row);
  const RCPtr<LControl> &hotKey = row->FindChildControl(String(u"hotKeyLabel"));
  const RCPtr<LMenuItemDescriptor> item = i < GetItemCount() ? GetMenuItem(i) : RCPtr<LMenuItemDescriptor>();
  if (item) {
    if (hotKey) hotKey->SetText(item->shortcutText);
    row->SetBlank(item->separator);
  } else {
    if (hotKey) hotKey->SetText(String());
    row->SetEnabled(false);
    if (menuRow) menuRow->ShowItemLook(0, true);
  }
  const HRESULT result = LCheckedListBox::UpdateItemControl(i);
  LONG checkLook = 0;
  if (item) {
    row->SetEnabled(item->enabled);
    // A checked item shows check look 8 while the pointer is over its row and 7 otherwise; an
    // unchecked or missing item shows 0.
    if (item->checked) checkLook = (row->GetConditions() & ControlCondition::MouseOver) ? 8 : 7;
  }
  if (menuRow) menuRow->ShowCheckBoxLook(checkLook, true);
  // The shortcut label takes the row's current client part so it follows the row's look.
  const RCPtr<LLook> look = row->GetLook(-1);
  if (hotKey && look) hotKey->SetLookClientPart(-1, look->GetClientPart());
  return result;
}

// --- Item states. ---

HRESULT LPopupMenu::RefreshItemStates() {
  // Walks items last to first and asks the updater's owner for each leaf's state; submenus and
  // separators keep theirs.
  const RCPtr<LMenuItemUpdater> updater = GetMenuItemUpdater();
  if (!m_menu) return S_OK;
  if (updater) DeselectAll();
  const RCPtr<LControl> owner = updater ? updater->GetOwner() : RCPtr<LControl>();
  for (LONG i = m_menu->GetItemCount() - 1; i >= 0; --i) {
    const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(i);
    if (!item || item->HasItems() || item->separator) continue;
    MenuItemInfo info;
    // The query starts from the descriptor's current state, so with no owner ApplyItemInfo finds
    // nothing changed.
    m_menu->GetItemInfo(i, info);
    if (owner) owner->QueryCommandState(m_menu, i, item->commandId, info);
    ApplyItemInfo(i, info);
  }
  return S_OK;
}

// Answers 1 and does nothing when the info matches the item.
HRESULT LPopupMenu::ApplyItemInfo(LONG i, const MenuItemInfo &info) {
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
  if (!item) return E_INVALIDARG;
  MenuItemInfo current;
  m_menu->GetItemInfo(i, current);
  if (info == current) return 1;
  // Enabled applies to submenu items too; checked only to leaves.
  if (!item->separator) item->enabled = info.enabled;
  if (!item->separator && !item->HasItems()) {
    item->checked = info.checked;
    SetItemChecked(i, info.checked);
  }
  // A new label changes the width, so every row is rebuilt.
  if (!(item->label == info.label)) {
    item->label = info.label;
    Rebuild();
  }
  UpdateItemControl(i);
  return S_OK;
}

// --- Submenus. ---

HRESULT LPopupMenu::OpenSubmenu(LONG i) {
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
  if (!item || !item->HasItems()) return E_INVALIDARG;
  // Opening always replaces any open submenu.
  CloseSubmenu();
  // The closed submenu keeps its name until it is detached.
  ProcessDeferredRemovals();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  const RCPtr<LControlDescriptor> &own = GetDescriptor();
  // Fails when there is no application, factory or own descriptor.
  if (!app || !app->GetControlFactory() || !own) return E_FAIL;
  const RCPtr<LControlFactory> &factory = app->GetControlFactory();
  // Made hidden: a focusable child made under the focused popup would take
  // the focus, and lose it again to a stranger when it hides itself.
  const RCPtr<LLayoutDescriptor> layout =
      own->layoutDescriptor ? own->layoutDescriptor->Clone() : LLayoutDescriptor::Create();
  layout->isVisible = false;
  // The child is cloned from this popup's descriptor, named "submenu", and created under this
  // popup.
  const RCPtr<LControlDescriptor> descriptor = factory->CloneControlDescriptor(own, layout, String(u"submenu"));
  const RCPtr<LControl> created = factory->CreateControlFromDescriptor(descriptor, RCPtr<LControl>(this));
  RCPtr<LPopupMenu> submenu(created);
  // A created control that is not a popup is detached again if it landed under this popup.
  if (!submenu) {
    if (created && created->GetParent().Get() == this) created->Detach();
    return E_FAIL;
  }
  m_submenu = submenu;
  m_openItem = item;
  // Target and auto-dismiss are inherited, so a choice deep in the chain reports where the
  // top-level popup would.
  submenu->m_target = m_target;
  submenu->m_autoDismiss = m_autoDismiss;
  submenu->SetMenuFromParentItem(i);

  const RCPtr<LRootWindow> root = FindRootWindow();
  const PointT<LONG> rootSize = root ? root->GetClientSize() : PointT<LONG>();
  const RectT<double> ownRect = GetRootWindowRect();
  // Placed from the item's rectangle, this popup's origin in the root window, the submenu's size
  // and the root's size, before it is shown.
  const PointT<LONG> at = SubmenuPosition(GetItemRect(i), Rounded(ownRect.x, ownRect.y),
                                          Rounded(submenu->GetRect().width, submenu->GetRect().height), rootSize);
  PlaceAtOffset(*submenu, at);
  // Set before showing: becoming visible runs RefreshItemStates, which then uses this updater
  // without searching.
  submenu->m_updater = GetMenuItemUpdater();
  submenu->SetVisible(true);
  return S_OK;
}

HRESULT LPopupMenu::CloseSubmenu() {
  // Closing also stops the hover timer.
  StopHoverTimer();
  if (m_submenu) {
    // Marks the focus coming back from the submenu so SetFocus does not read it as a second
    // request and dismiss.
    m_returningFromSubmenu = true;
    const RCPtr<LPopupMenu> closing = std::move(m_submenu);
    // Closes the whole chain below before hiding and queuing removal.
    closing->CloseSubmenu();
    closing->SetVisible(false);
    DeferChildRemoval(RCPtr<LControl>(closing));
  }
  // The open item is cleared even when no submenu was open.
  m_openItem = RCPtr<LMenuItemDescriptor>();
  return S_OK;
}

// Each call restarts the delay; idle registration happens only once per run.
void LPopupMenu::StartHoverTimer() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  m_hoverStart = app ? app->GetTickCount() : 0;
  if (m_hoverTimerRunning) return;
  m_hoverTimerRunning = true;
  RegisterForIdle();
}

void LPopupMenu::StopHoverTimer() {
  if (!m_hoverTimerRunning) return;
  m_hoverTimerRunning = false;
  UnregisterForIdle();
}

// Acts once the delay has passed since the last start (DWORD subtraction survives tick
// wraparound); CloseSubmenu stops the timer, so each start acts once.
HRESULT LPopupMenu::OnIdle() {
  LCheckedListBox::OnIdle();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!m_hoverTimerRunning || !app || app->GetTickCount() - m_hoverStart <= kSubmenuHoverDelay) return S_OK;
  CloseSubmenu();
  // The submenu of the caret's item opens; a leaf under the caret only closes the old one.
  const LONG caret = GetCaretIndex();
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(caret);
  if (item && item->HasItems()) OpenSubmenu(caret);
  return S_OK;
}

HRESULT LPopupMenu::OnSelectionChanged() {
  LCheckedListBox::OnSelectionChanged();
  // The parent keeps showing which of its rows opened this menu.
  if (LPopupMenu *parent = GetParentPopup()) {
    const LONG opener = parent->m_menu ? parent->m_menu->IndexOfItem(parent->m_openItem.Get()) : -1;
    if (opener >= 0 && parent->GetCaretIndex() != opener) {
      parent->SelectRange(opener, opener, true);
      // Stopped so the parent's timer does not close this submenu afterwards.
      parent->StopHoverTimer();
    }
  }
  const LONG caret = GetCaretIndex();
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(caret);
  // On the open item the timer stops; on another submenu item it starts only under the pointer, so
  // keyboard moves open nothing; on a leaf with a submenu open it starts so that submenu closes.
  if (item && item->HasItems()) {
    if (item == m_openItem) {
      StopHoverTimer();
    } else {
      const RCPtr<LListBoxItem> row = GetItemControl(GetItemControlPosition(caret));
      if (row && (row->GetConditions() & ControlCondition::MouseOver)) StartHoverTimer();
    }
  } else if (m_submenu) {
    StartHoverTimer();
  }
  return S_OK;
}

// --- Choosing. ---

HRESULT LPopupMenu::OnItemActivated() {
  // A leaf is activated; a submenu item opens its submenu unless already open, and the submenu's
  // first row is selected.
  LCheckedListBox::OnItemActivated();
  const LONG caret = GetCaretIndex();
  const RCPtr<LMenuItemDescriptor> item = GetMenuItem(caret);
  if (!item) return S_OK;
  if (!item->HasItems()) return Activate(item);
  if (item != m_openItem) OpenSubmenu(caret);
  if (m_submenu) m_submenu->SelectRange(0, -1, true);
  return S_OK;
}

// The list box's own activation would hide this popup and report the
// choice a second time: a row with a submenu must leave the popup open, and
// Activate reports the choice itself.
HRESULT LPopupMenu::OnLeftButtonUp(const RCPtr<LMouseButtonParam> &param) {
  // A point off the rows, or a popup with no parent, falls back to the list box's own handling.
  const LONG i = param ? ItemIndexAtPoint(param->point) : -1;
  if (i < 0 || !GetParent()) return LCheckedListBox::OnLeftButtonUp(param);
  // An unselectable row swallows the click.
  if (IsItemSelectable(i)) {
    if (GetCaretIndex() != i) SelectRange(i, -1, true);
    OnItemActivated();
  }
  return S_OK;
}

// True for this popup itself, any parent popup above it or any open submenu below it.
bool LPopupMenu::IsInChain(const LPopupMenu &popup) const {
  for (const LPopupMenu *up = this; up; up = up->GetParentPopup())
    if (up == &popup) return true;
  for (const LPopupMenu *down = m_submenu.Get(); down; down = down->m_submenu.Get())
    if (down == &popup) return true;
  return false;
}

// While the left button drags outside this popup, the root-window hit under the pointer takes the
// capture if it is a combo menu or belongs to a popup in the same chain, so a drag can release
// over another menu.
HRESULT LPopupMenu::OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) {
  const HRESULT result = LCheckedListBox::OnMouseMove(param);
  const RCPtr<LRootWindow> root = FindRootWindow();
  if (!param || !root || !(GetConditions() & ControlCondition::LeftDrag)) return result;
  const PointT<LONG> &p = param->point;
  if (p.x >= 0 && p.y >= 0 && p.x < GetRect().width && p.y < GetRect().height) return result;
  const PointT<LONG> origin = GetOriginInRoot().Round();
  PointT<LONG> local;
  // Local point to root coordinates: origin (100, 50) and point (-5, 10) give (95, 60).
  RCPtr<LControl> hit = root->HitTest(PointT<LONG>(origin.x + p.x, origin.y + p.y), local, false);
  if (dynamic_cast<LComboMenu *>(hit.Get())) {
    hit->BeginMouseCapture(1, 0, 0);
    return result;
  }
  while (hit && !dynamic_cast<LPopupMenu *>(hit.Get())) hit = hit->GetParent();
  if (hit && hit.Get() != this && IsInChain(static_cast<LPopupMenu &>(*hit))) hit->BeginMouseCapture(1, 0, 0);
  return result;
}

HRESULT LPopupMenu::Activate(const RCPtr<LMenuItemDescriptor> &item) {
  if (!item) return E_INVALIDARG;
  // Held: the notifications may dismiss and remove this popup.
  RCPtr<LPopupMenu> self(this);
  // Hidden first, then the notifications: NID_ITEM_ACTIVATED to this popup's listeners, then the
  // command id with the node and caret to the target. Without a target nothing is sent, but the
  // popup is still dismissed.
  if (m_autoDismiss && !m_dismissing) SetVisible(false);
  const RCPtr<LNotificationReceiver> target = GetTarget();
  if (target) {
    SendNotification(LNotification::Create(u"NID_ITEM_ACTIVATED"));
    const RCPtr<LMenuActivationParam> param =
        LMenuActivationParam::Create(ConstRCPtr<LMenuDescriptor>(m_menu.Get()), GetCaretIndex());
    SendNotificationTo(target, item->commandId.GetChars(), RCPtr<LRefCountedObject>(param));
  }
  if (m_autoDismiss && !m_dismissing) Dismiss();
  return S_OK;
}

// Marks each popup on the way up; only the top-level one stops its timer, closes its chain and
// asks its parent to remove it, failing when it has no parent.
HRESULT LPopupMenu::Dismiss() {
  m_dismissing = true;
  if (LPopupMenu *parent = GetParentPopup()) return parent->Dismiss();
  StopHoverTimer();
  CloseSubmenu();
  const RCPtr<LControl> &parent = GetParent();
  if (!parent) return E_FAIL;
  return parent->DeferChildRemoval(RCPtr<LControl>(this));
}

// --- Keys, focus and conditions. ---

HRESULT LPopupMenu::OnKeyDown(const RCPtr<LKeyParam> &param) {
  // Left closes this popup through its parent and does nothing on a top-level popup; Escape
  // dismisses the chain; Return activates a selectable caret item; other keys go to the list box.
  const DWORD code = param ? param->keyCode.code : 0;
  if (code == kLeftKey) {
    // Hiding this popup hands its focus back to the parent.
    if (LPopupMenu *parent = GetParentPopup()) parent->CloseSubmenu();
    return S_OK;
  }
  if (code == kRightKey) {
    const LONG caret = GetCaretIndex();
    const RCPtr<LMenuItemDescriptor> item = GetMenuItem(caret);
    // Shown under this focused popup, the submenu has taken the focus: asked
    // again, a popup holding the focus dismisses itself.
    if (item && item->HasItems() && OpenSubmenu(caret) == S_OK) {
      // Pressing Right again reopens the submenu, because OpenSubmenu always closes it first.
      m_submenu->SelectRange(0, -1, true);
      if (!m_submenu->HasFocus()) m_submenu->SetFocus(true);
    }
    return S_OK;
  }
  if (code == kEscapeKey) {
    if (m_autoDismiss && !m_dismissing) Dismiss();
    return S_OK;
  }
  if (code == kReturnKey) {
    const LONG caret = GetCaretIndex();
    if (caret >= 0 && IsItemSelectable(caret)) OnItemActivated();
    return S_OK;
  }
  return LCheckedListBox::OnKeyDown(param);
}

HRESULT LPopupMenu::SetFocus(bool forward) {
  // A focus request while the focus is already held here dismisses the chain, except once right
  // after a submenu closed; that mark is cleared on every call.
  if ((HasFocus() || ContainsFocus()) && !m_returningFromSubmenu && m_autoDismiss && !m_dismissing) Dismiss();
  m_returningFromSubmenu = false;
  return LCheckedListBox::SetFocus(forward);
}

HRESULT LPopupMenu::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const HRESULT result = LCheckedListBox::OnConditionsChanged(param);
  if (!param) return result;
  const DWORD before = param->previousConditions, now = param->newConditions;
  const DWORD focus = ControlCondition::HasFocus | ControlCondition::ContainsFocus;
  // Only a visible, non-empty top-level popup dismisses on losing focus; becoming visible
  // refreshes item states; a top-level popup going hidden closes its submenus.
  const bool topLevel = !GetParentPopup();
  if (((before ^ now) & focus) && topLevel && !(now & focus) && IsVisible() && GetRect().width > 0 &&
      GetRect().height > 0 && m_autoDismiss && !m_dismissing)
    Dismiss();
  if ((now & ControlCondition::Visible) && !(before & ControlCondition::Visible)) RefreshItemStates();
  if (!(now & ControlCondition::Visible) && (before & ControlCondition::Visible) && topLevel) CloseSubmenu();
  return result;
}

// --- Notifications. ---

HRESULT LPopupMenu::OnRowHover(const RCPtr<LNotificationDistributor> &sender,
                               const RCPtr<LNotification> &notification) {
  // The row's index comes from the sender; an unknown sender gives no item. Starting hover shows
  // the item's help text and ending it restores the status text.
  ConditionChange change;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app || !change.Read(notification)) return 0;
  if (change.Became(ControlCondition::Hover)) {
    const RCPtr<LMenuItemDescriptor> item = GetMenuItem(IndexOfItemControl(dynamic_cast<LControl *>(sender.Get())));
    if (item && !item->helpText.IsEmpty()) app->SetStatusText(item->helpText, true);
  } else if (change.Went(ControlCondition::Hover)) {
    app->RefreshStatusText(true);
  }
  // The list box reacts to the same hover.
  return 0;
}

// --- Placement. ---

HRESULT LPopupMenu::PlaceInRootWindow() {
  // Placed at the mouse position relative to the parent's client origin less its scroll, kept
  // inside the root window, then shown and focused: parent x 100, client x 4 and scroll 10 give
  // origin x 94.
  RCPtr<LRootWindow> root = FindRootWindow();
  const RCPtr<LControl> &parent = GetParent();
  if (!root || !parent || !GetPlacementRecord()) return E_FAIL;
  const PointT<LONG> mouse = root->GetMousePosition();
  const RectT<double> parentRect = parent->GetRootWindowRect();
  const RectT<double> client = parent->GetClientArea();
  const PointT<double> &scroll = parent->GetScrollOffset();
  const PointT<LONG> origin(static_cast<LONG>(parentRect.x + client.x - scroll.x),
                            static_cast<LONG>(parentRect.y + client.y - scroll.y));
  PlaceInsideRootWindow(*this, mouse, origin, root->GetClientSize(), FloatingAnchor::kKeepAndDock);
  SetVisible(true);
  if (root->GetFocusControl().Get() != this) SetFocus(true);
  return S_OK;
}

}  // namespace VN
