// The skin's fills and parts. A colorizer is a named solid or gradient fill;
// a part descriptor is a named rectangle of an image file, or a colorizer
// fill of a given size, tinted by its colorizer and masked by a mask image.
// A part descriptor always has an image file or a colorizer.
#pragma once

#include <windows.h>

#include "ControlBase/Drawing/VisualPart.h"
#include "Utilities/Graphics/Bitmap.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/ColorRGBAf.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LColorizer : public virtual LRefCountedObject {
 public:
  static constexpr LONG kSolidFill = 0;
  static constexpr LONG kLinearGradient = 1;
  static constexpr LONG kRadialGradient = 2;

  static RCPtr<LColorizer> Create(const StringT<WCHAR, char> &name, LONG colorType, const ColorRGBAf &color,
                                  const ColorRGBAf &gradientEndColor, float gradientStartX, float gradientStartY,
                                  float gradientEndX, float gradientEndY);

  StringT<WCHAR, char> name;
  LONG colorType = kSolidFill;
  ColorRGBAf color;
  ColorRGBAf gradientEndColor;
  float gradientStartX = 0;
  float gradientStartY = 0;
  float gradientEndX = 0;
  float gradientEndY = 0;

 private:
  LColorizer() = default;
};

// A rectangle of an image file.
struct PartImageRef {
  StringT<WCHAR, char> file;
  LONG x = 0;
  LONG y = 0;
  LONG width = 0;
  LONG height = 0;
};

class LVisualPartDescriptor : public virtual LRefCountedObject {
 public:
  static constexpr LONG kStretch = 0;
  static constexpr LONG kTile = 1;
  static constexpr LONG kCenter = 2;

  // Empty when the image file is empty. The part's size is the image
  // rectangle's.
  static RCPtr<LVisualPartDescriptor> CreateWithImage(const StringT<WCHAR, char> &name, const PartImageRef &image,
                                                      LONG resizeType, const RCPtr<LColorizer> &colorizer,
                                                      float colorizerAlphaMod, const PartImageRef &mask);
  // Empty when the colorizer is empty.
  static RCPtr<LVisualPartDescriptor> CreateWithColorizer(const StringT<WCHAR, char> &name,
                                                          const RCPtr<LColorizer> &colorizer, LONG width, LONG height,
                                                          LONG resizeType, float colorizerAlphaMod,
                                                          const PartImageRef &mask);

  // The drawable part, built on first use and cached (the cache's
  // reference is the part's internal one). Empty, and nothing cached, when
  // no part results (an image that does not load).
  RCPtr<LVisualPart> GetVisualPart();
  // The rectangle of the reference's image (LBitmap::GetBitmap of its file);
  // null when the image does not load.
  static RCPtr<LBitmap> LoadPartBitmap(const PartImageRef &reference);

  StringT<WCHAR, char> name;
  PartImageRef image;
  LONG width = 0;
  LONG height = 0;
  LONG resizeType = kStretch;
  RCPtr<LColorizer> colorizer;
  float colorizerAlphaMod = 1.0f;
  PartImageRef mask;
  RCPtr<LVisualPart> visualPart;

 private:
  LVisualPartDescriptor() = default;
  static RCPtr<LVisualPartDescriptor> New(const StringT<WCHAR, char> &name, const RCPtr<LColorizer> &colorizer,
                                          LONG width, LONG height, LONG resizeType, float colorizerAlphaMod,
                                          const PartImageRef &mask);
};

}  // namespace VN
