// The root window's painting: the normal pass over the root control, then
// the controls drawing outside their parents, ordered by Z_Order, each
// clipped only to its own rectangle.

#include <algorithm>
#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "Renderer/Renderer.h"

namespace VN {

namespace {

// Shared by every paint of the process and emptied at the start and the end
// of each DrawControlTree; a level takes its controls out before it
// recurses.
RCPtrArray<LControl> &DeferredList() {
  static RCPtrArray<LControl> list;
  return list;
}

}  // namespace

void LRootWindow::Paint(const RectRegion &region) {
  if (!m_rootControl || !m_renderer || region.First() == nullptr) return;
  const RCPtr<LRenderContextInfo> context = m_renderer->GetCurrentContext();
  // A drawing pass is under way on the context: paint later, all of it.
  if (context && !context->savedStates.empty()) {
    if (m_services) m_services->InvalidateAll();
    return;
  }
  RectT<double> clip = m_rootControl->GetRect();
  EdgeRect bounds;
  if (region.GetBounds(bounds))
    clip = clip.Intersect(RectT<double>(bounds.left, bounds.top, static_cast<double>(bounds.right - bounds.left),
                                        static_cast<double>(bounds.bottom - bounds.top)));
  ClipSpec spec;
  spec.flavor = ClipSpec::kClip;
  spec.clip = clip;
  CAutoClip scope(m_renderer, spec);
  DrawControlTree(m_rootControl, region, false);
}

void LRootWindow::DrawControlTree(const RCPtr<LControl> &control, const RectRegion &region, bool unclippedPass) {
  RCPtrArray<LControl> &shared = DeferredList();
  shared.RemoveAll();
  control->Draw(m_renderer, region, shared, unclippedPass);
  // Taken out of the shared list, which the recursion reuses; ordered by
  // Z_Order, equal values in the order Draw reported them.
  std::vector<RCPtr<LControl>> deferred;
  for (LONG k = 0; k < shared.GetCount(); ++k) deferred.push_back(*shared.GetAt(k));
  shared.RemoveAll();
  std::stable_sort(deferred.begin(), deferred.end(), [](const RCPtr<LControl> &a, const RCPtr<LControl> &b) {
    return a->GetPlacementRecord()->zOrder < b->GetPlacementRecord()->zOrder;
  });
  for (const RCPtr<LControl> &outside : deferred) DrawDeferred(outside, region);
  shared.RemoveAll();
}

void LRootWindow::DrawDeferred(const RCPtr<LControl> &control, const RectRegion &region) {
  PointT<double> origin;
  if (const RCPtr<LControl> &parent = control->GetParent()) {
    const RectT<double> parentRect = parent->GetRootWindowRect();
    const RectT<double> client = parent->GetClientArea(-1);
    origin = PointT<double>(RoundToPixel(parentRect.x) + RoundToPixel(client.x) - parent->GetScrollOffset().x,
                            RoundToPixel(parentRect.y) + RoundToPixel(client.y) - parent->GetScrollOffset().y);
  }
  // Absolute: the origin is the parent's client corner in the window, the
  // clip the control's own rectangle.
  ClipSpec spec;
  spec.flavor = ClipSpec::kClip;
  spec.rect = RectT<double>(origin.x, origin.y, 0, 0);
  spec.clip = control->GetRect();
  CAutoClip scope(m_renderer, spec);
  // Set inside the scope, so that the state after it is the one before.
  if (const RCPtr<LRenderContextInfo> context = m_renderer->GetCurrentContext()) {
    RenderState &state = const_cast<LRenderContextInfo &>(*context).state;
    state.opacity = control->GetOpacity();
    state.stencilActive = false;
  }
  DrawControlTree(control, region, true);
}

}  // namespace VN
