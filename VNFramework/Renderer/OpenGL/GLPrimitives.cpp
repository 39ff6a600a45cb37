// The vector drawing slots of the OpenGL renderer and their display lists.
#include <cmath>

#include "Renderer/OpenGL/GLErrors.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Utilities/Graphics/ColorRectListT.h"
#include "Utilities/Graphics/PolylineT.h"

namespace VN {

namespace {

// Drops the key's list from a cache, keeping the key's entry.
void DropList(LGLRenderer::ListCache &cache, LONG key) {
  // Peek first so an absent key is not inserted just to be dropped.
  if (cache.Peek(key) != nullptr) cache.GetOrInsert(key, true);
}

void SetColor(const ColorRGBAf &color) { glColor4f(color.r, color.g, color.b, color.a); }

// Half away from zero, limited to the 32-bit range.
LONG RoundToLong(float v) {
  // 2.5 gives 3, -2.5 gives -3, and 3e9 is held at 2147483647.
  const double rounded = v < 0 ? std::ceil(static_cast<double>(v) - 0.5) : std::floor(static_cast<double>(v) + 0.5);
  return static_cast<LONG>(std::fmin(std::fmax(rounded, -2147483648.0), 2147483647.0));
}

// close repeats the first corner so that a line strip draws the fourth side too.
void QuadOrStrip(GLenum mode, const RectT<double> &r, bool close) {
  glBegin(mode);
  glVertex2d(r.x, r.y);
  glVertex2d(r.Right(), r.y);
  glVertex2d(r.Right(), r.Bottom());
  glVertex2d(r.x, r.Bottom());
  if (close) glVertex2d(r.x, r.y);
  glEnd();
}

void DrawVertexArray(GLenum mode, const PolylineT<float> &polyline, GLsizei stride) {
  if (polyline.points.empty()) return;
  glLineWidth(polyline.lineWidth);
  glEnableClientState(GL_VERTEX_ARRAY);
  // A stride of 0 means the floats are tightly packed.
  glVertexPointer(2, GL_FLOAT, stride, &polyline.points[0].x);
  glDrawArrays(mode, 0, static_cast<GLsizei>(polyline.points.size()));
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

// Every caller pushes a matrix first and every path here pops it. A cacheable draw takes the
// changed flag, calls the key's list when it has names, and otherwise compiles the geometry into a
// new one-name list and calls it, since GL_COMPILE draws nothing; when compiling cannot start, the
// geometry is drawn directly. A draw that is not cacheable runs the geometry directly and drops
// any lists left under the key.
template <class Geometry, class BeforeCall>
void LGLRenderer::DrawThroughList(ListCache &cache, ListCache *partner, LONG key, bool &changed, bool cacheable,
                                  const Geometry &geometry, const BeforeCall &beforeCall) {
  RCPtr<LGLDisplayList> compiling;
  if (cacheable) {
    const bool wasChanged = changed;
    changed = false;
    // Fill and outline lists share the polyline's key; as the flag is cleared here, the partner's
    // list is dropped now, or the partner would go on drawing the old shape.
    if (wasChanged && partner != nullptr) DropList(*partner, key);
    // When the geometry changed, the slot comes back without its old list.
    RCPtr<LGLDisplayList> &slot = cache.GetOrInsert(key, wasChanged);
    // A list that never got names (glGenLists failed) is made again rather
    // than called, which would draw nothing.
    if (slot && slot->GetFirstName() != -1) {
      beforeCall();
      slot->Call(0, 1);
      glPopMatrix();
      return;
    }
    slot = RCPtr<LGLDisplayList>(new LGLDisplayList(1));
    if (slot->BeginCompile(0) == S_OK) compiling = slot;
  } else {
    DropList(cache, key);
    if (partner != nullptr) DropList(*partner, key);
  }
  geometry();
  // The list is ended only when its name is still a list in the current context.
  if (compiling && glIsList(static_cast<GLuint>(compiling->GetFirstName()))) {
    glEndList();
    DiscardGLErrors();
    compiling->Call(0, 1);
  }
  glPopMatrix();
}

HRESULT LGLRenderer::DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                              float penWidth) {
  glLineWidth(penWidth);
  SetColor(color);
  glBegin(GL_LINES);
  glVertex2f(from.x, from.y);
  glVertex2f(to.x, to.y);
  glEnd();
  return S_OK;
}

HRESULT LGLRenderer::FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) {
  glLineWidth(penWidth);
  SetColor(color);
  QuadOrStrip(GL_LINE_STRIP, rect.ToDouble().SnapToPixels(), true);
  return S_OK;
}

HRESULT LGLRenderer::FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool solid) {
  if (solid) {
    SetColor(color);
    glDisable(GL_TEXTURE_2D);
    QuadOrStrip(GL_QUADS, rect.ToDouble().SnapToPixels(), false);
    return S_OK;
  }
  if (!GetCurrentContext()) return S_OK;
  const RenderState &state = CurrentState();
  const RectT<double> area = rect.ToDouble();
  // A non-solid fill clears the area: the scissor narrows to it, moved by the origin because
  // glClear ignores the modelview matrix, and then goes back to the clip.
  ApplyScissor(RectT<double>(area.x + state.origin.x, area.y + state.origin.y, area.width, area.height));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ApplyScissor(RectT<double>(state.clip.x + state.origin.x, state.clip.y + state.origin.y, state.clip.width,
                             state.clip.height));
  return S_OK;
}

HRESULT LGLRenderer::DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) {
  glPushMatrix();
  glTranslatef(offset.x, offset.y, 0);
  bool changed = false;  // drawn directly: the list is the caller's, unmarked
  DrawThroughList(m_colorRectLists, nullptr, list.GetHandle(), changed, false, [&] {
    // Reverse order: the first item is drawn last and ends up on top.
    for (auto it = list.items.rbegin(); it != list.items.rend(); ++it) {
      // The position is rounded unscaled and the size scaled: width 2.5 with scaleX 2 gives 5.
      const RectT<LONG> r(RoundToLong(it->rect.x), RoundToLong(it->rect.y), RoundToLong(it->rect.width * list.scaleX),
                          RoundToLong(it->rect.height * list.scaleY));
      ColorRGBAf color;
      color.FromARGB(it->argb);
      FillRect(r, color, true);
    }
  }, [] {});
  return S_OK;
}

namespace {

// Pushes the matrix that DrawThroughList pops.
void BeginPolylineDraw(const PointT<float> &offset, const PointT<float> &scale) {
  glPushMatrix();
  glTranslatef(offset.x, offset.y, 0);
  glScalef(scale.x, scale.y, 1);
}

}  // namespace

HRESULT LGLRenderer::DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                               const PointT<float> &scale, bool cacheable) {
  BeginPolylineDraw(offset, scale);
  glDisable(GL_TEXTURE_2D);
  SetColor(color);
  DrawThroughList(m_lineLists, nullptr, polyline.GetHandle(), polyline.changed, cacheable,
                  [&] { DrawVertexArray(GL_LINES, polyline, 0); }, [] {});
  return S_OK;
}

HRESULT LGLRenderer::DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                  const PointT<float> &scale, bool cacheable) {
  BeginPolylineDraw(offset, scale);
  glDisable(GL_TEXTURE_2D);
  SetColor(color);
  DrawThroughList(m_polylineLists, nullptr, polyline.GetHandle(), polyline.changed, cacheable,
                  [&] { DrawVertexArray(GL_LINE_STRIP, polyline, sizeof(PointT<float>)); }, [] {});
  return S_OK;
}

HRESULT LGLRenderer::DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                 const PointT<float> &scale, bool cacheable) {
  BeginPolylineDraw(offset, scale);
  SetColor(color);
  glLineWidth(polyline.lineWidth);
  // An open strip: the outline closes only when the last point repeats the first.
  DrawThroughList(m_outlineLists, &m_fillLists, polyline.GetHandle(), polyline.changed, cacheable, [&] {
    glBegin(GL_LINE_STRIP);
    for (const PointT<float> &point : polyline.points) glVertex2f(point.x, point.y);
    glEnd();
  }, [&] { SetColor(color); });
  return S_OK;
}

HRESULT LGLRenderer::FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                 const PointT<float> &scale, bool cacheable) {
  BeginPolylineDraw(offset, scale);
  glDisable(GL_TEXTURE_2D);
  SetColor(color);
  DrawThroughList(m_fillLists, &m_outlineLists, polyline.GetHandle(), polyline.changed, cacheable, [&] {
    // The tessellator emits GL calls, so while a list compiles its triangles go into it.
    CGLPolygon polygon;
    polygon.Fill(polyline);
  }, [] {});
  return S_OK;
}

}  // namespace VN
