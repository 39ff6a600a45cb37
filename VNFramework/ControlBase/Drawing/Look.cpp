/*
 * Holds a control look's layout and draws its parts. SetDescriptor takes the text foreground,
 * client and docked parts from the descriptor, sizes the docked arrays to match, and re-runs
 * SetSize so Layout runs again. Layout turns the size into the client rectangle, one rectangle per
 * docked part and the text box, and drops the stencil. Each Draw method uses EffectiveRects to
 * turn the dirty region, cut by drawRegion, into local rectangles, and draws every non-empty piece
 * that meets the current clip under a CAutoClip of its own. GetColorAtPoint reads the same
 * rectangles, checking docked parts first, then the image, then the client part.
 */
#include "ControlBase/Drawing/Look.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ObjectBase/Exception.h"

namespace VN {

namespace {

constexpr char kLookSource[] = "ControlBase\\Look";
// A piece whose width or height is not above this extent is treated as empty and skipped by the
// Draw methods.
constexpr double kEmptyExtent = 2.220446049250313e-16;  // 2^-52

// A pixel rectangle widened to doubles.
RectT<double> Widen(const RectT<LONG> &r) { return r.ToDouble(); }

// Written as a negated greater-than so that a NaN extent also counts as empty, since any
// comparison with NaN is false.
bool IsEmpty(const RectT<double> &r) { return !(r.width > kEmptyExtent) || !(r.height > kEmptyExtent); }

// Shares pixels with the clip on both axes.
bool Overlaps(const RectT<double> &r, const RectT<double> &clip) {
  // The comparisons are strict, so rectangles that only touch do not overlap: a piece spanning x
  // 0..10 misses a clip that starts at x 10.
  return r.x < clip.Right() && r.Right() > clip.x && r.y < clip.Bottom() && r.Bottom() > clip.y;
}

// Along one axis: start and length from the anchors.
void PlaceOnAxis(bool nearAnchor, LONG nearOffset, bool farAnchor, LONG farOffset, LONG total, LONG length,
                 LONG &start, LONG &extent) {
  // A near anchor alone gives start = nearOffset and end = start + length. A far anchor alone
  // gives end = total + farOffset and start = end - length, e.g. total 300, farOffset -10, length
  // 20 gives 270..290. Both anchors ignore length. No anchor centres with integer division: total
  // 101 and length 20 give 40..60.
  LONG end = 0;
  if (nearAnchor) start = nearOffset;
  if (farAnchor) end = total + farOffset;
  if (farAnchor && !nearAnchor) start = end - length;
  if (nearAnchor && !farAnchor) end = start + length;
  if (!nearAnchor && !farAnchor) {
    start = (total - length) / 2;
    end = start + length;
  }
  extent = end - start;
}

}  // namespace

// The constructor is private, so looks are only built here. A new look has size 0,0, so the
// SetSize inside SetDescriptor returns early and Layout waits for the first non-zero SetSize.
RCPtr<LLook> LLook::Create(const RCPtr<LLookDescriptor> &descriptor, bool wrap) {
  RCPtr<LLook> look(new LLook);
  look->SetDescriptor(descriptor, wrap);
  return look;
}

void LLook::SetDescriptor(const RCPtr<LLookDescriptor> &descriptor, bool wrap) {
  m_descriptor = descriptor;
  m_textForeground = descriptor && descriptor->textForegroundPart ? descriptor->textForegroundPart->GetVisualPart()
                                                                  : RCPtr<LVisualPart>();
  if (!descriptor || !descriptor->hasTextProperties) {
    m_fontText = RCPtr<LFontText>();
  } else {
    // An existing LFontText is kept, so its text and font survive a change of descriptor. Only
    // wrap and alignment are taken again.
    if (!m_fontText) m_fontText = LFontText::Create(String(), RCPtr<LFont>());
    m_fontText->SetWrap(wrap);
    m_fontText->SetAlignment(descriptor->text.textHAlign, descriptor->text.textVAlign);
  }
  m_clientPart = descriptor && descriptor->clientPart ? descriptor->clientPart->GetVisualPart() : RCPtr<LVisualPart>();
  // m_dockedRects and m_dockedParts always have the descriptor's non-client part count, so index i
  // means the same part in both. Without a descriptor both are empty.
  const size_t docked = descriptor ? static_cast<size_t>(descriptor->nonClientParts.GetCount()) : 0;
  m_dockedRects.assign(docked, RectT<LONG>());
  m_dockedParts.assign(docked, RCPtr<LVisualPart>());
  // m_size is zeroed so that SetSize sees a change and re-runs Layout with the new descriptor.
  // When the size already is 0,0 nothing is laid out.
  const PointT<LONG> size = m_size;
  m_size = PointT<LONG>();
  SetSize(size);
}

bool LLook::SetSize(const PointT<LONG> &size) {
  // Always answers true, changed or not.
  if (size == m_size) return true;
  m_size = size;
  Layout();
  return true;
}

void LLook::Layout() {
  const LONG width = m_size.x, height = m_size.y;
  m_clientRect = RectT<LONG>(0, 0, width, height);
  if (m_descriptor && m_descriptor->clientPart) {
    const LDockedPart &client = *m_descriptor->clientPart;
    // The left and top offsets are clamped into the look, and the right and bottom offsets add to
    // the remaining extent. Width 100, offsetLeft 4 and offsetRight -6 give x 4 and width 90,
    // which is inside [0, 96].
    const LONG x = std::clamp<LONG>(client.offsetLeft, 0, std::max<LONG>(width, 0));
    const LONG y = std::clamp<LONG>(client.offsetTop, 0, std::max<LONG>(height, 0));
    m_clientRect = RectT<LONG>(x, y, std::clamp<LONG>(width - x + client.offsetRight, 0, std::max<LONG>(width - x, 0)),
                               std::clamp<LONG>(height - y + client.offsetBottom, 0, std::max<LONG>(height - y, 0)));
  }
  // m_descriptor is not checked here because the arrays are non-empty only when a descriptor was
  // set.
  for (size_t i = 0; i < m_dockedRects.size(); ++i) {
    const RCPtr<LDockedPart> *slot = m_descriptor->nonClientParts.GetAt(static_cast<LONG>(i));
    // A null slot leaves its default rectangle and null part, which drawing and GetColorAtPoint
    // skip.
    if (slot == nullptr || !*slot) continue;
    const LDockedPart &part = **slot;
    const LONG partWidth = part.hasWidth ? part.width : (part.part ? part.part->width : 0);
    const LONG partHeight = part.hasHeight ? part.height : (part.part ? part.part->height : 0);
    RectT<LONG> &rect = m_dockedRects[i];
    // Mask bits 1 and 4 anchor left and right; bits 2 and 8 anchor top and bottom.
    PlaceOnAxis(part.offsetMask & 1, part.offsetLeft, part.offsetMask & 4, part.offsetRight, width, partWidth, rect.x,
                rect.width);
    PlaceOnAxis(part.offsetMask & 2, part.offsetTop, part.offsetMask & 8, part.offsetBottom, height, partHeight,
                rect.y, rect.height);
    m_dockedParts[i] = part.GetVisualPart();
  }
  // Each text edge is its absolute value plus its relative factor times the look's size. With
  // width 200, left 5+0*w and right -5+1*w give a box 190 wide at x 5. The position is truncated,
  // not rounded.
  if (m_fontText) {
    const LookTextProperties &t = m_descriptor->text;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float left = static_cast<float>(t.textLeftAbs) + t.textLeftRel * w;
    const float right = static_cast<float>(t.textRightAbs) + t.textRightRel * w;
    const float top = static_cast<float>(t.textTopAbs) + t.textTopRel * h;
    const float bottom = static_cast<float>(t.textBottomAbs) + t.textBottomRel * h;
    m_fontText->SetSize(RoundToPixel(right - left), RoundToPixel(bottom - top));
    m_textPosition = PointT<LONG>(static_cast<LONG>(left), static_cast<LONG>(top));
  }
  m_stencil = RCPtr<LStencil>();
}

bool LLook::SetText(const String &text) { return m_fontText ? m_fontText->SetText(text) : true; }

bool LLook::SetFont(const RCPtr<LFont> &font) { return m_fontText ? m_fontText->SetFont(font) : true; }

// Setting an image always answers false. replacesClientPart changes only when a bitmap is given.
bool LLook::SetImage(const RCPtr<LBitmap> &bitmap, LONG resizeType, bool replacesClientPart) {
  if (bitmap) {
    m_imagePart = LVisualPart::CreateFromBitmap(String(), bitmap, resizeType, RCPtr<LColorizer>(), 1.0f,
                                                RCPtr<LBitmap>());
    m_imageReplacesClientPart = replacesClientPart;
    return false;
  }
  const bool had = static_cast<bool>(m_imagePart);
  m_imagePart = RCPtr<LVisualPart>();
  // False when an image was removed, true when there was none.
  return !had;
}

// Each part is asked in its own local coordinates, e.g. point x 12 in a docked rectangle at x 10
// becomes 2. A colour counts as opaque when its top (alpha) byte is not zero.
DWORD LLook::GetColorAtPoint(const PointT<LONG> &point) const {
  for (size_t i = 0; i < m_dockedParts.size(); ++i) {
    if (!m_dockedParts[i]) continue;
    const RectT<LONG> &rect = m_dockedRects[i];
    const DWORD color = m_dockedParts[i]->GetColorAtPoint(
        PointT<float>(static_cast<float>(point.x - rect.x), static_cast<float>(point.y - rect.y)),
        PointT<float>(static_cast<float>(rect.width), static_cast<float>(rect.height)));
    if ((color >> 24) != 0) return color;
  }
  const PointT<float> local(static_cast<float>(point.x - m_clientRect.x), static_cast<float>(point.y - m_clientRect.y));
  const PointT<float> clientSize(static_cast<float>(m_clientRect.width), static_cast<float>(m_clientRect.height));
  if (m_imagePart) {
    const DWORD color = m_imagePart->GetColorAtPoint(local, clientSize);
    if ((color >> 24) != 0) return color;
  }
  return m_clientPart ? m_clientPart->GetColorAtPoint(local, clientSize) : LVisualPart::kTransparent;
}

// drawRegion is in look coordinates, so it is shifted by the rounded origin into dirty-region
// pixels, cut by dirty, then shifted back by the unrounded origin. Origin 20,0 with drawRegion
// 0..100 and dirty 0..640 gives local 0..100.
std::vector<RectT<double>> LLook::EffectiveRects(LRenderer &renderer, const RectRegion &dirty) const {
  const RCPtr<LRenderContextInfo> context = renderer.GetCurrentContext();
  const PointT<double> origin = context ? context->state.origin : PointT<double>();
  RectRegion limited;
  const RectRegion *effective = &dirty;
  // An empty drawRegion leaves the dirty region as it is.
  if (drawRegion.First() != nullptr) {
    limited.AppendRegion(drawRegion);
    limited.Offset(RoundToPixel(origin.x), RoundToPixel(origin.y));
    limited.IntersectRegion(dirty);
    limited.Coalesce();
    effective = &limited;
  }
  std::vector<RectT<double>> rects;
  for (const RectNode *node = effective->First(); node != nullptr; node = node->next)
    rects.emplace_back(node->left - origin.x, node->top - origin.y, static_cast<double>(node->right - node->left),
                       static_cast<double>(node->bottom - node->top));
  return rects;
}

HRESULT LLook::DrawClientPart(const RCPtr<LRenderer> &renderer, const RectRegion &dirty) {
  HRESULT result = S_OK;
  const RectT<double> client = Widen(m_clientRect);
  const PointT<float> size(static_cast<float>(m_clientRect.width), static_cast<float>(m_clientRect.height));
  for (const RectT<double> &r : EffectiveRects(*renderer, dirty)) {
    const RectT<double> piece = r.Intersect(client);
    const RCPtr<LRenderContextInfo> context = renderer->GetCurrentContext();
    if (IsEmpty(piece) || (context && !Overlaps(piece, context->state.clip))) continue;
    // The clip lives only for this piece and ends with the loop iteration.
    CAutoClip clip(renderer, client, piece, m_stencil);
    // The client part is skipped when an image replaces it. The image is drawn after it, so it
    // lies on top, at the client rectangle's size.
    if (m_clientPart && !(m_imagePart && m_imageReplacesClientPart) && m_clientPart->Draw(*renderer, size) != S_OK)
      result = 1;
    if (m_imagePart && m_imagePart->Draw(*renderer, size) != S_OK) result = 1;
  }
  return result;
}

// Draw results are ignored, so this always answers S_OK. Each part is drawn over every rectangle
// before the next part, so later parts cover earlier ones.
HRESULT LLook::DrawDockedParts(const RCPtr<LRenderer> &renderer, const RectRegion &dirty) {
  const std::vector<RectT<double>> rects = EffectiveRects(*renderer, dirty);
  for (size_t i = 0; i < m_dockedParts.size(); ++i) {
    if (!m_dockedParts[i]) continue;
    const RectT<double> partRect = Widen(m_dockedRects[i]);
    const PointT<float> size(static_cast<float>(m_dockedRects[i].width), static_cast<float>(m_dockedRects[i].height));
    for (const RectT<double> &r : rects) {
      const RectT<double> piece = r.Intersect(partRect);
      const RCPtr<LRenderContextInfo> context = renderer->GetCurrentContext();
      if (IsEmpty(piece) || (context && !Overlaps(piece, context->state.clip))) continue;
      CAutoClip clip(renderer, partRect, piece, RCPtr<LStencil>());
      m_dockedParts[i]->Draw(*renderer, size);
    }
  }
  return S_OK;
}

HRESULT LLook::DrawLabelText(const RCPtr<LRenderer> &renderer, const RectRegion &dirty,
                             const PointT<double> &scrollOffset) {
  if (!m_fontText) return S_OK;
  const PointT<LONG> textSize = m_fontText->GetSize();
  const RectT<double> textBox(m_textPosition.x, m_textPosition.y, textSize.x, textSize.y);
  const RectT<double> lookBox(0, 0, m_size.x, m_size.y);
  for (const RectT<double> &r : EffectiveRects(*renderer, dirty)) {
    const RectT<double> piece = r.Intersect(textBox);
    const RCPtr<LRenderContextInfo> context = renderer->GetCurrentContext();
    if (IsEmpty(piece) || (context && !Overlaps(piece, context->state.clip))) continue;
    // The outer clip spans the whole look with its stencil. The inner clip created below keeps
    // glyphs inside the text box.
    CAutoClip lookClip(renderer, lookBox, piece, m_stencil);
    // Without a foreground part no text is drawn.
    if (!m_textForeground) continue;
    if (m_textForeground->GetBitmap())
      ThrowException<std::domain_error>("Bitmap fill for text foreground part not yet implemented.",
                                        "VN::LLook::DrawLabelText", kLookSource, 289);
    const RCPtr<LColorizer> &colorizer = m_textForeground->GetColorizer();
    if (!colorizer) continue;
    if (!LBitmap::IsSolid(*colorizer))
      ThrowException<std::domain_error>("Gradient fill for text foreground part not yet implemented.",
                                        "VN::LLook::DrawLabelText", kLookSource, 298);
    CAutoClip textClip(renderer, textBox, textBox, RCPtr<LStencil>());
    ColorRGBAf color = colorizer->color;
    color.a *= m_textForeground->GetAlphaMultiplier();
    for (LONG i = 0; i < m_fontText->GetLineCount(); ++i) {
      const RectT<float> line = m_fontText->GetLineRect(i);
      // The scroll offset moves lines up and left: a line at 5,20 with scroll 0,12 is drawn at
      // 5,8.
      const PointT<double> position(line.x - scrollOffset.x, line.y - scrollOffset.y);
      renderer->DrawText(m_fontText->GetLine(i), m_fontText->GetFont(), position.Round(), color);
    }
  }
  return S_OK;
}

}  // namespace VN
