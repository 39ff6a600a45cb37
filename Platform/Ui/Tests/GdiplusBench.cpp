// GDI+ drawing into a window's surface next to the same operation done
// with cairo directly on a surface of the same size and format: a 432 x 420
// image drawn nearest-neighbour, a fill of the whole window, a 20-character
// label. The GDI+ side pays for its window lookup under the window
// manager's lock and its half-pixel placement per call.
#include <windows.h>

#include <gdiplus.h>
#include <machine/BenchMachine.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <vector>

namespace {

using namespace Gdiplus;

constexpr INT kWidth = 432, kHeight = 420;
constexpr const char16_t *kLabel = u"Output level -12 dB ";  // 20 characters

// A machine for the process (its fonts) and a window of the benchmark's size.
struct Scene {
  machine::BenchMachine bench;

  Scene() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GdiplusBench";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, u"GdiplusBench", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                           nullptr, nullptr);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000 | static_cast<ARGB>(i * 2654435761u >> 8);
  }
  ~Scene() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
  std::vector<ARGB> pixels = std::vector<ARGB>(static_cast<size_t>(kWidth) * kHeight);
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

void HighSpeed(Graphics &graphics) {
  graphics.SetSmoothingMode(SmoothingModeHighSpeed);
  graphics.SetPixelOffsetMode(PixelOffsetModeHighSpeed);
  graphics.SetInterpolationMode(InterpolationModeNearestNeighbor);
}

// The cairo side: a window-like RGB24 target and a premultiplied source.
struct CairoScene {
  CairoScene()
      : target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)),
        source(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)) {
    // The same opaque pixels as the GDI+ side's image: a fresh surface is
    // marked clear, and cairo skips drawing a clear source altogether.
    cairo_surface_flush(source);
    auto *data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(source));
    const std::vector<ARGB> &pixels = TheScene().pixels;
    std::copy(pixels.begin(), pixels.end(), data);
    cairo_surface_mark_dirty(source);
  }
  ~CairoScene() {
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
  }
  cairo_surface_t *target;
  cairo_surface_t *source;
};

void GdiplusDrawImage(benchmark::State &state) {
  Scene &scene = TheScene();
  Bitmap image(kWidth, kHeight, kWidth * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE *>(scene.pixels.data()));
  Graphics graphics(scene.hwnd);
  HighSpeed(graphics);
  for (auto _ : state) graphics.DrawImage(&image, 0, 0);
}
BENCHMARK(GdiplusDrawImage);

void CairoDrawImage(benchmark::State &state) {
  CairoScene scene;
  for (auto _ : state) {
    cairo_t *cr = cairo_create(scene.target);
    cairo_set_source_surface(cr, scene.source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
}
BENCHMARK(CairoDrawImage);

void GdiplusFillWindow(benchmark::State &state) {
  Graphics graphics(TheScene().hwnd);
  HighSpeed(graphics);
  SolidBrush brush{Color(0xFF336699)};
  for (auto _ : state) graphics.FillRectangle(&brush, 0, 0, kWidth, kHeight);
}
BENCHMARK(GdiplusFillWindow);

void CairoFillWindow(benchmark::State &state) {
  CairoScene scene;
  for (auto _ : state) {
    cairo_t *cr = cairo_create(scene.target);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1);
    cairo_rectangle(cr, 0.5, 0.5, kWidth, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
}
BENCHMARK(CairoFillWindow);

void GdiplusDrawLabel(benchmark::State &state) {
  Graphics graphics(TheScene().hwnd);
  HighSpeed(graphics);
  Font font(u"DejaVu Sans", 9.0f, FontStyleRegular, UnitPoint);
  SolidBrush brush{Color(0xFF000000)};
  for (auto _ : state) graphics.DrawString(kLabel, 20, &font, RectF(10, 10, 0, 0), nullptr, &brush);
}
BENCHMARK(GdiplusDrawLabel);

void CairoDrawLabel(benchmark::State &state) {
  CairoScene scene;
  for (auto _ : state) {
    cairo_t *cr = cairo_create(scene.target);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 12, 21);
    cairo_show_text(cr, "Output level -12 dB ");
    cairo_destroy(cr);
  }
}
BENCHMARK(CairoDrawLabel);

}  // namespace

BENCHMARK_MAIN();
