// Images and bitmaps: decoding, straight pixel access, locks and clones.
#include "ImagePixels.h"
#include "Internals.h"
#include "PngDecoder.h"

#include "../User.h"

#include <platform/MachineFiles.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace Gdiplus {
namespace {

// kDamaged, and any value not listed, falls out of the switch to InvalidParameter.
Status FromDecoded(ui::gdiplus::DecodeResult result) {
  switch (result) {
    case ui::gdiplus::DecodeResult::kDecoded:
      return Ok;
    case ui::gdiplus::DecodeResult::kNotPng:
      return UnknownImageFormat;
    case ui::gdiplus::DecodeResult::kTooLarge:
      return OutOfMemory;
    case ui::gdiplus::DecodeResult::kDamaged:
      break;
  }
  return InvalidParameter;
}

// Decodes bytes into new own pixels, or a status.
Status Decode(const std::vector<uint8_t> &bytes, ImagePixels **out) {
  ui::gdiplus::DecodedImage image;
  Status status = FromDecoded(ui::gdiplus::DecodePng(bytes.data(), bytes.size(), &image));
  if (status != Ok) return status;
  // The decoded image is straight ARGB, packed one row of width pixels after another. Rows are
  // copied one at a time through Row(y) because the new pixels are addressed by row.
  auto pixels = std::make_unique<ImagePixels>(static_cast<INT>(image.width), static_cast<INT>(image.height),
                                              PixelFormat32bppARGB);
  for (INT y = 0; y < pixels->height; ++y)
    std::memcpy(pixels->Row(y), image.argb.data() + static_cast<size_t>(y) * image.width, image.width * 4u);
  pixels->StraightWritten();
  *out = pixels.release();
  return Ok;
}

Status ReadWholeFile(const WCHAR *fileName, std::vector<uint8_t> *bytes) {
  if (!fileName) return InvalidParameter;
  DWORD error = 0;
  // An empty host name means the file could not be resolved, and error gives the reason.
  std::string host = platform::HostFileOf(fileName, &error);
  // Not found and path not found become FileNotFound; every other error is reported as Win32Error.
  if (host.empty()) return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileNotFound : Win32Error;
  std::ifstream in(host, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.bad() ? Win32Error : Ok;
}

// Reads 64 KiB at a time until Read reports zero bytes. A failed HRESULT stops the read with
// Win32Error, and the bytes already appended are left in *bytes.
Status ReadWholeStream(IStream *stream, std::vector<uint8_t> *bytes) {
  if (!stream) return InvalidParameter;
  uint8_t chunk[65536];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(chunk, sizeof(chunk), &read))) return Win32Error;
    if (read == 0) return Ok;
    bytes->insert(bytes->end(), chunk, chunk + read);
  }
}

// New own pixels, or OutOfMemory: for a side past cairo's limit of 32767
// (the stand-in draws through cairo) or pixels that cannot be allocated.
Status NewPixels(INT width, INT height, PixelFormat format, ImagePixels **out) {
  constexpr INT kMaxSide = 32767;
  // Oversized sides are refused before any allocation is tried. An allocation failure on the next
  // lines also comes back as OutOfMemory instead of an exception.
  if (width > kMaxSide || height > kMaxSide) return OutOfMemory;
  try {
    *out = new ImagePixels(width, height, format);
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
  return Ok;
}

// The area must have positive size and lie wholly inside the image. The test x <= width - w avoids
// computing x + w: in a 100-pixel-wide image, x = 90 passes with w = 10 but fails with w = 11.
bool Inside(const ImagePixels &pixels, INT x, INT y, INT width, INT height) {
  return x >= 0 && y >= 0 && width > 0 && height > 0 && x <= pixels.width - width && y <= pixels.height - height;
}

}  // namespace

Image::Image(const WCHAR *fileName, BOOL) {
  std::vector<uint8_t> bytes;
  // SetStatus returns the status it records, so decoding is tried only after the file was read.
  if (SetStatus(ReadWholeFile(fileName, &bytes)) == Ok) SetStatus(Decode(bytes, &pixels_));
}

Image::Image(IStream *stream, BOOL) {
  std::vector<uint8_t> bytes;
  // The stream gets an extra reference and is kept with the pixels only when reading and decoding
  // both succeeded.
  if (SetStatus(ReadWholeStream(stream, &bytes)) == Ok && SetStatus(Decode(bytes, &pixels_)) == Ok) {
    stream->AddRef();
    pixels_->stream = stream;
  }
}

Image::~Image() { delete pixels_; }

Image *Image::FromFile(const WCHAR *fileName, BOOL icm) { return new Image(fileName, icm); }
Image *Image::FromStream(IStream *stream, BOOL icm) { return new Image(stream, icm); }

// The clone keeps this image's size and pixel format. Any failure status is recorded on this
// image, not on the clone.
Image *Image::Clone() {
  if (!pixels_) {
    SetStatus(InvalidParameter);
    return nullptr;
  }
  return Bitmap::Copy(this, 0, 0, pixels_->width, pixels_->height, pixels_->format);
}

// An image without pixels reports 0 and records InvalidParameter.
UINT Image::GetWidth() { return pixels_ ? static_cast<UINT>(pixels_->width) : (SetStatus(InvalidParameter), 0u); }
UINT Image::GetHeight() { return pixels_ ? static_cast<UINT>(pixels_->height) : (SetStatus(InvalidParameter), 0u); }

Status Image::GetBounds(RectF *bounds, Unit *unit) {
  if (!bounds || !unit || !pixels_) return SetStatus(InvalidParameter);
  *bounds = RectF(0, 0, static_cast<REAL>(pixels_->width), static_cast<REAL>(pixels_->height));
  *unit = UnitPixel;
  return SetStatus(Ok);
}

// An image without pixels reports format 0.
PixelFormat Image::GetPixelFormat() { return pixels_ ? pixels_->format : 0; }

Status Image::GetLastStatus() const { return TakeStatus(lastStatus_); }

Bitmap::Bitmap(const WCHAR *fileName, BOOL icm) : Image(fileName, icm) {}
Bitmap::Bitmap(IStream *stream, BOOL icm) : Image(stream, icm) {}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE *scan0) {
  // A negative stride is accepted, but its magnitude must hold width four-byte pixels and be a
  // multiple of 4. For example, width 10 needs |stride| ≥ 40.
  if (width <= 0 || height <= 0 || !scan0 || (stride < 0 ? -stride : stride) < width * 4 || stride % 4 != 0) {
    SetStatus(InvalidParameter);
    return;
  }
  if (format != PixelFormat32bppARGB) {
    ui::Trace("Gdiplus::Bitmap", "a caller's buffer is supported in PixelFormat32bppARGB only");
    SetStatus(NotImplemented);
    return;
  }
  // The pixels are built over the caller's scan0 with the caller's stride.
  pixels_ = new ImagePixels(width, height, stride, format, scan0);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  if (width <= 0 || height <= 0) {
    SetStatus(InvalidParameter);
    return;
  }
  if (!IsSupportedFormat(format)) {
    ui::Trace("Gdiplus::Bitmap", "only 32-bit pixel formats are supported");
    SetStatus(NotImplemented);
    return;
  }
  SetStatus(NewPixels(width, height, format, &pixels_));
}

// The pixels are always made in PARGB. A null target releases the pixels that were just made and
// records InvalidParameter.
Bitmap::Bitmap(INT width, INT height, Graphics *target) : Bitmap(width, height, PixelFormat32bppPARGB) {
  if (!target) {
    delete pixels_;
    pixels_ = nullptr;
    SetStatus(InvalidParameter);
  }
}

Bitmap *Bitmap::FromFile(const WCHAR *fileName, BOOL icm) { return new Bitmap(fileName, icm); }
Bitmap *Bitmap::FromStream(IStream *stream, BOOL icm) { return new Bitmap(stream, icm); }

// Statuses are recorded on the source, because no copy is returned on failure. The source's stored
// values are converted into the requested format one pixel at a time.
Bitmap *Bitmap::Copy(Image *source, INT x, INT y, INT width, INT height, PixelFormat format) {
  ImagePixels *pixels = source->pixels_;
  if (!pixels || !Inside(*pixels, x, y, width, height)) {
    source->SetStatus(InvalidParameter);
    return nullptr;
  }
  if (!IsSupportedFormat(format)) {
    ui::Trace("Gdiplus::Bitmap::Clone", "only 32-bit pixel formats are supported");
    source->SetStatus(NotImplemented);
    return nullptr;
  }
  // The unique_ptr deletes the half-made copy if the pixels cannot be allocated.
  auto copy = std::unique_ptr<Bitmap>(new Bitmap());
  if (source->SetStatus(NewPixels(width, height, format, &copy->pixels_)) != Ok) return nullptr;
  for (INT row = 0; row < height; ++row) {
    const uint32_t *from = pixels->Row(y + row) + x;
    uint32_t *to = copy->pixels_->Row(row);
    for (INT column = 0; column < width; ++column) to[column] = Stored(format, from[column]);
  }
  copy->pixels_->StraightWritten();
  return copy.release();
}

Bitmap *Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
  return Copy(this, x, y, width, height, format);
}

Bitmap *Bitmap::Clone(const Rect &rect, PixelFormat format) {
  return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

Bitmap *Bitmap::Clone(const RectF &rect, PixelFormat format) {
  return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

// Each value is truncated toward zero, so 1.9 becomes 1.
Bitmap *Bitmap::Clone(REAL x, REAL y, REAL width, REAL height, PixelFormat format) {
  return Clone(static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(height), format);
}

// A null rect locks the whole image. The checks run in order: the area must be inside, the flags
// must ask for read or write, no user buffer may be given, the format must be supported, and the
// image must not already be locked.
Status Bitmap::LockBits(const Rect *rect, UINT flags, PixelFormat format, BitmapData *locked) {
  if (!pixels_ || !locked) return SetStatus(InvalidParameter);
  Rect area = rect ? *rect : Rect(0, 0, pixels_->width, pixels_->height);
  if (!Inside(*pixels_, area.X, area.Y, area.Width, area.Height)) return SetStatus(InvalidParameter);
  if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return SetStatus(InvalidParameter);
  if (flags & ImageLockModeUserInputBuf) {
    ui::Trace("Gdiplus::Bitmap::LockBits", "ImageLockModeUserInputBuf is not implemented");
    return SetStatus(NotImplemented);
  }
  if (!IsSupportedFormat(format)) {
    ui::Trace("Gdiplus::Bitmap::LockBits", "only 32-bit pixel formats are supported");
    return SetStatus(NotImplemented);
  }
  if (pixels_->locked) return SetStatus(WrongState);
  ImagePixels &pixels = *pixels_;
  pixels.locked = true;
  pixels.lockRect = area;
  pixels.lockFlags = flags;
  locked->Width = static_cast<UINT>(area.Width);
  locked->Height = static_cast<UINT>(area.Height);
  locked->PixelFormat = format;
  locked->Reserved = 0;
  // An ARGB lock of a PARGB image is given the pixels themselves, because they are stored
  // straight. For example, a PARGB image locked as ARGB is read and written in place.
  if (format == pixels.format || (format == PixelFormat32bppARGB && pixels.format == PixelFormat32bppPARGB)) {
    // The pixels themselves: they are kept straight whatever the image's format.
    locked->Stride = pixels.Stride();
    locked->Scan0 = pixels.Row(area.Y) + area.X;
    // An empty lockCopy tells UnlockBits that the caller wrote straight into the pixels.
    pixels.lockCopy.clear();
  } else {
    // Any other format is served from a packed copy converted by ToFormat, so its stride is
    // exactly width × 4.
    pixels.lockCopy.resize(static_cast<size_t>(area.Width) * static_cast<size_t>(area.Height));
    for (INT row = 0; row < area.Height; ++row) {
      const uint32_t *from = pixels.Row(area.Y + row) + area.X;
      uint32_t *to = pixels.lockCopy.data() + static_cast<size_t>(row) * static_cast<size_t>(area.Width);
      for (INT column = 0; column < area.Width; ++column) to[column] = ToFormat(format, from[column]);
    }
    locked->Stride = area.Width * 4;
    locked->Scan0 = pixels.lockCopy.data();
  }
  return SetStatus(Ok);
}

Status Bitmap::UnlockBits(BitmapData *locked) {
  if (!pixels_ || !locked) return SetStatus(InvalidParameter);
  ImagePixels &pixels = *pixels_;
  if (!pixels.locked) return SetStatus(WrongState);
  const Rect &area = pixels.lockRect;
  // A read-only lock writes nothing back.
  if (pixels.lockFlags & ImageLockModeWrite) {
    // The copy is converted from the locked format given in the caller's BitmapData, then stored
    // in the image's own format.
    if (!pixels.lockCopy.empty()) {
      for (INT row = 0; row < area.Height; ++row) {
        const uint32_t *from = pixels.lockCopy.data() + static_cast<size_t>(row) * static_cast<size_t>(area.Width);
        uint32_t *to = pixels.Row(area.Y + row) + area.X;
        for (INT column = 0; column < area.Width; ++column)
          to[column] = Stored(pixels.format, FromFormat(locked->PixelFormat, from[column]));
      }
    } else if (pixels.format == PixelFormat32bppRGB) {
      // A direct RGB lock may leave any alpha byte, so every pixel in the area has its alpha
      // forced back to 0xFF.
      for (INT row = 0; row < area.Height; ++row) {
        uint32_t *to = pixels.Row(area.Y + row) + area.X;
        for (INT column = 0; column < area.Width; ++column) to[column] |= 0xFF000000;
      }
    }
    pixels.StraightWritten();
  }
  // The lock ends, and the copy is freed, whether or not anything was written back.
  pixels.locked = false;
  pixels.lockCopy.clear();
  return SetStatus(Ok);
}

Status Bitmap::GetPixel(INT x, INT y, Color *color) {
  if (!color) return SetStatus(InvalidParameter);
  // An out-of-range point, or an image without pixels, sets the colour to 0 before failing.
  if (!pixels_ || x < 0 || y < 0 || x >= pixels_->width || y >= pixels_->height) {
    color->SetValue(0);
    return SetStatus(InvalidParameter);
  }
  // The stored straight value is returned as it is, in ARGB layout.
  color->SetValue(pixels_->Row(y)[x]);
  return SetStatus(Ok);
}

Status Bitmap::SetPixel(INT x, INT y, const Color &color) {
  if (!pixels_ || x < 0 || y < 0 || x >= pixels_->width || y >= pixels_->height) return SetStatus(InvalidParameter);
  // Single pixels cannot be written while the bitmap is locked.
  if (pixels_->locked) return SetStatus(WrongState);
  pixels_->Row(y)[x] = Stored(pixels_->format, color.GetValue());
  pixels_->StraightWritten();
  return SetStatus(Ok);
}

CachedBitmap::CachedBitmap(Bitmap *bitmap, Graphics *graphics) {
  // A bitmap without pixels whose status is not Ok passes that status on; any other missing
  // argument gives InvalidParameter.
  if (!bitmap || !graphics || !bitmap->pixels_) {
    // A bitmap that never got its pixels passes on why (OutOfMemory).
    lastStatus_ = bitmap && !bitmap->pixels_ && bitmap->lastStatus_ != Ok ? bitmap->lastStatus_ : InvalidParameter;
    return;
  }
  // The copy is always made as straight ARGB over the whole bitmap. DrawCachedBitmap draws from
  // it, so later changes to the bitmap do not show.
  copy_ = Bitmap::Copy(bitmap, 0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()),
                       PixelFormat32bppARGB);
  // When the copy fails, the bitmap's status, recorded on it by Copy, becomes this object's
  // status.
  if (!copy_) lastStatus_ = bitmap->GetLastStatus();
}

CachedBitmap::~CachedBitmap() { delete copy_; }

Status CachedBitmap::GetLastStatus() const { return lastStatus_; }

}  // namespace Gdiplus
