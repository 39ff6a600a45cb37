// Drawing a control tree through the recording renderer: looks under their
// opacities, children once per shown look, the wrong pass refused, every
// state push popped on every path; and the looks at a point.

#include <algorithm>

#include "ControlFixture.h"
#include "KitLooks.h"
#include "RecordingControl.h"
#include "RecordingRenderer.h"
#include "Renderer/FontRenderer/Font.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Decimal, as Paint's colour fields are compared against it.
std::string Argb(DWORD argb) { return std::to_string(argb); }

// Each rectangle as "left top right bottom;" in list order, so "0 0 100 200;" is one rectangle.
std::string Edges(const RectRegion &region) {
  std::string text;
  for (const RectNode *n = region.First(); n; n = n->next)
    text += std::to_string(n->left) + " " + std::to_string(n->top) + " " + std::to_string(n->right) + " " +
            std::to_string(n->bottom) + ";";
  return text;
}

// The fills and texts of recorded lines as "<call> <colour> @<opacity>".
std::vector<std::string> Paint(const std::vector<std::string> &calls) {
  std::vector<std::string> paint;
  for (const std::string &line : calls) {
    // rfind(prefix, 0) == 0 is a starts-with test, since the search may only begin at position 0.
    const bool fill = line.rfind("FillRect ", 0) == 0;
    if (!fill && line.rfind("DrawText ", 0) != 0) continue;
    // FillRect x,y,w,h colour,blend @o and DrawText text x,y,colour @o.
    const size_t at = line.rfind(" @");
    // The colour field is the last space-separated token before " @". "DrawText ab 3,4,4278190080
    // @1" gives values "3,4,4278190080", colour "4278190080" and the result "DrawText 4278190080
    // @1". For FillRect the colour comes before the blend's comma.
    const size_t fields = line.rfind(' ', at - 1);
    std::string values = line.substr(fields + 1, at - fields - 1);
    std::string colour = fill ? values.substr(0, values.find(',')) : values.substr(values.rfind(',') + 1);
    paint.push_back(line.substr(0, line.find(' ')) + " " + colour + line.substr(at));
  }
  return paint;
}

class ControlDrawingTest : public ControlFixture {
 protected:
  // The whole 640x480 surface is dirty. The static RecordingControl log is cleared, so each test
  // sees only its own draws.
  ControlDrawingTest() {
    renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 640, 480), nullptr, FALSE, context);
    renderer->RenderStart(context);
    renderer->recordOpacity = true;
    dirty.AddRect(EdgeRect{0, 0, 640, 480});
    RecordingControl::Log().clear();
  }
  // Pairs with RenderStart in the constructor.
  ~ControlDrawingTest() override { renderer->RenderFinish(context); }

  HRESULT DrawTop(const RCPtr<LControl> &top, bool unclippedPass = false) {
    return top->Draw(RCPtr<LRenderer>(renderer), dirty, drawList, unclippedPass);
  }
  // The state is back where it was before the drawing.
  void ExpectStateRestored() {
    EXPECT_TRUE(context->savedStates.empty());
    EXPECT_EQ(context->state.origin, PointT<double>());
    EXPECT_EQ(context->state.opacity, 1.0f);
    EXPECT_EQ(context->state.clip, RenderState().clip);
  }

  RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
  RCPtr<LRenderContextInfo> context;
  RectRegion dirty;
  RCPtrArray<LControl> drawList;
};

// Two shown looks at 0.3 and 0.7, each with a strip and text. The client fills of both looks come
// first, then both strips, then per look its text followed by the child at that look's opacity.
// Floats are printed widened, so 0.3f appears as 0.30000001192092896.
TEST_F(ControlDrawingTest, EveryShownLookDrawsItsPartsTextAndTheChildrenUnderItsOpacity) {
  RCPtr<LControl> top = MakeTop();
  top->SetFont(LFont::GetFont(String(u"Sans"), 10, 0));
  top->SetText(String(u"ab"));
  AddSolidLook(*top, SolidLook(0xFF111111, 0xFF222222, true), 0.3f);
  AddSolidLook(*top, SolidLook(0xFF333333, 0xFF444444, true), 0.7f);
  RCPtr<LControl> child = LControl::Create<RecordingControl>(top, Descriptor(u"child", At(10, 10, 20, 20)));
  AddSolidLook(*child, SolidLook(0xFF555555), 1.0f);
  // Drops the calls recorded while building the tree.
  renderer->TakeCalls();

  EXPECT_EQ(DrawTop(top), S_OK);
  const std::vector<std::string> expected = {
      "FillRect " + Argb(0xFF111111) + " @0.30000001192092896",
      "FillRect " + Argb(0xFF333333) + " @0.69999998807907104",
      "FillRect " + Argb(0xFF222222) + " @0.30000001192092896",
      "FillRect " + Argb(0xFF444444) + " @0.69999998807907104",
      "DrawText " + Argb(0xFF000000) + " @0.30000001192092896",
      "FillRect " + Argb(0xFF555555) + " @0.30000001192092896",
      "DrawText " + Argb(0xFF000000) + " @0.69999998807907104",
      "FillRect " + Argb(0xFF555555) + " @0.69999998807907104",
  };
  EXPECT_EQ(Paint(renderer->TakeCalls()), expected);
  EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"child Draw 0.3 at 0,2", "child Draw 0.7 at 0,2"}));
  ExpectStateRestored();
}

// Each case rebuilds the tree and checks that the state stack is empty, how often the child
// filled, and the draw list. MakeTop gives a 300x200 control, as the invalidation in
// LookRegionsAndImages shows.
TEST_F(ControlDrawingTest, EveryPathPopsWhatItPushed) {
  struct Case {
    const char *what;
    std::function<void(LControl &top, LControl &child)> arrange;
    bool childFilled;
    LONG collected;  // draw-list entries
  };
  const Case cases[] = {
      {"drawn whole", [](LControl &, LControl &) {}, true, 1},
      {"hidden", [](LControl &top, LControl &) { top.SetVisible(false); }, false, 0},
      {"outside the clip, outside-drawing child collected",
       [](LControl &top, LControl &) { top.SetRect(PointT<double>(-400, 0), PointT<double>(300, 200)); }, false, 1},
      {"dirty region missed, outside-drawing child collected",
       [this](LControl &, LControl &) {
         // A 10x10 dirty square at 600,400 lies outside the 300x200 top.
         dirty.Clear();
         dirty.AddRect(EdgeRect{600, 400, 610, 410});
       },
       false, 1},
      {"child outside the client clip", [](LControl &, LControl &child) {
         // x 500 is past the top's width of 300.
         child.SetRect(PointT<double>(500, 0), PointT<double>(20, 20));
       }, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RCPtr<LControl> top = MakeTop();
    AddSolidLook(*top, SolidLook(0xFF111111), 1.0f);
    RCPtr<LControl> child = Make(top, u"child", At(10, 10, 20, 20));
    AddSolidLook(*child, SolidLook(0xFF555555), 1.0f);
    RCPtr<LControl> outside = Make(top, u"outside", At(250, 150, 100, 100, false));
    c.arrange(*top, *child);
    // drawList is a fixture member, so it is emptied per case. The dirty region is restored at the
    // loop's end because one case replaces it.
    drawList.RemoveAll();
    renderer->TakeCalls();

    EXPECT_EQ(DrawTop(top), S_OK);
    ExpectStateRestored();
    const std::vector<std::string> paint = Paint(renderer->TakeCalls());
    EXPECT_EQ(std::count(paint.begin(), paint.end(), "FillRect " + Argb(0xFF555555) + " @1"), c.childFilled ? 1 : 0);
    EXPECT_EQ(drawList.GetCount(), c.collected);
    if (c.collected) {
      EXPECT_EQ(drawList.GetAt(0)->Get(), outside.Get());
    }
    dirty.Clear();
    dirty.AddRect(EdgeRect{0, 0, 640, 480});
  }
}

// A control that clips to its parent draws only in the clipped pass, one that does not only in the
// unclipped pass. The wrong pass answers E_INVALIDARG and paints nothing.
TEST_F(ControlDrawingTest, AControlDrawsOnlyInItsOwnPass) {
  struct Case {
    bool clipToParent;
    bool unclippedPass;
    HRESULT expected;
  };
  for (const Case &c : {Case{true, false, S_OK}, Case{true, true, E_INVALIDARG}, Case{false, true, S_OK},
                        Case{false, false, E_INVALIDARG}}) {
    SCOPED_TRACE(std::to_string(c.clipToParent) + " " + std::to_string(c.unclippedPass));
    RCPtr<LControl> top = MakeTop();
    top->SetClipToParent(c.clipToParent);
    AddSolidLook(*top, SolidLook(0xFF111111), 1.0f);
    renderer->TakeCalls();
    EXPECT_EQ(DrawTop(top, c.unclippedPass), c.expected);
    EXPECT_EQ(Paint(renderer->TakeCalls()).empty(), c.expected != S_OK);
    ExpectStateRestored();
  }
}

TEST_F(ControlDrawingTest, LookRegionsAndImages) {
  RCPtr<LControl> top = MakeTop();
  const LONG under = AddSolidLook(*top, SolidLook(0xFF111111), 1.0f);
  const LONG over = AddSolidLook(*top, SolidLook(0xFF222222), 1.0f);
  RectRegion region;
  region.AddRect(EdgeRect{0, 0, 100, 200});
  TakeInvalid();
  EXPECT_EQ(top->SetLookRegion(over, region), S_OK);
  // Setting a look region invalidates the whole 300x200 top.
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"0 0 300 200"}));
  EXPECT_EQ(Edges(top->GetLook(over)->drawRegion), "0 0 100 200;");
  // The under look draws where the over look does not.
  EXPECT_EQ(top->SetLookRegionExcluding(under, over), S_OK);
  EXPECT_EQ(Edges(top->GetLook(under)->drawRegion), "100 0 300 200;");
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"0 0 300 200"}));
  // Clearing does not invalidate.
  top->ClearLookRegion(over);
  EXPECT_EQ(top->GetLook(over)->drawRegion.First(), nullptr);
  top->ClearLookRegions();
  EXPECT_EQ(top->GetLook(under)->drawRegion.First(), nullptr);
  EXPECT_TRUE(TakeInvalid().empty());

  // A control without looks refuses region calls with E_INVALIDARG and the image and foreground
  // calls with E_FAIL.
  RCPtr<LControl> bare = Make(top, u"bare");
  EXPECT_EQ(bare->SetLookRegion(0, region), E_INVALIDARG);
  EXPECT_EQ(bare->SetLookRegionExcluding(0, 0), E_INVALIDARG);
  EXPECT_EQ(bare->SetLookImage(RCPtr<LBitmap>(), 0, false, 0), E_FAIL);
  EXPECT_EQ(bare->SetLookTextForegroundPart(RCPtr<LVisualPart>(), 0), E_FAIL);
  EXPECT_EQ(top->SetLookTextForegroundPart(RCPtr<LVisualPart>(), 0), E_INVALIDARG);
  EXPECT_EQ(top->SetLookImage(RCPtr<LBitmap>(), 0, false, 0), 1);  // no image to remove
}

// A child drawn like its parent: the parent's client part in its looks.
TEST_F(ControlDrawingTest, ALookTakesAnotherLooksClientPart) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> child = Make(top, u"child", At(10, 10, 50, 20));
  const LONG shown = AddSolidLook(*child, SolidLook(0xFF111111), 1.0f);
  const LONG hidden = AddSolidLook(*child, SolidLook(0xFF222222), 0.0f);
  AddSolidLook(*top, SolidLook(0xFF333333), 1.0f);
  const RCPtr<LVisualPart> part = top->GetLook(0)->GetClientPart();
  TakeInvalid();
  // The hidden look has opacity 0, so changing its part invalidates nothing.
  EXPECT_EQ(child->SetLookClientPart(hidden, part), S_OK);
  EXPECT_TRUE(TakeInvalid().empty());  // not shown
  EXPECT_EQ(child->GetLookColorAtPoint(hidden, PointT<LONG>(5, 5)), 0xFF333333u);
  EXPECT_EQ(child->GetLookColorAtPoint(shown, PointT<LONG>(5, 5)), 0xFF111111u);
  // Index -1 reaches the shown look as well, and invalidates the child's rectangle in its parent:
  // At(10, 10, 50, 20) gives 10 10 60 30. With two looks, 2 and -2 are rejected.
  EXPECT_EQ(child->SetLookClientPart(-1, part), S_OK);
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"10 10 60 30"}));
  EXPECT_EQ(child->GetLookColorAtPoint(shown, PointT<LONG>(5, 5)), 0xFF333333u);
  EXPECT_EQ(child->SetLookClientPart(2, part), E_INVALIDARG);
  EXPECT_EQ(child->SetLookClientPart(-2, part), E_INVALIDARG);
}

TEST_F(ControlDrawingTest, LooksAtAPoint) {
  RCPtr<LControl> top = MakeTop();
  // With no look, the colour is 0x00FFFFFF and HitTestLooks answers true.
  EXPECT_EQ(top->GetLookColorAtPoint(0, PointT<LONG>(5, 5)), 0x00FFFFFFu);
  EXPECT_TRUE(top->HitTestLooks(PointT<LONG>(5, 5)));
  const LONG clear = AddSolidLook(*top, SolidLook(0x00000000), 1.0f);
  const LONG solid = AddSolidLook(*top, SolidLook(0xFF123456), 0.0f);
  EXPECT_EQ(top->GetLookColorAtPoint(solid, PointT<LONG>(5, 5)), 0xFF123456u);
  // Shown looks only: the solid one is hidden, the shown one is clear.
  EXPECT_TRUE(top->HitTestLooks(PointT<LONG>(5, 5)));
  top->SetLookOpacity(clear, 0.0f, false);
  EXPECT_TRUE(top->HitTestLooks(PointT<LONG>(5, 5)));  // no look shown
  // Past the end with every opacity 0: the first look there is.
  EXPECT_EQ(top->GetLook(9).Get(), top->GetLook(clear).Get());
  top->SetLookOpacity(solid, 0.5f, false);
  // Once the opaque look is shown, HitTestLooks turns false inside it and stays true at 400,5,
  // outside the 300-wide look.
  EXPECT_FALSE(top->HitTestLooks(PointT<LONG>(5, 5)));
  EXPECT_TRUE(top->HitTestLooks(PointT<LONG>(400, 5)));  // outside the look
  EXPECT_EQ(top->GetLook(9).Get(), top->GetLook(solid).Get());
}

TEST_F(ControlDrawingTest, TextIsClippedOnlyWhenWiderThanItsArea) {
  // The control is 60 pixels wide. Ten 6-pixel characters fill it exactly and are not clipped;
  // eleven make 66 and are.
  RCPtr<LControl> top = MakeTop([](LLayoutDescriptor &l) { l.xSizeAbs = 60; });
  top->SetFont(LFont::GetFont(String(u"Sans"), 10, 0));
  EXPECT_FALSE(top->IsTextClipped());  // no look
  top->SetText(String(u"0123456789"));  // 10 characters of 6 pixels
  AddSolidLook(*top, SolidLook(0xFF111111, 0, true), 1.0f);
  EXPECT_FALSE(top->IsTextClipped());
  top->SetText(String(u"0123456789A"));
  EXPECT_TRUE(top->IsTextClipped());
}

}  // namespace
