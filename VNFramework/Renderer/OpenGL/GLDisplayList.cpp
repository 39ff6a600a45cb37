/*
 * Manages a block of OpenGL display-list names and a GLU tessellator that fills a polyline as one
 * polygon. Names are generated only on the first BeginCompile, so m_first stays -1 until
 * glGenLists hands back a nonzero base, and the destructor deletes only a block the current
 * context still knows as lists. The tessellator's callbacks are plain GL entry points, so the
 * triangles of Fill are recorded into whichever list is being compiled.
 */
#include "Renderer/OpenGL/GLDisplayList.h"

#include <GL/glu.h>

#include <vector>

#include "Renderer/OpenGL/GLErrors.h"

namespace VN {

LGLDisplayList::~LGLDisplayList() {
  // Only a block that was generated, and whose first name is still a list in the current context,
  // is deleted.
  if (m_first != -1 && glIsList(static_cast<GLuint>(m_first))) {
    glDeleteLists(static_cast<GLuint>(m_first), m_count);
    DiscardGLErrors();
  }
  m_first = -1;
}

HRESULT LGLDisplayList::BeginCompile(GLint index) {
  if (m_first == -1) {
    const GLuint first = glGenLists(m_count);
    // glGenLists answers 0 on failure, which becomes -1 ("no names"); e.g. m_count 1 and a base of
    // 5 make index 0 compile into name 5.
    m_first = first == 0 ? -1 : static_cast<GLint>(first);
  }
  if (m_first == -1 || !glIsList(static_cast<GLuint>(m_first))) return E_FAIL;
  // GL_COMPILE records without executing, so the caller must Call the list afterwards to see
  // anything drawn.
  glNewList(static_cast<GLuint>(m_first + index), GL_COMPILE);
  DiscardGLErrors();
  return S_OK;
}

HRESULT LGLDisplayList::Call(GLint start, GLint count) {
  if (m_first == -1) return E_FAIL;
  // With m_count 1, Call(0, 1) passes and Call(1, 1) gives E_INVALIDARG.
  if (start + count > m_count) return E_INVALIDARG;
  for (GLint i = start; i < start + count; ++i) {
    // Lists run in order; a missing one stops the loop after the earlier ones have already been
    // executed.
    if (!glIsList(static_cast<GLuint>(m_first + i))) return E_FAIL;
    glCallList(static_cast<GLuint>(m_first + i));
    DiscardGLErrors();
  }
  return S_OK;
}

namespace {

// Shared by every CGLPolygon, made once and never deleted.
GLUtesselator *g_tessellator = nullptr;
// Grown and never shrunk; the tessellator holds pointers into it until gluTessEndPolygon.
std::vector<GLdouble> *g_polygonVertices = nullptr;

using TessCallback = void (*)();

}  // namespace

CGLPolygon::CGLPolygon() {
  // Only the first construction configures the tessellator; later ones reuse it.
  if (g_tessellator != nullptr) return;
  g_tessellator = gluNewTess();
  gluTessNormal(g_tessellator, 0, 0, 1);
  gluTessProperty(g_tessellator, GLU_TESS_TOLERANCE, 1.0);
  // Each vertex's data pointer is the vertex itself, so glVertex3dv reads the three doubles
  // directly.
  gluTessCallback(g_tessellator, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(reinterpret_cast<void *>(&glVertex3dv)));
  gluTessCallback(g_tessellator, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(reinterpret_cast<void *>(&glBegin)));
  gluTessCallback(g_tessellator, GLU_TESS_END, reinterpret_cast<TessCallback>(reinterpret_cast<void *>(&glEnd)));
}

void CGLPolygon::Fill(const PolylineT<float> &polyline) {
  if (g_tessellator == nullptr) return;
  if (g_polygonVertices == nullptr) g_polygonVertices = new std::vector<GLdouble>;
  std::vector<GLdouble> &vertices = *g_polygonVertices;
  const size_t n = polyline.points.size();
  // Sized before any pointer is taken, since growing later would move vertices already handed
  // over; 4 points need 12 doubles.
  if (vertices.size() < 3 * n) vertices.resize(3 * n, 0.0);
  // Boundary-only off makes the tessellator emit filled triangles rather than outlines.
  gluTessProperty(g_tessellator, GLU_TESS_BOUNDARY_ONLY, 0);
  gluTessBeginPolygon(g_tessellator, nullptr);
  gluTessBeginContour(g_tessellator);
  for (size_t i = 0; i < n; ++i) {
    GLdouble *vertex = &vertices[3 * i];
    vertex[0] = polyline.points[i].x;
    vertex[1] = polyline.points[i].y;
    vertex[2] = 0;
    gluTessVertex(g_tessellator, vertex, vertex);
  }
  gluTessEndContour(g_tessellator);
  gluTessEndPolygon(g_tessellator);
}

}  // namespace VN
