// The base control: construction, the tree and its counts, idle requests and
// deferred removal, visibility, coordinates, invalidation and look states.

#include "ControlBase/Control/Control.h"

#include <algorithm>
#include <cstdint>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Drawing/DrawGeometry.h"

namespace VN {

namespace {

// The idle notification id; registration, unregistration and re-registration after a root-window
// change all use it, so the handler and client records they add and remove match.
constexpr const WCHAR *kIdle = u"NID_IDLE";

}  // namespace

LControl::LControl(const RCPtr<LControl> &parent, const String &name)
    : m_handler(new Handler(this)), m_name(name), m_conditions(LConditionsParam::Create()),
      m_localHotKeys(LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>())),
      m_children(this) {
  // A key goes to the control's own local hot keys first.
  m_handler->AddCallback(&LControl::OnSiblingKey, u"NID_SIBLING_KEY");
  // Joining the parent here happens while the reference count is still 0, which is why SetParent
  // takes no keep-alive reference in that case; the parent's child list takes the first reference.
  if (parent) SetParent(parent);
  // The string table is looked up under the parent's descriptor, because this control's own
  // descriptor is applied only after construction. Without a running application or a factory,
  // m_stringTable stays null.
  if (LFrameworkApp *app = LFrameworkApp::GetRunningApplication())
    if (const auto &factory = app->GetControlFactory())
      m_stringTable = factory->GetStringTable(parent ? parent->m_descriptor.Get() : nullptr, name);
}

LControl::~LControl() = default;

// --- Notifications. ---

HRESULT LControl::ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                      const RCPtr<LNotification> &notification) {
  return m_handler->Dispatch(sender, notification);
}

HRESULT LControl::UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) {
  // The handler's callback for the id is dropped before the base client's registration record.
  m_handler->Unregister(distributor, id);
  return LNotificationClient::UnregisterNotification(distributor, id);
}

// The order matters: leave every distributor, detach the menu item updater from its owner, drop
// the children (each held as an internal reference), then the clients registered here. Only after
// that does the base release run.
HRESULT LControl::ReleaseInternalReferences() {
  UnregisterFromAll();
  if (m_menuItemUpdater) {
    m_menuItemUpdater->ClearOwner();
    AddInternalReferences(-1);
    m_menuItemUpdater.Reset();
  }
  m_children.RemoveAll();
  UnregisterAllClients();
  return LRefCountedObject::ReleaseInternalReferences();
}

// --- Tree. ---

HRESULT LControl::SetParent(const RCPtr<LControl> &parent) {
  // Also true when both are null, so detaching a parentless control from its parent returns 1
  // without touching the root window.
  if (parent.Get() == m_parent.Get()) return 1;
  // Leaving the old list may drop the last reference. The constructor joins
  // its parent before anyone holds the control, and must not be freed here.
  RCPtr<LControl> keepAlive;
  if (GetRefCount() > 0) keepAlive = RCPtr<LControl>(this);
  if (m_parent) {
    // The old area is invalidated while the control can still reach the root window through the
    // old parent.
    InvalidateWhole();
    m_parent->m_children.Remove(this);
  } else {
    // Reached only when moving from top-level to a parent. A child's root window is always read
    // from its top-level control, so the control's own root window is dropped.
    m_rootWindow.Reset();
  }
  if (parent) {
    // The new parent detaches children it has hidden for removal before this child joins its list.
    parent->ProcessDeferredRemovals();
    // The list's result is ignored. A name clash leaves the child without a parent, yet SetParent
    // still returns S_OK.
    parent->m_children.Add(this);
  }
  return S_OK;
}

HRESULT LControl::AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) {
  if (!child || !descriptor) return E_FAIL;
  const HRESULT result = child->SetParent(RCPtr<LControl>(this));
  if (result >= 0) child->ApplyDescriptor(descriptor);
  return result;
}

HRESULT LControl::SetRootWindow(const RCPtr<LRootWindow> &rootWindow) {
  if (m_parent) return E_FAIL;
  m_rootWindow = rootWindow;
  if (rootWindow) {
    if (IWindowOSServices *services = rootWindow->GetOSServices()) services->SetTitle(m_text);
    OnRootWindowChanged();
  }
  return S_OK;
}

HRESULT LControl::Detach() {
  SetVisible(false);
  SetClipToParent(true);
  // A control that is the root window's drag control loses the capture before it is hidden and
  // taken out of the tree.
  if (RCPtr<LRootWindow> root = FindRootWindow(); root && root->GetDragControl().Get() == this) CaptureLost();
  // After the axis motions stop, the idle requests are drained one by one. This is needed because
  // UnregisterForIdle only leaves "NID_IDLE" when its count drops from 1.
  StopAxisMotions();
  while (m_idleRequests > 0) UnregisterForIdle();
  // A child leaves its parent, while a top-level control drops its root window.
  return m_parent ? SetParent(RCPtr<LControl>()) : SetRootWindow(RCPtr<LRootWindow>());
}

HRESULT LControl::DeferChildRemoval(const RCPtr<LControl> &child) {
  if (!child || child->m_parent.Get() != this) return E_INVALIDARG;
  if (RCPtr<LRootWindow> root = FindRootWindow(); root && root->GetDragControl() == child) child->CaptureLost();
  child->SetVisible(false);
  const LONG index = m_pendingRemovals.Add(child);
  if (index < 0) return E_INVALIDARG;
  // Only the first pending entry asks for idle. For example, three deferrals in a row leave
  // m_idleRequests at 1, and ProcessDeferredRemovals releases it once the list is empty.
  if (index == 0) RegisterForIdle();
  return S_OK;
}

HRESULT LControl::ProcessDeferredRemovals() {
  const LONG count = m_pendingRemovals.GetCount();
  // With nothing pending, nothing is unregistered, so the call from SetParent leaves idle requests
  // alone.
  if (count == 0) return S_OK;
  // The loop is bounded by the count at entry. Removals deferred while a child detaches wait for
  // the next idle tick. The local RCPtr keeps the child alive through Detach, which may drop the
  // parent's reference.
  for (LONG k = 0; k < count && m_pendingRemovals.GetCount() > 0; ++k) {
    RCPtr<LControl> child(*m_pendingRemovals.GetAt(0));
    child->Detach();
    m_pendingRemovals.RemoveAt(0, 1);
  }
  if (m_pendingRemovals.GetCount() == 0) UnregisterForIdle();
  return S_OK;
}

HRESULT LControl::SetName(const String &name) {
  if (!m_parent) {
    m_name = name;
    return S_OK;
  }
  // A child is renamed through its parent's list, which rejects a name a sibling already has.
  return m_parent->m_children.RenameChild(this, name);
}

LControl *LControl::GetTopLevelControl() {
  LControl *control = this;
  while (control->m_parent) control = control->m_parent.Get();
  return control;
}

RCPtr<LRootWindow> LControl::FindRootWindow() { return GetTopLevelControl()->m_rootWindow; }

LONG LControl::GetEffectiveZLayer() const {
  // Example: a clipping control whose parent draws unclipped with Z_Order 5 and whose grandparent
  // is unclipped with 3 gets 5.
  LONG layer = INT32_MIN;
  for (const LControl *c = this; c; c = c->m_parent.Get())
    if (!c->ClipsToParent()) layer = std::max(layer, c->m_placement->zOrder);
  return layer;
}

const RCPtr<LControl> &LControl::FindChildControl(const String &name) const {
  // A miss returns a reference to this shared null pointer.
  static const RCPtr<LControl> none;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LControl> &child = m_children.GetAt(k, kInsertionOrder);
    if (child->m_name == name) return child;
  }
  return none;
}

void LControl::AddUnclippedCount(LONG delta) {
  for (LControl *c = this; c; c = c->m_parent.Get()) c->m_unclippedDescendants += delta;
}

bool LControl::SetClipToParent(bool clip) {
  // Without a placement record, the call changes nothing and reports true.
  if (!m_placement || m_placement->clipToParent == clip) return ClipsToParent();
  // When clipping, the outside area is invalidated while the control still draws there. When
  // unclipping, it is invalidated after the change, so the new outside area gets drawn.
  if (clip) InvalidateWhole();
  m_placement->clipToParent = clip;
  if (m_parent) {
    // The Z order puts clipping children first, so the parent's orders must be rebuilt.
    m_parent->m_children.MarkChanged();
    m_parent->AddUnclippedCount(clip ? -1 : 1);
  }
  if (!clip) InvalidateWhole();
  return clip;
}

// --- Idle. ---

HRESULT LControl::RegisterForIdle() {
  // Only the 0→1 request registers. Without a root window, the count is kept, and
  // OnRootWindowChanged registers it later. A failed registration resets the count to 0.
  if (m_idleRequests++ != 0) return S_OK;
  RCPtr<LRootWindow> root = FindRootWindow();
  if (!root) return S_OK;
  const HRESULT result = m_handler->Register(&LControl::OnIdleNotification, RCPtr<LNotificationDistributor>(root), kIdle);
  if (FAILED(result)) {
    m_idleRequests = 0;
    return result;
  }
  return S_OK;
}

HRESULT LControl::UnregisterForIdle() {
  if (m_idleRequests == 0) return S_OK;
  // Only the 1→0 release unregisters. For example, a count of 2 drops to 1 and returns at once.
  if (m_idleRequests-- != 1) return S_OK;
  RCPtr<LRootWindow> root = FindRootWindow();
  if (!root) return S_OK;
  const RCPtr<LNotificationDistributor> distributor(root);
  const HRESULT result = LNotificationClient::UnregisterNotification(distributor, kIdle);
  // A handler without the registration turns the result into E_FAIL, whatever the base call
  // returned.
  if (!m_handler->Unregister(distributor, kIdle)) return E_FAIL;
  return result;
}

HRESULT LControl::OnIdleNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  // On each tick, pending removals are detached first, then the axis motions step, then the
  // subclass hook runs.
  ProcessDeferredRemovals();
  StepAxisMotions();
  OnIdle();
  return S_OK;
}

HRESULT LControl::OnRootWindowChanged() {
  // A pending idle request is registered with the new root window. The whole subtree follows,
  // children from the last inserted.
  if (m_idleRequests > 0)
    if (RCPtr<LRootWindow> root = FindRootWindow()) {
      if (FAILED(m_handler->Register(&LControl::OnIdleNotification, RCPtr<LNotificationDistributor>(root), kIdle)))
        m_idleRequests = 0;
    }
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k) m_children.GetAt(k, kInsertionOrder)->OnRootWindowChanged();
  return S_OK;
}

// --- Visibility. ---

bool LControl::IsVisible() const {
  for (const LControl *c = this; c; c = c->m_parent.Get())
    if (!c->IsMarkedVisible() || c->m_rect.width <= 0 || c->m_rect.height <= 0) return false;
  return true;
}

bool LControl::SetVisible(bool visible) {
  if (m_placement && m_placement->isVisible != visible) {
    // Hiding invalidates before the flag changes and showing after it, so that both the old and
    // the new picture get repainted.
    if (!visible) InvalidateWithOutsideDescendants();
    m_placement->isVisible = visible;
    // Shown inside a parent that holds the focus itself, the control takes it
    // as the parent would have passed it on had the control been there.
    if (visible && (IsFocusable() || ContainsFocusableControl()) && m_parent && m_parent->m_hasFocus) SetFocus(true);
    if (visible) InvalidateWithOutsideDescendants();
    // The Visible bit is part of the condition word, so listeners hear about the change. If focus
    // sat in the hidden control, the parent then takes it back.
    UpdateConditions();
    if (!visible && (m_hasFocus || m_containsFocus) && m_parent) m_parent->SetFocus(true);
  }
  return IsVisible();
}

// --- Coordinates. ---

PointT<double> LControl::GetOriginInRoot() const {
  if (!m_parent) return PointT<double>(m_rect.x, m_rect.y);
  const PointT<double> parentOrigin = m_parent->GetOriginInRoot();
  const RectT<double> client = m_parent->GetClientArea();
  // Example: parent origin (10, 20), parent client origin (2, 3), parent scroll (0, 5), own
  // position (4, 4) gives (16, 22).
  return PointT<double>(parentOrigin.x + m_rect.x - m_parent->m_scrollOffset.x + client.x,
                        parentOrigin.y + m_rect.y - m_parent->m_scrollOffset.y + client.y);
}

RectT<double> LControl::GetParentRectLocal() const {
  if (m_parent) {
    const RectT<double> client = m_parent->GetClientArea();
    // The parent's whole rectangle is seen from this control's origin: the negated offset of this
    // control within the parent. A top-level control uses the window's client size instead.
    return RectT<double>(-(m_rect.x - m_parent->m_scrollOffset.x + client.x),
                         -(m_rect.y - m_parent->m_scrollOffset.y + client.y), m_parent->m_rect.width,
                         m_parent->m_rect.height);
  }
  if (m_rootWindow) {
    const PointT<LONG> size = m_rootWindow->GetClientSize();
    return RectT<double>(-m_rect.x, -m_rect.y, size.x, size.y);
  }
  return RectT<double>(0, 0, m_rect.width, m_rect.height);
}

RectT<double> LControl::GetClientArea(LONG lookIndex) const {
  if (RCPtr<LLook> look = GetLook(lookIndex)) return look->GetClientRect().ToDouble();
  return RectT<double>(0, 0, m_rect.width, m_rect.height);
}

RectT<double> LControl::GetRootWindowRect() const {
  const PointT<double> origin = GetOriginInRoot();
  return RectT<double>(origin.x, origin.y, m_rect.width, m_rect.height);
}

RectT<double> LControl::GetClientRect() {
  const RectT<double> client = GetClientArea();
  return RectT<double>(client.x + m_scrollOffset.x, client.y + m_scrollOffset.y, client.width, client.height);
}

// --- Invalidation. ---

LONG LControl::CollectDrawList(RCPtrArray<LControl> &list, bool requireVisible, bool includeSelf) {
  LONG appended = 0;
  const bool shown = IsMarkedVisible() && m_rect.width > 0 && m_rect.height > 0;
  // The starting control joins only when includeSelf is true, and every child recurses with
  // includeSelf true. Recursion continues below clipping children, so unclipped grandchildren are
  // still found.
  if (!ClipsToParent() && (!requireVisible || shown) && includeSelf) {
    list.Add(RCPtr<LControl>(this));
    ++appended;
  }
  if (requireVisible && !shown) return appended;
  for (LONG k = 0; k < m_children.GetCount(); ++k)
    appended += m_children.GetAt(k, kZOrder)->CollectDrawList(list, requireVisible, true);
  return appended;
}

void LControl::InvalidateWhole() { InvalidateRect(RectT<double>(0, 0, m_rect.width, m_rect.height), ClipsToParent()); }

void LControl::InvalidateOutsideDescendants() {
  // The unclipped count skips the tree walk when no descendant draws outside.
  if (m_unclippedDescendants <= 0) return;
  RCPtrArray<LControl> outside;
  CollectDrawList(outside, true, false);
  for (LONG k = 0; k < outside.GetCount(); ++k) (*outside.GetAt(k))->InvalidateWhole();
}

void LControl::InvalidateWithOutsideDescendants() {
  InvalidateWhole();
  InvalidateOutsideDescendants();
}

HRESULT LControl::InvalidateRect(const RectT<double> &localRect, bool clip) {
  const PointT<double> origin = GetOriginInRoot();
  const RectT<double> rootRect(localRect.x + origin.x, localRect.y + origin.y, localRect.width, localRect.height);
  return PropagateInvalidation(rootRect, clip, localRect);
}

HRESULT LControl::PropagateInvalidation(const RectT<double> &rootRect, bool clip, const RectT<double> &localClip) {
  // A hidden or empty control invalidates nothing, and neither does anything inside it.
  if (!IsMarkedVisible() || m_rect.width <= 0 || m_rect.height <= 0) return S_OK;
  RectT<double> local = localClip;
  // Cutting stops at the first control that draws outside its parent, because false is passed
  // upward from there.
  const bool clipped = clip && ClipsToParent();
  if (clipped) {
    local = local.Intersect(GetParentRectLocal());
    if (!HasArea(local)) return S_OK;
  }
  if (m_parent) {
    const RectT<double> client = m_parent->GetClientArea();
    const RectT<double> inParent(local.x + m_rect.x - m_parent->m_scrollOffset.x + client.x,
                                 local.y + m_rect.y - m_parent->m_scrollOffset.y + client.y, local.width,
                                 local.height);
    return m_parent->PropagateInvalidation(rootRect, clipped, inParent);
  }
  if (!m_rootWindow) return S_OK;
  RectT<double> area = rootRect;
  // The local rectangle, now in the top-level control's coordinates, is moved by its position into
  // root coordinates and limits the root rectangle.
  if (clipped) area = area.Intersect(RectT<double>(local.x + m_rect.x, local.y + m_rect.y, local.width, local.height));
  m_rootWindow->InvalidateRect(
      RectT<LONG>(RoundToPixel(area.x), RoundToPixel(area.y), RoundToPixel(area.width), RoundToPixel(area.height)));
  return S_OK;
}

// --- Looks. ---

LONG LControl::AddLook(const RCPtr<LLook> &look) {
  const LONG index = m_looks.Add(look);
  if (index < 0) return index;
  // Each new look gets an opacity entry of 0, so it starts hidden.
  if (m_lookOpacities.GetCount() < m_looks.GetCount()) m_lookOpacities.Add(0.0f);
  return index;
}

RCPtr<LLook> LControl::GetLook(LONG index) const {
  // An index outside the list falls back to the first shown look, then to the first look that is
  // not null.
  if (index >= 0 && index < m_looks.GetCount()) return *m_looks.GetAt(index);
  const LONG shown = GetFirstVisibleLookIndex();
  if (shown >= 0) return *m_looks.GetAt(shown);
  for (LONG k = 0; k < m_looks.GetCount(); ++k)
    if (*m_looks.GetAt(k)) return *m_looks.GetAt(k);
  return RCPtr<LLook>();
}

LONG LControl::GetFirstVisibleLookIndex() const {
  for (LONG k = 0; k < m_looks.GetCount(); ++k)
    if (*m_looks.GetAt(k) && GetLookOpacityAt(k) > 0) return k;
  return -1;
}

float LControl::GetLookOpacityAt(LONG index) const {
  return index >= 0 && index < m_lookOpacities.GetCount() ? *m_lookOpacities.GetAt(index) : 0.0f;
}

HRESULT LControl::SetLookOpacity(LONG index, float opacity, bool exclusive) {
  if (index < 0 || index >= m_lookOpacities.GetCount()) return E_INVALIDARG;
  bool changed = false;
  auto set = [&](LONG k, float value) {
    if (*m_lookOpacities.GetAt(k) == value) return;
    *m_lookOpacities.GetAt(k) = value;
    changed = true;
  };
  // An opacity outside [0, 1] is skipped, yet exclusive still zeroes the others. For example,
  // ShowLook(2) on {1, 0, 0} gives {0, 0, 1} and invalidates once.
  if (opacity >= 0 && opacity <= 1) set(index, opacity);
  if (exclusive)
    for (LONG k = 0; k < m_lookOpacities.GetCount(); ++k)
      if (k != index) set(k, 0.0f);
  if (changed) InvalidateWhole();
  return S_OK;
}

HRESULT LControl::ShowLook(LONG index) { return SetLookOpacity(index, 1.0f, true); }

const RCPtr<LStringTable> &LControl::GetStringTable() const { return m_stringTable; }

// --- Keys and size. A plain control handles no key. ---

HRESULT LControl::OnSize() {
  // A size change lays the control out again from its placement record.
  Layout();
  return S_OK;
}
bool LControl::CanLoseFocus() { return true; }

}  // namespace VN
