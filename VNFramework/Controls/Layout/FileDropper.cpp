/*
 * Makes a control that drags itself as soon as it is pressed with the left button and asks its
 * parent to remove it once the drag ends. OnConditionsChanged switches the drag on at the press;
 * the base class runs the drag, and EndDrag lets the base finish before handing the control to its
 * parent for deferred removal.
 */
#include "Controls/Layout/FileDropper.h"

#include "Controls/ConditionChange.h"

namespace VN {

namespace {

// Drag mode 1 (the control moves over drop targets) on both axes.
constexpr LONG kMoveItself = 1;
constexpr DWORD kBothAxes = 3;

}  // namespace

HRESULT LFileDropper::OnInitialized() {
  SetFocusable(true);
  SetVisible(true);
  return LControl::OnInitialized();
}

HRESULT LFileDropper::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const ConditionChange change{param->previousConditions, param->newConditions};
  if (change.Became(ControlCondition::LeftPressed)) {
    SetDragMode(kMoveItself, kBothAxes);
    // With a threshold of 0 the drag starts at the very first mouse move; a one-pixel move already
    // moves the control.
    SetDragThreshold(0);
  }
  return LControl::OnConditionsChanged(param);
}

HRESULT LFileDropper::EndDrag() {
  const HRESULT result = LControl::EndDrag();
  // The base EndDrag runs first so the drag is closed before the parent is asked to remove the
  // control; with no parent nothing is removed.
  if (RCPtr<LControl> parent = GetParent()) parent->DeferChildRemoval(RCPtr<LControl>(this));
  return result;
}

}  // namespace VN
