#include "Controls/PopupMenu.h"

#include "Application/RootWindow.h"
#include "Controls/RootPlacement.h"

namespace VN {

HRESULT LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor> &menu) {
  if (!menu) return E_INVALIDARG;
  m_menu = menu->CreateMenuCopy();
  return S_OK;
}

HRESULT LPopupMenu::PlaceInRootWindow() {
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
