// Drawing a control: its looks, each under its opacity, its children in
// three passes by docked axes, and the descendants drawing outside it handed
// to the root window's unclipped pass; look regions and images; the looks'
// colour at a point and whether the label text is cut.

#include <algorithm>

#include "ControlBase/Control/Control.h"
#include "ControlBase/Drawing/DrawGeometry.h"

namespace VN {

namespace {

RenderState *CurrentState(const RCPtr<LRenderer> &renderer) {
  const RCPtr<LRenderContextInfo> context = renderer->GetCurrentContext();
  return context ? &const_cast<LRenderContextInfo &>(*context).state : nullptr;
}

// Without a context started (the Direct3D 9 placeholder) the state is the
// default one: no origin, the default clip, full opacity.
RectT<double> CurrentClip(const RCPtr<LRenderer> &renderer) {
  const RenderState *state = CurrentState(renderer);
  return state ? state->clip : RenderState().clip;
}

PointT<double> CurrentOrigin(const RCPtr<LRenderer> &renderer) {
  const RenderState *state = CurrentState(renderer);
  return state ? state->origin : PointT<double>();
}

void MultiplyOpacity(const RCPtr<LRenderer> &renderer, float factor) {
  if (RenderState *state = CurrentState(renderer)) state->opacity *= factor;
}

double Whole(double v) { return std::clamp(static_cast<double>(RoundToPixel(v)), -kPixelLimit, kPixelLimit); }

}  // namespace

// Returns E_INVALIDARG when the pass doesn't match the control: a control that clips to its parent
// is drawn only in the clipped pass, and one that doesn't only in the unclipped pass. A hidden or
// empty control draws nothing and queues none of its descendants. In the unclipped pass the
// control is not cut by the current clip.
HRESULT LControl::Draw(const RCPtr<LRenderer> &renderer, const RectRegion &dirty, RCPtrArray<LControl> &drawList,
                       bool unclippedPass) {
  if (ClipsToParent() == unclippedPass) return E_INVALIDARG;
  if (!IsMarkedVisible() || m_rect.width <= 0 || m_rect.height <= 0) return S_OK;
  RectT<double> visible = m_rect;
  if (!unclippedPass) visible = visible.Intersect(CurrentClip(renderer));
  // Even when nothing of the control shows, descendants that draw outside it are still queued into
  // drawList. This way they can appear elsewhere.
  if (!HasArea(visible)) {
    if (m_unclippedDescendants > 0) CollectDrawList(drawList, true, false);
    return S_OK;
  }
  // The scope pairs the control's rectangle, rounded to whole pixels, with its visible part. The
  // scope stays open for the rest of the method, so looks, hooks and children all draw inside it.
  const RectT<double> whole(Whole(m_rect.x), Whole(m_rect.y), Whole(m_rect.width), Whole(m_rect.height));
  CAutoClip scope(renderer, whole, visible, RCPtr<LStencil>());
  // The control's opacity is applied once inside its scope, so every look and child drawn below is
  // scaled by it.
  MultiplyOpacity(renderer, m_opacity);
  const PointT<double> origin = CurrentOrigin(renderer);
  // The dirty region is tested against the control's local rectangle shifted by the current
  // origin. If no dirty rectangle touches it, drawing stops, but outside-drawing descendants are
  // still queued.
  if (!dirty.IntersectsRectT(RectT<double>(0, 0, m_rect.width, m_rect.height), origin.x, origin.y)) {
    if (m_unclippedDescendants > 0) CollectDrawList(drawList, true, false);
    return S_OK;
  }
  // Each shown look draws under its own opacity.
  auto forEachLook = [&](auto &&draw) {
    for (LONG i = 0; i < m_looks.GetCount(); ++i) {
      const RCPtr<LLook> &look = *m_looks.GetAt(i);
      if (!look || GetLookOpacityAt(i) <= 0) continue;
      CAutoClip state(renderer);
      MultiplyOpacity(renderer, GetLookOpacityAt(i));
      draw(i, look);
    }
  };
  // The order is layered: every look's client part, then every look's docked parts, then the
  // foreground hook. After that, each look draws its label followed by its own children, so look
  // i's text lies under look i's children.
  forEachLook([&](LONG, const RCPtr<LLook> &look) { look->DrawClientPart(renderer, dirty); });
  forEachLook([&](LONG, const RCPtr<LLook> &look) { look->DrawDockedParts(renderer, dirty); });
  DrawHookPerDirtyRect(renderer, dirty, &LControl::DrawForeground);
  // The label follows the content's scroll offset only when m_textScrollsWithContent is set;
  // otherwise it stays put.
  const PointT<double> textOffset = m_textScrollsWithContent ? m_scrollOffset : PointT<double>();
  forEachLook([&](LONG i, const RCPtr<LLook> &look) {
    look->DrawLabelText(renderer, dirty, textOffset);
    // Children are drawn once per shown look, each time under that look's client clip.
    if (m_children.GetCount() > 0) DrawChildren(renderer, dirty, drawList, i);
  });
  DrawHookPerDirtyRect(renderer, dirty, &LControl::DrawAfterChildren);
  // Visible, non-empty children that don't clip to this control are appended to drawList in Z
  // order, to be drawn in the unclipped pass.
  for (LONG k = 0; k < m_children.GetCount(); ++k) {
    const RCPtr<LControl> &child = m_children.GetAt(k, kZOrder);
    if (!child->ClipsToParent() && child->IsMarkedVisible() && child->m_rect.width > 0 && child->m_rect.height > 0)
      drawList.Add(child);
  }
  return S_OK;
}

// Calls the hook once for each dirty rectangle, clipped to that rectangle's part inside the
// current clip. Node coordinates are moved into local space by subtracting the current origin. For
// example, origin (100, 50) and node (110, 60)-(130, 70) give local (10, 10, 20, 10). Every
// PushClip is matched by a PopState, so hooks must leave the state stack balanced.
void LControl::DrawHookPerDirtyRect(const RCPtr<LRenderer> &renderer, const RectRegion &dirty,
                                    HRESULT (LControl::*hook)(const RCPtr<LRenderer> &)) {
  const RectT<double> clip = CurrentClip(renderer);
  const PointT<double> origin = CurrentOrigin(renderer);
  for (const RectNode *node = dirty.First(); node; node = node->next) {
    const RectT<double> local(node->left - origin.x, node->top - origin.y, static_cast<double>(node->right - node->left),
                              static_cast<double>(node->bottom - node->top));
    const RectT<double> piece = local.Intersect(clip);
    if (!HasArea(piece)) continue;
    renderer->PushClip(RectT<double>(0, 0, m_rect.width, m_rect.height), piece, RCPtr<LStencil>(), true);
    (this->*hook)(renderer);
    renderer->PopState();
  }
}

// The walk relies on the Z-ordered children listing clipping children by docked axis count: none
// first, then one, then two. The first child that breaks this order, including one that doesn't
// clip to its parent, ends the walk.
void LControl::DrawChildren(const RCPtr<LRenderer> &renderer, const RectRegion &dirty, RCPtrArray<LControl> &drawList,
                            LONG lookIndex) {
  const RectT<double> area = GetClientArea(lookIndex);
  const RectT<double> client(Whole(area.x), Whole(area.y), Whole(area.width), Whole(area.height));
  const RCPtr<LLook> look = lookIndex < m_looks.GetCount() ? *m_looks.GetAt(lookIndex) : RCPtr<LLook>();
  ClipSpec clientSpec;
  clientSpec.flavor = ClipSpec::kClip;
  // The child clip rectangle is moved back by the scroll offset and grown by it. For example,
  // client (10, 20, 100, 50) with scroll (5, 0) gives (5, 20, 105, 50).
  clientSpec.rect = RectT<double>(client.x - m_scrollOffset.x, client.y - m_scrollOffset.y,
                                  client.width + m_scrollOffset.x, client.height + m_scrollOffset.y);
  // With a look, the clip and stencil come from it. Without one (lookIndex at or past the count),
  // the clip is the rounded client area and there is no stencil.
  clientSpec.clip = look ? look->GetClientRect().ToDouble() : client;
  clientSpec.stencil = look ? look->GetStencil() : RCPtr<LStencil>();
  clientSpec.relative = true;
  ClipSpec dockedSpec;
  // Children docked on both axes get only a translation to the scrolled client origin, with no
  // client clip.
  dockedSpec.flavor = ClipSpec::kTranslation;
  dockedSpec.translation = PointT<double>(client.x - m_scrollOffset.x, client.y - m_scrollOffset.y);

  auto dockedAxes = [](const LControl &c) {
    // A child without placement counts as docked on no axis.
    return c.m_placement ? int(c.m_placement->xIsDocked) + int(c.m_placement->yIsDocked) : 0;
  };
  const LONG count = m_children.GetCount();
  LONG k = 0;
  // Passes A (no docked axis) and B (one): the run under the client clip, or
  // skipped whole when that clip misses the current one.
  for (int docked = 0; docked <= 1; ++docked) {
    const LONG first = k;
    while (k < count && m_children.GetAt(k, kZOrder)->ClipsToParent() &&
           dockedAxes(*m_children.GetAt(k, kZOrder)) == docked)
      ++k;
    if (first == k) continue;
    const RectT<double> current = CurrentClip(renderer);
    // The comparisons are strict, so a client clip that merely touches the current clip's edge
    // counts as missing it.
    const bool overlaps = clientSpec.clip.x < current.Right() && current.x < clientSpec.clip.Right() &&
                          clientSpec.clip.y < current.Bottom() && current.y < clientSpec.clip.Bottom();
    if (!overlaps) {
      for (LONG j = first; j < k; ++j) {
        const RCPtr<LControl> &child = m_children.GetAt(j, kZOrder);
        if (child->m_unclippedDescendants > 0) child->CollectDrawList(drawList, true, false);
      }
      continue;
    }
    // One clip scope covers the whole run, rather than one per child.
    CAutoClip scope(renderer, clientSpec);
    for (LONG j = first; j < k; ++j) {
      // A child may leave the list while an earlier one draws; hold it.
      const RCPtr<LControl> child = m_children.GetAt(j, kZOrder);
      child->Draw(renderer, dirty, drawList, false);
    }
  }
  // Pass C: children docked on both axes, each under the docked translation.
  for (; k < count && m_children.GetAt(k, kZOrder)->ClipsToParent() &&
         dockedAxes(*m_children.GetAt(k, kZOrder)) == 2;
       ++k) {
    const RCPtr<LControl> child = m_children.GetAt(k, kZOrder);
    // Each fully docked child gets its own translation scope.
    CAutoClip scope(renderer, dockedSpec);
    child->Draw(renderer, dirty, drawList, false);
  }
}

// --- Look regions and images. ---

HRESULT LControl::SetLookRegion(LONG index, const RectRegion &region) {
  // Replaces the look's draw region with the given one and invalidates the whole control. A
  // missing look gives E_INVALIDARG.
  const RCPtr<LLook> look = GetLook(index);
  if (!look) return E_INVALIDARG;
  look->drawRegion.Clear();
  look->drawRegion.AppendRegion(region);
  InvalidateWhole();
  return S_OK;
}

void LControl::ClearLookRegion(LONG index) {
  // A missing look is ignored. The control is not invalidated.
  if (const RCPtr<LLook> look = GetLook(index)) look->drawRegion.Clear();
}

void LControl::ClearLookRegions() {
  // Null looks are skipped, and nothing is invalidated.
  for (LONG k = m_looks.GetCount() - 1; k >= 0; --k)
    if (const RCPtr<LLook> &look = *m_looks.GetAt(k)) look->drawRegion.Clear();
}

// The look's region becomes the control's bounds, rounded to whole pixels, without the other
// look's region. The extracted part goes into dropped and is discarded. Both looks must exist, or
// E_INVALIDARG is returned.
HRESULT LControl::SetLookRegionExcluding(LONG index, LONG excluded) {
  const RCPtr<LLook> look = GetLook(index);
  const RCPtr<LLook> other = GetLook(excluded);
  if (!look || !other) return E_INVALIDARG;
  RectRegion whole;
  whole.AddRect(EdgeRect{0, 0, RoundToPixel(m_rect.width), RoundToPixel(m_rect.height)});
  RectRegion dropped;
  whole.ExtractRegion(other->drawRegion, dropped);
  whole.Coalesce();
  look->drawRegion.Clear();
  look->drawRegion.AppendRegion(whole);
  InvalidateWhole();
  return S_OK;
}

// Returns 1 when the look reports the image unchanged, and S_OK otherwise. The control is
// invalidated only for a change on the first visible look.
HRESULT LControl::SetLookImage(const RCPtr<LBitmap> &bitmap, LONG resizeType, bool replacesClientPart, LONG index) {
  const RCPtr<LLook> look = GetLook(index);
  if (!look) return E_FAIL;
  const bool unchanged = look->SetImage(bitmap, resizeType, replacesClientPart);
  if (!unchanged && index == GetFirstVisibleLookIndex()) InvalidateWhole();
  return unchanged ? 1 : S_OK;
}

// A missing look (E_FAIL) is checked before a null part (E_INVALIDARG). Setting the part
// invalidates nothing.
HRESULT LControl::SetLookTextForegroundPart(const RCPtr<LVisualPart> &part, LONG index) {
  const RCPtr<LLook> look = GetLook(index);
  if (!look) return E_FAIL;
  if (!part) return E_INVALIDARG;
  look->SetTextForegroundPart(part);
  return S_OK;
}

// An index of -1 sets the part on every look; any other index outside the range is rejected. Looks
// already holding the same part object are skipped. The control is invalidated only when a changed
// look is shown at opacity above 0.
HRESULT LControl::SetLookClientPart(LONG index, const RCPtr<LVisualPart> &part) {
  const LONG count = m_looks.GetCount();
  if (index < -1 || index >= count) return E_INVALIDARG;
  const LONG first = index < 0 ? 0 : index;
  const LONG last = index < 0 ? count - 1 : index;
  bool shownChanged = false;
  for (LONG k = first; k <= last; ++k) {
    const RCPtr<LLook> &look = *m_looks.GetAt(k);
    if (!look || look->GetClientPart().Get() == part.Get()) continue;
    look->SetClientPart(part);
    shownChanged = shownChanged || GetLookOpacityAt(k) > 0;
  }
  if (shownChanged) InvalidateWhole();
  return S_OK;
}

// --- Looks at a point. ---

DWORD LControl::GetLookColorAtPoint(LONG lookIndex, const PointT<LONG> &point) {
  const RCPtr<LLook> look = GetLook(lookIndex);
  // A missing look reads as transparent.
  return look ? look->GetColorAtPoint(point) : LVisualPart::kTransparent;
}

// True means the point falls through: every shown look's colour there has a zero top byte. For
// example, 0x80FFFFFF >> 24 is 0x80, so a shown look with that colour stops the point and gives
// false.
bool LControl::HitTestLooks(const PointT<LONG> &point) {
  for (LONG i = 0; i < m_looks.GetCount(); ++i)
    if (GetLookOpacityAt(i) > 0 && (GetLookColorAtPoint(i, point) >> 24) != 0) return false;
  return true;
}

// Compares only the first line's width with the text area taken from the look's descriptor. With
// relative edges 0 and 1, absolute edges 4 and -4, and a width of 100, the area is 92, so a first
// line of 95 counts as clipped. Later lines are never checked, and no look or no text gives false.
bool LControl::IsTextClipped() {
  const RCPtr<LLook> look = GetLook(-1);
  if (!look) return false;
  constexpr double kWidthLimit = 8388608.0;  // 2^23
  const double w = std::clamp(m_rect.width, -kWidthLimit, kWidthLimit);
  const LookTextProperties &t = look->GetDescriptor()->text;
  const double area = (t.textRightRel * w + t.textRightAbs) - (t.textLeftRel * w + t.textLeftAbs);
  const RCPtr<LFontText> &text = look->GetFontText();
  const double first = text && text->GetLineCount() > 0 ? text->GetLineRect(0).width : 0;
  return first > area;
}

}  // namespace VN
