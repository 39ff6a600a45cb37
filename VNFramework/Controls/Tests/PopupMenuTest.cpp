#include "Controls/PopupMenu.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"

namespace {

using namespace VN;

class PopupMenuTest : public VN::Testing::ControlFixture {
 protected:
  PopupMenuTest() {
    top = MakeTop();
    popup = LControl::Create<LPopupMenu>(top, Descriptor(u"contextMenu", At(0, 0, 100, 80)));
    services.active = true;
  }
  ~PopupMenuTest() override { top->SetRootWindow(RCPtr<LRootWindow>()); }
  LPopupMenu &Popup() { return static_cast<LPopupMenu &>(*popup); }

  RCPtr<LControl> top;
  RCPtr<LControl> popup;
};

TEST_F(PopupMenuTest, KeepsACopyOfTheMenu) {
  EXPECT_EQ(Popup().SetMenu(RCPtr<LMenuDescriptor>()), E_INVALIDARG);
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromStrings(
      {{StringW(u"0.A"), StringW(u"a")}, {StringW(u"1.SUB."), StringW(u"Sub")}, {StringW(u"SUB.0.B"), StringW(u"b")}});
  ASSERT_EQ(Popup().SetMenu(menu), S_OK);
  menu->GetItem(1)->GetItem(0)->label = StringW(u"changed");
  const RCPtr<LMenuDescriptor> &kept = Popup().GetMenu();
  ASSERT_EQ(kept->GetItemCount(), 2);
  EXPECT_NE(kept.Get(), menu.Get());
  EXPECT_TRUE(kept->GetItem(1)->GetItem(0)->label.EqualsChars(u"b"));
  EXPECT_EQ(kept->GetItem(1)->GetItem(0)->GetParent(), kept->GetItem(1).Get());
}

TEST_F(PopupMenuTest, OpensAtThePointerInsideTheRootWindow) {
  const struct {
    LONG x, y;
    RectT<double> rect;
  } cases[] = {{20, 30, {20, 30, 100, 80}}, {600, 450, {540, 400, 100, 80}}};
  for (const auto &c : cases) {
    popup->SetVisible(false);
    services.mousePosition = PointT<LONG>(c.x, c.y);
    EXPECT_EQ(Popup().PlaceInRootWindow(), S_OK);
    EXPECT_EQ(popup->GetRect(), c.rect) << c.x;
    EXPECT_TRUE(popup->IsVisible());
  }
}

}  // namespace
