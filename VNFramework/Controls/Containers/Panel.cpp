/*
 * Routes keys through nested panels. Initialize makes OnSiblingKey listen at the parent so keys
 * from siblings reach this panel's children. RouteKey offers a key to the children, then appends
 * the panel to the key's seenBy chain and passes it up. OnTabKey starts from the last control in
 * that chain and walks FindNextFocusable, which does not wrap in a panel with a parent. When no
 * child qualifies, LeaveWithTab appends the panel and hands the key upward.
 */
#include "Controls/Containers/Panel.h"

#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlBase/Input/SiblingKeyParam.h"

namespace VN {

namespace {

constexpr const WCHAR *kSiblingKey = u"NID_SIBLING_KEY";

// A candidate qualifies if it takes focus itself or holds a control that can.
bool TakesOrPassesFocus(LControl &control) { return control.IsFocusable() || control.ContainsFocusableControl(); }

}  // namespace

HRESULT LPanel::Initialize() {
  const HRESULT result = LScrollView::Initialize();
  const RCPtr<LControl> &parent = GetParent();
  // A panel without a parent registers nothing and returns the base result.
  if (result < 0 || !parent) return result;
  OwnHandler &handler = CreateOwnHandler();
  try {
    const HRESULT registered =
        handler.Register(&LPanel::OnSiblingKey, RCPtr<LNotificationDistributor>(parent), kSiblingKey);
    if (FAILED(registered)) ThrowFailedResult(registered, "VN::LPanel::Initialize", "Controls\\Panel", 39);
  } catch (const FailedResultException &) {
    return E_FAIL;
  }
  return S_OK;
}

RCPtr<LControl> LPanel::FindNextFocusable(const RCPtr<LControl> &child, bool backward) {
  RCPtr<LControl> candidate = LControl::FindNextFocusable(child, backward);
  if (!GetParent() || !candidate) return candidate;
  const LONG from = IndexOfChild(child.Get(), kTabOrder);
  const LONG to = IndexOfChild(candidate.Get(), kTabOrder);
  // For example, going forward from tab index 4, a base result at index 1 has wrapped around and
  // is refused.
  const bool beyond = backward ? to < from : to > from;
  return beyond ? candidate : RCPtr<LControl>();
}

HRESULT LPanel::OnSiblingKey(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  auto *sibling = dynamic_cast<LSiblingKeyParam *>(notification->GetParameter().Get());
  // A result of 0 marks a key a child already took.
  if (!sibling || sibling->result == 0 || sibling->source.Get() == this) return 0;
  RCPtr<LKeyParam> key = LKeyParam::Create(sibling->keyCode, 0);
  // Any answer other than 1 means a child took the key, so the result is set to 0 for the
  // listeners after this one.
  if (SendSiblingKey(key) != 1) sibling->result = 0;
  return 1;
}

HRESULT LPanel::RouteKey(const RCPtr<LKeyParam> &param) {
  if (!param) return E_INVALIDARG;
  RCPtr<LControl> parent = GetParent();
  // At the top the base route: the siblings, then the window's and the
  // application's hot keys.
  if (!parent) return LControl::RouteKey(param);
  // Any answer other than 1 from the children ends the route here.
  if (SendSiblingKey(param) != 1) return S_OK;
  // Appends the panel so the parent can tell where the key came from; OnTabKey starts from the
  // chain's last entry.
  param->seenBy.Add(RCPtr<LControl>(this));
  return parent->RouteKey(param);
}

HRESULT LPanel::LeaveWithTab(const RCPtr<LKeyParam> &param) {
  param->seenBy.Add(RCPtr<LControl>(this));
  if (RCPtr<LControl> parent = GetParent()) return parent->OnTabKey(param);
  if (RCPtr<LRootWindow> root = FindRootWindow()) return root->CycleFocus(param);
  return S_OK;
}

HRESULT LPanel::OnTabKey(const RCPtr<LKeyParam> &param) {
  if (!param) return E_INVALIDARG;
  RCPtr<LControl> keepAlive(this);
  const DWORD code = param->keyCode.code;
  const bool backward = (code & KeyCode::kShift) != 0;
  if (code & KeyCode::kCtrl) return LeaveWithTab(param);
  const LONG chain = param->seenBy.GetCount();
  // With an empty chain, the search starts with no child.
  RCPtr<LControl> start = chain > 0 ? *param->seenBy.GetAt(chain - 1) : RCPtr<LControl>();
  RCPtr<LControl> candidate = FindNextFocusable(start, backward);
  // The count bound stops the walk even if the candidates never come back to the start.
  for (LONG k = 0; candidate && candidate != start && k <= GetChildren().GetCount(); ++k) {
    if (TakesOrPassesFocus(*candidate)) return candidate->SetFocus(!backward);
    // While the start control is hidden or disabled, the stopping point moves along with the walk.
    if (!start->IsVisible() || !start->IsEnabled(true)) start = candidate;
    candidate = FindNextFocusable(candidate, backward);
  }
  return LeaveWithTab(param);
}

}  // namespace VN
