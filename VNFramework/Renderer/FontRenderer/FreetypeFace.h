// FreeType faces opened from the bytes of a font file read through the
// framework rather than by FreeType's own file calls: font files are the
// machine's (C:\ paths only the platform resolves), and the system never
// opens host paths itself.
//
// Contracts:
// - OpenFaceFromSource hands FreeType a stream over the source; FreeType
//   owns the source from then on and lets it go when the face is done or
//   the open fails. FreeType's error code comes back unchanged.
// - A read at or past the source's end, or one the source cannot do,
//   gives FreeType no bytes (an error to it, never an exception).
// - OpenFaceFromFile reads the file through VN::File; a file that cannot be
//   opened or whose length is unknown gives FT_Err_Cannot_Open_Resource.
#pragma once

#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "Utilities/Storage/StringT.h"

namespace VN {

class FontFileSource {
 public:
  virtual ~FontFileSource() = default;
  virtual unsigned long Size() const = 0;
  // Up to count bytes at offset (offset + count lies within Size()); how
  // many were read, 0 on failure.
  virtual unsigned long Read(unsigned long offset, unsigned char *buffer, unsigned long count) noexcept = 0;
};

FT_Error OpenFaceFromSource(FT_Library library, std::unique_ptr<FontFileSource> source, FT_Long faceIndex,
                            FT_Face *face);
FT_Error OpenFaceFromFile(FT_Library library, const StringT<WCHAR, char> &path, FT_Long faceIndex, FT_Face *face);

}  // namespace VN
