// The control tree: names, orders, index errors, counts and layers,
// renaming, idle requests, deferred removal and freeing.

#include <climits>
#include <vector>

#include "ControlFixture.h"
#include "ExceptionText.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Names reads the children's names in the given order: insertion, tab or Z.
std::vector<std::string> Names(const LControl &parent, LONG order) {
  std::vector<std::string> names;
  for (LONG k = 0; k < parent.GetChildren().GetCount(); ++k)
    names.push_back(parent.GetChildren().GetAt(k, order)->GetName().ToNarrow().GetChars());
  return names;
}

// Counts its instances and the "NID_IDLE"s it receives.
class CountedControl : public LControl {
 public:
  // live counts the constructed instances that are not yet destroyed, across all tests.
  CountedControl(const RCPtr<LControl> &parent, const String &name) : LControl(parent, name) { ++live; }
  ~CountedControl() override { --live; }
  HRESULT OnIdle() override {
    ++idles;
    return S_OK;
  }
  static int live;
  int idles = 0;
};
int CountedControl::live = 0;

RCPtr<CountedControl> MakeCounted(const RCPtr<LControl> &parent, const char16_t *name) {
  // Create returns an LControl pointer, which is wrapped as the CountedControl it was built as.
  return RCPtr<CountedControl>(
      LControl::Create<CountedControl>(parent, ControlFixture::Descriptor(name)));
}

using ControlTreeTest = ControlFixture;

TEST_F(ControlTreeTest, ASiblingOfTheSameNameIsRefusedExactly) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> a = Make(top, u"a");
  // The duplicate name leaves "twin" with no parent. "A" differs from "a" in case and is accepted.
  RCPtr<LControl> twin = Make(top, u"a");
  RCPtr<LControl> upper = Make(top, u"A");
  EXPECT_EQ(top->GetChildren().GetCount(), 2);
  EXPECT_FALSE(twin->GetParent());
  EXPECT_EQ(upper->GetParent().Get(), top.Get());
  // Adding the refused twin again fails the same way and still leaves it without a parent.
  EXPECT_EQ(top->GetChildren().Add(twin.Get()), E_FAIL);
  EXPECT_FALSE(twin->GetParent());
  EXPECT_EQ(top->GetChildren().Add(nullptr), E_INVALIDARG);
  EXPECT_EQ(top->FindChildControl(String(u"a")).Get(), a.Get());
  EXPECT_FALSE(top->FindChildControl(String(u"b")));
}

TEST_F(ControlTreeTest, TabAndZOrdersBreakTiesByInsertion) {
  RCPtr<LControl> top = MakeTop();
  struct Child {
    const char16_t *name;
    LONG tabStop;
    bool clip;
    bool xDocked, yDocked;
    LONG zOrder;
  };
  // Unclipped children come last whatever their Z_Order; then fewer docked
  // axes come first, then Z_Order, then insertion.
  const Child children[] = {
      {u"free", 1, false, false, false, -100},  {u"both", 2, true, true, true, -50},
      {u"plainHigh", 1, true, false, false, 9}, {u"xDocked", 0, true, true, false, -9},
      {u"plainLow", 2, true, false, false, 3},  {u"plainTie", 1, true, false, false, 3},
      {u"free2", 0, false, true, true, -200},
  };
  for (const Child &c : children)
    Make(top, c.name, [&](LLayoutDescriptor &l) {
      l.tabStop = c.tabStop;
      l.clipToParent = c.clip;
      l.xIsDocked = c.xDocked;
      l.yIsDocked = c.yDocked;
      l.zOrder = c.zOrder;
    });
  // The tab order sorts by tabStop and then by insertion: 0 gives xDocked then free2, 1 gives
  // free, plainHigh, plainTie, and 2 gives both then plainLow.
  EXPECT_EQ(Names(*top, LControl::kTabOrder),
            (std::vector<std::string>{"xDocked", "free2", "free", "plainHigh", "plainTie", "both", "plainLow"}));
  // Among the clipped children, no docked axes come first, ordered by Z: plainLow and plainTie tie
  // at 3 and keep their insertion order, then plainHigh at 9. xDocked (one axis) and both (two)
  // follow. The unclipped free (no docked axes) comes before free2 (two).
  EXPECT_EQ(Names(*top, LControl::kZOrder),
            (std::vector<std::string>{"plainLow", "plainTie", "plainHigh", "xDocked", "both", "free", "free2"}));
  // A change of clipping re-sorts; unclipped children sort by the same
  // keys among themselves.
  top->FindChildControl(String(u"plainLow"))->SetClipToParent(false);
  // Now unclipped, plainLow sorts among free and free2: no docked axes and Z 3 put it after free
  // at -100 and before free2.
  EXPECT_EQ(Names(*top, LControl::kZOrder),
            (std::vector<std::string>{"plainTie", "plainHigh", "xDocked", "both", "free", "plainLow", "free2"}));
  EXPECT_EQ(top->IndexOfChild(top->FindChildControl(String(u"plainLow")).Get(), LControl::kZOrder), 5);
  // A control is not its own child, so the index is -1.
  EXPECT_EQ(top->IndexOfChild(top.Get(), LControl::kInsertionOrder), -1);
}

TEST_F(ControlTreeTest, IndexAndOrderErrorsNameTheirLines) {
  RCPtr<LControl> top = MakeTop();
  Make(top, u"only");
  LControl::ChildControlList &list = top->GetChildren();
  const LControl::ChildControlList &constList = list;
  const std::string prefix = "Runtime Error : VN::LControl::ChildControlList::GetAt : ControlBase\\Control : Line ";
  // With one child, both 1 and -1 are out of range and give the same message.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { list.GetAt(1, 0); }), prefix + "3279");
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { list.GetAt(-1, 1); }), prefix + "3279");
  // Orders 0 to 2 are accepted and 3 throws. The const overload throws with its own text.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { list.GetAt(0, 3); }), prefix + "3299");
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { constList.GetAt(1, 0); }), prefix + "3307");
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { constList.GetAt(0, 3); }), prefix + "3327");
  // ExceptionText gives "no exception" when the call returns normally.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { list.GetAt(0, 2); }), "no exception");
}

TEST_F(ControlTreeTest, UnclippedCountsReachEveryAncestorAndLayersTakeTheHighestOutsideDrawer) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> grand = Make(top, u"grand");
  RCPtr<LControl> parent = Make(grand, u"parent");
  RCPtr<LControl> child = Make(parent, u"child");
  RCPtr<LControl> leaf = Make(child, u"leaf");
  // With no unclipped ancestor, the effective layer is INT_MIN.
  EXPECT_EQ(leaf->GetEffectiveZLayer(), INT_MIN);

  child->SetClipToParent(false);
  // Each ancestor counts the unclipped child. The child itself counts only its descendants, so its
  // count is 0.
  for (const auto &c : {parent, grand, top}) EXPECT_EQ(c->GetUnclippedDescendantCount(), 1);
  EXPECT_EQ(child->GetUnclippedDescendantCount(), 0);

  // A clipping leaf under an outside-drawing child (Z 5) and grandparent
  // (Z 2) competes in layer 5.
  child->GetPlacementRecord()->zOrder = 5;
  grand->GetPlacementRecord()->zOrder = 2;
  grand->SetClipToParent(false);
  // The higher of the two outside drawers, 5 against 2, sets the leaf's layer.
  EXPECT_EQ(leaf->GetEffectiveZLayer(), 5);
  // top counts both the child and grand.
  EXPECT_EQ(top->GetUnclippedDescendantCount(), 2);

  // Moving a subtree carries its count; clipping again takes it back.
  parent->SetParent(top);
  EXPECT_EQ(grand->GetUnclippedDescendantCount(), 0);
  EXPECT_EQ(top->GetUnclippedDescendantCount(), 2);
  child->SetClipToParent(true);
  grand->SetClipToParent(true);
  EXPECT_EQ(top->GetUnclippedDescendantCount(), 0);
  EXPECT_EQ(parent->GetUnclippedDescendantCount(), 0);
}

TEST_F(ControlTreeTest, RenamingKeepsNamesUniqueAndLaterSiblingsFollow) {
  RCPtr<LControl> top = MakeTop();
  auto refersTo = [](const char16_t *target) {
    return [target](LLayoutDescriptor &l) {
      l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
      l.xPositionToControl = String(target);
      l.xSizeToKind = LLayoutDescriptor::kSizeToNamed;
      l.xSizeToControl = String(target);
      l.xMinSizeToNamed = true;
      l.xMinSizeToControl = String(target);
    };
  };
  // "before" refers to "b" before "b" exists.
  RCPtr<LControl> before = Make(top, u"before", refersTo(u"b"));
  RCPtr<LControl> b = Make(top, u"b");
  RCPtr<LControl> after = Make(top, u"after", refersTo(u"b"));

  // The name belongs to a sibling, so it is refused and "b" keeps its name.
  EXPECT_EQ(b->SetName(String(u"before")), E_FAIL);
  EXPECT_EQ(b->GetName(), String(u"b"));
  // Renaming to the current name returns 1.
  EXPECT_EQ(b->SetName(String(u"b")), 1);
  EXPECT_EQ(b->SetName(String(u"bee")), S_OK);
  EXPECT_EQ(b->GetName(), String(u"bee"));
  EXPECT_EQ(after->GetPlacementRecord()->xPositionToControl, String(u"bee"));
  EXPECT_EQ(after->GetPlacementRecord()->xSizeToControl, String(u"bee"));
  // Only the position and size references follow the rename. The minimum reference keeps "b".
  EXPECT_EQ(after->GetPlacementRecord()->xMinSizeToControl, String(u"b"));
  // An earlier sibling's references are not rewritten.
  EXPECT_EQ(before->GetPlacementRecord()->xPositionToControl, String(u"b"));

  RCPtr<LControl> loose = Make(RCPtr<LControl>(), u"loose");
  // A control without a parent has no siblings to clash with.
  EXPECT_EQ(loose->SetName(String(u"bee")), S_OK);
  // "loose" is not a child of top.
  EXPECT_EQ(top->GetChildren().RenameChild(loose.Get(), String(u"x")), E_INVALIDARG);
}

TEST_F(ControlTreeTest, IdleRequestsAreCountedAndRegisterWhenTheRootWindowComes) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<CountedControl> child = MakeCounted(top, u"child");
  const RCPtr<LNotificationClient> asClient(child);
  child->RegisterForIdle();
  // Requests are counted: two registrations and one unregistration leave the control registered.
  child->RegisterForIdle();
  child->UnregisterForIdle();
  EXPECT_TRUE(root->IsClientRegistered(asClient));
  root->ProcessNotifications(true);
  EXPECT_EQ(child->idles, 1);
  // The count reaches 0, and only then is the client unregistered.
  child->UnregisterForIdle();
  EXPECT_FALSE(root->IsClientRegistered(asClient));
  root->ProcessNotifications(true);
  EXPECT_EQ(child->idles, 1);

  // Requested before the control had a root window.
  RCPtr<CountedControl> lone = MakeCounted(RCPtr<LControl>(), u"lone");
  // With no root window, the request is held and produces no idle yet.
  lone->RegisterForIdle();
  root->ProcessNotifications(true);
  EXPECT_EQ(lone->idles, 0);
  // Gaining a root window registers the held request.
  EXPECT_EQ(lone->SetRootWindow(root), S_OK);
  root->ProcessNotifications(true);
  EXPECT_EQ(lone->idles, 1);

  // Detach drops every request.
  lone->RegisterForIdle();
  // The request from before the root window arrived is still held, so this one makes 2.
  EXPECT_EQ(lone->GetIdleRequestCount(), 2);
  lone->Detach();
  EXPECT_EQ(lone->GetIdleRequestCount(), 0);
  EXPECT_FALSE(root->IsClientRegistered(RCPtr<LNotificationClient>(lone)));
  EXPECT_FALSE(lone->GetRootWindow());
  // "child", which sits under top, is refused a root window of its own.
  EXPECT_EQ(child->SetRootWindow(root), E_FAIL);
}

TEST_F(ControlTreeTest, ADeferredChildIsHiddenAtOnceAndLeavesAtTheNextIdle) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> panel = Make(top, u"panel");
  RCPtr<LControl> one = Make(panel, u"one");
  RCPtr<LControl> two = Make(panel, u"two");
  RCPtr<LControl> stranger = Make(top, u"stranger");

  // "stranger" is a child of top, not of panel.
  EXPECT_EQ(panel->DeferChildRemoval(stranger), E_INVALIDARG);
  EXPECT_EQ(panel->DeferChildRemoval(one), S_OK);
  EXPECT_EQ(panel->DeferChildRemoval(two), S_OK);
  // Both children are hidden at once but stay children until the next idle.
  EXPECT_FALSE(one->IsMarkedVisible());
  EXPECT_FALSE(two->IsMarkedVisible());
  EXPECT_EQ(panel->GetChildren().GetCount(), 2);
  // The second deferral did not register the parent again.
  EXPECT_EQ(panel->GetIdleRequestCount(), 1);

  root->ProcessNotifications(true);
  // The idle removes both children, clears the pending list and drops the panel's single idle
  // request.
  EXPECT_EQ(panel->GetChildren().GetCount(), 0);
  EXPECT_FALSE(one->GetParent());
  EXPECT_EQ(panel->GetPendingRemovalCount(), 0);
  EXPECT_EQ(panel->GetIdleRequestCount(), 0);
  EXPECT_FALSE(root->IsClientRegistered(RCPtr<LNotificationClient>(panel)));
}

TEST_F(ControlTreeTest, AReleasedTreeIsFreedThoughChildrenPointBack) {
  {
    RCPtr<CountedControl> top = MakeCounted(RCPtr<LControl>(), u"top");
    top->SetRootWindow(root);
    RCPtr<CountedControl> child = MakeCounted(RCPtr<LControl>(top), u"child");
    MakeCounted(RCPtr<LControl>(child), u"grandchild");
    // grandchild2 also registers for idle with the root window.
    MakeCounted(RCPtr<LControl>(child), u"grandchild2")->RegisterForIdle();
    child.Reset();
    // With child's pointer reset, all four controls are still alive, held through top.
    EXPECT_EQ(CountedControl::live, 4);
  }
  // Neither the children's links back to their parents nor the idle request keeps any of the four
  // alive once top is released.
  EXPECT_EQ(CountedControl::live, 0);
}

}  // namespace
