// Drawing with cairo on a window's surface or a bitmap's premultiplied copy.
//
// Pixel centres: GDI+ (pixel offset none or high speed) centres pixel x on
// the coordinate x, cairo on x + 0.5. Fills, lines and paths are therefore
// shifted by half a pixel in device space on their way to cairo; images,
// whose pixels cover whole device pixels in both, are not.
#include "GraphicsState.h"
#include "ImagePixels.h"
#include "Internals.h"
#include "PathFigures.h"
#include "TextDrawing.h"

#include "../Desktop.h"
#include "../DisplayDriver.h"
#include "../User.h"
#include "../WindowCanvas.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace Gdiplus {
namespace {

// True for every mode except Half and HighQuality, the two that place pixel centres at x + 0.5 as
// cairo does; only then do shapes need the half-pixel shift.
bool CentresOnIntegers(PixelOffsetMode mode) {
  return mode != PixelOffsetModeHalf && mode != PixelOffsetModeHighQuality;
}

// Only AntiAlias and HighQuality turn on cairo's antialiasing; Default, HighSpeed and None draw
// aliased.
bool Antialiased(SmoothingMode mode) { return mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality; }

// An open cairo context on the graphics' target, its clip applied; drawing
// on a window holds the window manager's lock until it closes.
class Canvas {
 public:
  // Ok without a canvas where there is nothing to draw on (a window
  // without a surface); InvalidParameter for a target that is gone.
  static Status Open(GraphicsState &state, std::optional<Canvas> *out) {
    // The canvas is built locally and moved into *out only on success, so an early return leaves
    // *out empty and the destructor sees a null context.
    Canvas canvas;
    canvas.state_ = &state;
    if (state.image) {
      ImagePixels *pixels = Internals::Pixels(state.image);
      if (!pixels) return InvalidParameter;
      canvas.pixels_ = pixels;
      // An image target is drawn through the surface that pixels->BeginDrawing hands out; the
      // destructor's EndDrawing closes that session.
      canvas.cr_ = cairo_create(pixels->BeginDrawing());
    } else {
      canvas.window_ = ui::OpenWindowCanvas(state.hwnd);
      if (!canvas.window_) return InvalidParameter;
      // Returns Ok with *out still empty, so Draw paints nothing and reports success; window_ is
      // released when the local canvas goes out of scope.
      if (!canvas.window_->pixels) return Ok;
      ui::WindowCanvas &window = *canvas.window_;
      // The window's pixels are wrapped in place as RGB24 with a stride of four bytes per pixel,
      // so cairo ignores their alpha byte.
      canvas.surface_ =
          cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(window.pixels), CAIRO_FORMAT_RGB24,
                                              window.width, window.height, window.width * 4);
      canvas.cr_ = cairo_create(canvas.surface_);
      // The translation makes coordinate (0, 0) the client area's origin inside the window's
      // surface, and the clip keeps drawing within the client rectangle.
      cairo_translate(canvas.cr_, window.origin.x, window.origin.y);
      cairo_rectangle(canvas.cr_, 0, 0, window.clientWidth, window.clientHeight);
      cairo_clip(canvas.cr_);
    }
    // The graphics' clip is applied before the world transform, because it is stored in device
    // coordinates.
    if (state.clipped) {
      // Antialiasing is switched off while this clip is set so its edges are hard; the mode for
      // drawing is chosen on the next line.
      cairo_set_antialias(canvas.cr_, CAIRO_ANTIALIAS_NONE);
      cairo_rectangle(canvas.cr_, state.clip.X, state.clip.Y, state.clip.Width, state.clip.Height);
      cairo_clip(canvas.cr_);
    }
    cairo_set_antialias(canvas.cr_, Antialiased(state.smoothing) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // SourceCopy replaces the target's pixels, alpha included; SourceOver blends onto them.
    cairo_set_operator(canvas.cr_,
                       state.compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    out->emplace(std::move(canvas));
    return Ok;
  }

  // Taking cr_ leaves the moved-from canvas with a null context, so its destructor returns at once
  // and neither closes nor flushes anything twice.
  Canvas(Canvas &&other) noexcept
      : state_(other.state_),
        pixels_(other.pixels_),
        window_(std::move(other.window_)),
        surface_(std::exchange(other.surface_, nullptr)),
        cr_(std::exchange(other.cr_, nullptr)) {}

  // window_ is destroyed after this body runs, so the window lock is held until the context is
  // gone and the surface over the window's pixels is flushed and destroyed.
  ~Canvas() {
    if (!cr_) return;
    cairo_destroy(cr_);
    if (surface_) {
      cairo_surface_flush(surface_);
      cairo_surface_destroy(surface_);
      // Flush uses this flag to show the window's surface once for all the drawing done since the
      // last flush.
      state_->drewOnWindow = true;
    }
    if (pixels_) pixels_->EndDrawing();
  }

  cairo_t *Context() { return cr_; }

  // World coordinates for fills, lines and paths (shifted to cairo's
  // pixel centres) or for images (not shifted).
  void EnterWorld(bool shape) {
    // The shift comes before the world transform, so it is half a device pixel whatever the scale.
    // With a world scale of 2, point (1, 1) lands on (2.5, 2.5), the centre of device pixel (2,
    // 2).
    if (shape && CentresOnIntegers(state_->pixelOffset)) cairo_translate(cr_, 0.5, 0.5);
    cairo_transform(cr_, &state_->world);
  }

 private:
  Canvas() = default;
  // state_ is set by Open; the destructor writes drewOnWindow through it.
  GraphicsState *state_ = nullptr;
  // Set only for image targets; a non-null value makes the destructor call EndDrawing.
  ImagePixels *pixels_ = nullptr;
  std::optional<ui::WindowCanvas> window_;
  // Set only for window targets; a non-null value marks a window drawing that Flush must show.
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
};

// Opens a canvas, enters world coordinates and paints.
template <typename Paint>
Status Draw(GraphicsState &state, bool shape, Paint paint) {
  // The canvas is a local, so the context closes and any window lock is released when Draw
  // returns, after paint has run.
  std::optional<Canvas> canvas;
  Status status = Canvas::Open(state, &canvas);
  if (status != Ok || !canvas) return status;
  canvas->EnterWorld(shape);
  paint(canvas->Context());
  return Ok;
}

// Every mode except nearest neighbour samples bilinearly, the high-quality and bicubic modes
// included.
cairo_filter_t FilterOf(InterpolationMode mode) {
  return mode == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
}

// GDI+ ARGB keeps alpha in the top byte, then red, green and blue. For example, 0x80FF0000 gives
// red 1.0 and alpha 128/255.
void SetColor(cairo_t *cr, ARGB color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
}

// The brush as cairo's source in world coordinates (shifted for shapes).
bool SetBrush(cairo_t *cr, const GraphicsState &state, const Brush *brush, ImagePixels *texture) {
  // A brush without a texture is painted as its solid colour.
  if (!texture) {
    SetColor(cr, Internals::ColorOf(brush));
    return true;
  }
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(texture->Surface());
  // REPEAT tiles the texture over the whole filled area.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, FilterOf(state.interpolation));
  if (CentresOnIntegers(state.pixelOffset)) {
    // User space is shifted by half a pixel; the texture's pixels are not.
    cairo_matrix_t matrix;
    // A pattern matrix maps user space to pattern space. Adding 0.5 cancels the shapes' half-pixel
    // shift, so texture pixel k still falls on device pixel k.
    cairo_matrix_init_translate(&matrix, 0.5, 0.5);
    cairo_pattern_set_matrix(pattern, &matrix);
  }
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  return true;
}

// A pen's width in world units; 0 draws one device pixel wide, as GDI+ does.
void SetPen(cairo_t *cr, const Pen *pen) {
  // This runs after EnterWorld, so the width is in world units. For width 0, the device vector (1,
  // 0) is converted to user space: under a world scale of 2 it becomes 0.5, which is one device
  // pixel.
  double width = pen->GetWidth();
  if (width <= 0) {
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  cairo_set_line_width(cr, width);
  Color color;
  pen->GetColor(&color);
  SetColor(cr, color.GetValue());
}

// Each figure with points starts its own subpath at its first point. Empty figures are skipped,
// and closed figures are joined back to their start so the stroke has a join there.
void AddFigures(cairo_t *cr, const PathFigures &figures) {
  for (const PathFigures::Figure &figure : figures.figures) {
    if (figure.points.empty()) continue;
    cairo_move_to(cr, figure.points[0].X, figure.points[0].Y);
    for (size_t i = 1; i < figure.points.size(); ++i) cairo_line_to(cr, figure.points[i].X, figure.points[i].Y);
    if (figure.closed) cairo_close_path(cr);
  }
}

RectF Real(INT x, INT y, INT width, INT height) {
  return RectF(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}

// Elements in GDI+ order m11, m12, m21, m22, dx, dy become cairo's xx, yx, xy, yy, x0, y0.
// GetTransform writes them back in the same order.
cairo_matrix_t FromElements(const REAL *m) {
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m[0], m[1], m[2], m[3], m[4], m[5]);
  return matrix;
}

}  // namespace

// Text is treated as a shape, so it gets the half-pixel shift. The glyphs' origins start at (x,
// baseline), and an empty string returns before any canvas is opened.
Status DrawText(GraphicsState &state, const Brush *brush, cairo_font_face_t *face, double emPixels, double x,
                double baseline, const RectF &layout, const std::string &utf8) {
  if (utf8.empty()) return Ok;
  return Draw(state, true, [&](cairo_t *cr) {
    // A layout rectangle with zero or negative width or height leaves the text unclipped.
    if (layout.Width > 0 && layout.Height > 0) {
      cairo_rectangle(cr, layout.X, layout.Y, layout.Width, layout.Height);
      cairo_clip(cr);
    }
    SetFont(cr, face, emPixels);
    SetBrush(cr, state, brush, Internals::TextureOf(brush));
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, utf8.c_str());
  });
}

// The state is allocated even for an invalid window, so every later call can dereference state_;
// the failure is only recorded as the status.
Graphics::Graphics(HWND hwnd, BOOL) : state_(new GraphicsState) {
  state_->hwnd = hwnd;
  if (!IsWindow(hwnd)) SetStatus(InvalidParameter);
}

Graphics::Graphics(Image *image) : state_(new GraphicsState) {
  state_->image = image;
  if (!Internals::Pixels(image)) SetStatus(InvalidParameter);
}

// The flush comes before the state is deleted, so drawing done on a window since the last flush is
// still shown.
Graphics::~Graphics() {
  Flush(FlushIntentionSync);
  delete state_;
}

Graphics *Graphics::FromHWND(HWND hwnd, BOOL icm) { return new Graphics(hwnd, icm); }
Graphics *Graphics::FromImage(Image *image) { return new Graphics(image); }

// Values outside the enum's range, from Default to AntiAlias, are refused and the stored mode is
// left unchanged.
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return SetStatus(InvalidParameter);
  state_->smoothing = mode;
  return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const { return state_->smoothing; }

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) return SetStatus(InvalidParameter);
  state_->interpolation = mode;
  return Ok;
}
InterpolationMode Graphics::GetInterpolationMode() const { return state_->interpolation; }

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return SetStatus(InvalidParameter);
  state_->pixelOffset = mode;
  return Ok;
}
PixelOffsetMode Graphics::GetPixelOffsetMode() const { return state_->pixelOffset; }

Status Graphics::SetCompositingMode(CompositingMode mode) {
  if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy) return SetStatus(InvalidParameter);
  state_->compositing = mode;
  return Ok;
}
CompositingMode Graphics::GetCompositingMode() const { return state_->compositing; }

REAL Graphics::GetDpiX() const { return static_cast<REAL>(ui::TheDesktop().dpi); }
REAL Graphics::GetDpiY() const { return static_cast<REAL>(ui::TheDesktop().dpi); }

Status Graphics::ResetTransform() {
  cairo_matrix_init_identity(&state_->world);
  return Ok;
}

// cairo_matrix_multiply(r, a, b) applies a first, then b, and r may be one of its inputs. With
// world = scale 2, prepending a translation of (10, 0) sends (0, 0) to (20, 0), while appending it
// sends (0, 0) to (10, 0).
Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
  cairo_matrix_t step;
  cairo_matrix_init_translate(&step, dx, dy);
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&state_->world, &step, &state_->world);
  else
    cairo_matrix_multiply(&state_->world, &state_->world, &step);
  return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  cairo_matrix_t step;
  cairo_matrix_init_scale(&step, sx, sy);
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&state_->world, &step, &state_->world);
  else
    cairo_matrix_multiply(&state_->world, &state_->world, &step);
  return Ok;
}

// The matrix replaces the world transform outright. The clip set earlier stays where it is in
// device space.
Status Graphics::SetTransform(const Matrix *matrix) {
  if (!matrix) return SetStatus(InvalidParameter);
  REAL m[6];
  matrix->GetElements(m);
  state_->world = FromElements(m);
  return Ok;
}

Status Graphics::GetTransform(Matrix *matrix) const {
  if (!matrix) return SetStatus(InvalidParameter);
  const cairo_matrix_t &w = state_->world;
  matrix->SetElements(static_cast<REAL>(w.xx), static_cast<REAL>(w.yx), static_cast<REAL>(w.xy),
                      static_cast<REAL>(w.yy), static_cast<REAL>(w.x0), static_cast<REAL>(w.y0));
  return Ok;
}

// Replace discards any earlier clip. Intersect narrows an existing clip, and with no clip yet it
// behaves like Replace.
Status Graphics::SetClip(const RectF &rect, CombineMode mode) {
  if (mode != CombineModeReplace && mode != CombineModeIntersect) {
    ui::Trace("Gdiplus::Graphics::SetClip", "only CombineModeReplace and CombineModeIntersect are implemented");
    return SetStatus(NotImplemented);
  }
  // The rectangle's device bounds under the world transform now.
  double x0 = rect.X, y0 = rect.Y, x1 = rect.GetRight(), y1 = rect.GetBottom();
  // All four corners are transformed, so under rotation the clip becomes their axis-aligned device
  // bounds. For example, (0, 0, 10, 5) rotated by 90° gives left -5, top 0, width 5, height 10.
  double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&state_->world, &xs[i], &ys[i]);
  double left = *std::min_element(xs, xs + 4), right = *std::max_element(xs, xs + 4);
  double top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
  if (mode == CombineModeIntersect && state_->clipped) {
    left = std::max<double>(left, state_->clip.X);
    top = std::max<double>(top, state_->clip.Y);
    right = std::min<double>(right, state_->clip.GetRight());
    bottom = std::min<double>(bottom, state_->clip.GetBottom());
  }
  // When the rectangles do not overlap, right - left or bottom - top is negative; it is clamped to
  // an empty clip of width or height 0, not a negative one.
  state_->clip = RectF(static_cast<REAL>(left), static_cast<REAL>(top), static_cast<REAL>(std::max(0.0, right - left)),
                       static_cast<REAL>(std::max(0.0, bottom - top)));
  state_->clipped = true;
  return Ok;
}

Status Graphics::SetClip(const Rect &rect, CombineMode mode) {
  return SetClip(Real(rect.X, rect.Y, rect.Width, rect.Height), mode);
}

Status Graphics::ResetClip() {
  state_->clipped = false;
  return Ok;
}

// When there is no clip, the fixed large rectangle in the else branch is reported.
Status Graphics::GetClipBounds(RectF *rect) const {
  if (!rect) return SetStatus(InvalidParameter);
  if (state_->clipped) {
    // Back into world coordinates.
    cairo_matrix_t inverse = state_->world;
    // A singular world transform, such as a scale of 0, has no inverse, so no bounds can be given.
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return SetStatus(InvalidParameter);
    // Only two opposite corners are mapped back. min and fabs order them when the transform flips
    // an axis: under an x scale of -1, a clip spanning 0..10 reports left -10 and width 10.
    double x0 = state_->clip.X, y0 = state_->clip.Y, x1 = state_->clip.GetRight(), y1 = state_->clip.GetBottom();
    cairo_matrix_transform_point(&inverse, &x0, &y0);
    cairo_matrix_transform_point(&inverse, &x1, &y1);
    *rect = RectF(static_cast<REAL>(std::min(x0, x1)), static_cast<REAL>(std::min(y0, y1)),
                  static_cast<REAL>(std::fabs(x1 - x0)), static_cast<REAL>(std::fabs(y1 - y0)));
  } else {
    *rect = RectF(-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f);
  }
  return Ok;
}

// Nothing happens for image targets, or when nothing has been drawn on the window since the last
// flush.
void Graphics::Flush(FlushIntention) {
  if (state_->drewOnWindow) {
    state_->drewOnWindow = false;
    ui::ShowWindowSurface(state_->hwnd);
  }
}

Status Graphics::Clear(const Color &color) {
  ImagePixels *pixels = Internals::Pixels(state_->image);
  if (pixels) {
    // Straight into the straight pixels, so that every one is exactly the colour.
    INT left = 0, top = 0, right = pixels->width, bottom = pixels->height;
    // A pixel is kept when its centre, at index + 0.5, lies in the clip's half-open span. With a
    // clip X of 2.3, ceil(1.8) = 2 keeps pixel 2 (centre 2.5); with X = 2.6, ceil(2.1) = 3 drops
    // it.
    if (state_->clipped) {
      left = std::max(left, static_cast<INT>(std::ceil(state_->clip.X - 0.5f)));
      top = std::max(top, static_cast<INT>(std::ceil(state_->clip.Y - 0.5f)));
      right = std::min(right, static_cast<INT>(std::ceil(state_->clip.GetRight() - 0.5f)));
      bottom = std::min(bottom, static_cast<INT>(std::ceil(state_->clip.GetBottom() - 0.5f)));
    }
    // Stored turns the straight colour into the value the image's format keeps; it is computed
    // once and copied into every pixel.
    uint32_t value = Stored(pixels->format, color.GetValue());
    // std::max(left, right) makes an empty or outside clip write nothing rather than fill a
    // reversed range.
    for (INT y = top; y < bottom; ++y) std::fill(pixels->Row(y) + left, pixels->Row(y) + std::max(left, right), value);
    pixels->StraightWritten();
    return Ok;
  }
  // A window target has no straight pixels, so it is cleared through cairo. The SOURCE operator
  // replaces each pixel inside the clip instead of blending onto it.
  return SetStatus(Draw(*state_, false, [&](cairo_t *cr) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColor(cr, color.GetValue());
    cairo_paint(cr);
  }));
}

Status Graphics::DrawImage(Image *image, const RectF &destination, REAL sourceX, REAL sourceY, REAL sourceWidth,
                           REAL sourceHeight, Unit sourceUnit, const void *attributes, void *abort, void *) {
  // The source image must have pixels; an image that failed to load is refused.
  if (!Internals::Pixels(image)) return SetStatus(InvalidParameter);
  if (sourceUnit != UnitPixel || attributes || abort) {
    ui::Trace("Gdiplus::Graphics::DrawImage", "only pixel units, without attributes or abort callback");
    return SetStatus(NotImplemented);
  }
  // An image cannot be drawn onto itself while it is this graphics' target.
  if (image == state_->image) return SetStatus(InvalidParameter);
  // Any zero size draws nothing yet succeeds, and this early return also keeps the divisions below
  // from dividing by zero.
  if (sourceWidth == 0 || sourceHeight == 0 || destination.Width == 0 || destination.Height == 0) return Ok;
  // Images are not shifted by half a pixel. EXTEND_NONE leaves destination area outside the source
  // rectangle transparent.
  return SetStatus(Draw(*state_, false, [&](cairo_t *cr) {
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(Internals::Pixels(image)->Surface());
    cairo_pattern_set_filter(pattern, FilterOf(state_->interpolation));
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    // World point -> source pixel.
    cairo_matrix_t matrix;
    // The steps compose right to left: subtract the destination origin, scale, then add the source
    // origin. With destination (10, 10, 200, 100) and source (0, 0, 100, 50), world x = 110 reads
    // source x (110 - 10) × 0.5 = 50.
    cairo_matrix_init_translate(&matrix, sourceX, sourceY);
    cairo_matrix_scale(&matrix, sourceWidth / destination.Width, sourceHeight / destination.Height);
    cairo_matrix_translate(&matrix, -destination.X, -destination.Y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_rectangle(cr, destination.X, destination.Y, destination.Width, destination.Height);
    cairo_fill(cr);
  }));
}

Status Graphics::DrawImage(Image *image, const Rect &destination, INT sourceX, INT sourceY, INT sourceWidth,
                           INT sourceHeight, Unit sourceUnit, const void *attributes, void *abort, void *data) {
  return DrawImage(image, Real(destination.X, destination.Y, destination.Width, destination.Height),
                   static_cast<REAL>(sourceX), static_cast<REAL>(sourceY), static_cast<REAL>(sourceWidth),
                   static_cast<REAL>(sourceHeight), sourceUnit, attributes, abort, data);
}

// Draws the whole image stretched to the given rectangle.
Status Graphics::DrawImage(Image *image, REAL x, REAL y, REAL width, REAL height) {
  if (!Internals::Pixels(image)) return SetStatus(InvalidParameter);
  return DrawImage(image, RectF(x, y, width, height), 0, 0, static_cast<REAL>(Internals::Pixels(image)->width),
                   static_cast<REAL>(Internals::Pixels(image)->height), UnitPixel);
}

Status Graphics::DrawImage(Image *image, INT x, INT y, INT width, INT height) {
  return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                   static_cast<REAL>(height));
}

Status Graphics::DrawImage(Image *image, const RectF &destination) {
  return DrawImage(image, destination.X, destination.Y, destination.Width, destination.Height);
}

Status Graphics::DrawImage(Image *image, const Rect &destination) {
  return DrawImage(image, destination.X, destination.Y, destination.Width, destination.Height);
}

// Draws the whole image at its own pixel size, with its top-left corner at (x, y).
Status Graphics::DrawImage(Image *image, REAL x, REAL y) {
  if (!Internals::Pixels(image)) return SetStatus(InvalidParameter);
  return DrawImage(image, x, y, static_cast<REAL>(Internals::Pixels(image)->width),
                   static_cast<REAL>(Internals::Pixels(image)->height));
}

Status Graphics::DrawImage(Image *image, INT x, INT y) {
  return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y));
}

// The destination takes the source rectangle's size, so the part is drawn at one world unit per
// source pixel.
Status Graphics::DrawImage(Image *image, REAL x, REAL y, REAL sourceX, REAL sourceY, REAL sourceWidth,
                           REAL sourceHeight, Unit sourceUnit) {
  return DrawImage(image, RectF(x, y, sourceWidth, sourceHeight), sourceX, sourceY, sourceWidth, sourceHeight,
                   sourceUnit);
}

Status Graphics::DrawImage(Image *image, INT x, INT y, INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight,
                           Unit sourceUnit) {
  return DrawImage(image, Rect(x, y, sourceWidth, sourceHeight), sourceX, sourceY, sourceWidth, sourceHeight,
                   sourceUnit);
}

// A cached bitmap is drawn through its ARGB copy.
Status Graphics::DrawCachedBitmap(CachedBitmap *cached, INT x, INT y) {
  // One that could not be made answers its own failure.
  if (!cached || !Internals::CopyOf(cached))
    return SetStatus(cached && cached->GetLastStatus() != Ok ? cached->GetLastStatus() : InvalidParameter);
  // Any scale, rotation or shear is answered with WrongState, and nothing is drawn. For example, a
  // world scale of 2 is refused.
  const cairo_matrix_t &w = state_->world;
  // A cached bitmap is drawn at whole pixels: only a translation may apply.
  if (w.xx != 1 || w.yy != 1 || w.xy != 0 || w.yx != 0) return SetStatus(WrongState);
  return DrawImage(Internals::CopyOf(cached), x, y);
}

// Internals::Usable is checked before any canvas is opened, so a brush that fails it draws
// nothing.
Status Graphics::FillRectangle(const Brush *brush, const RectF &rect) {
  if (!brush || !Internals::Usable(brush)) return SetStatus(InvalidParameter);
  return SetStatus(Draw(*state_, true, [&](cairo_t *cr) {
    SetBrush(cr, *state_, brush, Internals::TextureOf(brush));
    cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
    cairo_fill(cr);
  }));
}

Status Graphics::FillRectangle(const Brush *brush, REAL x, REAL y, REAL width, REAL height) {
  return FillRectangle(brush, RectF(x, y, width, height));
}

Status Graphics::FillRectangle(const Brush *brush, INT x, INT y, INT width, INT height) {
  return FillRectangle(brush, Real(x, y, width, height));
}

Status Graphics::FillRectangle(const Brush *brush, const Rect &rect) {
  return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
}

Status Graphics::DrawRectangle(const Pen *pen, const RectF &rect) {
  if (!pen) return SetStatus(InvalidParameter);
  return SetStatus(Draw(*state_, true, [&](cairo_t *cr) {
    SetPen(cr, pen);
    cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
    cairo_stroke(cr);
  }));
}

Status Graphics::DrawRectangle(const Pen *pen, REAL x, REAL y, REAL width, REAL height) {
  return DrawRectangle(pen, RectF(x, y, width, height));
}

Status Graphics::DrawRectangle(const Pen *pen, INT x, INT y, INT width, INT height) {
  return DrawRectangle(pen, Real(x, y, width, height));
}

Status Graphics::DrawRectangle(const Pen *pen, const Rect &rect) {
  return DrawRectangle(pen, rect.X, rect.Y, rect.Width, rect.Height);
}

Status Graphics::DrawLine(const Pen *pen, const PointF &from, const PointF &to) {
  if (!pen) return SetStatus(InvalidParameter);
  return SetStatus(Draw(*state_, true, [&](cairo_t *cr) {
    SetPen(cr, pen);
    cairo_move_to(cr, from.X, from.Y);
    cairo_line_to(cr, to.X, to.Y);
    cairo_stroke(cr);
  }));
}

Status Graphics::DrawLine(const Pen *pen, const Point &from, const Point &to) {
  return DrawLine(pen, from.X, from.Y, to.X, to.Y);
}

Status Graphics::DrawLine(const Pen *pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  return DrawLine(pen, PointF(x1, y1), PointF(x2, y2));
}

Status Graphics::DrawLine(const Pen *pen, INT x1, INT y1, INT x2, INT y2) {
  return DrawLine(pen, PointF(static_cast<REAL>(x1), static_cast<REAL>(y1)),
                  PointF(static_cast<REAL>(x2), static_cast<REAL>(y2)));
}

Status Graphics::FillPath(const Brush *brush, const GraphicsPath *path) {
  if (!brush || !path) return SetStatus(InvalidParameter);
  return SetStatus(Draw(*state_, true, [&](cairo_t *cr) {
    SetBrush(cr, *state_, brush, Internals::TextureOf(brush));
    // FillModeAlternate maps to cairo's even-odd rule, and any other fill mode maps to winding.
    cairo_set_fill_rule(
        cr, Internals::FillModeOf(path) == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    AddFigures(cr, Internals::FiguresOf(path));
    cairo_fill(cr);
  }));
}

// Every figure of the path is stroked with the pen's width and colour as SetPen sets them.
Status Graphics::DrawPath(const Pen *pen, const GraphicsPath *path) {
  if (!pen || !path) return SetStatus(InvalidParameter);
  return SetStatus(Draw(*state_, true, [&](cairo_t *cr) {
    SetPen(cr, pen);
    AddFigures(cr, Internals::FiguresOf(path));
    cairo_stroke(cr);
  }));
}

Status Graphics::GetLastStatus() const { return TakeStatus(lastStatus_); }

}  // namespace Gdiplus
