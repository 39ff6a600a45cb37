// The root window's painting through the recording renderer: the order of
// the controls drawing outside their parents, such a control inside a parent
// out of view, the whole window after a resize, and a paint arriving inside
// a drawing pass.

#include "ControlFixture.h"
#include "RecordingControl.h"
#include "RecordingRenderer.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using Lines = std::vector<std::string>;

class RootWindowPaintTest : public ControlFixture {
 protected:
  RootWindowPaintTest() {
    // The fixture's window, with a renderer.
    app->RemoveRootWindow(root);
    root = LRootWindow::Create(RCPtr<LRenderer>(renderer), &services);
    app->AddRootWindow(root);
    root->GetScreenRect();
    renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 640, 480), nullptr, FALSE, context);
    renderer->RenderStart(context);
    top = MakeRecording(RCPtr<LControl>(), u"top");
    root->SetRootControl(top);
    RecordingControl::Log().clear();
  }
  ~RootWindowPaintTest() override {
    root->SetRootControl(RCPtr<LControl>());
    if (renderer->GetCurrentContext()) renderer->RenderFinish(context);
  }

  // Takes the invalid region and paints it; the controls' Draw lines.
  Lines PaintInvalid() {
    RectRegion region;
    root->TakeInvalidRegion(region);
    root->Paint(region);
    return std::exchange(RecordingControl::Log(), {});
  }
  // A control drawing outside its parent, with that Z_Order.
  RCPtr<LControl> Outside(const RCPtr<LControl> &parent, const char16_t *name, double x, LONG zOrder) {
    return MakeRecording(parent, name, [=](LLayoutDescriptor &l) {
      At(x, 150, 20, 20, false)(l);
      l.zOrder = zOrder;
    });
  }

  RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
  RCPtr<LRenderContextInfo> context;
  RCPtr<LControl> top;
};

TEST_F(RootWindowPaintTest, OutsideDrawingControlsAreDrawnLastByZOrderThenInReportedOrder) {
  RCPtr<LControl> first = Make(top, u"first", At(10, 10, 50, 50));
  RCPtr<LControl> second = Make(top, u"second", At(100, 10, 50, 50));
  // Reported in the order e1 (7), high (9999), e2 (7), low (9998).
  Outside(first, u"high", 0, 9999);
  Outside(first, u"e1", 30, 7);
  Outside(second, u"low", 0, 9998);
  Outside(second, u"e2", 30, 7);
  EXPECT_EQ(PaintInvalid(), (Lines{"top Draw 1 at 0,0", "e1 Draw 1 at 10,10", "e2 Draw 1 at 100,10",
                                   "low Draw 1 at 100,10", "high Draw 1 at 10,10"}));
  EXPECT_TRUE(context->savedStates.empty());
  EXPECT_EQ(context->state.origin, PointT<double>());
}

TEST_F(RootWindowPaintTest, AnOutsideDrawingControlOfAParentOutOfViewIsStillDrawn) {
  RCPtr<LControl> away = Make(top, u"away", At(-500, 0, 100, 100));
  RCPtr<LControl> far = MakeRecording(away, u"far", At(600, 10, 50, 50, false));
  // Its parent draws nothing; it is drawn at its own place, not cut off.
  EXPECT_EQ(PaintInvalid(), (Lines{"top Draw 1 at 0,0", "far Draw 1 at -500,0"}));
  const Lines calls = renderer->TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetClipRect 600,10,50,50"), calls.end());
}

TEST_F(RootWindowPaintTest, AResizedWindowRepaintsAllOfItsClientArea) {
  TakeInvalid();
  root->SetResizePending();
  root->InvalidateRect(RectT<LONG>(10, 10, 5, 5));
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"0 0 640 480"}));
  // Consumed: the next take has only what was invalidated.
  root->InvalidateRect(RectT<LONG>(10, 10, 5, 5));
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"10 10 15 15"}));
}

TEST_F(RootWindowPaintTest, APaintInsideADrawingPassIsPostponedWhole) {
  renderer->PushState();
  services.calls.clear();
  EXPECT_TRUE(PaintInvalid().empty());
  EXPECT_EQ(services.CallsOf("InvalidateAll"), (Lines{"InvalidateAll"}));
  renderer->PopState();
  // Without a current context (a renderer that never starts one) the paint
  // runs without state and ends without an exception.
  renderer->RenderFinish(context);
  root->InvalidateRect(RectT<LONG>(0, 0, 10, 10));
  EXPECT_EQ(PaintInvalid(), (Lines{"top Draw 1 at 0,0"}));
  // Nothing to paint: no root control, or an empty region.
  RectRegion empty;
  root->Paint(empty);
  EXPECT_TRUE(RecordingControl::Log().empty());
}

}  // namespace
