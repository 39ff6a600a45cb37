// The panel's control types: registered under their skin names, and created
// with their layout's children in place.
#include <gtest/gtest.h>

#include <typeinfo>

#include "ControlFixture.h"
#include "PanelControlTypes.h"

namespace PanelShell {
namespace {

using VN::RCPtr;

class PanelControlTypesTest : public VN::Testing::ControlFixture {};

// Every panel looks its parts up in its Initialize: two labels of its
// layout are its children once it is created.
TEST_F(PanelControlTypesTest, EachTypeIsCreatedWithItsLayoutsChildren) {
  RegisterPanelControls(*factory);
  for (const PanelControlType &type : kPanelControlTypes) {
    RCPtr<VN::LControlDescriptor> descriptor =
        VN::LControlDescriptor::Create(VN::Testing::String(type.typeName), VN::Testing::String(u"panel"), nullptr);
    descriptor->SetLayoutDescriptor(VN::LLayoutDescriptor::Create());
    descriptor->AddChild(Descriptor(u"label1", At(0, 0, 50, 20)));
    descriptor->AddChild(Descriptor(u"label2", At(0, 20, 50, 20)));
    RCPtr<VN::LControl> panel = factory->CreateControlFromDescriptor(descriptor, RCPtr<VN::LControl>());
    ASSERT_TRUE(panel) << VN::Testing::String(type.typeName).ToNarrow().GetChars();
    EXPECT_TRUE(panel->FindChildControl(VN::Testing::String(u"label1")));
    EXPECT_TRUE(panel->FindChildControl(VN::Testing::String(u"label2")));
  }
  RCPtr<VN::LControlDescriptor> main =
      VN::LControlDescriptor::Create(VN::Testing::String(u"LumoMini.MainControl"), VN::Testing::String(u"m"), nullptr);
  main->SetLayoutDescriptor(VN::LLayoutDescriptor::Create());
  RCPtr<VN::LControl> control = factory->CreateControlFromDescriptor(main, RCPtr<VN::LControl>());
  const VN::LControl &made = *control.Get();
  EXPECT_EQ(typeid(made), typeid(VN::LMainControl));
}

}  // namespace
}  // namespace PanelShell
