// A renderer for tests: every drawing call and every state change that goes
// through the virtual slots is recorded as one line of text, and the state
// operations keep the base behaviour. Measurement answers fixed values: a
// font is 10 pixels high (ascent -8, descent 2) and a text is 6 pixels wide
// per character. With recordOpacity set, each line ends with " @" and the
// current state's opacity.
#pragma once

#include <string>
#include <vector>

#include "Renderer/Renderer.h"

namespace VN::Testing {

class RecordingRenderer : public LRenderer {
 public:
  static RCPtr<RecordingRenderer> Create() { return RCPtr<RecordingRenderer>(new RecordingRenderer()); }

  bool recordOpacity = false;

  // The lines recorded since the last call, which empties the record.
  std::vector<std::string> TakeCalls();

  HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) override;
  HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) override;
  LONG GetType() override { return kGdiPlus; }
  HRESULT InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                RCPtr<LRenderContextInfo> &context) override;
  HRESULT SetStencil(const RCPtr<LStencil> &stencil) override;
  HRESULT DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font, const PointT<LONG> &position,
                   const ColorRGBAf &color) override;
  HRESULT FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) override;
  HRESULT FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool blend) override;
  HRESULT FillFrameRect(const RectT<LONG> &rect, const ColorRGBAf &fill, const ColorRGBAf &frame,
                        float penWidth) override;
  HRESULT DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) override;
  HRESULT DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                   float penWidth) override;
  HRESULT DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                    const PointT<float> &scale, bool keep) override;
  HRESULT DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                       const PointT<float> &scale, bool keep) override;
  HRESULT DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool keep) override;
  HRESULT FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool keep) override;
  HRESULT DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) override;
  HRESULT DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                      const RectT<LONG> &source) override;
  HRESULT DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) override;
  HRESULT SetClipRect(const RectT<double> &clip) override;
  HRESULT Translate(const PointT<double> &offset) override;

 private:
  RecordingRenderer() = default;
  void Record(const std::string &line);
  // The path drawings record their name, colour and offset.
  HRESULT RecordPath(const char *operation, const ColorRGBAf &color, const PointT<float> &offset);

  std::vector<std::string> m_calls;
};

// "x,y,w,h" and "x,y" with the shortest decimal form of each value.
std::string Text(const RectT<double> &r);
std::string Text(const RectT<LONG> &r);
std::string Text(const PointT<double> &p);

}  // namespace VN::Testing
