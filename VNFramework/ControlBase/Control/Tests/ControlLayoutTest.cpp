// Placement: the rectangle a placement record gives, minimum and maximum
// sizes, text expansion, the cursor reference of top-level popups, and the
// relayout of later siblings.

#include "ControlFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

using ControlLayoutTest = ControlFixture;

// A look whose text box is the whole look, so that the text's width is the
// room it needs.
RCPtr<LSkinDescriptor> TextSkin() {
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(String(u"label"));
  LookTextProperties text;
  // With right and bottom both at relative 1, the text box reaches the look's far edges, so the
  // width measured for the text is the whole width the control needs.
  text.textRightRel = 1;
  text.textBottomRel = 1;
  look->SetTextProperties(text, RCPtr<LVisualPartDescriptor>());
  RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(String(u"S"));
  // The look is added to a list created here and held by the skin through a reference-counted
  // pointer.
  skin->lookList = RCPtr<LLookList>(new LLookList);
  skin->lookList->Add(look);
  return skin;
}

// With nothing set, the expectations show that a child made by Make sits at (0, 0) and is 16 wide
// and 40 high. Each case changes only the fields it names.
TEST_F(ControlLayoutTest, PlacementRecordsGiveTheseRectangles) {
  RCPtr<LControl> top = MakeTop();  // 300 x 200, no look: the client area is all of it
  const struct {
    const char *what;
    Configure configure;
    RectT<double> expected;
  } cases[] = {
      {"anchor 0 from the client's left edge to its right edge",
       [](LLayoutDescriptor &l) {
         // Size to the client with rel 1 and abs 0: from anchor 0 at x 0 to the client's right
         // edge, giving 300.
         l.xSizeToKind = LLayoutDescriptor::kToClient;
         l.xSizeRel = 1;
         l.xSizeAbs = 0;
       },
       {0, 0, 300, 40}},
      {"anchor 1 at the client's right edge back to its left edge",
       [](LLayoutDescriptor &l) {
         // The anchor sits at 0 + 1 × 300 = 300. With xSizeRel 0 the size reaches back to the
         // client's left edge, so the width is 300 - 0 = 300.
         l.xPlacementAnchor = 1;
         l.xPositionRel = 1;
         l.xSizeToKind = LLayoutDescriptor::kToClient;
         l.xSizeRel = 0;
         l.xSizeAbs = 0;
       },
       {0, 0, 300, 40}},
      {"centred vertically: top at nearest(100 - 7.5)",
       [](LLayoutDescriptor &l) {
         // Position 0.5 × 200 = 100 marks the centre, so the top is 100 - 15 / 2 = 92.5, which
         // rounds half away from zero to 93.
         l.yPlacementAnchor = 0.5f;
         l.yPositionRel = 0.5f;
         l.ySizeAbs = 15;
       },
       {0, 93, 16, 15}},
      {"rounded edge-wise: x 0.5 width 10.4",
       [](LLayoutDescriptor &l) {
         // Each edge is rounded, not the width: the left edge 0.5 becomes 1 and the right edge
         // 10.9 becomes 11, so the width is 10 rather than round(10.4).
         l.xPositionAbs = 0.5;
         l.xSizeAbs = 10.4;
       },
       {1, 0, 10, 40}},
      {"a negative self size is 0", [](LLayoutDescriptor &l) { l.xSizeAbs = -5; }, {0, 0, 0, 40}},
      {"a maximum of 0 is none", [](LLayoutDescriptor &l) { l.xSizeAbs = 500; }, {0, 0, 500, 40}},
      {"minimum = maximum = 432 fixes a client-wide width",
       [](LLayoutDescriptor &l) {
         l.xSizeToKind = LLayoutDescriptor::kToClient;
         l.xSizeRel = 1;
         // The client-wide 300 is raised to the minimum of 432. This also shows that a size may
         // exceed the client.
         l.xMinSizeAbs = 432;
         l.xMaxSizeAbs = 432;
       },
       {0, 0, 432, 40}},
      {"minimum = maximum = 432 fixes a wider self size",
       [](LLayoutDescriptor &l) {
         // A self size of 1000 is lowered to the maximum of 432.
         l.xSizeAbs = 1000;
         l.xMinSizeAbs = 432;
         l.xMaxSizeAbs = 432;
       },
       {0, 0, 432, 40}},
      {"a maximum wins over a minimum, anchored at the centre",
       [](LLayoutDescriptor &l) {
         // The self size 40 is raised to the minimum 80 and then lowered to the maximum 60.
         // Centred on 100, the left edge is 100 - 30 = 70.
         l.xPlacementAnchor = 0.5f;
         l.xPositionAbs = 100;
         l.xSizeAbs = 40;
         l.xMinSizeAbs = 80;
         l.xMaxSizeAbs = 60;
       },
       {70, 0, 60, 40}},
      {"from the parent's whole rectangle",
       [](LLayoutDescriptor &l) {
         // Against the parent's whole rectangle, the left edge is 0.25 × 300 = 75 and the height
         // is 0.5 × 200 + 1 = 101.
         l.xPositionToKind = LLayoutDescriptor::kToParent;
         l.xPositionRel = 0.25f;
         l.ySizeToKind = LLayoutDescriptor::kToParent;
         l.ySizeRel = 0.5f;
         l.ySizeAbs = 1;
       },
       {75, 0, 16, 101}},
      {"a missing sibling is (0, 0) of size 0",
       [](LLayoutDescriptor &l) {
         // No sibling is named "nobody", so the reference is treated as an empty rectangle at the
         // origin: 1 × 0 + 7 = 7.
         l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
         l.xPositionToControl = String(u"nobody");
         l.xPositionRel = 1;
         l.xPositionAbs = 7;
       },
       {7, 0, 16, 40}},
  };
  // The suffix k gives the names "casea", "caseb" and so on. A sibling with a repeated name would
  // be refused a parent.
  int k = 0;
  for (const auto &c : cases) {
    RCPtr<LControl> child = Make(top, std::u16string(u"case" + std::u16string(1, u'a' + k++)).c_str(), c.configure);
    // No case refers to an earlier case's child, so every rectangle depends only on its own record
    // and the 300 x 200 top.
    EXPECT_EQ(child->GetRect(), c.expected) << c.what;
  }
}

// The label starts at 10 x 10. With textOverflowX set, its width follows the text.
TEST_F(ControlLayoutTest, AnExpandingLabelGrowsToItsTextUpToItsMaximumThenWraps) {
  RCPtr<LControl> top = MakeTop();
  auto label = [&](double maximum) {
    RCPtr<LControlDescriptor> descriptor = Descriptor(u"label", [&](LLayoutDescriptor &l) {
      l.xSizeAbs = 10;
      l.ySizeAbs = 10;
      l.textOverflowX = 1;
      // A maximum of 0 means no maximum, so the "free" label may grow without bound.
      l.xMaxSizeAbs = maximum;
    });
    descriptor->SetSkinDescriptor(TextSkin());
    // The two labels need different names because siblings with the same name are refused.
    descriptor->name = maximum > 0 ? String(u"bounded") : String(u"free");
    return LControl::Create<LControl>(top, descriptor);
  };
  RCPtr<LControl> free = label(0);
  free->SetText(String(u"eleven char"));  // 6 pixels a character
  // Eleven characters at 6 pixels each gives 66, all on one line.
  EXPECT_EQ(free->GetRect().width, 66);
  EXPECT_EQ(free->GetLook(0)->GetFontText()->GetLineCount(), 1);

  RCPtr<LControl> bounded = label(40);
  bounded->SetText(String(u"eleven char"));
  // The text would need 66, but the maximum holds the width at 40, so the text wraps onto more
  // than one line.
  EXPECT_EQ(bounded->GetRect().width, 40);
  EXPECT_GT(bounded->GetLook(0)->GetFontText()->GetLineCount(), 1);
  // After the capped expansion, the control reports 40 on x as both its minimum and its maximum,
  // and 0 on y.
  EXPECT_EQ(bounded->GetMinimumSize(), PointT<double>(40, 0));
  EXPECT_EQ(bounded->GetMaximumSize(), PointT<double>(40, 0));
}

TEST_F(ControlLayoutTest, ATopLevelPopupPlacedAgainstAControlFollowsTheCursor) {
  // The screen point (300, 200) corresponds to client (200, 150), so the client origin is at (100,
  // 50) on the screen.
  app->cursorPosition = PointT<LONG>(300, 200);  // client (200, 150)
  // With no parent, the popup is top-level. Its reference to "owner" places it against the cursor
  // rather than against a sibling.
  RCPtr<LControl> popup = Make(RCPtr<LControl>(), u"popup", [](LLayoutDescriptor &l) {
    l.xPositionToKind = l.yPositionToKind = LLayoutDescriptor::kPositionToNamed;
    l.xPositionToControl = l.yPositionToControl = String(u"owner");
    l.xPositionAbs = 5;
    l.yPositionAbs = -5;
  });
  popup->SetRootWindow(root);
  popup->Layout();
  // The client cursor (200, 150) plus the offsets (5, -5) gives (205, 145). The size stays at the
  // default 16 x 40.
  EXPECT_EQ(popup->GetRect(), RectT<double>(205, 145, 16, 40));

  // Created and without a root window, a top-level control cannot lay out.
  popup->SetRootWindow(RCPtr<LRootWindow>());
  EXPECT_EQ(popup->Layout(), E_FAIL);
  // Built by the constructor and not from a descriptor, this control has no placement record, so
  // Layout fails.
  RCPtr<LControl> recordless(new LControl(RCPtr<LControl>(), String(u"bare")));
  EXPECT_EQ(recordless->Layout(), E_FAIL);
}

TEST_F(ControlLayoutTest, AWidthChangeRelaysOutLaterSiblingsPastUnchangedOnes) {
  RCPtr<LControl> top = MakeTop();
  auto rightOf = [](const char16_t *name, double gap) {
    return [=](LLayoutDescriptor &l) {
      l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
      l.xPositionToControl = String(name);
      l.xPositionRel = 1;
      l.xPositionAbs = gap;
    };
  };
  // "before" refers to "a" before "a" exists. The missing sibling counts as an empty rectangle, so
  // "before" is placed at x 0.
  RCPtr<LControl> before = Make(top, u"before", rightOf(u"a", 0));
  RCPtr<LControl> a = Make(top, u"a", [](LLayoutDescriptor &l) { l.xSizeAbs = 50; });
  // Right of "a" with no gap: 0 + 50 = 50.
  RCPtr<LControl> b = Make(top, u"b", rightOf(u"a", 0));
  // "c" is absolute at 100 and keeps it. The relayout must still go past "c" to reach "d".
  RCPtr<LControl> c = Make(top, u"c", [](LLayoutDescriptor &l) { l.xPositionAbs = 100; });
  // A gap of 30 after the right edge of "a": 50 + 30 = 80, and later 70 + 30 = 100.
  RCPtr<LControl> d = Make(top, u"d", rightOf(u"a", 30));
  EXPECT_EQ(b->GetRect().x, 50);
  EXPECT_EQ(d->GetRect().x, 80);

  AxisPosition position;
  AxisSize size;
  // Axis 0 is x. GetPlacement fills both records, so only the absolute size is changed below and
  // everything else is written back as it was.
  a->GetPlacementRecord()->GetPlacement(0, position, size);
  size.abs = 70;
  // Setting the placement also relays out the later siblings that refer to "a".
  EXPECT_EQ(a->SetAxisPlacement(0, position, size), S_OK);
  EXPECT_EQ(a->GetRect().width, 70);
  EXPECT_EQ(b->GetRect().x, 70);
  EXPECT_EQ(c->GetRect().x, 100);
  EXPECT_EQ(d->GetRect().x, 100);
  // An earlier sibling is not laid out again.
  EXPECT_EQ(before->GetRect().x, 0);
  // Only axes 0 and 1 exist.
  EXPECT_EQ(a->SetAxisPlacement(2, position, size), E_INVALIDARG);
}

TEST_F(ControlLayoutTest, ANamedMinimumRefusesAnAnchorOutsideItsRange) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> holder = Make(top, u"holder", [](LLayoutDescriptor &l) {
    l.xSizeAbs = 10;
    // The minimum width comes from "kid", which is the holder's own child and is created after the
    // holder.
    l.xMinSizeToNamed = true;
    l.xMinSizeToControl = String(u"kid");
    l.xMinSizeRel = 1;
  });
  RCPtr<LControl> kid = Make(holder, u"kid", [](LLayoutDescriptor &l) { l.xSizeAbs = 50; });
  PointT<double> pos(0, 0), size(10, 10);
  // The call returns 1 and widens the size from 10 to 1 × 50. The holder's own rectangle follows.
  EXPECT_EQ(holder->ApplyMinSize(pos, size), 1);
  EXPECT_EQ(size, PointT<double>(50, 10));
  EXPECT_EQ(holder->GetRect().width, 50);

  // With the anchor at 1, the named minimum is refused: the call returns E_FAIL and leaves both
  // points untouched.
  holder->GetPlacementRecord()->xPlacementAnchor = 1;
  pos = PointT<double>(0, 0);
  size = PointT<double>(10, 10);
  EXPECT_EQ(holder->ApplyMinSize(pos, size), E_FAIL);
  EXPECT_EQ(pos, PointT<double>(0, 0));
  EXPECT_EQ(size, PointT<double>(10, 10));

  // "Children": the box of the children sets the minimum.
  AxisLimit minimum{true, String(u"Children"), 1, 4}, maximum;
  // The anchor goes back to 0 so that the new limit can apply.
  holder->GetPlacementRecord()->xPlacementAnchor = 0;
  // The minimum is named, refers to "Children", and has rel 1 and abs 4: 1 × 50 + 4 = 54.
  EXPECT_EQ(holder->SetAxisSizeLimits(0, minimum, maximum), S_OK);
  EXPECT_EQ(holder->GetRect().width, 54);
  // A child that grows tells its parent, which lays itself out again.
  AxisPosition kidPosition;
  AxisSize kidSize;
  kid->GetPlacementRecord()->GetPlacement(0, kidPosition, kidSize);
  kidSize.abs = 60;
  // The kid widens to 60, so the holder's minimum becomes 60 + 4 = 64 without any call on the
  // holder.
  kid->SetAxisPlacement(0, kidPosition, kidSize);
  EXPECT_EQ(holder->GetRect().width, 64);
}

}  // namespace
