// A measuring renderer with fixed metrics, for tests of what measures text:
// every character advances the same width, every font has the same height,
// ascent and descent. Counts the metric queries and the texts measured; a
// failing result makes GetFontMetrics answer it without writing anything.
#pragma once

#include "Renderer/Renderer.h"

namespace VN::Testing {

class FixedMeasuringRenderer : public LMeasurementRenderer {
 public:
  float advance = 6;
  float bearing = 0;  // MeasureText's x
  LONG height = 10;
  LONG ascent = -8;
  LONG descent = 2;
  HRESULT metricsResult = S_OK;
  int metricsQueries = 0;
  int textsMeasured = 0;

  HRESULT GetFontMetrics(const RCPtr<LFont> &, LONG &h, LONG &a, LONG &d) override {
    ++metricsQueries;
    if (FAILED(metricsResult)) return metricsResult;
    h = height;
    a = ascent;
    d = descent;
    return S_OK;
  }
  HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &) override {
    ++textsMeasured;
    box = RectT<float>(bearing, static_cast<float>(ascent), advance * static_cast<float>(text.GetLength()),
                       static_cast<float>(height));
    return S_OK;
  }
};

}  // namespace VN::Testing
