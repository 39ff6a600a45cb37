// The framework's type names, registered with a factory: each makes a
// created control of its class under its parent, shared classes included,
// and a panel's children made through the same functions.
#include "Application/FrameworkControlRegistration.h"

#include <gtest/gtest.h>

#include <string>

#include "ControlBase/Skins/ControlFactory.h"
#include "Controls/FrameworkControls.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using VN::Testing::TestApplication;
using String = StringT<WCHAR, char>;

// Converts each WCHAR to a char by plain truncation, which is enough for the ASCII type names
// printed in failure messages.
std::string Narrow(const WCHAR *text) { return std::string(text, text + std::char_traits<WCHAR>::length(text)); }

// True when the control is a T or derives from one; each instantiation fits the isClass function
// pointer of the table below.
template <class T>
bool Is(LControl *control) {
  return dynamic_cast<T *>(control) != nullptr;
}

class FrameworkControlRegistration : public testing::Test {
 protected:
  // Members are initialised before this body runs, so factory and app already exist when the
  // framework types are registered into factory.
  FrameworkControlRegistration() { RegisterFrameworkControls(*factory); }

  // Each descriptor gets its own new layout descriptor and a null third argument; the tests only
  // vary the type and the name.
  static RCPtr<LControlDescriptor> Descriptor(const WCHAR *type, const WCHAR *name) {
    RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(String(type), String(name), nullptr);
    descriptor->SetLayoutDescriptor(LLayoutDescriptor::Create());
    return descriptor;
  }

  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Test Product"));
  // Declared after factory, so member initialisation order guarantees the factory exists when the
  // application is built from it.
  RCPtr<TestApplication> app = TestApplication::Create(factory);
};

TEST_F(FrameworkControlRegistration, EachTypeNameMakesACreatedControlOfItsClass) {
  // Several type names share one class: OverlayButton makes an LListBoxItem, ScrollChannel and
  // ComboSlider.DropDownPanel make LPanel, and ListBoxWithIcons makes an LCheckedListBox.
  struct Case {
    const WCHAR *type;
    bool (*isClass)(LControl *);
  } cases[] = {
      {u"Framework.Button", Is<LButton>},
      {u"Framework.OverlayButton", Is<LListBoxItem>},
      {u"Framework.ListBox", Is<LListBox>},
      {u"Framework.listboxNoScroll", Is<LListBox>},
      {u"Framework.ListBoxItem", Is<LListBoxItem>},
      {u"Framework.CheckedListBox", Is<LCheckedListBox>},
      {u"Framework.CheckedListBoxItem", Is<LCheckedListBoxItem>},
      {u"Framework.ListBoxWithIcons", Is<LCheckedListBox>},
      {u"Framework.listbox2ColumnSortable", Is<LMultiColumnListBox>},
      {u"Framework.ScrollBar", Is<LScrollbar>},
      {u"Framework.ScrollChannel", Is<LPanel>},
      {u"Framework.ComboBox", Is<LComboBox>},
      {u"Framework.ComboTextBox", Is<LComboBox>},
      {u"Framework.CheckedComboBox", Is<LCheckedComboBox>},
      {u"Framework.ComboBoxWithIcons", Is<LCheckedComboBox>},
      {u"Framework.ComboSlider", Is<LComboSlider>},
      {u"Framework.ComboSlider.DropDownPanel", Is<LPanel>},
      {u"Framework.Slider", Is<LSlider>},
      {u"Framework.Knob", Is<LKnob>},
      {u"Framework.TabControl", Is<LTabControl>},
      {u"Framework.Label", Is<LLabel>},
      {u"Framework.TextBox", Is<LTextBox>},
      {u"Framework.NumericUpDown", Is<LNumericUpDown>},
      {u"Framework.Panel", Is<LPanel>},
      {u"Framework.ToolTip", Is<LToolTip>},
      {u"Framework.PopupMenu", Is<LPopupMenu>},
      {u"Framework.MenuItem", Is<LMenuListBoxItem>},
      {u"Framework.ComboMenu", Is<LComboMenu>},
      {u"Framework.MainMenu", Is<LMainMenu>},
      {u"Framework.FileDropper", Is<LFileDropper>},
      {u"Framework.StatusBar", Is<LStatusBar>},
      {u"Framework.SplitterH", Is<LSplitterH>},
      {u"Framework.SplitterV", Is<LSplitterV>},
      {u"Framework.LevelMeter", Is<LLevelMeter>},
      {u"Framework.ProgressBar", Is<LProgressBar>},
  };
  // Only the counts are compared, so a newly registered type without a row fails here, even though
  // rows are not matched to entries by name.
  ASSERT_EQ(std::size(cases), std::size(kFrameworkControlTypes));
  // The parent is made with an empty parent of its own, through the same registered
  // Framework.Panel function.
  RCPtr<LControl> parent = factory->CreateControlFromDescriptor(Descriptor(u"Framework.Panel", u"parent"),
                                                                RCPtr<LControl>());
  ASSERT_TRUE(parent);
  for (const Case &c : cases) {
    const std::string type = Narrow(c.type);
    RCPtr<LControl> control = factory->CreateControlFromDescriptor(Descriptor(c.type, u"made"), parent);
    ASSERT_TRUE(control) << type;
    EXPECT_TRUE(c.isClass(control.Get())) << type;
    EXPECT_TRUE(control->IsCreated()) << type;
    EXPECT_EQ(control->GetParent(), parent) << type;
    // Each control is removed again, so the parent holds at most one child at a time and the cases
    // stay independent.
    parent->GetChildren().Remove(control.Get());
  }
}

// A child descriptor is made through the registered functions too.
TEST_F(FrameworkControlRegistration, ANamedChildIsMadeThroughTheSameFunctions) {
  RCPtr<LControlDescriptor> panel = Descriptor(u"Framework.ScrollChannel", u"channel");
  RCPtr<LControlDescriptor> thumb = Descriptor(u"Framework.Button", u"thumb");
  // The link is set in both directions: the child's parent pointer here, and the panel's child
  // list on the next line.
  thumb->parent = panel.Get();
  panel->AddChild(thumb);
  RCPtr<LControl> channel = factory->CreateControlFromDescriptor(panel, RCPtr<LControl>());
  ASSERT_TRUE(channel);
  EXPECT_TRUE(Is<LPanel>(channel.Get()));
  ASSERT_EQ(channel->GetChildren().GetCount(), 1);
  // The first child in insertion order is the only one, as checked by the line above.
  const RCPtr<LControl> &child = channel->GetChildren().GetAt(0, LControl::kInsertionOrder);
  EXPECT_TRUE(Is<LButton>(child.Get()));
  EXPECT_TRUE(child->IsCreated());
  EXPECT_EQ(child->GetName(), String(u"thumb"));
}

// An application's own function for a framework name comes second and is
// not kept.
RCPtr<LControl> ApplicationButton(const RCPtr<LControl> &, const RCPtr<LControlDescriptor> &) {
  // Returns an empty control; the test only needs its address, to show that the address is not
  // what the factory keeps.
  return RCPtr<LControl>();
}

TEST_F(FrameworkControlRegistration, AnApplicationCannotReplaceAFrameworkName) {
  // Registering a name that is already taken still reports S_OK, yet the lookup below returns the
  // create function of kFrameworkControlTypes[0].
  EXPECT_EQ(factory->RegisterControlCreateFunction(String(u"Framework.Button"), &ApplicationButton), S_OK);
  ControlCreateFunction function = nullptr;
  ASSERT_EQ(factory->GetControlCreateFunction(String(u"Framework.Button"), function), S_OK);
  EXPECT_EQ(function, kFrameworkControlTypes[0].create);
}

}  // namespace
