// The machine's fonts as GDI+ sees them: families found through the
// machine's own fontconfig configuration (its fonts folder only), matched
// without case, and per family and style a FreeType face with the metrics
// GDI+ reports (from the file's head and OS/2 tables) and a cairo face to
// draw with. Faces are loaded once and kept for the process's life, and
// each name and style is resolved once: the fonts are read when the catalog
// is made, so layout pays no fontconfig search per measured text.
#pragma once

#include <gdiplus.h>

#include <cairo.h>

#include <optional>
#include <string>

namespace Gdiplus {

struct FaceMetrics {
  UINT16 emHeight = 0;     // units per em
  UINT16 cellAscent = 0;   // OS/2 usWinAscent
  UINT16 cellDescent = 0;  // OS/2 usWinDescent
  UINT16 lineSpacing = 0;
};

struct Face {
  FaceMetrics metrics;
  cairo_font_face_t *cairo = nullptr;  // owned by the catalog
};

// The family's name as the fonts spell it; nothing for a family not there.
std::optional<std::u16string> FindFamily(const std::u16string &name);
// The family fontconfig's generic name ("sans-serif", "serif", "monospace") resolves to.
std::optional<std::u16string> GenericFamily(const char *generic);
// The face for a family and style (bold and italic synthesised where the
// family lacks them); nothing when the family has no face.
const Face *FindFace(const std::u16string &family, INT style);

}  // namespace Gdiplus
