// What SetRect and InvalidateRect add to the root window's invalid region,
// and what the root window passes on to its OS window.

#include <algorithm>

#include "ControlFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// The region of these edge rectangles, coalesced, as TakeInvalid gives it.
std::vector<std::string> RegionOf(std::initializer_list<EdgeRect> rects) {
  RectRegion region;
  for (const EdgeRect &r : rects) region.AddRect(r);
  region.Coalesce();
  std::vector<std::string> lines;
  for (const RectNode *node = region.First(); node; node = node->next)
    lines.push_back(std::to_string(node->left) + " " + std::to_string(node->top) + " " + std::to_string(node->right) +
                    " " + std::to_string(node->bottom));
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

using ControlInvalidationTest = ControlFixture;

TEST_F(ControlInvalidationTest, SetRectInvalidatesTheOldAndTheNewArea) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> box = Make(top, u"box", At(10, 10, 50, 20));
  RCPtr<LControl> outside = Make(box, u"outside", At(100, 0, 10, 10));
  outside->SetClipToParent(false);
  TakeInvalid();

  EXPECT_EQ(box->SetRect(PointT<double>(20, 20), PointT<double>(50, 20)), S_OK);
  // The box's old and new area, and its outside-drawing child's old and new
  // place (it moves with the box).
  EXPECT_EQ(Sorted(TakeInvalid()), Sorted(RegionOf({{10, 10, 60, 30}, {20, 20, 70, 40}, {110, 10, 120, 20},
                                                    {120, 20, 130, 30}})));
  EXPECT_EQ(box->SetRect(PointT<double>(20, 20), PointT<double>(50, 20)), 1);
  EXPECT_TRUE(TakeInvalid().empty());
}

TEST_F(ControlInvalidationTest, InvalidationIsCutToEveryClippingAncestorAndTheWindow) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> clip = Make(top, u"clip", At(10, 10, 50, 50));
  RCPtr<LControl> inner = Make(clip, u"inner", At(20, 20, 40, 40));
  RCPtr<LControl> leaf = Make(inner, u"leaf", At(10, 10, 30, 30));
  TakeInvalid();
  services.calls.clear();

  leaf->InvalidateRect(RectT<double>(0, 0, 30, 30), true);
  EXPECT_EQ(TakeInvalid(), RegionOf({{40, 40, 60, 60}}));
  EXPECT_EQ(services.CallsOf("InvalidateRect"), (std::vector<std::string>{"InvalidateRect 40 40 20 20"}));
  leaf->InvalidateRect(RectT<double>(0, 0, 30, 30), false);
  EXPECT_EQ(TakeInvalid(), RegionOf({{40, 40, 70, 70}}));

  // Outside the window's client area nothing is added or passed on.
  services.calls.clear();
  top->InvalidateRect(RectT<double>(700, 10, 20, 20), false);
  root->InvalidateRect(RectT<LONG>(630, 470, 20, 20));
  EXPECT_EQ(TakeInvalid(), RegionOf({{630, 470, 640, 480}}));
  EXPECT_EQ(services.CallsOf("InvalidateRect"), (std::vector<std::string>{"InvalidateRect 630 470 10 10"}));

  // A hidden control, or one in no tree, invalidates nothing.
  leaf->SetVisible(false);
  TakeInvalid();
  leaf->InvalidateRect(RectT<double>(0, 0, 30, 30), false);
  RCPtr<LControl> loose = Make(RCPtr<LControl>(), u"loose", At(0, 0, 10, 10));
  loose->InvalidateRect(RectT<double>(0, 0, 10, 10), false);
  EXPECT_TRUE(TakeInvalid().empty());
}

TEST_F(ControlInvalidationTest, ATopLevelControlSizesItsWindowWhereItIs) {
  RCPtr<LControl> top = MakeTop();
  services.calls.clear();
  AxisPosition xp, yp;
  AxisSize xs, ys;
  top->GetPlacementRecord()->GetPlacement(0, xp, xs);
  top->GetPlacementRecord()->GetPlacement(1, yp, ys);
  xs.abs = 320;
  ys.abs = 240;
  EXPECT_EQ(top->SetPlacement(xp, xs, yp, ys), S_OK);
  EXPECT_EQ(top->GetRect(), RectT<double>(0, 0, 320, 240));
  EXPECT_EQ(services.CallsOf("SetWindowRect"), (std::vector<std::string>{"SetWindowRect 100 50 320 240"}));
  EXPECT_EQ(root->GetScreenRect(), RectT<LONG>(100, 50, 320, 240));
}

}  // namespace
