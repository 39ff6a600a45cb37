/*
 * Builds a renderer for a type code. OpenGL gets a glyph renderer wrapped in a FreeType font
 * renderer, plus the window. GDI+ and Direct3D 9 are built without the window. Any other code
 * throws a domain error.
 */
#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "Renderer/D3D9Renderer.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Renderer/Renderer.h"

namespace VN {

RCPtr<LRenderer> LRenderer::Create(LONG type, HWND window) {
  switch (type) {
    case kOpenGL: {
      // No fallback: a failing OpenGL set-up throws to the application's start-up.
      RCPtr<LGlyphProcessor> glyphs = LGLGlyphRenderer::Create();
      RCPtr<LFontRenderer> fonts(new LFreetypeFontRenderer(glyphs));
      return RCPtr<LRenderer>(new LGLRenderer(fonts, window));
    }
    case kGdiPlus: return RCPtr<LRenderer>(new LGDIRenderer);
    case kDirect3D9: return RCPtr<LRenderer>(new LD3D9Renderer);
    // The message is empty, so the thrown text holds only the kind, the function and the place.
    default: ThrowException<std::domain_error>("", "VN::LRenderer::Create", "Renderer\\Renderer", 116);
  }
}

}  // namespace VN
