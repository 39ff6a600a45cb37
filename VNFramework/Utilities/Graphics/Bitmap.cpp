/*
 * Loads, caches, cuts, copies, fills and tints GDI+ images. GetBitmap maps a name to a cache key
 * and returns the cached LBitmap, or constructs one from a program resource or a file; it caches
 * the bitmap only when its image loaded. Sub-bitmaps hold just an origin, a size and a parent, and
 * reach pixels through the owner's image. LBitmapData locks a bitmap's rectangle as 32-bit ARGB
 * for as long as it lives. Colorizing writes through such a lock, so CreatePartBitmap tints an own
 * copy rather than the shared image.
 */
#include "Utilities/Graphics/Bitmap.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include <combaseapi.h>
#include <gdiplus.h>

#include "ControlBase/Skins/VisualPartDescriptor.h"
#include "ObjectBase/Exception.h"

namespace VN {

namespace {

constexpr char kBitmapSource[] = "Utilities\\Graphics\\Bitmap";
constexpr WCHAR kResourcePrefix[] = u"::";

using String = LBitmap::String;

// The loaded bitmaps by cache key. Raw pointers: each entry is one internal
// reference the bitmap counts, given back in ReleaseInternalReferences.
std::map<String, LBitmap *> &Cache() {
  static auto *cache = new std::map<String, LBitmap *>;
  return *cache;
}

bool IsResourceName(const String &name) { return name.GetLength() >= 2 && name.Left(2).EqualsChars(kResourcePrefix); }

// A "GDIPLUS" resource of the program, read through a stream over movable
// memory that the image keeps (and frees when it goes).
Gdiplus::Bitmap *LoadResourceImage(const String &name) {
  // Example: "::logo.png" becomes the resource name "LOGO_PNG": the prefix is dropped, the name
  // upper-cased, and dots and spaces become underscores.
  String resourceName = name.MidToEnd(2).ToUpper();
  resourceName.ReplaceChars(u". ", u'_');
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, resourceName.GetChars(), u"GDIPLUS");
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = resource != nullptr ? SizeofResource(module, resource) : 0;
  if (bytes == nullptr || size == 0) return nullptr;
  // The resource bytes are copied into a movable global block because CreateStreamOnHGlobal needs
  // one. TRUE hands the block to the stream, which frees it on its final release.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  IStream *stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  auto *image = new Gdiplus::Bitmap(stream);
  stream->Release();
  return image;
}

String CacheKeyOf(const String &name) {
  if (IsResourceName(name)) return name.ToUpper();
  WCHAR longPath[MAX_PATH];
  // A result of MAX_PATH or more is the buffer size needed, not a path, so the name is used as
  // given. Upper-casing lets names that differ only in case share one entry.
  const DWORD length = GetLongPathNameW(name.GetChars(), longPath, MAX_PATH);
  return (length == 0 || length >= MAX_PATH ? name : String(longPath)).ToUpper();
}

BYTE Tint(BYTE channel, float color, float alpha) {
  const float c = static_cast<float>(channel) / 255.0f;
  // A linear blend, rounded to nearest. Channel 0 towards 1.0 at alpha 0.5 gives 127.5 + 0.5 =
  // 128. Channel 255 towards 0 at alpha 0.25 gives 191.25 + 0.5, truncated to 191.
  return static_cast<BYTE>(static_cast<int>((c * (1.0f - alpha) + color * alpha) * 255.0f + 0.5f));
}

Gdiplus::Rect RectOf(const LBitmap &bitmap) {
  return Gdiplus::Rect(bitmap.GetX(), bitmap.GetY(), bitmap.GetWidth(), bitmap.GetHeight());
}

}  // namespace

LBitmap::LBitmap(const String &name, const String &cacheKey) : m_name(name), m_cacheKey(cacheKey) {
  Gdiplus::Bitmap *image = IsResourceName(name) ? LoadResourceImage(name) : new Gdiplus::Bitmap(name.GetChars());
  // A missing image, or one with a bad status, leaves m_image empty, which GetBitmap takes as
  // failure.
  if (image == nullptr) return;
  if (image->GetLastStatus() != Gdiplus::Ok) {
    delete image;
    return;
  }
  m_image.reset(image);
  m_width = static_cast<LONG>(image->GetWidth());
  m_height = static_cast<LONG>(image->GetHeight());
}

LBitmap::~LBitmap() = default;

RCPtr<LBitmap> LBitmap::GetBitmap(const String &name) {
  const String key = CacheKeyOf(name);
  auto found = Cache().find(key);
  if (found != Cache().end()) return RCPtr<LBitmap>(found->second);
  RCPtr<LBitmap> bitmap(new LBitmap(name, key));
  if (!bitmap->m_image) return RCPtr<LBitmap>();
  // The extra reference and the internal reference are the cache's share;
  // ReleaseInternalReferences gives both back.
  bitmap->AddRef();
  bitmap->AddInternalReferences(1);
  Cache().emplace(key, bitmap.Get());
  return bitmap;
}

HRESULT LBitmap::ReleaseInternalReferences() {
  // Only a cached bitmap has a name; sub-bitmaps, copies and fills have none. Emptying the name
  // makes a second call skip this block.
  if (!m_name.IsEmpty()) {
    auto found = Cache().find(m_cacheKey);
    if (found != Cache().end() && found->second == this) {
      m_name.Empty();
      Cache().erase(found);
      AddInternalReferences(-1);
      Release();
    }
  }
  // S_OK only when the caller's own reference is the last one left.
  return GetInternalReferenceCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

Gdiplus::Bitmap *LBitmap::GetGdiplusBitmap() const {
  // A sub-bitmap's parent is always an owner, so this recurses at most one level.
  return m_parent ? m_parent->GetGdiplusBitmap() : m_image.get();
}

RCPtr<LBitmap> LBitmap::CreateSubBitmap(LONG x, LONG y, LONG width, LONG height) {
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    width = m_width;
    height = m_height;
  }
  RCPtr<LBitmap> sub(new LBitmap);
  // Offsets add up in owner coordinates: (10, 20) within a sub-bitmap at (5, 5) starts at (15,
  // 25). The parent skips any intermediate sub-bitmap.
  sub->m_x = m_x + x;
  sub->m_y = m_y + y;
  sub->m_width = width;
  sub->m_height = height;
  sub->m_parent = m_parent ? m_parent : RCPtr<LBitmap>(this);
  return sub;
}

RCPtr<LBitmap> LBitmap::CreateOwnCopy() {
  RCPtr<LBitmap> copy(new LBitmap);
  copy->m_width = m_width;
  copy->m_height = m_height;
  // The copy has no origin, parent or name, so it is never cached and owns its cloned pixels.
  if (Gdiplus::Bitmap *owner = GetGdiplusBitmap())
    copy->m_image.reset(owner->Clone(RectOf(*this), owner->GetPixelFormat()));
  return copy;
}

RCPtr<LBitmap> LBitmap::CreateFilledBitmap(const PointT<LONG> &size, const ColorRGBAf &color) {
  if (size.x <= 0 || size.y <= 0)
    ThrowException<std::runtime_error>("", "VN::LBitmap::CreateFilledBitmap", kBitmapSource, 321);
  RCPtr<LBitmap> filled(new LBitmap);
  filled->m_width = size.x;
  filled->m_height = size.y;
  // m_pixels is the memory the image reads and writes, with a stride of width * 4 bytes: 3 x 2
  // pixels give 6 entries in 12-byte rows. It must not be resized while the image lives.
  filled->m_pixels.assign(static_cast<size_t>(size.x) * static_cast<size_t>(size.y), color.ToARGB());
  filled->m_image = std::make_unique<Gdiplus::Bitmap>(size.x, size.y, size.x * 4, Gdiplus::PixelFormat32bppARGB,
                                                      reinterpret_cast<BYTE *>(filled->m_pixels.data()));
  return filled;
}

RCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(const PointT<LONG> &, const ColorRGBAf &, const ColorRGBAf &,
                                                   bool) {
  ThrowException<std::domain_error>("", "VN::LBitmap::CreateGradientFilledBitmap", kBitmapSource, 356);
}

bool LBitmap::IsSolid(const LColorizer &colorizer) {
  return colorizer.colorType == LColorizer::kSolidFill || colorizer.color == colorizer.gradientEndColor;
}

RCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const RCPtr<LColorizer> &colorizer, float opacity,
                                              const PointT<LONG> &size) {
  if (size.x <= 0 || size.y <= 0)
    ThrowException<std::runtime_error>("", "VN::LBitmap::CreateColorizedBitmap", kBitmapSource, 292);
  if (IsSolid(*colorizer)) {
    ColorRGBAf color = colorizer->color;
    // Opacity scales only alpha: a = 0.8 at opacity 0.5 fills with a = 0.4.
    color.a *= opacity;
    return CreateFilledBitmap(size, color);
  }
  return CreateGradientFilledBitmap(size, colorizer->color, colorizer->gradientEndColor,
                                    colorizer->colorType == LColorizer::kRadialGradient);
}

void LBitmap::ApplyColorizer(const RCPtr<LBitmap> &bitmap, const RCPtr<LColorizer> &colorizer, float opacity) {
  if (!bitmap || !colorizer) ThrowException<std::runtime_error>("", "VN::LBitmap::ApplyColorizer", kBitmapSource, 368);
  if (!IsSolid(*colorizer)) {
    // A non-solid colorizer reaches the gradient path, which throws, so the bitmap is never
    // changed.
    CreateColorizedBitmap(colorizer, opacity, PointT<LONG>(bitmap->m_width, bitmap->m_height));
    return;
  }
  const ColorRGBAf &color = colorizer->color;
  const float alpha = color.a * opacity;
  // If the lock is refused, width and height are 0 and the loops do nothing. Otherwise the changes
  // are written back when data is destroyed at the end of the function.
  LBitmapData data(bitmap, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
  for (LONG y = 0; y < data.GetHeight(); ++y) {
    for (LONG x = 0; x < data.GetWidth(); ++x) {
      DWORD &pixel = *data.GetPixelPtr(x, y);
      const DWORD r = Tint(static_cast<BYTE>(pixel >> 16), color.r, alpha);
      const DWORD g = Tint(static_cast<BYTE>(pixel >> 8), color.g, alpha);
      const DWORD b = Tint(static_cast<BYTE>(pixel), color.b, alpha);
      // The layout is 0xAARRGGBB: red in bits 16-23, green in 8-15, blue in 0-7; the alpha byte is
      // kept.
      pixel = (pixel & 0xFF000000) | (r << 16) | (g << 8) | b;
    }
  }
}

void LBitmap::ApplyMaskedColorizer(const RCPtr<LBitmap> &, const RCPtr<LColorizer> &, float, const RCPtr<LBitmap> &) {
  ThrowException<std::domain_error>("", "VN::LBitmap::ApplyColorizer", kBitmapSource, 434);
}

RCPtr<LBitmap> LBitmap::CreatePartBitmap(const RCPtr<LColorizer> &colorizer, float opacity, const PointT<LONG> &size,
                                         const RCPtr<LBitmap> &image, const RCPtr<LBitmap> &mask) {
  // With both an image and a mask this throws, so nothing after it runs.
  if (image && mask) ApplyMaskedColorizer(image, colorizer, opacity, mask);
  const RCPtr<LBitmap> &source = mask ? mask : image;
  if (!source) return CreateColorizedBitmap(colorizer, opacity, size);
  RCPtr<LBitmap> copy = source->CreateOwnCopy();
  ApplyColorizer(copy, colorizer, opacity);
  return copy;
}

RCPtr<LBitmapData> LBitmap::GetData() {
  if (m_parent) return m_parent->GetData();
  return RCPtr<LBitmapData>(new LBitmapData(RCPtr<LBitmap>(this), Gdiplus::ImageLockModeRead));
}

DWORD LBitmap::GetPixelARGB(LONG x, LONG y) {
  Gdiplus::Bitmap *owner = GetGdiplusBitmap();
  Gdiplus::Color color(0);
  // Bounds are checked against this bitmap's rectangle, then offset by its origin into the owner's
  // image.
  if (owner == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height ||
      owner->GetPixel(m_x + x, m_y + y, &color) != Gdiplus::Ok)
    return 0;
  return color.GetValue();
}

struct LBitmapData::Lock {
  Gdiplus::Bitmap *image = nullptr;
  Gdiplus::BitmapData data{};
  // locked records that LockBits succeeded, so the destructor unlocks only a lock that was
  // granted.
  bool locked = false;
};

LBitmapData::LBitmapData(const RCPtr<LBitmap> &bitmap, UINT lockMode) : m_bitmap(bitmap), m_lock(new Lock) {
  m_lock->image = bitmap->GetGdiplusBitmap();
  if (m_lock->image == nullptr) return;
  const Gdiplus::Rect rect = RectOf(*bitmap);
  m_lock->locked = m_lock->image->LockBits(&rect, lockMode, Gdiplus::PixelFormat32bppARGB, &m_lock->data) == Gdiplus::Ok;
  if (!m_lock->locked) m_lock->data = Gdiplus::BitmapData{};
}

LBitmapData::~LBitmapData() {
  if (m_lock->locked) m_lock->image->UnlockBits(&m_lock->data);
}

LONG LBitmapData::GetWidth() const { return static_cast<LONG>(m_lock->data.Width); }
LONG LBitmapData::GetHeight() const { return static_cast<LONG>(m_lock->data.Height); }
LONG LBitmapData::GetStride() const { return m_lock->data.Stride; }

const DWORD *LBitmapData::GetPixelPtr(LONG x, LONG y) const {
  if (m_lock->data.Scan0 == nullptr) return nullptr;
  // Row y starts y * Stride bytes after Scan0, then x 32-bit pixels follow: stride 400 and (3, 2)
  // give byte 812. The product is computed in ptrdiff_t. Callers keep x and y inside the locked
  // width and height.
  return reinterpret_cast<const DWORD *>(static_cast<const BYTE *>(m_lock->data.Scan0) +
                                         static_cast<ptrdiff_t>(y) * m_lock->data.Stride) +
         x;
}

DWORD *LBitmapData::GetPixelPtr(LONG x, LONG y) {
  return const_cast<DWORD *>(static_cast<const LBitmapData *>(this)->GetPixelPtr(x, y));
}

ColorRGBAf LBitmapData::GetPixelColor(LONG x, LONG y) const {
  Gdiplus::Color pixel(0);
  ColorRGBAf color;
  if (m_lock->image == nullptr) return color;
  // The image is locked: read through the lock when it holds the pixel.
  if (m_lock->locked && x >= 0 && y >= 0 && x < GetWidth() && y < GetHeight()) {
    color.FromARGB(*GetPixelPtr(x, y));
    return color;
  }
  // Outside the locked area, or with no lock, the pixel is read from the owner's image at the
  // bitmap's origin plus (x, y).
  if (m_lock->image->GetPixel(m_bitmap->GetX() + x, m_bitmap->GetY() + y, &pixel) != Gdiplus::Ok) return color;
  color.FromARGB(pixel.GetValue());
  return color;
}

}  // namespace VN
