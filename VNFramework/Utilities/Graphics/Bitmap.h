// The images skins draw from: PNG images among the program's "GDIPLUS"
// resources ("::" names) or image files, each loaded once per name into a
// process-wide cache; rectangles of them (sub-bitmaps that share the
// owner's pixels); owning copies, filled images and colorized ones; and
// locked pixel access.
//
// Contracts:
// - GetBitmap gives the cached bitmap for a name or null when it cannot be
//   loaded (nothing is cached then). The cache key is the "::" name, or the
//   file's long path (GetLongPathNameW, the name itself when that fails),
//   upper-cased. The cache holds an internal reference: a bitmap only the
//   cache holds leaves it and is destroyed.
// - A sub-bitmap's parent is always the owning bitmap; its origin adds up.
//   Nothing limits its rectangle to the owner's image; a rectangle reaching
//   outside it locks nothing (LBitmapData is 0 x 0 without pixels) and
//   colorizing it changes nothing.
// - Gradients are not produced: every request for one throws the domain
//   error of line 356; masked colorizing throws that of line 434.
// - Errors carry the panel's texts ("Runtime Error : VN::LBitmap::
//   CreateFilledBitmap : Utilities\Graphics\Bitmap : Line 321" ...).
// - UI thread only; the cache is not locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/ColorRGBAf.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Storage/StringT.h"

namespace Gdiplus {
class Bitmap;
}

namespace VN {

class LColorizer;
class LBitmapData;

class LBitmap : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  static RCPtr<LBitmap> GetBitmap(const String &name);
  // Width or height 0 or less: this bitmap's whole rectangle.
  RCPtr<LBitmap> CreateSubBitmap(LONG x, LONG y, LONG width, LONG height);
  // A new owning bitmap with a copy of this one's pixels, of this one's
  // size; without an image (nothing to draw, every pixel 0) when the
  // rectangle reaches outside the owner's image.
  RCPtr<LBitmap> CreateOwnCopy();
  static RCPtr<LBitmap> CreateFilledBitmap(const PointT<LONG> &size, const ColorRGBAf &color);
  [[noreturn]] static RCPtr<LBitmap> CreateGradientFilledBitmap(const PointT<LONG> &size, const ColorRGBAf &start,
                                                                const ColorRGBAf &end, bool radial);
  static RCPtr<LBitmap> CreateColorizedBitmap(const RCPtr<LColorizer> &colorizer, float opacity,
                                              const PointT<LONG> &size);
  // Tints red, green and blue towards the colour by its alpha times the
  // opacity; alpha stays.
  static void ApplyColorizer(const RCPtr<LBitmap> &bitmap, const RCPtr<LColorizer> &colorizer, float opacity);
  [[noreturn]] static void ApplyMaskedColorizer(const RCPtr<LBitmap> &bitmap, const RCPtr<LColorizer> &colorizer,
                                                float opacity, const RCPtr<LBitmap> &mask);
  // The image of a visual part: a colorized copy of the mask or the image,
  // else a colorized fill of the size.
  static RCPtr<LBitmap> CreatePartBitmap(const RCPtr<LColorizer> &colorizer, float opacity, const PointT<LONG> &size,
                                         const RCPtr<LBitmap> &image, const RCPtr<LBitmap> &mask);
  // A solid fill: type 0, or equal colours in all four channels.
  static bool IsSolid(const LColorizer &colorizer);
  // Pixel access to the owner's whole rectangle, locked for reading.
  RCPtr<LBitmapData> GetData();
  // The pixel at (x, y) of this bitmap's rectangle as 0xAARRGGBB; 0 when it
  // lies outside the image.
  DWORD GetPixelARGB(LONG x, LONG y);

  HRESULT ReleaseInternalReferences() override;
  ~LBitmap() override;

  LONG GetX() const { return m_x; }
  LONG GetY() const { return m_y; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  const RCPtr<LBitmap> &GetParent() const { return m_parent; }
  // The owning bitmap's identity: the same for every bitmap cut from one
  // image, so that they share what is made of its pixels (a texture).
  uintptr_t GetHandle() const {
    return reinterpret_cast<uintptr_t>(m_parent ? static_cast<const LBitmap *>(m_parent.Get()) : this);
  }
  const String &GetName() const { return m_name; }
  // The GDI+ image that holds the pixels (the owner's); null for a bitmap
  // without pixels.
  Gdiplus::Bitmap *GetGdiplusBitmap() const;

 private:
  LBitmap() = default;
  LBitmap(const String &name, const String &cacheKey);

  LONG m_x = 0;
  LONG m_y = 0;
  LONG m_width = 0;
  LONG m_height = 0;
  RCPtr<LBitmap> m_parent;
  String m_name;
  String m_cacheKey;
  std::unique_ptr<Gdiplus::Bitmap> m_image;
  // The pixels of a filled bitmap, which its image is made over.
  std::vector<DWORD> m_pixels;
};

// The pixels of a bitmap's rectangle, locked as 32-bit ARGB while this
// lives. A lock GDI+ refuses leaves width, height and stride 0 and no
// pixels.
class LBitmapData : public virtual LRefCountedObject {
 public:
  LBitmapData(const RCPtr<LBitmap> &bitmap, UINT lockMode);
  ~LBitmapData() override;

  LONG GetWidth() const;
  LONG GetHeight() const;
  LONG GetStride() const;
  const DWORD *GetPixelPtr(LONG x, LONG y) const;
  DWORD *GetPixelPtr(LONG x, LONG y);
  // One pixel of the owner's image at (x, y) of the bitmap's rectangle, each
  // byte over 255; all 0 when GDI+ fails.
  ColorRGBAf GetPixelColor(LONG x, LONG y) const;

 private:
  RCPtr<LBitmap> m_bitmap;
  struct Lock;
  std::unique_ptr<Lock> m_lock;
};

}  // namespace VN
