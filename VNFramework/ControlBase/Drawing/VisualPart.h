// The drawable form of a skin part: a colour fill, or a bitmap fitted into
// its rectangle by a resize type (0 stretch, 1 tile, 2 centre). It also
// answers the colour at a point, which is how controls hit-test transparent
// pixels. Built once from its part descriptor, which caches it.
//
// Contracts:
// - A bitmap gives the part its size. A colorizer with a bitmap, a mask or a
//   gradient makes the part a colorized bitmap (LBitmap::CreatePartBitmap;
//   gradients throw there); a solid colorizer alone stays a colour fill.
// - Draw fills its colour (alpha times the alpha multiplier; nothing when
//   not above 0) over the size, or only over its own size centred for resize
//   type 2; a bitmap part draws its bitmap fitted by the resize type.
// - Colours are packed 0xAARRGGBB; outside the part 0x00FFFFFF (white, fully
//   transparent). A tiled part of width or height 0 answers that too.
// - A part cached by its descriptor counts that reference as internal: when
//   only the cache holds it, it leaves the cache and goes.
// - Errors: "Runtime Error : VN::LVisualPart::Draw : ControlBase\VisualPart :
//   Line 220" (neither bitmap nor colorizer), GetColorAtPoint's lines 93 (no
//   colorizer), 78 (linear gradient), 83 (radial) and 167 (resize type).
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LColorizer;
class LRenderer;
class LVisualPartDescriptor;

class LVisualPart : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  static constexpr DWORD kTransparent = 0x00FFFFFF;

  LVisualPart(const String &name, const RCPtr<LBitmap> &bitmap, LONG resizeType, const RCPtr<LColorizer> &colorizer,
              const PointT<LONG> &size, float alphaMultiplier, const RCPtr<LBitmap> &mask);
  ~LVisualPart() override;
  // Null for a null bitmap.
  static RCPtr<LVisualPart> CreateFromBitmap(const String &name, const RCPtr<LBitmap> &bitmap, LONG resizeType,
                                             const RCPtr<LColorizer> &colorizer, float alphaMultiplier,
                                             const RCPtr<LBitmap> &mask);

  virtual HRESULT Draw(LRenderer &renderer, const PointT<float> &size);
  // The colour at a point of the part drawn at a size.
  DWORD GetColorAtPoint(const PointT<float> &point, const PointT<float> &size) const;
  // The colour of one of the part's own pixels.
  DWORD GetColorAtPoint(LONG x, LONG y) const;

  // The descriptor whose cache holds this part.
  void SetOwnerDescriptor(const RCPtr<LVisualPartDescriptor> &descriptor);
  HRESULT ReleaseInternalReferences() override;

  const String &GetName() const { return m_name; }
  const RCPtr<LBitmap> &GetBitmap() const { return m_bitmap; }
  const RCPtr<LColorizer> &GetColorizer() const { return m_colorizer; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  LONG GetResizeType() const { return m_resizeType; }
  float GetAlphaMultiplier() const { return m_alphaMultiplier; }

 private:
  String m_name;
  RCPtr<LBitmap> m_bitmap;
  LONG m_width = 0;
  LONG m_height = 0;
  LONG m_resizeType = 0;
  RCPtr<LColorizer> m_colorizer;
  float m_alphaMultiplier = 1.0f;
  RCPtr<LBitmap> m_mask;
  RCPtr<LVisualPartDescriptor> m_owner;
};

}  // namespace VN
