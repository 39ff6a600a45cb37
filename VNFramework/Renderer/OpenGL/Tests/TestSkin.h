// The small skin both renderers paint in the comparison test and its
// benchmark: a panel, two buttons with an edge strip and a label ("Tavra",
// DejaVu Sans 10), under a root window whose renderer is made for the type,
// in a visible window of the skin's size. Needs a running application and
// a machine with the DejaVu fonts.
#pragma once

#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlFixture.h"
#include "DrawingWindow.h"
#include "KitLooks.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Renderer.h"
#include "TestApplication.h"

namespace VN::Testing {

class TestSkin {
 public:
  static constexpr DWORD kPanel = 0xFF204060;
  static constexpr DWORD kUp = 0xFF40A040;
  static constexpr DWORD kEdge = 0xFF101010;
  static constexpr DWORD kLabel = 0xFFE0E0E0;
  static constexpr LONG kWidth = 200;
  static constexpr LONG kHeight = 120;
  static constexpr RectT<LONG> kLabelRect{10, 60, 180, 30};

  TestSkin(const RCPtr<TestApplication> &app, LONG rendererType)
      : m_app(app),
        m_negotiation(CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr)),
        m_renderer(LRenderer::Create(rendererType, m_negotiation)),
        m_window(m_renderer, kWidth, kHeight) {
    m_services.clientRect = RectT<LONG>(20, 20, kWidth, kHeight);
    m_root = LRootWindow::Create(m_renderer, &m_services);
    m_app->AddRootWindow(m_root);
    m_root->GetScreenRect();
    RCPtr<LControl> panel = Make(RCPtr<LControl>(), u"panel");
    AddSolidLook(*panel, SolidLook(kPanel), 1.0f);
    m_root->SetRootControl(panel);
    for (LONG x : {10, 80}) {
      RCPtr<LControl> button = Make(panel, x == 10 ? u"one" : u"two", ControlFixture::At(x, 10, 60, 30));
      AddSolidLook(*button, SolidLook(kUp, kEdge), 1.0f);
    }
    RCPtr<LControl> label = Make(panel, u"label", ControlFixture::At(10, 60, 180, 30));
    label->SetFont(LFont::GetFont(StringT<WCHAR, char>(u"DejaVu Sans"), 10, LFont::kRegular));
    label->SetText(StringT<WCHAR, char>(u"Tavra"));
    AddSolidLook(*label, SolidLook(kLabel, 0, true), 1.0f);
  }
  ~TestSkin() {
    m_root->SetRootControl(RCPtr<LControl>());
    m_app->RemoveRootWindow(m_root);
    m_root = RCPtr<LRootWindow>();
    DestroyWindow(m_negotiation);
  }
  TestSkin(const TestSkin &) = delete;
  TestSkin &operator=(const TestSkin &) = delete;

  // One full frame of the whole window.
  void Paint() {
    RectRegion region;
    region.AddRect(EdgeRect{0, 0, kWidth, kHeight});
    m_window.Frame(region, [&](LRenderer &) { m_root->Paint(region); });
  }
  std::vector<uint32_t> Snapshot() const { return m_window.Snapshot(); }
  const RCPtr<LRenderer> &Renderer() const { return m_renderer; }
  DrawingWindow &Window() { return m_window; }

 private:
  static RCPtr<LControl> Make(const RCPtr<LControl> &parent, const char16_t *name, const Configure &layout = nullptr) {
    return LControl::Create<LControl>(parent, ControlFixture::Descriptor(name, layout));
  }

  RCPtr<TestApplication> m_app;
  HWND m_negotiation;
  RCPtr<LRenderer> m_renderer;
  DrawingWindow m_window;
  RecordingWindowServices m_services;
  RCPtr<LRootWindow> m_root;
};

}  // namespace VN::Testing
