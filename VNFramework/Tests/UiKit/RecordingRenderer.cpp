/*
 * Implements the recording renderer. Each drawing override formats its arguments with Join or Text
 * into one line and hands it to Record, which appends it to m_calls, adding the current opacity
 * when asked. TakeCalls hands those lines over. Stencil, clip and translate calls are recorded and
 * then passed to LRenderer so its state still changes. Measurement and context creation answer
 * fixed values and record nothing.
 */
#include "RecordingRenderer.h"

#include <sstream>
#include <utility>

namespace VN::Testing {

namespace {

// Writes the values comma-separated with up to 17 significant digits, so whole numbers print
// without a decimal point: {1, 2.5} gives "1,2.5". An empty list gives an empty string.
std::string Join(std::initializer_list<double> values) {
  std::ostringstream out;
  out.precision(17);
  bool first = true;
  for (double v : values) {
    if (!first) out << ',';
    out << v;
    first = false;
  }
  return out.str();
}

// A context without a native target.
class RecordingContext : public LRenderContextInfo {
 public:
  using LRenderContextInfo::LRenderContextInfo;
  // Reports a maximum texture size of 0 by 0.
  PointT<LONG> GetMaxTextureSize() const override { return PointT<LONG>(0, 0); }
};

}  // namespace

std::string Text(const RectT<double> &r) { return Join({r.x, r.y, r.width, r.height}); }
// Widens each field to double so integer rectangles print as the double ones do: (10, 20, 30, 40)
// gives "10,20,30,40".
std::string Text(const RectT<LONG> &r) { return Join({double(r.x), double(r.y), double(r.width), double(r.height)}); }
std::string Text(const PointT<double> &p) { return Join({p.x, p.y}); }

// Only the colour, as its ARGB number, and the offset are recorded; the path's points, scale and
// keep flag are not. A colour whose ToARGB is 0xFF000000 prints as 4278190080.
HRESULT RecordingRenderer::RecordPath(const char *operation, const ColorRGBAf &color, const PointT<float> &offset) {
  Record(std::string(operation) + " " + Join({double(color.ToARGB()), offset.x, offset.y}));
  return S_OK;
}

void RecordingRenderer::Record(const std::string &line) {
  const RCPtr<LRenderContextInfo> context = GetCurrentContext();
  // Without a current context the line stays bare even with recordOpacity set. With a context, a
  // blended fill at half opacity reads like "FillRect 0,0,4,4 4278190080,1 @0.5".
  m_calls.push_back(recordOpacity && context ? line + " @" + Join({context->state.opacity}) : line);
}

// std::exchange leaves m_calls empty, so the next call returns only lines recorded after this one.
std::vector<std::string> RecordingRenderer::TakeCalls() { return std::exchange(m_calls, {}); }

HRESULT RecordingRenderer::GetFontMetrics(const RCPtr<LFont> &, LONG &height, LONG &ascent, LONG &descent) {
  height = 10;
  // Ascent -8 and descent 2 span the same 10 pixels as the box MeasureText returns, from -8 to 2
  // around the baseline.
  ascent = -8;
  descent = 2;
  return S_OK;
}

HRESULT RecordingRenderer::MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &) {
  // Six pixels per unit of GetLength: a five-character text gives a box 30 wide.
  box = RectT<float>(0, -8, 6.0f * static_cast<float>(text.GetLength()), 10);
  return S_OK;
}

HRESULT RecordingRenderer::InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                                 RCPtr<LRenderContextInfo> &context) {
  context = RCPtr<LRenderContextInfo>(new RecordingContext(clientRect, window, offscreen != FALSE));
  // The viewport covers the whole client rectangle given.
  context->viewport = clientRect;
  return S_OK;
}

HRESULT RecordingRenderer::SetStencil(const RCPtr<LStencil> &stencil) {
  // A null stencil is recorded as "SetStencil none", any other by its width and height; the base
  // call then installs it.
  Record(stencil ? "SetStencil " + Join({double(stencil->GetWidth()), double(stencil->GetHeight())})
                 : std::string("SetStencil none"));
  return LRenderer::SetStencil(stencil);
}

HRESULT RecordingRenderer::DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &,
                                    const PointT<LONG> &position, const ColorRGBAf &color) {
  // The font is not recorded, so a test sees only the text, its position and its colour.
  Record("DrawText " + std::string(text.ToNarrow().GetChars()) + " " +
         Join({double(position.x), double(position.y), double(color.ToARGB())}));
  return S_OK;
}

HRESULT RecordingRenderer::FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) {
  Record("FrameRect " + Text(rect) + " " + Join({double(color.ToARGB()), penWidth}));
  return S_OK;
}

HRESULT RecordingRenderer::FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool blend) {
  // blend is written as 1 or 0.
  Record("FillRect " + Text(rect) + " " + Join({double(color.ToARGB()), double(blend)}));
  return S_OK;
}

HRESULT RecordingRenderer::FillFrameRect(const RectT<LONG> &rect, const ColorRGBAf &fill, const ColorRGBAf &frame,
                                         float penWidth) {
  Record("FillFrameRect " + Text(rect) + " " + Join({double(fill.ToARGB()), double(frame.ToARGB()), penWidth}));
  return S_OK;
}

HRESULT RecordingRenderer::DrawColorRectList(const ColorRectListT<float> &, const PointT<float> &offset) {
  // Only the offset is recorded, not the rectangles in the list.
  Record("DrawColorRectList " + Join({offset.x, offset.y}));
  return S_OK;
}

HRESULT RecordingRenderer::DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                                    float penWidth) {
  Record("DrawLine " + Join({from.x, from.y, to.x, to.y, double(color.ToARGB()), penWidth}));
  return S_OK;
}

HRESULT RecordingRenderer::DrawLines(PolylineT<float> &, const ColorRGBAf &color, const PointT<float> &offset,
                                     const PointT<float> &, bool) {
  return RecordPath("DrawLines", color, offset);
}

HRESULT RecordingRenderer::DrawPolyline(PolylineT<float> &, const ColorRGBAf &color, const PointT<float> &offset,
                                        const PointT<float> &, bool) {
  return RecordPath("DrawPolyline", color, offset);
}

HRESULT RecordingRenderer::DrawPolygon(PolylineT<float> &, const ColorRGBAf &color, const PointT<float> &offset,
                                       const PointT<float> &, bool) {
  return RecordPath("DrawPolygon", color, offset);
}

HRESULT RecordingRenderer::FillPolygon(PolylineT<float> &, const ColorRGBAf &color, const PointT<float> &offset,
                                       const PointT<float> &, bool) {
  return RecordPath("FillPolygon", color, offset);
}

HRESULT RecordingRenderer::DrawBitmap(const RCPtr<LBitmap> &, const RectT<LONG> &rect, LONG resizeType) {
  Record("DrawBitmap " + Text(rect) + " " + Join({double(resizeType)}));
  return S_OK;
}

HRESULT RecordingRenderer::DrawSurface(const RCPtr<LRenderContextInfo> &, const PointT<LONG> &point,
                                       const RectT<LONG> &source) {
  // The source surface itself is not recorded, only the destination point and the source
  // rectangle.
  Record("DrawSurface " + Join({double(point.x), double(point.y)}) + " " + Text(source));
  return S_OK;
}

HRESULT RecordingRenderer::DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &, const PointT<LONG> &point) {
  Record("DrawSurfaceBlended " + Join({double(point.x), double(point.y)}));
  return S_OK;
}

HRESULT RecordingRenderer::SetClipRect(const RectT<double> &clip) {
  // Recorded, then passed to the base so the clip still takes effect for later calls.
  Record("SetClipRect " + Text(clip));
  return LRenderer::SetClipRect(clip);
}

HRESULT RecordingRenderer::Translate(const PointT<double> &offset) {
  // Recorded, then passed to the base so the translation still takes effect for later calls.
  Record("Translate " + Text(offset));
  return LRenderer::Translate(offset);
}

}  // namespace VN::Testing
