// Splitters: the limits a drag takes from the neighbour and the later
// siblings, the neighbour following the drag and the splitter placed after
// it again at the end, the hover cursors (the test application's) and the
// disabled look.
#include "Controls/Layout/Splitter.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

HCURSOR CursorHandle(UINT_PTR value) { return reinterpret_cast<HCURSOR>(value); }

class SplitterTest : public ControlFixture {
 protected:
  SplitterTest() {
    services.active = true;
    app->cursors["UI_CURSOR_SIZE_NS"] = CursorHandle(0x51);
    app->cursors["UI_CURSOR_SIZE_WE"] = CursorHandle(0x52);
  }
  ~SplitterTest() override { root->SetRootControl(RCPtr<LControl>()); }

  // In a row `width` wide at the window's top left: "panel" at x 0, 200
  // wide (measured minimum 50, maximum `panelMax` when not 0), the vertical
  // splitter 4 wide placed after it, and "rest" placed after the splitter
  // up to the row's right edge (measured minimum `restMin`).
  void MakeRow(double width, double restMin = 0, double panelMax = 0) {
    top = MakeTop();
    root->SetRootControl(top);
    row = Make(top, u"row", At(0, 0, width, 100));
    Make(row, u"panel", [&](LLayoutDescriptor &l) {
      At(0, 0, 200, 100)(l);
      l.xMinSizeAbs = 50;
      l.xMaxSizeAbs = panelMax;
    });
    splitter = LControl::Create<LSplitterV>(row, Descriptor(u"splitter", [](LLayoutDescriptor &l) {
      At(0, 0, 4, 100)(l);
      l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
      l.xPositionToControl = u"panel";
      l.xPositionRel = 1;
    }));
    Make(row, u"rest", [&](LLayoutDescriptor &l) {
      At(0, 0, 0, 100)(l);
      l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
      l.xPositionToControl = u"splitter";
      l.xPositionRel = 1;
      l.xSizeToKind = LLayoutDescriptor::kToParent;
      l.xSizeRel = 1;
      l.xMinSizeAbs = restMin;
    });
  }
  const RCPtr<LControl> &Child(const char16_t *name) { return row->FindChildControl(String(name)); }
  LSplitterBase &Splitter() { return static_cast<LSplitterBase &>(*splitter); }
  double SplitterX() { return splitter->GetRect().x; }
  double PanelSizeSetting() { return Child(u"panel")->GetPlacementRecord()->xSizeAbs; }
  PointT<LONG> InWindow(double x) { return PointT<LONG>(static_cast<LONG>(x), 50); }
  // Grabbed 2 pixels inside its left edge.
  void Grab() { pointer.PressAt(splitter, InWindow(SplitterX() + 2)); }
  // The pointer where the splitter's left edge would be at `x`.
  void DragTo(double x) { pointer.MoveTo(splitter, InWindow(x + 2)); }

  RCPtr<LControl> top;
  RCPtr<LControl> row;
  RCPtr<LControl> splitter;
  PointerSteps pointer{services, *app, *root};
};

TEST_F(SplitterTest, TheNeighbourFollowsTheDragWithinItsMinimumAndTheSplitterStaysAfterIt) {
  MakeRow(600);
  ASSERT_EQ(SplitterX(), 200);
  Grab();
  DragTo(120);
  EXPECT_EQ(SplitterX(), 120);
  EXPECT_EQ(Child(u"panel")->GetRect().width, 120);
  DragTo(0);  // the panel's measured minimum stops it
  EXPECT_EQ(Splitter().GetMinLimit(), 50);
  EXPECT_EQ(SplitterX(), 50);
  EXPECT_EQ(Child(u"panel")->GetRect().width, 50);
  DragTo(700);  // without a maximum: as far as "rest" can shrink
  EXPECT_EQ(Splitter().GetMaxLimit(), 200 + 396);
  EXPECT_EQ(SplitterX(), 596);
  EXPECT_EQ(Child(u"rest")->GetRect().width, 0);
  DragTo(260);
  pointer.Release(splitter);

  EXPECT_EQ(PanelSizeSetting(), 260);
  EXPECT_EQ(Child(u"panel")->GetRect().width, 260);
  EXPECT_EQ(SplitterX(), 260);
  const LLayoutDescriptor &placement = *splitter->GetPlacementRecord();
  EXPECT_EQ(placement.xPositionToKind, LLayoutDescriptor::kPositionToNamed);
  EXPECT_EQ(placement.xPositionToControl, String(u"panel"));
  EXPECT_EQ(placement.xPositionRel, 1);
  EXPECT_EQ(Child(u"rest")->GetRect().x, 264);

  // Placed after the panel again: a later resize of the panel carries it.
  AxisPosition position;
  AxisSize size;
  Child(u"panel")->GetPlacementRecord()->GetPlacement(0, position, size);
  size.abs = 150;
  Child(u"panel")->SetAxisPlacement(0, position, size);
  EXPECT_EQ(SplitterX(), 150);
}

TEST_F(SplitterTest, ALaterSiblingsMinimumAndTheNeighboursMaximumStopTheSplitter) {
  struct Case {
    const char *what;
    double width, restMin, panelMax, stop;
  };
  const Case cases[] = {
      {"rest: 100 wide, minimum 40", 304, 40, 0, 260},
      {"panel: maximum 230", 600, 0, 230, 230},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MakeRow(c.width, c.restMin, c.panelMax);
    Grab();
    DragTo(400);
    EXPECT_EQ(Splitter().GetMaxLimit(), c.stop);
    EXPECT_EQ(SplitterX(), c.stop);
    pointer.Release(splitter);
    EXPECT_EQ(PanelSizeSetting(), c.stop);
    root->SetRootControl(RCPtr<LControl>());
  }
}

TEST_F(SplitterTest, ASplitterWithoutNeighbourMovesWithinItsSiblingsAndResizesNothing) {
  MakeRow(600);
  AxisPosition position;
  AxisSize size;
  splitter->GetPlacementRecord()->GetPlacement(0, position, size);
  position.kind = LLayoutDescriptor::kToClient;
  position.rel = 0;
  position.abs = 200;
  splitter->SetAxisPlacement(0, position, size);
  Grab();
  DragTo(100);
  EXPECT_EQ(SplitterX(), 100);
  DragTo(700);
  EXPECT_EQ(SplitterX(), 596);
  pointer.Release(splitter);
  EXPECT_EQ(Child(u"panel")->GetRect().width, 200);
}

TEST_F(SplitterTest, HoverShowsTheSizingCursorOfTheOrientationAndDisabledShowsLookSix) {
  top = MakeTop();
  root->SetRootControl(top);
  const RCPtr<LControl> h = LControl::Create<LSplitterH>(top, Descriptor(u"h", At(0, 100, 300, 4)));
  const RCPtr<LControl> v = LControl::Create<LSplitterV>(top, Descriptor(u"v", At(100, 0, 4, 90)));
  EXPECT_EQ(h->GetCursor(), CursorHandle(0x51));
  EXPECT_EQ(v->GetCursor(), CursorHandle(0x52));
  static_cast<UITarget &>(*h).MouseEnter();
  EXPECT_EQ(services.cursor, CursorHandle(0x51));
  static_cast<UITarget &>(*h).MouseLeave();
  static_cast<UITarget &>(*v).MouseEnter();
  EXPECT_EQ(services.cursor, CursorHandle(0x52));

  for (LONG k = 0; k < 7; ++k) AddSolidLook(*h, SolidLook(0xFF000000 + static_cast<DWORD>(k)), 0.0f);
  static_cast<LSplitterBase &>(*h).UpdateLook();
  EXPECT_EQ(h->GetFirstVisibleLookIndex(), 0);
  h->SetEnabled(false);
  EXPECT_EQ(h->GetFirstVisibleLookIndex(), 6);
}

}  // namespace
