// A rendered FreeType bitmap as one coverage byte per pixel, top row first:
// a monochrome bitmap's set bits (most significant first in each byte)
// become 255 and its clear bits 0, with a stride of the width; any other
// bitmap is copied byte for byte at its own pitch.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/PixelBuffer.h"

namespace VN {

RCPtr<LPixelBuffer<unsigned char>> CoverageOf(const FT_Bitmap &bitmap);

}  // namespace VN
