// Hit testing through the control tree: transparent looks, Z order among
// siblings, controls drawing outside their parents, and clipping parents.

#include <climits>

#include "ControlFixture.h"
#include "KitLooks.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class ControlHitTestTest : public ControlFixture {
 protected:
  RCPtr<LControl> Solid(const RCPtr<LControl> &parent, const char16_t *name, double x, double y, double w, double h,
                        DWORD colour = 0xFF808080, DWORD strip = 0) {
    RCPtr<LControl> control = Make(parent, name, At(x, y, w, h));
    AddSolidLook(*control, SolidLook(colour, strip), 1.0f);
    return control;
  }
};

TEST_F(ControlHitTestTest, TheDeepestOpaqueControlUnderThePointIsFound) {
  RCPtr<LControl> top = MakeTop();
  AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
  Solid(top, u"a", 10, 10, 100, 100);
  Solid(top, u"b", 50, 50, 100, 100);
  RCPtr<LControl> glass = Solid(top, u"glass", 200, 10, 80, 80, 0x00FFFFFF);
  Solid(glass, u"pane", 10, 10, 20, 20);
  RCPtr<LControl> panel = Solid(top, u"panel", 10, 120, 40, 60);
  RCPtr<LControl> popup = Solid(panel, u"popup", 50, -30, 100, 40);
  popup->GetPlacementRecord()->zOrder = 5;
  popup->SetClipToParent(false);
  // The clipper's client area starts below a 2-pixel strip.
  RCPtr<LControl> clipper = Solid(top, u"clipper", 150, 150, 40, 40, 0xFF808080, 0xFF404040);
  Solid(clipper, u"inner", 20, -10, 30, 30);

  struct Case {
    PointT<LONG> point;  // in the top control
    const char *expected;
    PointT<LONG> local;
  };
  const Case cases[] = {
      {{20, 20}, "a", {10, 10}},
      {{60, 60}, "b", {10, 10}},  // the later sibling in Z order
      {{5, 5}, "top", {5, 5}},
      {{205, 15}, "top", {205, 15}},  // through the transparent glass
      {{215, 25}, "pane", {5, 5}},    // its child still is hit
      {{100, 100}, "popup", {40, 10}},  // outside its parent, above a and b
      {{20, 170}, "panel", {10, 50}},
      {{175, 160}, "inner", {5, 18}},
      {{175, 151}, "clipper", {25, 1}},  // in the strip: outside the client area
      {{195, 160}, "top", {195, 160}},   // the inner child outside its clipping parent
      {{400, 10}, nullptr, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    PointT<LONG> local(-1, -1);
    LONG layer = INT32_MIN;
    RCPtr<LControl> found = top->ControlAtPoint(c.point, true, local, layer);
    if (!c.expected) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetName(), String(reinterpret_cast<const char16_t *>(
                                    std::u16string(c.expected, c.expected + strlen(c.expected)).c_str())));
    EXPECT_EQ(local, c.local);
    EXPECT_EQ(layer, found.Get() == popup.Get() ? 5 : INT32_MIN);
  }
}

TEST_F(ControlHitTestTest, AnExcludedControlIsPassedOver) {
  RCPtr<LControl> top = MakeTop();
  AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
  RCPtr<LControl> a = Solid(top, u"a", 10, 10, 100, 100);
  RCPtr<LControl> b = Solid(top, u"b", 50, 50, 100, 100);
  PointT<LONG> local;
  LONG layer = INT32_MIN;
  b->SetHitTestExcluded(true);
  EXPECT_EQ(top->ControlAtPoint(PointT<LONG>(60, 60), true, local, layer).Get(), a.Get());
  a->SetHitTestExcluded(true);
  EXPECT_EQ(top->ControlAtPoint(PointT<LONG>(60, 60), true, local, layer).Get(), top.Get());
  b->SetHitTestExcluded(false);
  EXPECT_EQ(top->ControlAtPoint(PointT<LONG>(60, 60), true, local, layer).Get(), b.Get());
}

TEST_F(ControlHitTestTest, HitTestUsesTheRoundedPosition) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> c = Make(top, u"c", At(10, 11, 5, 5));
  // Layout places on whole pixels; a move keeping the size does not relayout.
  c->SetRect(PointT<double>(10.4, 10.6), PointT<double>(5, 5));
  ASSERT_EQ(c->GetRect(), RectT<double>(10.4, 10.6, 5, 5));
  // Moved into the parent by (10, 11): x 10 .. 15 meets [10.4, 15.4).
  EXPECT_FALSE(c->HitTest(PointT<LONG>(0, 0)));
  EXPECT_TRUE(c->HitTest(PointT<LONG>(1, 0)));
  EXPECT_TRUE(c->HitTest(PointT<LONG>(5, 4)));
  EXPECT_FALSE(c->HitTest(PointT<LONG>(6, 4)));
  EXPECT_FALSE(c->HitTest(PointT<LONG>(5, 5)));
}

}  // namespace
