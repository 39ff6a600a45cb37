/*
 * Holds the skin's colorizers and visual-part descriptors and turns a descriptor into a drawable
 * part. Both public constructors build through New: one needs an image file and takes its size
 * from the image reference, the other needs a colorizer and takes the given size. GetVisualPart
 * builds the part once, from the image bitmap if there is one and otherwise from the colorizer,
 * and caches it. The part is linked back to its descriptor.
 */
#include "ControlBase/Skins/VisualPartDescriptor.h"

namespace VN {

RCPtr<LColorizer> LColorizer::Create(const StringT<WCHAR, char> &name, LONG colorType, const ColorRGBAf &color,
                                     const ColorRGBAf &gradientEndColor, float gradientStartX, float gradientStartY,
                                     float gradientEndX, float gradientEndY) {
  RCPtr<LColorizer> colorizer(new LColorizer());
  colorizer->name = name;
  colorizer->colorType = colorType;
  colorizer->color = color;
  colorizer->gradientEndColor = gradientEndColor;
  colorizer->gradientStartX = gradientStartX;
  colorizer->gradientStartY = gradientStartY;
  colorizer->gradientEndX = gradientEndX;
  colorizer->gradientEndY = gradientEndY;
  return colorizer;
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::CreateWithImage(const StringT<WCHAR, char> &name,
                                                                    const PartImageRef &image, LONG resizeType,
                                                                    const RCPtr<LColorizer> &colorizer,
                                                                    float colorizerAlphaMod, const PartImageRef &mask) {
  // Without an image file there is no part; the width and height come from the image reference.
  if (image.file.IsEmpty()) return RCPtr<LVisualPartDescriptor>();
  RCPtr<LVisualPartDescriptor> part = New(name, colorizer, image.width, image.height, resizeType, colorizerAlphaMod, mask);
  part->image = image;
  return part;
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::CreateWithColorizer(const StringT<WCHAR, char> &name,
                                                                        const RCPtr<LColorizer> &colorizer,
                                                                        LONG width, LONG height, LONG resizeType,
                                                                        float colorizerAlphaMod,
                                                                        const PartImageRef &mask) {
  // A part without an image must have a colorizer, or no part is made.
  if (!colorizer) return RCPtr<LVisualPartDescriptor>();
  return New(name, colorizer, width, height, resizeType, colorizerAlphaMod, mask);
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::New(const StringT<WCHAR, char> &name,
                                                        const RCPtr<LColorizer> &colorizer, LONG width, LONG height,
                                                        LONG resizeType, float colorizerAlphaMod,
                                                        const PartImageRef &mask) {
  RCPtr<LVisualPartDescriptor> part(new LVisualPartDescriptor());
  part->name = name;
  part->width = width;
  part->height = height;
  part->resizeType = resizeType;
  part->colorizer = colorizer;
  part->colorizerAlphaMod = colorizerAlphaMod;
  part->mask = mask;
  return part;
}

// Cuts the rectangle x, y, width, height out of the whole file's bitmap. Returns the empty pointer
// when the file gives no bitmap.
RCPtr<LBitmap> LVisualPartDescriptor::LoadPartBitmap(const PartImageRef &reference) {
  RCPtr<LBitmap> bitmap = LBitmap::GetBitmap(reference.file);
  if (!bitmap) return bitmap;
  return bitmap->CreateSubBitmap(reference.x, reference.y, reference.width, reference.height);
}

RCPtr<LVisualPart> LVisualPartDescriptor::GetVisualPart() {
  // Built on the first call only; later calls return the cached part.
  if (visualPart) return visualPart;
  // The mask is loaded only when a mask file is named.
  const RCPtr<LBitmap> maskBitmap = mask.file.IsEmpty() ? RCPtr<LBitmap>() : LoadPartBitmap(mask);
  RCPtr<LVisualPart> part;
  // The image takes precedence when both an image and a colorizer are present. A colorizer-only
  // part has no bitmap, and its size comes from width and height.
  if (!image.file.IsEmpty()) {
    part = LVisualPart::CreateFromBitmap(name, LoadPartBitmap(image), resizeType, colorizer, colorizerAlphaMod,
                                         maskBitmap);
  } else if (colorizer) {
    part = RCPtr<LVisualPart>(new LVisualPart(name, RCPtr<LBitmap>(), resizeType, colorizer,
                                              PointT<LONG>(width, height), colorizerAlphaMod, maskBitmap));
  }
  // When nothing was built, nothing is cached, so the next call tries again.
  if (!part) return part;
  visualPart = part;
  // The part gets a counted pointer back to this descriptor.
  part->SetOwnerDescriptor(RCPtr<LVisualPartDescriptor>(this));
  return part;
}

}  // namespace VN
