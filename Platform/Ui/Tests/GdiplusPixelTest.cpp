// GDI+ pixels: straight alpha kept exactly, pixel centres where GDI+ puts
// them, locks, clones, PNG from a stream over global memory, and drawing on
// a window's surface. The expected values are GDI+'s, so these cases would
// pass against it too.
#include "GdiplusTesting.h"
#include "WindowTesting.h"

#include <gdiplus.h>
#include <ui/NullDriver.h>

#include <cstring>
#include <vector>

namespace uitest {
namespace {

using namespace Gdiplus;

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBlue = 0xFF0000FF;

// A bitmap of its own pixels, all one colour.
struct FilledBitmap {
  // pixels is declared before bitmap, so it is built first and bitmap wraps its buffer at 4 bytes
  // a pixel. The member order must stay so the buffer exists when bitmap takes its address, and
  // the vector must not be resized afterwards.
  FilledBitmap(INT width, INT height, ARGB color)
      : pixels(static_cast<size_t>(width) * height, color),
        bitmap(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(pixels.data())) {}
  // Reads through GDI+, not the vector, and records a failed read as a test failure.
  ARGB At(INT x, INT y) {
    Color color;
    EXPECT_EQ(bitmap.GetPixel(x, y, &color), Ok);
    return color.GetValue();
  }
  std::vector<ARGB> pixels;
  Bitmap bitmap;
};

// The graphics the panel draws with: high-speed smoothing and pixel offset,
// nearest-neighbour images, source-over.
void HighSpeed(Graphics &graphics) {
  graphics.SetSmoothingMode(SmoothingModeHighSpeed);
  graphics.SetPixelOffsetMode(PixelOffsetModeHighSpeed);
  graphics.SetInterpolationMode(InterpolationModeNearestNeighbor);
  graphics.SetCompositingMode(CompositingModeSourceOver);
}

TEST(GdiplusAlpha, HalfTransparentRedReadsBackExactlyAndBlendsOntoWhite) {
  // Alpha 0x80 is 128 of 255: about half-transparent red.
  ARGB pixel = 0x80FF0000;
  Bitmap source(1, 1, 4, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(&pixel));
  ASSERT_EQ(source.GetLastStatus(), Ok);
  Color color;
  ASSERT_EQ(source.GetPixel(0, 0, &color), Ok);
  EXPECT_EQ(color.GetValue(), 0x80FF0000u);
  BitmapData data{};
  Rect whole(0, 0, 1, 1);
  // Locking in the bitmap's own format gives the stored value back unchanged, with a stride of one
  // 4-byte pixel.
  ASSERT_EQ(source.LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(*static_cast<ARGB *>(data.Scan0), 0x80FF0000u);
  EXPECT_EQ(data.Stride, 4);
  ASSERT_EQ(source.UnlockBits(&data), Ok);

  FilledBitmap target(2, 2, kWhite);
  {
    Graphics graphics(&target.bitmap);
    HighSpeed(graphics);
    // Drawn at (1, 1) of a white 2 x 2 target. Over white, green and blue become 255 x (255 - 128)
    // / 255 = 127, give or take rounding, and red stays 255.
    ASSERT_EQ(graphics.DrawImage(&source, 1, 1), Ok);
  }
  ARGB blended = target.At(1, 1);
  EXPECT_EQ(blended >> 24, 0xFFu);
  EXPECT_EQ((blended >> 16) & 0xFF, 255u);
  for (ARGB channel : {(blended >> 8) & 0xFF, blended & 0xFF}) {
    EXPECT_GE(channel, 127u);
    EXPECT_LE(channel, 128u);
  }
  EXPECT_EQ(target.At(0, 0), kWhite);
  // (1, 1) in a 2-wide image is index 1 x 2 + 1 = 3 of the caller's vector, which the drawing
  // wrote into directly.
  EXPECT_EQ(target.pixels[3], blended);  // the caller's buffer is the image
}

TEST(GdiplusAlpha, NearlyTransparentValuesSurviveWritesReadsDrawingAndClones) {
  // Alphas of 1 to 3 leave almost no colour precision in premultiplied form, so exact colours
  // after each path show the pixels are kept straight.
  const ARGB values[] = {0x01FF8040, 0x02123456, 0x03FEDCBA, 0x0180FF00};
  FilledBitmap image(4, 3, 0);
  // Row 0 through a write lock, row 1 through SetPixel.
  BitmapData data{};
  Rect row0(0, 0, 4, 1);
  ASSERT_EQ(image.bitmap.LockBits(&row0, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  // 16 bytes, the four values, filling row 0 of the 4-wide image through the lock.
  std::memcpy(data.Scan0, values, sizeof(values));
  ASSERT_EQ(image.bitmap.UnlockBits(&data), Ok);
  for (INT x = 0; x < 4; ++x) ASSERT_EQ(image.bitmap.SetPixel(x, 1, Color(values[x])), Ok);
  // Drawing elsewhere in the image leaves those pixels exactly as written.
  {
    Graphics graphics(&image.bitmap);
    HighSpeed(graphics);
    SolidBrush blue{Color(kBlue)};
    ASSERT_EQ(graphics.FillRectangle(&blue, 0, 2, 4, 1), Ok);
  }
  for (INT y = 0; y < 2; ++y)
    for (INT x = 0; x < 4; ++x) EXPECT_EQ(image.At(x, y), values[x]) << x << "," << y;
  EXPECT_EQ(image.At(3, 2), kBlue);

  // Columns 1 to 3 of rows 0 and 1, so clone column x holds values[x + 1].
  std::unique_ptr<Bitmap> clone(image.bitmap.Clone(Rect(1, 0, 3, 2), PixelFormat32bppARGB));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetWidth(), 3u);
  for (INT y = 0; y < 2; ++y)
    for (INT x = 0; x < 3; ++x) {
      Color color;
      ASSERT_EQ(clone->GetPixel(x, y, &color), Ok);
      EXPECT_EQ(color.GetValue(), values[x + 1]);
    }

  // Clearing to colour 0 writes zero into every word of the caller's buffer.
  ASSERT_EQ(Graphics(&image.bitmap).Clear(Color(0)), Ok);
  for (ARGB pixel : image.pixels) EXPECT_EQ(pixel, 0u);
}

TEST(GdiplusPixelCentres, FillsLinesAndImagesLandOnWholePixels) {
  FilledBitmap fill(10, 10, 0);
  FilledBitmap line(10, 10, 0);
  {
    Graphics graphics(&fill.bitmap);
    HighSpeed(graphics);
    SolidBrush blue{Color(kBlue)};
    // With high-speed pixel offset, a 4 x 5 fill at (2, 3) covers exactly columns 2 to 5 and rows
    // 3 to 7.
    ASSERT_EQ(graphics.FillRectangle(&blue, 2, 3, 4, 5), Ok);
  }
  {
    Graphics graphics(&line.bitmap);
    HighSpeed(graphics);
    Pen pen{Color(kBlue), 1.0f};
    // A 1-pixel line along y 5 fills row 5 alone.
    ASSERT_EQ(graphics.DrawLine(&pen, PointF(0, 5), PointF(9, 5)), Ok);
  }
  for (INT y = 0; y < 10; ++y)
    for (INT x = 0; x < 10; ++x) {
      bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 7;
      EXPECT_EQ(fill.At(x, y), inside ? kBlue : 0u) << "fill " << x << "," << y;
      // The line's end pixel (9, 5) is left out of the check.
      if (y != 5 || x < 9) {
        EXPECT_EQ(line.At(x, y), y == 5 ? kBlue : 0u) << "line " << x << "," << y;
      }
    }

  // A 10 x 10 image of distinct pixels, copied at its size and doubled.
  std::vector<ARGB> pattern(100);
  // Each pixel differs: i x 0x020301 stays below 2^24 for i under 100, so the colour bits never
  // reach the forced opaque alpha.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = 0xFF000000 | static_cast<ARGB>(i * 0x020301);
  Bitmap image(10, 10, 40, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(pattern.data()));
  FilledBitmap copy(20, 20, 0);
  FilledBitmap doubled(30, 30, 0);
  {
    Graphics graphics(&copy.bitmap);
    HighSpeed(graphics);
    // Unscaled at (3, 4): target (x, y) shows source (x - 3, y - 4).
    ASSERT_EQ(graphics.DrawImage(&image, 3, 4), Ok);
  }
  {
    Graphics graphics(&doubled.bitmap);
    HighSpeed(graphics);
    // Into a 20 x 20 rectangle, twice the image's size. Nearest-neighbour turns each source pixel
    // into a 2 x 2 block, so target (5, 4) shows source (1, 0).
    ASSERT_EQ(graphics.DrawImage(&image, Rect(3, 4, 20, 20)), Ok);
  }
  for (INT y = 0; y < 30; ++y)
    for (INT x = 0; x < 30; ++x) {
      if (x < 20 && y < 20) {
        bool inside = x >= 3 && x < 13 && y >= 4 && y < 14;
        ASSERT_EQ(copy.At(x, y), inside ? pattern[(y - 4) * 10 + (x - 3)] : 0u) << "copy " << x << "," << y;
      }
      bool inside = x >= 3 && x < 23 && y >= 4 && y < 24;
      ASSERT_EQ(doubled.At(x, y), inside ? pattern[(y - 4) / 2 * 10 + (x - 3) / 2] : 0u) << "doubled " << x << "," << y;
    }
}

TEST(GdiplusPixelCentres, TranslationClipAndPathsFollowTheWorld) {
  FilledBitmap image(12, 12, 0);
  {
    Graphics graphics(&image.bitmap);
    HighSpeed(graphics);
    graphics.TranslateTransform(2, 1, MatrixOrderAppend);
    graphics.SetClip(RectF(0, 0, 4, 20));                  // device x 2 to 5
    graphics.TranslateTransform(1, 0, MatrixOrderAppend);  // moves drawing, not the clip
    GraphicsPath path(FillModeAlternate);
    const PointF square[] = {PointF(0, 0), PointF(10, 0), PointF(10, 4), PointF(0, 4)};
    ASSERT_EQ(path.AddPolygon(square, 4), Ok);
    Matrix half;
    half.Scale(0.5f, 1.0f);
    // The scale goes onto a clone, so path keeps its own points.
    std::unique_ptr<GraphicsPath> scaled(path.Clone());
    scaled->Transform(&half);  // 5 x 4 at the world origin: device x 3 to 7 (clipped to 5), y 1 to 4
    SolidBrush blue{Color(kBlue)};
    ASSERT_EQ(graphics.FillPath(&blue, scaled.get()), Ok);
    EXPECT_EQ(path.GetPointCount(), 4);
  }
  for (INT y = 0; y < 12; ++y)
    for (INT x = 0; x < 12; ++x) {
      // The scaled square starts at device x 3 after both translations and is cut at the clip's
      // right edge, x 5; rows 1 to 4 come from the y translation of 1 and the height of 4.
      bool inside = x >= 3 && x <= 5 && y >= 1 && y <= 4;
      EXPECT_EQ(image.At(x, y), inside ? kBlue : 0u) << x << "," << y;
    }
}

TEST(GdiplusLocks, ARectangleOutsideTheImageLocksNothing) {
  FilledBitmap image(8, 6, kWhite);
  // Each rectangle leaves the 8 x 6 image in a different way: starting at x -1, 9 wide, reaching
  // row 6, or with zero width.
  const Rect outside[] = {Rect(-1, 0, 2, 2), Rect(0, 0, 9, 1), Rect(4, 5, 2, 2), Rect(0, 0, 0, 3)};
  for (const Rect &rect : outside) {
    BitmapData data{};
    data.Scan0 = nullptr;
    // The failed lock leaves data untouched, so Scan0 stays null.
    EXPECT_EQ(image.bitmap.LockBits(&rect, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
    EXPECT_EQ(data.Scan0, nullptr);
    // GetLastStatus reports the failure once and then resets, so the second read gives Ok.
    EXPECT_EQ(image.bitmap.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(image.bitmap.GetLastStatus(), Ok);
  }
  // The image is not left locked: a lock inside it works, rows advance by the stride.
  BitmapData data{};
  Rect inside(2, 1, 3, 2);
  ASSERT_EQ(image.bitmap.LockBits(&inside, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(data.Width, 3u);
  // The stride is the whole image's row, 8 x 4 = 32 bytes, not the 3 locked pixels.
  EXPECT_EQ(data.Stride, 32);
  // Writes lock pixel (0, 0), which is image (2, 1), and lock pixel (2, 1) one stride on, which is
  // image (4, 2).
  static_cast<ARGB *>(data.Scan0)[0] = kBlue;
  reinterpret_cast<ARGB *>(static_cast<BYTE *>(data.Scan0) + data.Stride)[2] = kBlue;
  // A second lock while the first is held is refused with WrongState.
  EXPECT_EQ(image.bitmap.LockBits(&inside, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
  ASSERT_EQ(image.bitmap.UnlockBits(&data), Ok);
  EXPECT_EQ(image.At(2, 1), kBlue);
  EXPECT_EQ(image.At(4, 2), kBlue);
  Color color(kBlue);
  // An out-of-range GetPixel fails and zeroes the colour passed in.
  EXPECT_EQ(image.bitmap.GetPixel(8, 0, &color), InvalidParameter);
  EXPECT_EQ(color.GetValue(), 0u);
}

// A stream over a new movable block holding the bytes; the stream frees it
// at its last release when told to.
IStream *StreamOver(const void *bytes, size_t size, BOOL deleteOnRelease, HGLOBAL *block = nullptr) {
  // A movable block has to be locked for an address and is unlocked again once the bytes are in.
  // With deleteOnRelease FALSE the caller owns the block and must free it, which is why it can be
  // handed back.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  IStream *stream = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(memory, deleteOnRelease, &stream), S_OK);
  if (block) *block = memory;
  return stream;
}

TEST(GdiplusImages, APngInMovableGlobalMemoryDecodesToStraightArgb) {
  const std::vector<ARGB> argb = {0x01FF8040, 0xFF102030, 0x00000000, 0x80FF0000, 0x02ABCDEF, 0xFFFFFFFF};
  std::vector<BYTE> png = EncodePng(argb, 3, 2);
  HGLOBAL block = nullptr;
  IStream *stream = StreamOver(png.data(), png.size(), FALSE, &block);
  {
    Bitmap bitmap(stream);
    stream->Release();  // the bitmap holds it
    ASSERT_EQ(bitmap.GetLastStatus(), Ok);
    RectF bounds;
    Unit unit;
    // A decoded PNG reports pixel units and its 3 x 2 size, and comes out as 32-bit straight ARGB.
    ASSERT_EQ(bitmap.GetBounds(&bounds, &unit), Ok);
    EXPECT_EQ(unit, UnitPixel);
    EXPECT_EQ(bounds.Width, 3.0f);
    EXPECT_EQ(bounds.Height, 2.0f);
    EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormat32bppARGB);
    for (INT i = 0; i < 6; ++i) {
      Color color;
      // Pixel i sits at column i % 3 of row i / 3, in the order the encoder was given them; the
      // nearly transparent and fully transparent values must match exactly.
      ASSERT_EQ(bitmap.GetPixel(i % 3, i / 3, &color), Ok);
      EXPECT_EQ(color.GetValue(), argb[i]) << i;
    }
  }
  // The stream was made with deleteOnRelease FALSE, so the block outlives the bitmap and still has
  // the PNG's size; it is freed here.
  EXPECT_EQ(GlobalSize(block), png.size());
  GlobalFree(block);

  const char notAnImage[] = "plain text, not a picture";
  // Text is refused as UnknownImageFormat, and the refused bitmap is 0 wide.
  IStream *text = StreamOver(notAnImage, sizeof(notAnImage), TRUE);
  Bitmap refused(text);
  text->Release();
  EXPECT_EQ(refused.GetLastStatus(), UnknownImageFormat);
  EXPECT_EQ(refused.GetWidth(), 0u);

  // Half a PNG is recognised but cannot be decoded, which reports InvalidParameter instead.
  IStream *damaged = StreamOver(png.data(), png.size() / 2, TRUE);
  Bitmap broken(damaged);
  damaged->Release();
  EXPECT_EQ(broken.GetLastStatus(), InvalidParameter);
}

TEST(GdiplusWindows, DrawingOnAWindowLandsInItsClientArea) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
    RECT client;
    GetClientRect(hwnd, &client);
    // ReadPixels on the window counts from the window's outer corner, so client points are shifted
    // by the frame offset ox, oy.
    POINT origin = OnScreen(hwnd, POINT{0, 0});
    RECT frame;
    GetWindowRect(hwnd, &frame);
    LONG ox = origin.x - frame.left, oy = origin.y - frame.top;
    // A 4 x 4 blue tile with its top-left pixel red marks where the image's corner lands.
    std::vector<ARGB> tile(16, kBlue);
    tile[0] = 0xFFFF0000;
    Bitmap image(4, 4, 16, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(tile.data()));
    {
      Graphics graphics(hwnd);
      ASSERT_EQ(graphics.GetLastStatus(), Ok);
      HighSpeed(graphics);
      // A window's graphics runs at 96 dpi.
      EXPECT_EQ(graphics.GetDpiX(), 96.0f);
      SolidBrush white{Color(kWhite)};
      ASSERT_EQ(graphics.FillRectangle(&white, 0, 0, client.right, client.bottom), Ok);
      ASSERT_EQ(graphics.DrawImage(&image, 10, 20), Ok);
      // A synchronous flush, so the window's surface holds the drawing before it is read.
      graphics.Flush(FlushIntentionSync);
    }
    ui::null::Pixels pixels;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    // The tile at (10, 20) covers client columns 10 to 13 and rows 20 to 23, so (14, 23) is just
    // past it and shows the white fill; the expected values are COLORREFs built with RGB.
    EXPECT_EQ(pixels.At(ox + 10, oy + 20), RGB(255, 0, 0));
    EXPECT_EQ(pixels.At(ox + 13, oy + 23), RGB(0, 0, 255));
    EXPECT_EQ(pixels.At(ox + 14, oy + 23), RGB(255, 255, 255));
    EXPECT_EQ(pixels.At(ox + client.right - 1, oy + client.bottom - 1), RGB(255, 255, 255));
    EXPECT_NE(pixels.At(ox - 1, oy - 1), RGB(255, 255, 255));  // the frame is not the client area
    DestroyWindow(hwnd);
    // A graphics made for a destroyed window fails with InvalidParameter.
    Graphics gone(hwnd);
    EXPECT_EQ(gone.GetLastStatus(), InvalidParameter);
  });
}

TEST(GdiplusBrushes, ATextureTilesItsSourceRectangleFromTheWorldOrigin) {
  std::vector<ARGB> source(16, 0xFF000000);
  source[1 * 4 + 1] = kBlue;  // the 2 x 2 source rectangle at (1, 1): blue, black / black, black
  Bitmap image(4, 4, 16, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(source.data()));
  // The brush takes only the 2 x 2 rectangle at (1, 1) of the image and repeats it.
  TextureBrush texture(&image, WrapModeTile, Rect(1, 1, 2, 2));
  ASSERT_EQ(texture.GetLastStatus(), Ok);
  FilledBitmap target(6, 6, kWhite);
  {
    Graphics graphics(&target.bitmap);
    HighSpeed(graphics);
    ASSERT_EQ(graphics.FillRectangle(&texture, 1, 1, 4, 4), Ok);
  }
  for (INT y = 0; y < 6; ++y)
    for (INT x = 0; x < 6; ++x) {
      bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
      // Tiles start at the world origin, not at the fill's corner, so blue falls where x and y are
      // both even: (2, 2), (2, 4), (4, 2) and (4, 4). The fill's first pixel (1, 1) is tile column
      // 1, row 1, which is black.
      ARGB expected = !inside ? kWhite : (x % 2 == 0 && y % 2 == 0) ? kBlue : 0xFF000000;
      EXPECT_EQ(target.At(x, y), expected) << x << "," << y;
    }
}

// A bitmap whose pixels cannot be had (here 40 GB, and past cairo's 32767
// a side) is no exception: its status is OutOfMemory, and so is the status
// of a cached bitmap made from it and of the graphics that draws that.
TEST(GdiplusMemory, ABitmapTooLargeToAllocateAnswersOutOfMemory) {
  Bitmap huge(100000, 100000, PixelFormat32bppPARGB);
  // The failed bitmap reports pixel format 0.
  EXPECT_EQ(huge.GetPixelFormat(), 0);
  FilledBitmap target(4, 4, kWhite);
  Graphics graphics(&target.bitmap);
  // A cached bitmap made from it, and drawing that, both report OutOfMemory, and the draw sets the
  // graphics' last status too.
  CachedBitmap cached(&huge, &graphics);
  EXPECT_EQ(cached.GetLastStatus(), OutOfMemory);
  EXPECT_EQ(graphics.DrawCachedBitmap(&cached, 0, 0), OutOfMemory);
  EXPECT_EQ(graphics.GetLastStatus(), OutOfMemory);
  // The huge bitmap's own status, read here for the first time, is OutOfMemory.
  EXPECT_EQ(huge.GetLastStatus(), OutOfMemory);
  // 40000 x 1 is only 160,000 bytes, so this refusal comes from the side length; 32767 is the
  // longest side accepted.
  EXPECT_EQ(Bitmap(40000, 1, PixelFormat32bppARGB).GetLastStatus(), OutOfMemory);
  Bitmap largest(32767, 1, PixelFormat32bppARGB);
  EXPECT_EQ(largest.GetLastStatus(), Ok);
  EXPECT_EQ(largest.GetWidth(), 32767u);
  // None of the failures touched the target.
  EXPECT_EQ(target.At(0, 0), kWhite);
}

}  // namespace
}  // namespace uitest
