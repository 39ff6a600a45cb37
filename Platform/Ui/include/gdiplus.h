// GDI+: bitmaps, drawing on windows and bitmaps, paths, pens and brushes,
// fonts and text, drawn with cairo inside libUi.so.
//
// Contracts (what the callers rely on; the values are GDI+'s):
// - Nothing throws: each object keeps its last failure, which
//   GetLastStatus answers and clears; every call also returns its status.
// - A 32bppARGB bitmap holds straight (not premultiplied) ARGB exactly;
//   drawing works on a premultiplied copy made when the bitmap is drawn or
//   drawn into, refreshed after each write (SetPixel, a write lock).
//   A bitmap over a caller's buffer reads and writes that buffer; the
//   caller's own writes to it are seen after the next write lock.
// - Pixel centres: with PixelOffsetModeHighSpeed, Default or None, pixel
//   (x, y) is centred on the integer point (x, y), as in GDI+; images drawn
//   at integer positions land on whole pixels. SmoothingModeHighSpeed,
//   Default and None draw without antialiasing; text is always antialiased.
// - Resolution: GetDpiX, GetDpiY and Font::GetHeight use the machine's DPI.
// - Fonts come only from the machine's fonts folder (C:\Windows\Fonts);
//   family names match without case.
// - Images decode from PNG only (others: UnknownImageFormat). Bitmaps,
//   locks and clones support PixelFormat32bppARGB, 32bppPARGB and 32bppRGB
//   pixels; other formats answer NotImplemented.
#pragma once

#include <objidl.h>
#include <windows.h>

namespace Gdiplus {

typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

enum Unit {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6
};

enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};

enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};

enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum CombineMode {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};
enum WrapMode {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4
};
enum FlushIntention { FlushIntentionFlush = 0, FlushIntentionSync = 1 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum StringFormatFlags {
  StringFormatFlagsDirectionRightToLeft = 0x0001,
  StringFormatFlagsDirectionVertical = 0x0002,
  StringFormatFlagsNoFitBlackBox = 0x0004,
  StringFormatFlagsDisplayFormatControl = 0x0020,
  StringFormatFlagsNoFontFallback = 0x0400,
  StringFormatFlagsMeasureTrailingSpaces = 0x0800,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000,
};

constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

struct GdiplusStartupInput {
  UINT32 GdiplusVersion;
  void *DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
  GdiplusStartupInput(void *debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                      BOOL suppressExternalCodecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(debugEventCallback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

struct GdiplusStartupOutput {
  void *NotificationHook;
  void *NotificationUnhook;
};

// Version 1 only; the token is handed back to GdiplusShutdown. Objects do not
// need a started library here, and shutting down does not end them.
WINBASEAPI Status WINAPI GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input,
                                        GdiplusStartupOutput *output);
WINBASEAPI void WINAPI GdiplusShutdown(ULONG_PTR token);

class Point {
 public:
  Point() : X(0), Y(0) {}
  Point(INT x, INT y) : X(x), Y(y) {}
  INT X, Y;
};

class PointF {
 public:
  PointF() : X(0), Y(0) {}
  PointF(REAL x, REAL y) : X(x), Y(y) {}
  REAL X, Y;
};

class Rect {
 public:
  Rect() : X(0), Y(0), Width(0), Height(0) {}
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
  INT GetLeft() const { return X; }
  INT GetTop() const { return Y; }
  INT GetRight() const { return X + Width; }
  INT GetBottom() const { return Y + Height; }
  INT X, Y, Width, Height;
};

class RectF {
 public:
  RectF() : X(0), Y(0), Width(0), Height(0) {}
  RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
  REAL GetLeft() const { return X; }
  REAL GetTop() const { return Y; }
  REAL GetRight() const { return X + Width; }
  REAL GetBottom() const { return Y + Height; }
  REAL X, Y, Width, Height;
};

class Color {
 public:
  Color() : Argb(0xFF000000) {}
  Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
  Color(ARGB argb) : Argb(argb) {}
  BYTE GetA() const { return static_cast<BYTE>(Argb >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(Argb >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(Argb >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(Argb); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  ARGB GetValue() const { return Argb; }
  void SetValue(ARGB argb) { Argb = argb; }
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
  }

 protected:
  ARGB Argb;
};

struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  Gdiplus::PixelFormat PixelFormat;
  void *Scan0;
  UINT_PTR Reserved;
};
static_assert(sizeof(BitmapData) == 32 && offsetof(BitmapData, Scan0) == 16);

class CharacterRange {
 public:
  CharacterRange() : First(0), Length(0) {}
  CharacterRange(INT first, INT length) : First(first), Length(length) {}
  INT First, Length;
};

class Graphics;
class GraphicsPath;
struct ImagePixels;  // the implementation's pixels of an image
struct PathFigures;  // the implementation's figures of a path
struct Internals;    // the implementation's view of the classes' insides

// The elements m11 m12 m21 m22 dx dy: a point (x, y) maps to
// (x m11 + y m21 + dx, x m12 + y m22 + dy).
class WINBASEAPI Matrix {
 public:
  Matrix();
  Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  Matrix *Clone() const;
  Status GetElements(REAL *elements) const;
  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  Status Reset();
  Status Multiply(const Matrix *other, MatrixOrder order = MatrixOrderPrepend);
  Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
  Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
  Status TransformPoints(PointF *points, INT count = 1) const;
  BOOL IsIdentity() const;
  Status GetLastStatus() const;

 private:
  REAL m_[6];
  mutable Status lastStatus_ = Ok;
};

class WINBASEAPI Pen {
 public:
  Pen(const Color &color, REAL width = 1.0f);
  Status GetColor(Color *color) const;
  Status SetColor(const Color &color);
  REAL GetWidth() const;
  Status SetWidth(REAL width);
  Status GetLastStatus() const;

 private:
  ARGB color_;
  REAL width_;
  mutable Status lastStatus_ = Ok;
};

class Image;
class Bitmap;

class WINBASEAPI Brush {
 public:
  virtual ~Brush();
  Status GetLastStatus() const;
  Brush(const Brush &) = delete;
  Brush &operator=(const Brush &) = delete;

 protected:
  Brush() = default;
  friend struct Internals;
  ARGB color_ = 0;
  Bitmap *texture_ = nullptr;  // a TextureBrush's own copy of its image
  WrapMode wrap_ = WrapModeTile;
  mutable Status lastStatus_ = Ok;
};

class WINBASEAPI SolidBrush : public Brush {
 public:
  SolidBrush(const Color &color);
  Status GetColor(Color *color) const;
  Status SetColor(const Color &color);
};

// Tiles (WrapModeTile) the source rectangle of the image, its top left at
// the world origin; the brush keeps a copy of those pixels.
class WINBASEAPI TextureBrush : public Brush {
 public:
  TextureBrush(Image *image, WrapMode wrapMode = WrapModeTile);
  TextureBrush(Image *image, WrapMode wrapMode, const RectF &source);
  TextureBrush(Image *image, WrapMode wrapMode, const Rect &source);
  TextureBrush(Image *image, WrapMode wrapMode, REAL x, REAL y, REAL width, REAL height);
  Image *GetImage() const;
  WrapMode GetWrapMode() const;
};

class WINBASEAPI Image {
 public:
  // PNG from a file or a stream (read whole at once; the stream is held
  // while the image lives, as GDI+ may read it again).
  Image(const WCHAR *fileName, BOOL useEmbeddedColorManagement = FALSE);
  Image(IStream *stream, BOOL useEmbeddedColorManagement = FALSE);
  virtual ~Image();
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

  static Image *FromFile(const WCHAR *fileName, BOOL useEmbeddedColorManagement = FALSE);
  static Image *FromStream(IStream *stream, BOOL useEmbeddedColorManagement = FALSE);

  Image *Clone();
  UINT GetWidth();
  UINT GetHeight();
  Status GetBounds(RectF *bounds, Unit *unit);
  PixelFormat GetPixelFormat();
  Status GetLastStatus() const;

 protected:
  Image() = default;
  friend class Bitmap;
  friend class TextureBrush;
  friend class CachedBitmap;
  friend struct Internals;
  // Keeps a failure as the last status; returns the status.
  Status SetStatus(Status status) const { return status == Ok ? Ok : lastStatus_ = status; }
  ImagePixels *pixels_ = nullptr;
  mutable Status lastStatus_ = Ok;
};

class WINBASEAPI Bitmap : public Image {
 public:
  Bitmap(const WCHAR *fileName, BOOL useEmbeddedColorManagement = FALSE);
  Bitmap(IStream *stream, BOOL useEmbeddedColorManagement = FALSE);
  // Over the caller's pixels, which must outlive the bitmap.
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE *scan0);
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  // An offscreen image to draw for the graphics' window; transparent black.
  Bitmap(INT width, INT height, Graphics *target);

  static Bitmap *FromFile(const WCHAR *fileName, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap *FromStream(IStream *stream, BOOL useEmbeddedColorManagement = FALSE);

  // An own copy of a rectangle inside the image; null (status kept on this
  // bitmap) for a rectangle reaching outside it.
  using Image::Clone;
  Bitmap *Clone(const Rect &rect, PixelFormat format);
  Bitmap *Clone(INT x, INT y, INT width, INT height, PixelFormat format);
  Bitmap *Clone(const RectF &rect, PixelFormat format);
  Bitmap *Clone(REAL x, REAL y, REAL width, REAL height, PixelFormat format);

  // One lock at a time (ObjectBusy otherwise). A rectangle reaching outside
  // the image answers InvalidParameter and locks nothing.
  Status LockBits(const Rect *rect, UINT flags, PixelFormat format, BitmapData *locked);
  Status UnlockBits(BitmapData *locked);
  // A failure leaves the colour 0.
  Status GetPixel(INT x, INT y, Color *color);
  Status SetPixel(INT x, INT y, const Color &color);

 private:
  friend class Image;
  friend class TextureBrush;
  friend class CachedBitmap;
  Bitmap() = default;
  static Bitmap *Copy(Image *source, INT x, INT y, INT width, INT height, PixelFormat format);
};

// A copy of a bitmap's pixels ready to draw at integer positions.
class WINBASEAPI CachedBitmap {
 public:
  CachedBitmap(Bitmap *bitmap, Graphics *graphics);
  ~CachedBitmap();
  CachedBitmap(const CachedBitmap &) = delete;
  CachedBitmap &operator=(const CachedBitmap &) = delete;
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  Bitmap *copy_ = nullptr;
  mutable Status lastStatus_ = Ok;
};

// Figures of straight lines: AddLine and AddLines continue the open
// figure; StartFigure begins a new one; AddPolygon adds a closed figure.
class WINBASEAPI GraphicsPath {
 public:
  GraphicsPath(FillMode fillMode = FillModeAlternate);
  ~GraphicsPath();
  GraphicsPath(const GraphicsPath &) = delete;
  GraphicsPath &operator=(const GraphicsPath &) = delete;

  GraphicsPath *Clone() const;
  Status Reset();
  FillMode GetFillMode() const;
  Status SetFillMode(FillMode fillMode);
  Status StartFigure();
  Status CloseFigure();
  Status AddLine(const PointF &from, const PointF &to);
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLines(const PointF *points, INT count);
  Status AddPolygon(const PointF *points, INT count);
  Status AddRectangle(const RectF &rect);
  Status Transform(const Matrix *matrix);
  INT GetPointCount() const;
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  PathFigures *figures_;
  FillMode fillMode_;
  mutable Status lastStatus_ = Ok;
};

class FontCollection;  // only the machine's fonts: pass null

// A family of the machine's fonts, matched without case. A family that is
// not there reports FontFamilyNotFound (GetLastStatus) and is unusable.
// The metrics are in design units: units per em, and the file's Windows
// ascent and descent (OS/2 usWinAscent, usWinDescent).
class WINBASEAPI FontFamily {
 public:
  FontFamily();
  FontFamily(const WCHAR *name, const FontCollection *collection = nullptr);
  static const FontFamily *GenericSansSerif();
  static const FontFamily *GenericSerif();
  static const FontFamily *GenericMonospace();

  FontFamily *Clone() const;
  Status GetFamilyName(LPWSTR name, LANGID language = 0) const;  // at most 32 characters with the terminator
  BOOL IsAvailable() const;
  BOOL IsStyleAvailable(INT style) const;
  UINT16 GetEmHeight(INT style) const;
  UINT16 GetCellAscent(INT style) const;
  UINT16 GetCellDescent(INT style) const;
  UINT16 GetLineSpacing(INT style) const;
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  WCHAR name_[32] = {};
  mutable Status lastStatus_ = Ok;
};

// A family at a size in a unit (UnitPixel: pixels of the machine's display;
// UnitPoint, UnitInch, UnitDocument, UnitMillimeter: at the machine's DPI)
// and a style (bold, italic; underline and strikeout are not drawn).
class WINBASEAPI Font {
 public:
  Font(const FontFamily *family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(const WCHAR *familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
       const FontCollection *collection = nullptr);
  Font *Clone() const;
  Status GetFamily(FontFamily *family) const;
  REAL GetSize() const;
  INT GetStyle() const;
  Unit GetUnit() const;
  // The line spacing in pixels at a resolution.
  REAL GetHeight(REAL dpi) const;
  REAL GetHeight(const Graphics *graphics) const;
  BOOL IsAvailable() const;
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  FontFamily family_;
  REAL size_;
  INT style_;
  Unit unit_;
  mutable Status lastStatus_ = Ok;
};

// Flags and up to 32 measurable character ranges.
class WINBASEAPI StringFormat {
 public:
  StringFormat(INT formatFlags = 0, LANGID language = 0);
  INT GetFormatFlags() const;
  Status SetFormatFlags(INT flags);
  Status SetMeasurableCharacterRanges(INT count, const CharacterRange *ranges);
  INT GetMeasurableCharacterRangeCount() const;
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  INT flags_;
  INT count_ = 0;
  CharacterRange ranges_[32];
  mutable Status lastStatus_ = Ok;
};

// What MeasureCharacterRanges answers: here a rectangle.
class WINBASEAPI Region {
 public:
  Region();
  explicit Region(const RectF &rect);
  Status GetBounds(RectF *rect, const Graphics *graphics) const;
  BOOL IsEmpty(const Graphics *graphics) const;
  Status MakeEmpty();
  Status GetLastStatus() const;

 private:
  friend struct Internals;
  RectF rect_;
  mutable Status lastStatus_ = Ok;
};

struct GraphicsState;  // the implementation's target and settings

class WINBASEAPI Graphics {
 public:
  // On the window's client area, in the window's surface of the display driver.
  Graphics(HWND hwnd, BOOL icm = FALSE);
  // On a bitmap's pixels.
  Graphics(Image *image);
  ~Graphics();
  Graphics(const Graphics &) = delete;
  Graphics &operator=(const Graphics &) = delete;

  static Graphics *FromHWND(HWND hwnd, BOOL icm = FALSE);
  static Graphics *FromImage(Image *image);

  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const;
  Status SetInterpolationMode(InterpolationMode mode);
  InterpolationMode GetInterpolationMode() const;
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const;
  Status SetCompositingMode(CompositingMode mode);
  CompositingMode GetCompositingMode() const;
  REAL GetDpiX() const;
  REAL GetDpiY() const;

  Status ResetTransform();
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status SetTransform(const Matrix *matrix);
  Status GetTransform(Matrix *matrix) const;

  // The clip is kept in device space: later transforms do not move it.
  // CombineModeReplace and CombineModeIntersect only.
  Status SetClip(const RectF &rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Rect &rect, CombineMode mode = CombineModeReplace);
  Status ResetClip();
  Status GetClipBounds(RectF *rect) const;

  // Drawing on a window shows on the display once flushed (or at the
  // graphics' end); FlushIntentionSync also finishes the drawing.
  void Flush(FlushIntention intention = FlushIntentionFlush);
  Status Clear(const Color &color);

  Status DrawImage(Image *image, INT x, INT y);
  Status DrawImage(Image *image, REAL x, REAL y);
  Status DrawImage(Image *image, const Rect &destination);
  Status DrawImage(Image *image, const RectF &destination);
  Status DrawImage(Image *image, INT x, INT y, INT width, INT height);
  Status DrawImage(Image *image, REAL x, REAL y, REAL width, REAL height);
  // The source rectangle in sourceUnit (UnitPixel only) at (x, y), its size kept.
  Status DrawImage(Image *image, INT x, INT y, INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight,
                   Unit sourceUnit);
  Status DrawImage(Image *image, REAL x, REAL y, REAL sourceX, REAL sourceY, REAL sourceWidth, REAL sourceHeight,
                   Unit sourceUnit);
  // The source rectangle into the destination (the trailing attributes,
  // abort callback and its data must be null).
  Status DrawImage(Image *image, const Rect &destination, INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight,
                   Unit sourceUnit, const void *attributes = nullptr, void *abort = nullptr, void *data = nullptr);
  Status DrawImage(Image *image, const RectF &destination, REAL sourceX, REAL sourceY, REAL sourceWidth,
                   REAL sourceHeight, Unit sourceUnit, const void *attributes = nullptr, void *abort = nullptr,
                   void *data = nullptr);
  Status DrawCachedBitmap(CachedBitmap *cached, INT x, INT y);

  Status FillRectangle(const Brush *brush, const Rect &rect);
  Status FillRectangle(const Brush *brush, const RectF &rect);
  Status FillRectangle(const Brush *brush, INT x, INT y, INT width, INT height);
  Status FillRectangle(const Brush *brush, REAL x, REAL y, REAL width, REAL height);
  Status DrawRectangle(const Pen *pen, const Rect &rect);
  Status DrawRectangle(const Pen *pen, const RectF &rect);
  Status DrawRectangle(const Pen *pen, INT x, INT y, INT width, INT height);
  Status DrawRectangle(const Pen *pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawLine(const Pen *pen, const PointF &from, const PointF &to);
  Status DrawLine(const Pen *pen, const Point &from, const Point &to);
  Status DrawLine(const Pen *pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen *pen, INT x1, INT y1, INT x2, INT y2);
  Status FillPath(const Brush *brush, const GraphicsPath *path);
  Status DrawPath(const Pen *pen, const GraphicsPath *path);

  // Text on one line (length -1: up to the terminator), antialiased: its
  // first line's top at the layout's top, its start 1/6 em right of the
  // layout's left, as GDI+ lays text out without a typographic format. A
  // layout of size 0 neither wraps nor clips; a larger one clips (no
  // wrapping). Alignment flags are not implemented.
  Status DrawString(const WCHAR *text, INT length, const Font *font, const RectF &layout, const StringFormat *format,
                    const Brush *brush);
  Status DrawString(const WCHAR *text, INT length, const Font *font, const PointF &origin, const Brush *brush);
  // Each of the format's ranges as one region: the range's advance on the
  // line (trailing spaces only with StringFormatFlagsMeasureTrailingSpaces),
  // the line's height.
  Status MeasureCharacterRanges(const WCHAR *text, INT length, const Font *font, const RectF &layout,
                                const StringFormat *format, INT regionCount, Region *regions) const;

  Status GetLastStatus() const;

 private:
  Status SetStatus(Status status) const { return status == Ok ? Ok : lastStatus_ = status; }
  GraphicsState *state_;
  mutable Status lastStatus_ = Ok;
};

}  // namespace Gdiplus
