// A small skin painted through the root window and the GDI+ renderer into a
// Null-driver window with a machine's fonts: a panel, two buttons with an
// edge strip and a label. After one button shows its other look, a paint of
// the area it invalidated changes the pixels of that button only.

#include <gtest/gtest.h>

#include "ApplicationMachineTest.h"
#include "ControlFixture.h"
#include "DrawingWindow.h"
#include "KitLooks.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr DWORD kPanel = 0xFF204060;
constexpr DWORD kUp = 0xFF40A040;
constexpr DWORD kDown = 0xFFA04040;
constexpr DWORD kEdge = 0xFF101010;
constexpr DWORD kLabel = 0xFFE0E0E0;
constexpr LONG kWidth = 200;
constexpr LONG kHeight = 120;

class RootWindowPixelTest : public ApplicationMachineTest {
 protected:
  void SetUp() override {
    ApplicationMachineTest::SetUp();
    services.clientRect = RectT<LONG>(20, 20, kWidth, kHeight);
    root = LRootWindow::Create(RCPtr<LRenderer>(renderer), &services);
    app->AddRootWindow(root);
    root->GetScreenRect();
  }
  void TearDown() override {
    root->SetRootControl(RCPtr<LControl>());
    app->RemoveRootWindow(root);
    root = RCPtr<LRootWindow>();
    ApplicationMachineTest::TearDown();
  }
  RCPtr<LControl> Control(const RCPtr<LControl> &parent, const char16_t *name, const Configure &layout = nullptr) {
    return LControl::Create<LControl>(parent, ControlFixture::Descriptor(name, layout));
  }
  // Paints what the root window collected into the window.
  void PaintInvalid(DrawingWindow &window) {
    RectRegion region;
    root->TakeInvalidRegion(region);
    window.Frame(region, [&](LRenderer &) { root->Paint(region); });
  }

  RCPtr<LGDIRenderer> renderer{new LGDIRenderer};
  RecordingWindowServices services;
  RCPtr<LRootWindow> root;
};

bool Inside(LONG x, LONG y, const RectT<LONG> &r) { return x >= r.x && y >= r.y && x < r.Right() && y < r.Bottom(); }

TEST_F(RootWindowPixelTest, TheSkinShowsItsColoursAndALookChangeRepaintsOnlyItsControl) {
  DrawingWindow window(renderer, kWidth, kHeight);
  RCPtr<LControl> panel = Control(RCPtr<LControl>(), u"panel");
  AddSolidLook(*panel, SolidLook(kPanel), 1.0f);
  root->SetRootControl(panel);
  const RectT<LONG> oneRect(10, 10, 60, 30), labelRect(10, 60, 180, 30);
  RCPtr<LControl> one = Control(panel, u"one", ControlFixture::At(10, 10, 60, 30));
  RCPtr<LControl> two = Control(panel, u"two", ControlFixture::At(80, 10, 60, 30));
  for (const RCPtr<LControl> &button : {one, two}) {
    AddSolidLook(*button, SolidLook(kUp, kEdge), 1.0f);
    AddSolidLook(*button, SolidLook(kDown, kEdge), 0.0f);
  }
  RCPtr<LControl> label = Control(panel, u"label", ControlFixture::At(10, 60, 180, 30));
  label->SetFont(LFont::GetFont(String(u"DejaVu Sans"), 10, LFont::kRegular));
  label->SetText(String(u"Tavra"));
  AddSolidLook(*label, SolidLook(kLabel, 0, true), 1.0f);

  PaintInvalid(window);
  struct Case {
    LONG x, y;
    DWORD argb;
  };
  const Case cases[] = {
      {0, 0, kPanel},  {199, 119, kPanel}, {75, 20, kPanel},  // around the controls
      {10, 10, kEdge}, {69, 11, kEdge},    {40, 25, kUp},     {69, 39, kUp},
      {80, 10, kEdge}, {110, 25, kUp},     {185, 85, kLabel}, {10, 89, kLabel},
  };
  for (const Case &c : cases) EXPECT_EQ(window.Pixel(c.x, c.y), c.argb & 0xFFFFFF) << c.x << "," << c.y;
  // The label's text is inked inside the label only.
  const std::vector<uint32_t> first = window.Snapshot();
  int inked = 0;
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      const uint32_t pixel = first[static_cast<size_t>(y * kWidth + x)];
      if (pixel == (kLabel & 0xFFFFFF) || pixel == (kPanel & 0xFFFFFF) || pixel == (kUp & 0xFFFFFF) ||
          pixel == (kEdge & 0xFFFFFF))
        continue;
      ++inked;
      EXPECT_TRUE(Inside(x, y, labelRect)) << x << "," << y;
    }
  EXPECT_GT(inked, 20);

  // One button shows its other look: only its rectangle is painted again.
  EXPECT_EQ(one->ShowLook(1), S_OK);
  PaintInvalid(window);
  const std::vector<uint32_t> second = window.Snapshot();
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y * kWidth + x);
      if (!Inside(x, y, oneRect)) {
        ASSERT_EQ(second[at], first[at]) << x << "," << y;
        continue;
      }
      ASSERT_EQ(second[at], ((y < oneRect.y + 2) ? kEdge : kDown) & 0xFFFFFF) << x << "," << y;
    }
}

}  // namespace
