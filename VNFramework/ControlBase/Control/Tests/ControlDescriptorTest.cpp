// Controls made from a skin by the control factory: creation order, looks,
// fonts and text, create parameters, and the re-application of a second
// skin that keeps the controls.

#include <algorithm>

#include "ControlFixture.h"
#include "ExceptionText.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Both skins name mainControl and label, so applying skin Two over a tree built from One keeps
// those two controls. List "two" fills both look slots, while list "three" leaves slot 1 without a
// Look, which the last test reads as an empty slot. DEFER_CREATE keeps "deferred" out of the tree
// at layout time.
const char kSkins[] = R"(<Root><Application Name="App">
<Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="FF000000"/></Colorizers>
<Parts><Part Name="ink" Width="1" Height="1" ResizeType="Center" ColorizerName="ink"/></Parts>
<Looks><Look Name="plain"><TextProperties TextLeftRel="0" TextLeftAbs="0" TextRightRel="1" TextRightAbs="0"
  TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0" TextVAlign="0"
  TextForegroundPart="ink"/></Look></Looks>
<LookLists>
  <LookList Name="two" NumLooks="2"><Look Name="plain" Index="0"/><Look Name="plain" Index="1"/></LookList>
  <LookList Name="three" NumLooks="3"><Look Name="plain" Index="0"/><Look Name="plain" Index="2"/></LookList>
</LookLists>
<Skins>
<Skin Name="One">
  <SubControl Class="Probe" Name="mainControl" XSizeAbs="300" YSizeAbs="200">
    <Skin Name="One" LookList="two"/>
    <SubControl Class="Probe" Name="label" FontName="" FontSize="0" FontStyle="-1">
      <Skin Name="One" LookList="two"/>
    </SubControl>
    <SubControl Class="Control" Name="styled" FontName="Mono" FontSize="12" FontStyle="2">
      <Skin Name="One"/>
    </SubControl>
    <SubControl Class="Control" Name="relative" FontInheritsFromParent="True" FontSizeIsRelative="True"
                FontSize="1.5">
      <Skin Name="One"/>
    </SubControl>
    <SubControl Class="Control" Name="deferred">
      <CreateParamList><CreateParam ID="DEFER_CREATE"> True </CreateParam></CreateParamList>
    </SubControl>
    <SubControl Class="Control" Name="onlyInOne"/>
  </SubControl>
</Skin>
<Skin Name="Two" FontName="Body Sans" FontSize="11">
  <SubControl Class="Probe" Name="mainControl" XSizeAbs="500" YSizeAbs="400">
    <Skin Name="Two" LookList="three"/>
    <SubControl Class="Probe" Name="label" XPositionAbs="7"><Skin Name="Two" LookList="three"/></SubControl>
    <SubControl Class="Control" Name="onlyInTwo"/>
  </SubControl>
</Skin>
</Skins></Application></Root>)";

// Tables are keyed "Probe|label" and "App|mainControl", matching how the tests find each control's
// text. LCID 0x0009 matches the 9 passed to ParseStringTables in SetUp. LHK entries become local
// hot keys; GHK entries, per the first test, do not.
const char kStrings[] = R"(<Root><Application Name="App">
<StringTable ID="Probe|label"><String ID="LABEL"><Locale LCID="0x0009">Hello</Locale></String></StringTable>
<StringTable ID="App|mainControl">
  <String ID="LABEL"><Locale LCID="0x0009">Main</Locale></String>
  <String ID="TOOLTIP"><Locale LCID="0x0009">Tip</Locale></String>
  <String ID="LHK.NID_PLAY"><Locale LCID="0x0009">Ctrl+VKEY_F2</Locale></String>
  <String ID="GHK.NID_STOP"><Locale LCID="0x0009">Ctrl+VKEY_F3</Locale></String>
</StringTable>
</Application></Root>)";

// Shared by every Probe and cleared in SetUp. The tests compare the positions of first
// occurrences, so only the relative order of entries matters.
std::vector<std::string> g_log;

// Logs its descriptor applications and initialisations.
class Probe : public LControl {
 public:
  using LControl::LControl;
  // Logs before calling the base, so the entry marks when application starts, not when it ends.
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override {
    g_log.push_back("apply " + std::string(descriptor->name.ToNarrow().GetChars()));
    return LControl::ApplyDescriptor(descriptor);
  }
  HRESULT Initialize() override {
    g_log.push_back("initialize " + std::string(GetName().ToNarrow().GetChars()));
    return LControl::Initialize();
  }
  // The " created" suffix records whether the control already counts as created while this hook
  // runs. The first test looks up the line without it, so creation is marked only after
  // OnInitialized returns.
  HRESULT OnInitialized() override {
    g_log.push_back("initialized " + std::string(GetName().ToNarrow().GetChars()) + (IsCreated() ? " created" : ""));
    return LControl::OnInitialized();
  }
};

class ControlDescriptorTest : public ControlFixture {
 protected:
  // Probe's create function is registered before any control is built, so the Probe class in
  // kSkins can be made. ParseStringTables is given the length without the terminating NUL. Index 0
  // selects skin One for CreateMain.
  void SetUp() override {
    g_log.clear();
    factory->RegisterControlCreateFunction(String(u"Probe"), &LControl::Create<Probe>);
    ASSERT_EQ(factory->Parse(kSkins, 0), S_OK);
    ASSERT_EQ(factory->ParseStringTables(kStrings, sizeof kStrings - 1, 9), S_OK);
    ASSERT_EQ(factory->GetSkinCount(), 2);
    factory->SetCurrentSkinIndex(0);
  }

  // Builds from whichever skin is current, under the fixture's root window. Tests call it again
  // after changing the skin.
  RCPtr<LControl> CreateMain() { return factory->CreateControlFromLayout(String(u"mainControl"), root); }
};

// std::to_string prints the size with six decimals, so a size of 9 reads "9.000000".
std::string FontOf(const LControl &control) {
  const RCPtr<LFont> &font = control.GetFont();
  return std::string(font->GetFamily().ToNarrow().GetChars()) + " " + std::to_string(font->GetSize()) + " " +
         std::to_string(font->GetStyle());
}

TEST_F(ControlDescriptorTest, ALayoutBecomesABoundTopLevelControlWithItsChildrenFirst) {
  RCPtr<LControl> main = CreateMain();
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->GetParent());
  EXPECT_EQ(main->GetRootWindow().Get(), root.Get());
  EXPECT_TRUE(main->IsMarkedVisible());
  EXPECT_TRUE(main->IsCreated());
  EXPECT_EQ(main->GetText(), String(u"Main"));
  EXPECT_EQ(main->GetToolTipText(), String(u"Tip"));
  // Its local hot keys are the "LHK" entries only.
  EXPECT_EQ(main->GetLocalHotKeys()->FindName(KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_F2"))), StringW(u"NID_PLAY"));
  EXPECT_FALSE(main->GetLocalHotKeys()->HasName(StringW(u"NID_STOP")));
  // The top-level control's text becomes the window title, set exactly once.
  EXPECT_EQ(services.CallsOf("SetTitle"), (std::vector<std::string>{"SetTitle Main"}));

  // The child is applied and initialised before its parent is initialised.
  const auto at = [](const char *line) { return std::find(g_log.begin(), g_log.end(), line) - g_log.begin(); };
  EXPECT_LT(at("apply mainControl"), at("apply label"));
  EXPECT_LT(at("apply label"), at("initialize label"));
  EXPECT_LT(at("initialize label"), at("initialize mainControl"));
  // Created only once OnInitialized has run.
  EXPECT_LT(at("initialize mainControl"), at("initialized mainControl"));
  EXPECT_LT(at("initialized mainControl"), static_cast<std::ptrdiff_t>(g_log.size()));

  // "deferred" is skipped because of its create parameter. "onlyInOne" has no Skin element and is
  // still made. An unknown layout name yields a null control.
  EXPECT_FALSE(main->FindChildControl(String(u"deferred")));
  EXPECT_TRUE(main->FindChildControl(String(u"onlyInOne")));
  EXPECT_FALSE(factory->CreateControlFromLayout(String(u"nowhere"), root));
}

TEST_F(ControlDescriptorTest, LooksFontsAndTextComeFromTheDescriptor) {
  RCPtr<LControl> main = CreateMain();
  const RCPtr<LControl> &label = main->FindChildControl(String(u"label"));
  EXPECT_EQ(label->GetText(), String(u"Hello"));
  // The looks come from list "two": the first starts fully opaque and the second fully
  // transparent.
  ASSERT_EQ(label->GetLookCount(), 2);
  EXPECT_EQ(label->GetLookOpacityAt(0), 1.0f);
  EXPECT_EQ(label->GetLookOpacityAt(1), 0.0f);
  EXPECT_EQ(label->GetLook(1)->GetFontText()->GetText(), String(u"Hello"));
  // Size 0, style -1 and an empty name take the base (default) font's.
  EXPECT_EQ(FontOf(*label), "Segoe UI 9.000000 0");
  EXPECT_EQ(label->GetLook(0)->GetFontText()->GetFont().Get(), label->GetFont().Get());
  EXPECT_EQ(FontOf(*main->FindChildControl(String(u"styled"))), "Mono 12.000000 2");

  // The same text again changes nothing.
  TakeInvalid();
  // Setting unchanged text returns 1 and adds nothing to the invalid region. Changing the text
  // also updates the looks' font text.
  EXPECT_EQ(label->SetText(String(u"Hello")), 1);
  EXPECT_TRUE(TakeInvalid().empty());
  EXPECT_EQ(label->SetText(String(u"Bye")), S_OK);
  EXPECT_FALSE(TakeInvalid().empty());
  EXPECT_EQ(label->GetLook(0)->GetFontText()->GetText(), String(u"Bye"));
}

// The application's default font is the applied skin's (its family and
// size over the system's font); only before a skin is applied is it the
// system's.
TEST_F(ControlDescriptorTest, ControlsWithoutAFontOfTheirOwnTakeTheAppliedSkinsFont) {
  // Skin Two's FontName and FontSize become the default for controls without their own font,
  // including label, whose own size 0 and empty name defer to it.
  ASSERT_EQ(app->SetSkin(1), S_OK);
  RCPtr<LControl> main = CreateMain();
  EXPECT_EQ(FontOf(*main), "Body Sans 11.000000 0");
  EXPECT_EQ(FontOf(*main->FindChildControl(String(u"label"))), "Body Sans 11.000000 0");
  ASSERT_EQ(app->SetSkin(0), S_OK);  // a skin without a font: the system's
  main = CreateMain();
  EXPECT_EQ(FontOf(*main->FindChildControl(String(u"label"))), "Segoe UI 9.000000 0");
  EXPECT_EQ(FontOf(*main->FindChildControl(String(u"styled"))), "Mono 12.000000 2");
}

TEST_F(ControlDescriptorTest, LookOpacitiesChooseTheShownLook) {
  RCPtr<LControl> main = CreateMain();
  const RCPtr<LControl> &label = main->FindChildControl(String(u"label"));
  TakeInvalid();
  // Index 2 is past the two looks, so the call is refused. An opacity outside [0, 1] returns S_OK
  // but changes nothing and invalidates nothing.
  EXPECT_EQ(label->SetLookOpacity(2, 1.0f, false), E_INVALIDARG);
  EXPECT_EQ(label->SetLookOpacity(1, 1.5f, false), S_OK);  // outside [0, 1]: ignored
  EXPECT_EQ(label->GetLookOpacityAt(1), 0.0f);
  EXPECT_TRUE(TakeInvalid().empty());
  EXPECT_EQ(label->SetLookOpacity(1, 0.5f, false), S_OK);
  EXPECT_FALSE(TakeInvalid().empty());
  EXPECT_EQ(label->GetFirstVisibleLookIndex(), 0);
  // ShowLook makes look 1 the first visible one and sets look 0 to transparent. After that, index
  // -1 resolves to look 1.
  EXPECT_EQ(label->ShowLook(1), S_OK);
  EXPECT_EQ(label->GetLookOpacityAt(0), 0.0f);
  EXPECT_EQ(label->GetFirstVisibleLookIndex(), 1);
  EXPECT_EQ(label->GetLook(-1).Get(), label->GetLook(1).Get());
  // A new look starts hidden, and an empty one keeps its slot.
  EXPECT_EQ(label->AddLook(RCPtr<LLook>()), 2);
  EXPECT_EQ(label->GetLookOpacityAt(2), 0.0f);
  EXPECT_FALSE(label->GetLook(2));
}

TEST_F(ControlDescriptorTest, ARelativeFontSizeFollowsItsParentsFont) {
  RCPtr<LControl> main = CreateMain();
  const RCPtr<LControl> &relative = main->FindChildControl(String(u"relative"));
  // The size is the parent's times 1.5: 9 gives 13.5, 10 gives 15, 12 gives 18. Each change of the
  // parent's font reaches the child.
  EXPECT_EQ(FontOf(*relative), "Segoe UI 13.500000 0");
  main->SetFont(LFont::GetFont(String(u"Segoe UI"), 10, 0));
  EXPECT_EQ(FontOf(*relative), "Segoe UI 15.000000 0");
  main->SetFont(LFont::GetFont(String(u"Segoe UI"), 12, 0));
  EXPECT_EQ(FontOf(*relative), "Segoe UI 18.000000 0");
  EXPECT_EQ(relative->GetRelativeFontSize(), 1.5f);
  // An unchanged font returns 1, and a null font is refused.
  EXPECT_EQ(main->SetFont(LFont::GetFont(String(u"Segoe UI"), 12, 0)), 1);
  EXPECT_EQ(main->SetFont(RCPtr<LFont>()), E_INVALIDARG);
}

TEST_F(ControlDescriptorTest, FactoryOperationsRefuseWhatTheSkinLacks) {
  RCPtr<LControlDescriptor> unknown = LControlDescriptor::Create(String(u"Nowhere"), String(u"x"), nullptr);
  const std::string error =
      "Runtime Error : VN::LControlFactory::GetControlCreateFunction : ControlBase\\ControlFactory : Line 53";
  // Run twice: the failed lookup leaves the descriptor's createFunction empty, so the second
  // attempt throws the same error again.
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(ExceptionText<std::runtime_error>(
                  [&] { factory->CreateControlFromDescriptor(unknown, RCPtr<LControl>()); }),
              error);
  EXPECT_FALSE(unknown->createFunction);

  RCPtr<LControl> stranger = Make(RCPtr<LControl>(), u"stranger");
  const RCPtr<LControlDescriptor> before = stranger->GetDescriptor();
  // A control whose name has no layout, or a null control, gets E_FAIL, and its descriptor is left
  // as it was.
  EXPECT_EQ(factory->ApplyLayout(stranger), E_FAIL);
  EXPECT_EQ(stranger->GetDescriptor().Get(), before.Get());
  EXPECT_EQ(factory->ApplyLayout(RCPtr<LControl>()), E_FAIL);
  EXPECT_EQ(factory->ApplyLayout(CreateMain()), S_OK);
}

TEST_F(ControlDescriptorTest, ASecondSkinKeepsTheControlsItNamesAndTheWindow) {
  RCPtr<LControl> main = CreateMain();
  // The window is moved and sized first, so the checks below can show that skin Two's 500×400 size
  // is not applied to it.
  root->SetBounds(RectT<LONG>(100, 50, 300, 200));
  const RCPtr<LControl> label = main->FindChildControl(String(u"label"));
  const RCPtr<LControl> onlyInOne = main->FindChildControl(String(u"onlyInOne"));
  services.calls.clear();

  factory->SetCurrentSkinIndex(1);
  // The controls skin Two names are kept as the same objects and re-placed; label's x becomes 7.
  EXPECT_EQ(factory->ApplyLayout(main), S_OK);
  EXPECT_EQ(main->FindChildControl(String(u"label")).Get(), label.Get());
  EXPECT_EQ(label->GetRect().x, 7);
  // onlyInOne is detached, and onlyInTwo is not created. Only label remains as a child.
  EXPECT_FALSE(main->FindChildControl(String(u"onlyInOne")));
  EXPECT_FALSE(onlyInOne->GetParent());
  EXPECT_FALSE(main->FindChildControl(String(u"onlyInTwo")));
  EXPECT_EQ(main->GetChildren().GetCount(), 1);

  // Every new look shows the unchanged text.
  ASSERT_EQ(label->GetLookCount(), 3);
  EXPECT_EQ(label->GetLook(2)->GetFontText()->GetText(), String(u"Hello"));
  EXPECT_FALSE(label->GetLook(1));

  // The window keeps its place and size; the control fills it.
  EXPECT_TRUE(services.CallsOf("SetWindowRect").empty());
  EXPECT_EQ(root->GetScreenRect(), RectT<LONG>(100, 50, 300, 200));
  EXPECT_EQ(main->GetRect(), RectT<double>(0, 0, 300, 200));
  EXPECT_EQ(main->GetText(), String(u"Main"));
}

}  // namespace
