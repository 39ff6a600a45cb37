// Start-up, matrices, pens, brushes and paths: plain values that the
// graphics reads when it draws.
#include "ImagePixels.h"
#include "Internals.h"
#include "PathFigures.h"

#include "../User.h"

#include <cmath>

namespace Gdiplus {

// Accepts only version 1. Output carries no hook functions, and callers who suppress the
// background thread must supply it.
Status WINAPI GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, GdiplusStartupOutput *output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (output) *output = GdiplusStartupOutput{nullptr, nullptr};
  *token = 1;
  return Ok;
}

// Startup allocates nothing, so there is nothing to release.
void WINAPI GdiplusShutdown(ULONG_PTR) {}

namespace {

// Row-vector convention: a then b.
void Multiply(const REAL *a, const REAL *b, REAL *out) {
  REAL r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
               a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  for (int i = 0; i < 6; ++i) out[i] = r[i];
}

// Prepend applies other before m; Append applies it after.
void Combine(REAL *m, const REAL *other, MatrixOrder order) {
  if (order == MatrixOrderPrepend)
    Multiply(other, m, m);
  else
    Multiply(m, other, m);
}

}  // namespace

Matrix::Matrix() : m_{1, 0, 0, 1, 0, 0} {}
Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m_{m11, m12, m21, m22, dx, dy} {}
Matrix *Matrix::Clone() const { return new Matrix(m_[0], m_[1], m_[2], m_[3], m_[4], m_[5]); }

Status Matrix::GetElements(REAL *elements) const {
  // Status is recorded only on failure; success leaves any earlier failure in place.
  if (!elements) return lastStatus_ = InvalidParameter;
  for (int i = 0; i < 6; ++i) elements[i] = m_[i];
  return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  REAL values[6] = {m11, m12, m21, m22, dx, dy};
  for (int i = 0; i < 6; ++i) m_[i] = values[i];
  return Ok;
}

Status Matrix::Reset() { return SetElements(1, 0, 0, 1, 0, 0); }

// A null matrix is rejected and m_ is left unchanged.
Status Matrix::Multiply(const Matrix *other, MatrixOrder order) {
  if (!other) return lastStatus_ = InvalidParameter;
  Combine(m_, other->m_, order);
  return Ok;
}

Status Matrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order) {
  const REAL t[6] = {1, 0, 0, 1, offsetX, offsetY};
  Combine(m_, t, order);
  return Ok;
}

// On a translate of (5,0), Append scaling by 2 gives dx 10, while Prepend keeps dx 5 because the
// scale acts first.
Status Matrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order) {
  const REAL s[6] = {scaleX, 0, 0, scaleY, 0, 0};
  Combine(m_, s, order);
  return Ok;
}

Status Matrix::TransformPoints(PointF *points, INT count) const {
  // An empty point list is an error, so callers with nothing to transform must skip the call.
  if (!points || count <= 0) return lastStatus_ = InvalidParameter;
  for (INT i = 0; i < count; ++i) {
    PointF p = points[i];
    // Row-vector form: x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
    points[i] = PointF(p.X * m_[0] + p.Y * m_[2] + m_[4], p.X * m_[1] + p.Y * m_[3] + m_[5]);
  }
  return Ok;
}

BOOL Matrix::IsIdentity() const {
  // Exact comparison; a matrix that only rounds back near identity does not count.
  return m_[0] == 1 && m_[1] == 0 && m_[2] == 0 && m_[3] == 1 && m_[4] == 0 && m_[5] == 0;
}

Status Matrix::GetLastStatus() const { return TakeStatus(lastStatus_); }

Pen::Pen(const Color &color, REAL width) : color_(color.GetValue()), width_(width) {}
Status Pen::GetColor(Color *color) const {
  if (!color) return lastStatus_ = InvalidParameter;
  color->SetValue(color_);
  return Ok;
}
Status Pen::SetColor(const Color &color) {
  color_ = color.GetValue();
  return Ok;
}
REAL Pen::GetWidth() const { return width_; }
Status Pen::SetWidth(REAL width) {
  width_ = width;
  return Ok;
}
Status Pen::GetLastStatus() const { return TakeStatus(lastStatus_); }

Brush::~Brush() { delete texture_; }
Status Brush::GetLastStatus() const { return TakeStatus(lastStatus_); }

SolidBrush::SolidBrush(const Color &color) { color_ = color.GetValue(); }
Status SolidBrush::GetColor(Color *color) const {
  if (!color) return lastStatus_ = InvalidParameter;
  color->SetValue(color_);
  return Ok;
}
Status SolidBrush::SetColor(const Color &color) {
  color_ = color.GetValue();
  return Ok;
}

// A null image or one without pixels gives a 0x0 source, but the delegated constructor rejects a
// null image before using it.
TextureBrush::TextureBrush(Image *image, WrapMode wrapMode)
    : TextureBrush(image, wrapMode,
                   Rect(0, 0, image && image->pixels_ ? image->pixels_->width : 0,
                        image && image->pixels_ ? image->pixels_->height : 0)) {}

TextureBrush::TextureBrush(Image *image, WrapMode wrapMode, const RectF &source)
    : TextureBrush(image, wrapMode, source.X, source.Y, source.Width, source.Height) {}

// Each coordinate is rounded to the nearest integer independently, with halves away from zero, so
// 0.5 becomes 1.
TextureBrush::TextureBrush(Image *image, WrapMode wrapMode, REAL x, REAL y, REAL width, REAL height)
    : TextureBrush(image, wrapMode,
                   Rect(static_cast<INT>(std::lround(x)), static_cast<INT>(std::lround(y)),
                        static_cast<INT>(std::lround(width)), static_cast<INT>(std::lround(height)))) {}

TextureBrush::TextureBrush(Image *image, WrapMode wrapMode, const Rect &source) {
  wrap_ = wrapMode;
  if (!image) {
    lastStatus_ = InvalidParameter;
    return;
  }
  if (wrapMode != WrapModeTile) {
    ui::Trace("Gdiplus::TextureBrush", "only WrapModeTile is implemented");
    lastStatus_ = NotImplemented;
    return;
  }
  // The texture is an owned copy of the source rectangle in straight ARGB, freed by ~Brush.
  texture_ = Bitmap::Copy(image, source.X, source.Y, source.Width, source.Height, PixelFormat32bppARGB);
  // Taking the image's status clears it on the image.
  if (!texture_) lastStatus_ = image->GetLastStatus();
}

// The caller owns the returned clone; null when the brush has no texture.
Image *TextureBrush::GetImage() const { return texture_ ? texture_->Clone() : nullptr; }
WrapMode TextureBrush::GetWrapMode() const { return wrap_; }

// figures_ is owned here and deleted in the destructor; Clone deep-copies it.
GraphicsPath::GraphicsPath(FillMode fillMode) : figures_(new PathFigures), fillMode_(fillMode) {}
GraphicsPath::~GraphicsPath() { delete figures_; }

GraphicsPath *GraphicsPath::Clone() const {
  auto *copy = new GraphicsPath(fillMode_);
  *copy->figures_ = *figures_;
  return copy;
}

Status GraphicsPath::Reset() {
  *figures_ = PathFigures{};
  fillMode_ = FillModeAlternate;
  return Ok;
}

FillMode GraphicsPath::GetFillMode() const { return fillMode_; }
Status GraphicsPath::SetFillMode(FillMode fillMode) {
  fillMode_ = fillMode;
  return Ok;
}

Status GraphicsPath::StartFigure() {
  figures_->startNew = true;
  return Ok;
}

Status GraphicsPath::CloseFigure() {
  // Marks the last figure closed even when it is already closed; with no figures only startNew is
  // set.
  if (!figures_->figures.empty()) figures_->figures.back().closed = true;
  figures_->startNew = true;
  return Ok;
}

Status GraphicsPath::AddLine(const PointF &from, const PointF &to) {
  const PointF points[2] = {from, to};
  return AddLines(points, 2);
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) { return AddLine(PointF(x1, y1), PointF(x2, y2)); }

// Lines extend the open figure; AddLine(0,0,1,0) then AddLine(1,0,1,1) gives one figure of three
// points, since the shared (1,0) is kept once.
Status GraphicsPath::AddLines(const PointF *points, INT count) {
  if (!points || count < 1) return lastStatus_ = InvalidParameter;
  PathFigures::Figure &figure = figures_->Open();
  for (INT i = 0; i < count; ++i) {
    // A line that starts where the figure ends adds no point of its own.
    if (i == 0 && !figure.points.empty() && figure.points.back().X == points[0].X &&
        figure.points.back().Y == points[0].Y)
      continue;
    figure.points.push_back(points[i]);
  }
  return Ok;
}

Status GraphicsPath::AddPolygon(const PointF *points, INT count) {
  if (!points || count < 3) return lastStatus_ = InvalidParameter;
  // startNew is set before and after, so the polygon never joins the previous figure and later
  // lines never extend it.
  figures_->startNew = true;
  PathFigures::Figure &figure = figures_->Open();
  figure.points.assign(points, points + count);
  figure.closed = true;
  figures_->startNew = true;
  return Ok;
}

Status GraphicsPath::AddRectangle(const RectF &rect) {
  // Corners run from (X,Y) along the top edge, then down the right, then back along the bottom.
  const PointF corners[4] = {PointF(rect.X, rect.Y), PointF(rect.GetRight(), rect.Y),
                             PointF(rect.GetRight(), rect.GetBottom()), PointF(rect.X, rect.GetBottom())};
  return AddPolygon(corners, 4);
}

Status GraphicsPath::Transform(const Matrix *matrix) {
  // A null matrix leaves the path unchanged and still reports Ok.
  if (!matrix) return Ok;
  for (PathFigures::Figure &figure : figures_->figures)
    if (!figure.points.empty()) matrix->TransformPoints(figure.points.data(), static_cast<INT>(figure.points.size()));
  return Ok;
}

INT GraphicsPath::GetPointCount() const {
  INT count = 0;
  for (const PathFigures::Figure &figure : figures_->figures) count += static_cast<INT>(figure.points.size());
  return count;
}

Status GraphicsPath::GetLastStatus() const { return TakeStatus(lastStatus_); }

}  // namespace Gdiplus
