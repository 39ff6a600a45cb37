/*
 * RenderStart and RenderFinish keep a stack of contexts, and every state operation edits the last
 * context's RenderState. Pushes copy that state onto the context's savedStates. They then change
 * origin and clip through the virtual Translate and SetClipRect, and PopState restores through the
 * same calls. CAutoClip makes one push when built and one PopState when destroyed.
 */
#include "Renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ObjectBase/Exception.h"

namespace VN {

namespace {

constexpr char kRendererSource[] = "Renderer\\Renderer";

// Halves away from zero, kept as a double.
double RoundCoordinate(double v) { return std::trunc(v >= 0 ? v + 0.5 : v - 0.5); }

}  // namespace

HRESULT LRenderer::SetViewport(const RectT<LONG> &viewport) {
  if (m_contexts.empty()) return S_OK;
  m_contexts.back()->viewport = viewport;
  return S_OK;
}

HRESULT LRenderer::SetStencil(const RCPtr<LStencil> &stencil) {
  if (m_contexts.empty()) return S_OK;
  RenderState &state = CurrentState();
  if (state.stencil.Get() != stencil.Get()) state.stencil = stencil;
  return S_OK;
}

HRESULT LRenderer::RenderStart(const RCPtr<LRenderContextInfo> &context) {
  if (!context) ThrowException<std::runtime_error>("Render context is NULL", "VN::LRenderer::RenderStart", kRendererSource, 233);
  // The whole stack is searched, not just its top. The throw comes before push_back, so a rejected
  // context leaves the stack as it was.
  if (std::find(m_contexts.begin(), m_contexts.end(), context) != m_contexts.end())
    ThrowException<std::runtime_error>("Render context reentered.", "VN::LRenderer::RenderStart", kRendererSource, 239);
  m_contexts.push_back(context);
  return S_OK;
}

HRESULT LRenderer::RenderFinish(const RCPtr<LRenderContextInfo> &context) {
  // Only the top context may finish, and an empty stack throws as well.
  if (m_contexts.empty() || !(m_contexts.back() == context))
    ThrowException<std::runtime_error>("RenderFinish context does not match RenderStart context",
                                       "VN::LRenderer::RenderFinish", kRendererSource, 252);
  m_contexts.pop_back();
  return S_OK;
}

HRESULT LRenderer::PushState() {
  if (m_contexts.empty()) return S_OK;
  // The RenderState is copied by value, including its stencil reference, so later edits to the
  // current state leave the saved copy unchanged.
  m_contexts.back()->savedStates.push_back(CurrentState());
  return S_OK;
}

HRESULT LRenderer::PushTranslation(const PointT<double> &offset) {
  if (m_contexts.empty() || m_contexts.back()->savedStates.empty()) return S_OK;
  PushState();
  // For example, an offset of (10.5, −3.5) rounds to (11, −4). The clip then shifts by (−11, +4)
  // so it stays at the same window position.
  const PointT<double> rounded(RoundCoordinate(offset.x), RoundCoordinate(offset.y));
  Translate(rounded);
  RenderState &state = CurrentState();
  state.clip.x -= rounded.x;
  state.clip.y -= rounded.y;
  return S_OK;
}

HRESULT LRenderer::PushClip(const RectT<double> &rect, const RectT<double> &clip, const RCPtr<LStencil> &stencil,
                            bool relative) {
  if (m_contexts.empty()) return S_OK;
  // The origin is read before the push. When not relative, a rect.x of 130.4 with origin 100 gives
  // an offset of 30, so the new origin is 130.
  const PointT<double> origin = CurrentState().origin;
  const PointT<double> offset(RoundCoordinate(relative ? rect.x : rect.x - origin.x),
                              RoundCoordinate(relative ? rect.y : rect.y - origin.y));
  PushState();
  RectT<double> newClip = clip;
  // Relative clips are intersected in the current local coordinates and snapped. They are shifted
  // by the offset after translating, so they land in the new local coordinates. A non-relative
  // clip is used unshifted.
  if (relative) newClip = newClip.Intersect(rect).Intersect(CurrentState().clip);
  SetClipRect(newClip.SnapToPixels());
  Translate(offset);
  if (relative) {
    RenderState &state = CurrentState();
    state.clip.x -= offset.x;
    state.clip.y -= offset.y;
  }
  // If a stencil is already active, a new blank stencil of the given one's size is set instead of
  // it.
  if (stencil) {
    if (CurrentState().stencilActive) {
      SetStencil(LStencil::Create(stencil->GetWidth(), stencil->GetHeight()));
    } else {
      SetStencil(stencil);
      CurrentState().stencilActive = true;
    }
  }
  return S_OK;
}

HRESULT LRenderer::PopState() {
  if (m_contexts.empty()) return S_OK;
  std::deque<RenderState> &saved = m_contexts.back()->savedStates;
  if (saved.empty()) return S_OK;
  // Copied before pop_back, which would otherwise leave the reference dangling.
  const RenderState previous = saved.back();
  saved.pop_back();
  const PointT<double> origin = CurrentState().origin;
  // With an origin of 130 and a previous origin of 100, this translates by −30. Opacity is set
  // directly because it has no virtual setter.
  Translate(PointT<double>(-(origin.x - previous.origin.x), -(origin.y - previous.origin.y)));
  CurrentState().opacity = previous.opacity;
  SetClipRect(previous.clip);
  SetStencil(previous.stencil);
  CurrentState().stencilActive = previous.stencilActive;
  return S_OK;
}

HRESULT LRenderer::SetClipRect(const RectT<double> &clip) {
  if (m_contexts.empty()) return S_OK;
  CurrentState().clip = clip;
  return S_OK;
}

HRESULT LRenderer::Translate(const PointT<double> &offset) {
  if (m_contexts.empty()) return S_OK;
  RenderState &state = CurrentState();
  state.origin.x += offset.x;
  state.origin.y += offset.y;
  return S_OK;
}

HRESULT LRenderer::FillFrameRect(const RectT<LONG> &rect, const ColorRGBAf &fill, const ColorRGBAf &frame,
                                 float penWidth) {
  // Alpha 0 skips that part, and the fill blends over the target.
  if (fill.a > 0) FillRect(rect, fill, true);
  if (frame.a > 0) FrameRect(rect, frame, penWidth);
  return S_OK;
}

RCPtr<LRenderContextInfo> LRenderer::GetCurrentContext() const {
  return m_contexts.empty() ? RCPtr<LRenderContextInfo>() : m_contexts.back();
}

CAutoClip::CAutoClip(const RCPtr<LRenderer> &renderer, const ClipSpec &spec) : m_renderer(renderer) {
  // If the constructor throws, the destructor never runs, so no PopState follows.
  switch (spec.flavor) {
    case ClipSpec::kStateOnly:
      m_renderer->PushState();
      break;
    case ClipSpec::kClip:
      m_renderer->PushClip(spec.rect, spec.clip, spec.stencil, spec.relative);
      break;
    case ClipSpec::kTranslation:
      m_renderer->PushTranslation(spec.translation);
      break;
    default:
      ThrowException<std::runtime_error>("Unknown PushClip flavor", "VN::CAutoClip::CAutoClip", kRendererSource, 406);
  }
}

CAutoClip::CAutoClip(const RCPtr<LRenderer> &renderer, const RectT<double> &rect, const RectT<double> &clip,
                     const RCPtr<LStencil> &stencil)
    : CAutoClip(renderer, ClipSpec{ClipSpec::kClip, rect, clip, stencil, true, {}}) {}

CAutoClip::CAutoClip(const RCPtr<LRenderer> &renderer, const RectT<double> &rect, const RCPtr<LStencil> &stencil)
    : CAutoClip(renderer, rect, rect, stencil) {}

// The default ClipSpec has the kStateOnly flavour, so this becomes a plain PushState.
CAutoClip::CAutoClip(const RCPtr<LRenderer> &renderer) : CAutoClip(renderer, ClipSpec{}) {}

CAutoClip::~CAutoClip() { m_renderer->PopState(); }

}  // namespace VN
