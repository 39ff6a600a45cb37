/*
 * Turns a skin part into something that draws and answers hit-test colours. The constructor
 * chooses between a plain colour fill and a bitmap, colorizing the bitmap when a colorizer comes
 * with a bitmap, a mask or a non-solid fill. Draw hands that bitmap to the renderer with the
 * resize type, or fills the colour. The point-and-size colour lookup maps a point of the drawn
 * size back onto one of the part's own pixels by resize type, then defers to the own-pixel lookup.
 * SetOwnerDescriptor and ReleaseInternalReferences tie the part to its descriptor's cache.
 */
#include "ControlBase/Drawing/VisualPart.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ControlBase/Skins/VisualPartDescriptor.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"

namespace VN {

namespace {

constexpr char kVisualPartSource[] = "ControlBase\\VisualPart";
// Part sizes are clamped to ±2^23 before they are compared with float drawn sizes.
constexpr double kSizeLimit = 8388608.0;        // 2^23
constexpr float kSizeTolerance = 1.1920929e-6f;  // as equal sizes

// Adds 0.5 and truncates, as the tiled lookup rounds.
LONG RoundUp(double v) { return static_cast<LONG>(v + 0.5); }

}  // namespace

// The size argument counts only when there is no bitmap, because a bitmap's own dimensions replace
// it. A solid colorizer on its own leaves m_bitmap null, which selects the colour-fill path in
// Draw and GetColorAtPoint.
LVisualPart::LVisualPart(const String &name, const RCPtr<LBitmap> &bitmap, LONG resizeType,
                         const RCPtr<LColorizer> &colorizer, const PointT<LONG> &size, float alphaMultiplier,
                         const RCPtr<LBitmap> &mask)
    : m_name(name),
      m_bitmap(bitmap),
      m_width(size.x),
      m_height(size.y),
      m_resizeType(resizeType),
      m_colorizer(colorizer),
      m_alphaMultiplier(alphaMultiplier),
      m_mask(mask) {
  if (bitmap) {
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
  }
  if (colorizer && (bitmap || mask || !LBitmap::IsSolid(*colorizer)))
    m_bitmap = LBitmap::CreatePartBitmap(colorizer, alphaMultiplier, PointT<LONG>(m_width, m_height), bitmap, mask);
}

LVisualPart::~LVisualPart() = default;

RCPtr<LVisualPart> LVisualPart::CreateFromBitmap(const String &name, const RCPtr<LBitmap> &bitmap, LONG resizeType,
                                                 const RCPtr<LColorizer> &colorizer, float alphaMultiplier,
                                                 const RCPtr<LBitmap> &mask) {
  if (!bitmap) return RCPtr<LVisualPart>();
  return RCPtr<LVisualPart>(new LVisualPart(name, bitmap, resizeType, colorizer,
                                            PointT<LONG>(bitmap->GetWidth(), bitmap->GetHeight()), alphaMultiplier,
                                            mask));
}

HRESULT LVisualPart::Draw(LRenderer &renderer, const PointT<float> &size) {
  const LONG width = RoundToPixel(size.x), height = RoundToPixel(size.y);
  if (m_bitmap) {
    renderer.DrawBitmap(m_bitmap, RectT<LONG>(0, 0, width, height), m_resizeType);
    return S_OK;
  }
  if (!m_colorizer) ThrowException<std::runtime_error>("", "VN::LVisualPart::Draw", kVisualPartSource, 220);
  ColorRGBAf color = m_colorizer->color;
  color.a *= m_alphaMultiplier;
  // The negated test also skips a NaN alpha.
  if (!(color.a > 0)) return S_OK;
  // Centring puts a 4 by 2 colour drawn at 20 by 6 at ((20 - 4) / 2, (6 - 2) / 2) = (8, 2).
  const RectT<LONG> rect = m_resizeType == LRenderer::kResizeCenter
                               ? RectT<LONG>((width - m_width) / 2, (height - m_height) / 2, m_width, m_height)
                               : RectT<LONG>(0, 0, width, height);
  renderer.FillRect(rect, color, true);
  return S_OK;
}

DWORD LVisualPart::GetColorAtPoint(LONG x, LONG y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kTransparent;
  if (m_bitmap) return m_bitmap->GetPixelARGB(x, y);
  if (!m_colorizer) ThrowException<std::runtime_error>("", "VN::LVisualPart::GetColorAtPoint", kVisualPartSource, 93);
  if (m_colorizer->colorType == LColorizer::kLinearGradient)
    ThrowException<std::runtime_error>("", "VN::LVisualPart::GetColorAtPoint", kVisualPartSource, 78);
  if (m_colorizer->colorType != LColorizer::kSolidFill)
    ThrowException<std::runtime_error>("", "VN::LVisualPart::GetColorAtPoint", kVisualPartSource, 83);
  ColorRGBAf color = m_colorizer->color;
  color.a *= m_alphaMultiplier;
  return color.ToARGB();
}

DWORD LVisualPart::GetColorAtPoint(const PointT<float> &point, const PointT<float> &size) const {
  const double partWidth = std::clamp(static_cast<double>(m_width), -kSizeLimit, kSizeLimit);
  const double partHeight = std::clamp(static_cast<double>(m_height), -kSizeLimit, kSizeLimit);
  // When the drawn size matches the own size within the tolerance, the point is a direct pixel and
  // no resize mapping is applied.
  if (std::fabs(size.x - partWidth) <= kSizeTolerance && std::fabs(size.y - partHeight) <= kSizeTolerance)
    return GetColorAtPoint(RoundToPixel(point.x), RoundToPixel(point.y));
  if (point.x < 0 || point.y < 0 || point.x >= size.x || point.y >= size.y) return kTransparent;
  switch (m_resizeType) {
    case LRenderer::kResizeTile: {
      // Fault fix: a part of width or height 0 has no pixel to repeat.
      const LONG tileWidth = RoundUp(partWidth), tileHeight = RoundUp(partHeight);
      if (tileWidth <= 0 || tileHeight <= 0) return kTransparent;
      // With a 3-pixel tile, x 4.4 rounds to 4 and reads column 4 % 3 = 1.
      return GetColorAtPoint(RoundUp(point.x) % tileWidth, RoundUp(point.y) % tileHeight);
    }
    case LRenderer::kResizeCenter:
      // A 4-wide part drawn 10 wide is shifted by (10 - 4) * 0.5 = 3, so x 3 reads column 0.
      return GetColorAtPoint(RoundToPixel(point.x - (size.x - partWidth) * 0.5),
                             RoundToPixel(point.y - (size.y - partHeight) * 0.5));
    // When enlarging, the point is scaled down to a single pixel. When shrinking, one drawn pixel
    // covers sx by sy own pixels: a part 10 wide drawn 5 wide has sx 2, so x 3 covers columns 6 to
    // 7. The first pixel found there with a non-zero alpha is answered.
    case LRenderer::kResizeStretch: {
      const double sx = partWidth / size.x, sy = partHeight / size.y;
      if (size.x >= partWidth && size.y >= partHeight)
        return GetColorAtPoint(static_cast<LONG>(sx * point.x), static_cast<LONG>(sy * point.y));
      const RectT<double> area = RectT<double>(std::floor(sx * point.x), std::floor(sy * point.y), std::max(sx, 1.0),
                                               std::max(sy, 1.0))
                                     .SnapToPixels();
      for (LONG x = static_cast<LONG>(area.x); x < static_cast<LONG>(area.Right()); ++x) {
        for (LONG y = static_cast<LONG>(area.y); y < static_cast<LONG>(area.Bottom()); ++y) {
          const DWORD color = GetColorAtPoint(x, y);
          if ((color >> 24) != 0) return color;
        }
      }
      return kTransparent;
    }
    default:
      ThrowException<std::runtime_error>("", "VN::LVisualPart::GetColorAtPoint", kVisualPartSource, 167);
  }
}

void LVisualPart::SetOwnerDescriptor(const RCPtr<LVisualPartDescriptor> &descriptor) {
  m_owner = descriptor;
  // The owner's cache holds this part, and that hold is counted as an internal reference.
  AddInternalReferences(1);
}

HRESULT LVisualPart::ReleaseInternalReferences() {
  if (GetRefCount() == 0) return 1;
  if (!m_owner) return E_FAIL;
  // The descriptor lets go of its cached part; this part then lets go of
  // the descriptor, which may go with it.
  const RCPtr<LVisualPartDescriptor> owner = std::move(m_owner);
  AddInternalReferences(-1);
  owner->visualPart = RCPtr<LVisualPart>();
  return S_OK;
}

}  // namespace VN
