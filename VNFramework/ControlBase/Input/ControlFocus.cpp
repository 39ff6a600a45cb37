// Keyboard focus of the base control: who may take it, moving it down,
// across and out of the tree, Tab navigation in tab order, and the route of
// a key from the focus control through the local, window and application
// hot keys.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/SiblingKeyParam.h"
#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationID.h"

namespace VN {

namespace {

// Notification id for sibling keys: KeyDown sends it to the control itself, ListenForSiblingKeys
// registers for it on the parent, and SendSiblingKey looks up the parent's pool of registrations
// under it.
constexpr const WCHAR *kSiblingKeyId = u"NID_SIBLING_KEY";

// The virtual key is unpacked by mask and shift. Only a key-down Tab without the invalid bit
// counts, and Shift or Ctrl are not checked, so Shift+Tab and Ctrl+Tab also match.
bool IsTabKey(const KeyCode &key) {
  const DWORD virtualKey = (key.code & KeyCode::kVirtualKeyMask) >> KeyCode::kVirtualKeyShift;
  return virtualKey == VK_TAB && (key.code & KeyCode::kInvalid) == 0 && (key.code & KeyCode::kKeyDown) != 0;
}

// A child is worth visiting in a focus search if it can hold the focus itself or has a descendant
// that can.
bool CanTakeOrPassFocus(LControl &control) { return control.IsFocusable() || control.ContainsFocusableControl(); }

}  // namespace

// --- Who may take the focus. ---

bool LControl::IsFocusBlocked() const {
  // A root control, or one that is itself a focus boundary, is never blocked. Otherwise the walk
  // goes up from the parent and is blocked at the first not-focusable ancestor. The first boundary
  // ancestor is checked and then ends the walk, so a boundary marked not focusable still blocks.
  if (!m_parent || m_focusBoundary) return false;
  for (const LControl *c = m_parent.Get(); c; c = c->m_parent.Get()) {
    if (c->m_notFocusable) return true;
    if (c->m_focusBoundary) break;
  }
  return false;
}

bool LControl::IsFocusable() const {
  if (m_notFocusable || !AcceptsInput() || IsFocusBlocked()) return false;
  // A container never holds the focus itself while some child can take or pass it; SetFocus hands
  // the focus down instead.
  return !const_cast<LControl *>(this)->ContainsFocusableControl();
}

// Because of the recursion through CanTakeOrPassFocus, a not-focusable, hidden or disabled control
// hides its whole subtree from focus.
bool LControl::ContainsFocusableControl() {
  if (m_notFocusable || !AcceptsInput()) return false;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k)
    if (CanTakeOrPassFocus(*m_children.GetAt(k, kInsertionOrder))) return true;
  return false;
}

// The argument is the not-focusable flag. A negative tabStop is kept in step with it, so 3 becomes
// -3 and 0 becomes -1 when the flag is set, and -3 becomes 3 when it is cleared. When both already
// agree, nothing happens.
HRESULT LControl::SetFocusable(bool notFocusable) {
  const bool tabAgrees = !m_placement || (m_placement->tabStop < 0) == notFocusable;
  if (m_notFocusable == notFocusable && tabAgrees) return S_OK;
  m_notFocusable = notFocusable;
  if (!tabAgrees) m_placement->tabStop = m_placement->tabStop == 0 ? -1 : -m_placement->tabStop;
  if (!m_parent) return S_OK;
  m_parent->m_children.MarkChanged();
  // If the parent holds the focus and this control can now take it, the focus moves down into it.
  // If this control held the focus and has become unfocusable, the parent takes it back.
  if (CanTakeOrPassFocus(*this) && m_parent->m_hasFocus)
    SetFocus(true);
  else if (notFocusable && m_hasFocus)
    m_parent->SetFocus(true);
  return S_OK;
}

// --- Moving the focus. ---

RCPtr<LControl> LControl::GetFocusedChild() const {
  // Returns the child that holds the focus or has it somewhere below. Returns null if there is
  // none.
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LControl> &child = m_children.GetAt(k, kInsertionOrder);
    if (child->m_hasFocus || child->m_containsFocus) return child;
  }
  return RCPtr<LControl>();
}

HRESULT LControl::SetFocus(bool forward) {
  // Held because focus changes call out to other controls, which may drop the last reference to
  // this one.
  RCPtr<LControl> keepAlive(this);
  RCPtr<LRootWindow> root = FindRootWindow();
  // Only when this control lacks the focus: if the current holder refuses to lose it, fail before
  // any flag changes.
  if (!m_hasFocus && root)
    if (RCPtr<LControl> holder = root->GetFocusControl(); holder && !static_cast<UITarget &>(*holder).CanLoseFocus())
      return E_FAIL;
  if (m_hasFocus && IsFocusable()) return S_OK;
  const bool contains = ContainsFocusableControl();
  // A container passes the request down. It goes to the child already on the focus path if that
  // child can still take it, otherwise to the first child in tab order when forward or the last
  // when backward.
  if (contains) {
    if (m_containsFocus) {
      RCPtr<LControl> child = GetFocusedChild();
      if (!child) return E_FAIL;
      if (CanTakeOrPassFocus(*child)) return child->SetFocus(forward);
    }
    RCPtr<LControl> next = GetFocusableChild(!forward);
    return next ? next->SetFocus(forward) : E_FAIL;
  }
  // The control can neither hold nor pass the focus. If its top-level control has the focus in its
  // tree, that control takes it instead; otherwise 1 is returned with nothing changed.
  if (!IsFocusable()) {
    if (m_hasFocus) return E_FAIL;
    LControl *top = GetTopLevelControl();
    if (top != this && (top->m_hasFocus || top->m_containsFocus)) return top->SetFocus(true);
    return 1;
  }
  HRESULT result = S_OK;
  // When the focus comes from inside its own subtree, the old holder below is killed. Otherwise
  // the parent clears it elsewhere and marks the ancestors as containing it.
  if (m_containsFocus) {
    RCPtr<LControl> child = GetFocusedChild();
    m_hasFocus = true;
    m_containsFocus = false;
    result = child ? static_cast<UITarget &>(*child).KillFocus() : E_FAIL;
  } else {
    m_hasFocus = true;
    if (m_parent) result = m_parent->ClearFocusInOtherChildren(keepAlive);
  }
  if (root) root->SetFocusControl(keepAlive);
  UpdateConditions();
  return result;
}

// Called by the child that just took the focus. A parent that already contained the focus only
// kills it in the first other child still on the old path. A parent that held the focus itself
// drops it and stops there. Any other parent marks itself and repeats the step one level up.
HRESULT LControl::ClearFocusInOtherChildren(const RCPtr<LControl> &except) {
  if (m_containsFocus) {
    for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
      RCPtr<LControl> child = m_children.GetAt(k, kInsertionOrder);
      if (child != except && (child->m_hasFocus || child->m_containsFocus))
        return static_cast<UITarget &>(*child).KillFocus();
    }
    return S_OK;
  }
  m_containsFocus = true;
  if (m_hasFocus) {
    m_hasFocus = false;
    UpdateConditions();
    return 1;
  }
  const HRESULT result = m_parent ? m_parent->ClearFocusInOtherChildren(RCPtr<LControl>(this)) : S_OK;
  UpdateConditions();
  return result >= 0 ? 1 : 0;
}

// The holder clears its flag and removes itself from the root window's record. A control that only
// contained the focus clears that flag and recurses down the path to the holder.
HRESULT LControl::KillFocus() {
  RCPtr<LControl> keepAlive(this);
  if (m_hasFocus) {
    m_hasFocus = false;
    UpdateConditions();
    if (RCPtr<LRootWindow> root = FindRootWindow(); root && root->GetFocusControl().Get() == this)
      root->KillFocusControl();
    return 1;
  }
  m_containsFocus = false;
  RCPtr<LControl> child = GetFocusedChild();
  const HRESULT result = child ? static_cast<UITarget &>(*child).KillFocus() : E_FAIL;
  UpdateConditions();
  return result >= 0 ? 1 : 0;
}

HRESULT LControl::TakeFocus() {
  // Climbs to the nearest control that is neither not focusable nor blocked, starting with this
  // one. If none exists, it returns S_OK and the focus stays where it was.
  if (!m_notFocusable && !IsFocusBlocked()) return SetFocus(true);
  if (m_parent) return m_parent->TakeFocus();
  return S_OK;
}

// Looks only at AcceptsInput, not focusability, and wraps around in tab order. Example: 4
// children, at index 1, backward visits 0, 3, 2. A child that is not a direct child gives null,
// and an only child returns itself only if it accepts input.
RCPtr<LControl> LControl::FindNextFocusable(const RCPtr<LControl> &child, bool backward) {
  if (!child || child->m_parent.Get() != this) return RCPtr<LControl>();
  const LONG count = m_children.GetCount();
  const LONG at = m_children.IndexOf(child.Get(), kTabOrder);
  if (count == 1) return child->AcceptsInput() ? child : RCPtr<LControl>();
  for (LONG step = 1; step < count; ++step) {
    const LONG index = backward ? (at - step + count) % count : (at + step) % count;
    const RCPtr<LControl> &candidate = m_children.GetAt(index, kTabOrder);
    if (candidate->AcceptsInput()) return candidate;
  }
  return RCPtr<LControl>();
}

// Tries the first child in tab order, or the last if last is set, then walks the same way. It
// stops when the walk returns to the start or after count steps.
RCPtr<LControl> LControl::GetFocusableChild(bool last) {
  const LONG count = m_children.GetCount();
  if (count == 0) return RCPtr<LControl>();
  RCPtr<LControl> start = m_children.GetAt(last ? count - 1 : 0, kTabOrder);
  if (CanTakeOrPassFocus(*start)) return start;
  RCPtr<LControl> candidate = FindNextFocusable(start, last);
  for (LONG k = 0; candidate && candidate != start && k < count; ++k) {
    if (CanTakeOrPassFocus(*candidate)) return candidate;
    candidate = FindNextFocusable(candidate, last);
  }
  return RCPtr<LControl>();
}

// --- Tab. ---

HRESULT LControl::PassTabUp(const RCPtr<LKeyParam> &key) {
  // Records this control so the parent can find which child the Tab left. With no parent, the root
  // window cycles the focus.
  key->seenBy.Add(RCPtr<LControl>(this));
  if (m_parent) return m_parent->OnTabKey(key);
  if (RCPtr<LRootWindow> root = FindRootWindow()) return root->CycleFocus(key);
  return S_OK;
}

HRESULT LControl::OnTabKey(const RCPtr<LKeyParam> &key) {
  if (!key) return E_INVALIDARG;
  const bool backward = (key->keyCode.code & KeyCode::kShift) != 0;
  // Ctrl+Tab leaves the whole group. A fresh Tab (Shift kept) is passed up from this control, so
  // the parent moves to this control's next sibling.
  if (key->keyCode.code & KeyCode::kCtrl) {
    KeyCode tab;
    tab.code = (VK_TAB << KeyCode::kVirtualKeyShift) | KeyCode::kKeyDown | (backward ? KeyCode::kShift : 0);
    return PassTabUp(LKeyParam::Create(tab, 0));
  }
  const LONG chain = key->seenBy.GetCount();
  // The last control recorded in seenBy is the child the Tab came from.
  RCPtr<LControl> from = chain > 0 ? *key->seenBy.GetAt(chain - 1) : RCPtr<LControl>();
  RCPtr<LControl> candidate = FindNextFocusable(from, backward);
  for (LONG k = 0; k <= m_children.GetCount(); ++k) {
    if (!candidate || candidate == from) return key->flag == 0 ? PassTabUp(key) : S_OK;
    const LONG fromAt = m_children.IndexOf(from.Get(), kTabOrder);
    const LONG candidateAt = m_children.IndexOf(candidate.Get(), kTabOrder);
    // Forward, a candidate at or before the origin means the walk went past the end. Example: from
    // 3 of 4, candidate 0 means wrapped, so the Tab leaves this container rather than cycling
    // inside it, unless the key's flag is set.
    const bool wrapped = backward ? candidateAt >= fromAt : fromAt >= candidateAt;
    if (key->flag == 0 && wrapped) return PassTabUp(key);
    // Forward Tab enters the candidate at its first stop, Shift+Tab at its last.
    if (CanTakeOrPassFocus(*candidate)) return candidate->SetFocus(!backward);
    if (!from->AcceptsInput()) from = candidate;
    candidate = FindNextFocusable(candidate, backward);
  }
  return S_OK;
}

// --- Keys. ---

HRESULT LControl::ListenForSiblingKeys() {
  if (!m_parent) return E_INVALIDARG;
  // Registers with the parent as distributor, so the parent's SendSiblingKey can reach this
  // control.
  return m_handler->Register(&LControl::OnSiblingKey, RCPtr<LNotificationDistributor>(m_parent), kSiblingKeyId);
}

// When a sibling's key matches one of this control's local hot keys, result is set to 0 to claim
// the key and the hot key's named notification is sent to this control. The return is 1 on every
// path.
HRESULT LControl::OnSiblingKey(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  auto *sibling = dynamic_cast<LSiblingKeyParam *>(notification->GetParameter().Get());
  if (!sibling || !m_localHotKeys || !AcceptsInput()) return 1;
  const StringW name = m_localHotKeys->FindName(sibling->keyCode);
  if (name.IsEmpty()) return 1;
  sibling->result = 0;
  SendNotificationTo(RCPtr<LNotificationReceiver>(this), name.GetChars(), notification->GetParameter());
  return 1;
}

// A key goes through these steps in order: a sibling-key notification to this control, where
// result 0 consumes it; then OnKeyDown, where only an answer of 1 lets it go on; then Tab
// navigation; then the parent's RouteKey, or the hot keys directly at the top.
HRESULT LControl::KeyDown(const RCPtr<LKeyParam> &key) {
  if (!key || !AcceptsInput()) return 1;
  RCPtr<LControl> keepAlive(this);
  const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->keyCode, keepAlive);
  SendNotificationTo(RCPtr<LNotificationReceiver>(this), kSiblingKeyId, sibling);
  if (sibling->result == 0) return S_OK;
  if (OnKeyDown(key) != 1) return S_OK;
  if (IsTabKey(key->keyCode)) {
    if (m_wantsTab) return S_OK;
    return PassTabUp(key);
  }
  key->seenBy.Add(keepAlive);
  if (m_parent) return m_parent->RouteKey(key);
  return ProcessHotKeys(key);
}

HRESULT LControl::RouteKey(const RCPtr<LKeyParam> &key) {
  if (!key) return E_INVALIDARG;
  // The parent's other children see the key first; only if none claims it do the window and
  // application hot keys run.
  if (SendSiblingKey(key) != 1) return S_OK;
  return ProcessHotKeys(key);
}

HRESULT LControl::SendSiblingKey(const RCPtr<LKeyParam> &key) {
  const RCPtr<LNotificationClientPool> pool = FindClientPool(InternNotificationID(kSiblingKeyId));
  if (!pool || pool->GetRegistrationCount() == 0) return 1;
  std::vector<RCPtr<LNotificationClient>> receivers;
  for (LONG k = 0; k < pool->GetRegistrationCount(); ++k) receivers.push_back(pool->GetRegistration(k)->client);
  const LONG chain = key->seenBy.GetCount();
  const RCPtr<LControl> source = chain > 0 ? *key->seenBy.GetAt(chain - 1) : RCPtr<LControl>();
  // The sibling order is reversed below. Example: five focusable children with the source at index
  // 2 come back as 3, 4, 0, 1, 2, so the walk skips 2 and then offers 1, 0, 4, 3: nearest
  // preceding siblings first.
  GetChildrenInOrder(source, receivers);
  const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->keyCode, source);
  const RCPtr<LNotification> notification = LNotification::Create(kSiblingKeyId, sibling);
  const RCPtr<LNotificationDistributor> self(this);
  for (auto receiver = receivers.rbegin(); receiver != receivers.rend(); ++receiver) {
    if (receiver->Get() == static_cast<LNotificationClient *>(source.Get())) continue;
    (*receiver)->ReceiveNotification(self, notification);
    if (sibling->result == 0) return S_OK;
  }
  return 1;
}

HRESULT LControl::GetChildrenInOrder(const RCPtr<LControl> &source,
                                     std::vector<RCPtr<LNotificationClient>> &receivers) {
  struct Record {
    RCPtr<LNotificationClient> client;
    LONGLONG key;
    bool focusable;
  };
  std::vector<Record> records;
  // Receivers other than the children sort first, in registration order.
  LONGLONG other = INT32_MIN;
  for (const RCPtr<LNotificationClient> &client : receivers) {
    auto *control = dynamic_cast<LControl *>(client.Get());
    const bool child = control && control->m_parent.Get() == this;
    records.push_back(Record{client, child ? m_children.IndexOf(control, kTabOrder) : other++,
                             control && !control->m_notFocusable});
  }
  std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.key < b.key; });
  const size_t count = records.size();
  size_t firstFocusable = 0;
  while (firstFocusable < count && !records[firstFocusable].focusable) ++firstFocusable;
  // A source that is not a child gives -1, so no records go after it and the order stays as
  // sorted.
  const LONG sourceAt = source && source->m_parent.Get() == this ? m_children.IndexOf(source.Get(), kTabOrder) : -1;
  size_t afterSource = firstFocusable;
  while (afterSource < count && records[afterSource].key <= sourceAt) ++afterSource;
  receivers.clear();
  const auto emit = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) receivers.push_back(records[k].client);
  };
  // Records are written in three runs: leading unfocusable ones, those after the source, then
  // those from the first focusable one through the source.
  emit(0, firstFocusable);
  emit(afterSource, count);
  emit(firstFocusable, afterSource);
  return S_OK;
}

HRESULT LControl::ProcessHotKeys(const RCPtr<LKeyParam> &key) {
  // The window's manager goes first, and any answer other than 1 ends routing with S_OK. Otherwise
  // the application manager's answer is returned, or 1 when neither manager exists.
  if (RCPtr<LRootWindow> root = FindRootWindow())
    if (const RCPtr<LGlobalHotKeyManager> &keys = root->GetHotKeyManager())
      if (keys->ProcessKey(key->keyCode) != 1) return S_OK;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (app && app->GetHotKeyManager()) return app->GetHotKeyManager()->ProcessKey(key->keyCode);
  return 1;
}

}  // namespace VN
