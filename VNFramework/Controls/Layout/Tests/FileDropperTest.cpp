// The file dropper: dragged from the first pixel of a press, gone from its
// parent at the idle call after the release.
#include "Controls/Layout/FileDropper.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using VN::Testing::ControlFixture;
using VN::Testing::PointerSteps;

class FileDropperTest : public ControlFixture {
 protected:
  FileDropperTest() {
    services.active = true;
    top = MakeTop();
    root->SetRootControl(top);
    dropper = LControl::Create<LFileDropper>(top, Descriptor(u"dropper", At(10, 20, 40, 30)));
  }

  ~FileDropperTest() override { root->SetRootControl(RCPtr<LControl>()); }

  RCPtr<LControl> top;
  RCPtr<LControl> dropper;
  PointerSteps pointer{services, *app, *root};
};

TEST_F(FileDropperTest, APressMovedByOnePixelDragsItAndItLeavesItsParentAtTheIdleCallAfterTheRelease) {
  EXPECT_FALSE(dropper->IsFocusable());
  EXPECT_TRUE(dropper->IsVisible());
  pointer.PressAt(dropper, PointT<LONG>(15, 25));
  pointer.MoveTo(dropper, PointT<LONG>(16, 25));
  EXPECT_EQ(dropper->GetOriginInRoot(), PointT<double>(11, 20));
  pointer.MoveTo(dropper, PointT<LONG>(26, 40));
  EXPECT_EQ(dropper->GetOriginInRoot(), PointT<double>(21, 35));
  pointer.Release(dropper);
  EXPECT_FALSE(dropper->IsVisible());
  ASSERT_EQ(top->GetChildren().GetCount(), 1);  // still there until the idle call
  pointer.IdleAt(1);
  EXPECT_EQ(top->GetChildren().GetCount(), 0);
  EXPECT_FALSE(dropper->GetParent());
}

}  // namespace
