/*
 * Tests LControlFactory against the kit's skin, read from the test program's resources. The tests
 * cover named colorizers, parts, looks and look lists; layouts and child descriptors; fonts and
 * create parameters; appending skins; registering create functions; and behaviour at skin indices
 * outside the loaded skins. Each test gets a fresh factory whose resources are already loaded by
 * SetUp.
 */
#include "ControlBase/Skins/ControlFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ObjectBase/Exception.h"
#include "NarrowText.h"

namespace {

using VN::LControlDescriptor;
using VN::LControlFactory;
using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

using VN::Testing::Narrow;

// Two create functions told apart by their addresses; never called (the
// control class comes later, so they cannot make one).
[[noreturn]] RCPtr<VN::LControl> CreateOne(const RCPtr<VN::LControl> &, const RCPtr<LControlDescriptor> &) {
  std::abort();
}
[[noreturn]] RCPtr<VN::LControl> CreateTwo(const RCPtr<VN::LControl> &, const RCPtr<LControlDescriptor> &) {
  std::abort();
}

// The kit's skin (Skins.xml) loaded from the test program's resources with
// English string tables.
class ControlFactoryTest : public testing::Test {
 protected:
  // "::" names the program's resources rather than a folder. SetUp runs before each test body, and
  // a failed ASSERT here stops that test.
  void SetUp() override { ASSERT_EQ(factory->LoadResources(String(u"::"), 0x0409), S_OK); }

  // The member initializer runs before SetUp, so each test has its own factory with nothing shared
  // between tests.
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
};

TEST_F(ControlFactoryTest, DefinitionsKeepTheirFirstFormAndResolveByName) {
  EXPECT_EQ(factory->GetColorizer(String(u"face"))->color.ToARGB(), 0xFF336699u);
  const RCPtr<VN::LColorizer> glow = factory->GetColorizer(String(u"glow"));
  EXPECT_EQ(glow->colorType, VN::LColorizer::kLinearGradient);
  EXPECT_EQ(glow->gradientEndY, 1.5f);
  EXPECT_EQ(glow->gradientEndColor.ToARGB(), 0xFFFFFFFFu);
  const RCPtr<VN::LColorizer> flat = factory->GetColorizer(String(u"flat"));  // no GradientEndY
  EXPECT_EQ(flat->colorType, VN::LColorizer::kSolidFill);
  // A solid-fill colorizer leaves its gradient end colour at zero.
  EXPECT_EQ(flat->gradientEndColor.ToARGB(), 0u);

  const RCPtr<VN::LVisualPartDescriptor> face = factory->GetPart(String(u"buttonFace"));
  // Image names read from resources keep the "::" source prefix, whereas a folder load prefixes
  // the folder path instead.
  EXPECT_EQ(Narrow(face->image.file), "::buttons.png");
  EXPECT_EQ(face->image.y, 20);
  EXPECT_EQ(Narrow(face->mask.file), "::ButtonMask.png");
  EXPECT_EQ(face->colorizerAlphaMod, 0.5f);
  EXPECT_EQ(factory->GetPart(String(u"panelFill"))->resizeType, VN::LVisualPartDescriptor::kTile);
  // A part with neither a known colorizer nor an image is not created, so the name resolves to
  // null.
  EXPECT_FALSE(factory->GetPart(String(u"lost")));  // unknown colorizer, no image
  EXPECT_FALSE(factory->GetLook(String(u"buttonDown"))->clientPart);

  const RCPtr<VN::LLookDescriptor> up = factory->GetLook(String(u"buttonUp"));
  ASSERT_TRUE(up->clientPart);
  EXPECT_EQ(up->clientPart->offsetMask, 15);
  EXPECT_EQ(up->clientPart->offsetBottom, 16);
  ASSERT_EQ(up->nonClientParts.GetCount(), 1);
  const VN::LDockedPart &edge = **up->nonClientParts.GetAt(0);
  EXPECT_EQ(edge.offsetMask, 1 | 4);
  EXPECT_FALSE(edge.hasWidth);
  EXPECT_TRUE(edge.hasHeight);
  EXPECT_EQ(edge.height, 3);
  EXPECT_TRUE(up->hasTextProperties);
  EXPECT_EQ(up->text.textRightAbs, -4);
  EXPECT_EQ(up->text.textVAlign, 0.5f);
  // The look holds the very part object the factory returns by that name, so the pointers compare
  // equal.
  EXPECT_EQ(up->textForegroundPart, factory->GetPart(String(u"textInk")));

  // The second "button" list's entries are ignored; index 14 is beyond it.
  const RCPtr<VN::LLookList> button = factory->GetLookList(String(u"button"));
  ASSERT_EQ(button->GetCount(), 14);
  EXPECT_EQ(*button->GetAt(0), up);
  LONG empty = 0;
  // Counts the null slots; with only slot 0 filled out of 14, the count is 13.
  for (LONG i = 0; i < button->GetCount(); ++i) empty += *button->GetAt(i) ? 0 : 1;
  EXPECT_EQ(empty, 13);
}

TEST_F(ControlFactoryTest, LayoutsChildrenFontsAndCreateParameters) {
  ASSERT_EQ(factory->GetSkinCount(), 2);
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
  EXPECT_EQ(factory->FindLayout(String(u"mainControl"))->layoutDescriptor->xSizeAbs, 640);  // the later one
  const RCPtr<LControlDescriptor> root = factory->GetSkin(0);
  const RCPtr<LControlDescriptor> main = *root->children.GetAt(0);
  // parent is a raw pointer, so it is compared against root.Get().
  EXPECT_EQ(main->parent, root.Get());
  EXPECT_EQ(main->layoutDescriptor->tabStop, 0);  // not read for a top-level layout
  EXPECT_TRUE(main->layoutDescriptor->isVisible);
  ASSERT_EQ(main->children.GetCount(), 3);
  EXPECT_EQ(Narrow((*main->children.GetAt(0))->name), "first");
  EXPECT_EQ(Narrow((*main->children.GetAt(1))->name), "second");
  EXPECT_EQ(Narrow((*main->children.GetAt(2))->name), "third");
  // Tab stops are read for child layouts, unlike the top-level one.
  EXPECT_EQ((*main->children.GetAt(1))->layoutDescriptor->tabStop, 2);
  EXPECT_FALSE((*main->children.GetAt(1))->layoutDescriptor->isVisible);

  // FontXLat of the locale the string tables settled on (9).
  EXPECT_EQ(Narrow(root->skinDescriptor->fontName), "Body Sans Latin");
  const RCPtr<LControlDescriptor> third = *main->children.GetAt(2);
  EXPECT_EQ(Narrow(third->skinDescriptor->fontName), "Body Sans Latin");
  EXPECT_EQ(third->skinDescriptor->fontSize, 11.0f);
  EXPECT_EQ(third->skinDescriptor->lookList, factory->GetLookList(String(u"button")));
  const RCPtr<LControlDescriptor> first = *main->children.GetAt(0);
  const RCPtr<VN::LLookList> own = first->skinDescriptor->lookList;
  ASSERT_TRUE(own);
  EXPECT_EQ(own, factory->GetLookList(String(u"labelOwn")));
  EXPECT_EQ(*own->GetAt(1), factory->GetLook(String(u"panel")));
  String focusable;
  ASSERT_TRUE(first->createParams);
  // Create parameters stay raw text in a string table; "True" is not converted to a flag.
  EXPECT_TRUE(first->createParams->Lookup(u"NOT_FOCUSABLE", focusable));
  EXPECT_EQ(Narrow(focusable), "True");
}

TEST_F(ControlFactoryTest, SkinsLoadFromNamedResourcesAndAppend) {
  // Loading resets the current index from 1 to 0, and the two new skins are appended after the
  // existing two.
  factory->SetCurrentSkinIndex(1);
  EXPECT_EQ(factory->LoadSkins(String(u"::main skin.x")), S_OK);  // the resource MAIN_SKIN_X
  EXPECT_EQ(factory->GetSkinCount(), 4);
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
  // A missing resource returns E_FAIL and leaves the loaded skins untouched.
  EXPECT_EQ(factory->LoadSkins(String(u"::no skin")), E_FAIL);
  EXPECT_EQ(factory->GetSkinCount(), 4);
}

TEST_F(ControlFactoryTest, CreateFunctionsByClassName) {
  EXPECT_EQ(factory->RegisterControlCreateFunction(String(u"Framework.Button"), &CreateOne), S_OK);
  // Registering the same class name again still returns S_OK, but the first function is kept, as
  // checked below.
  EXPECT_EQ(factory->RegisterControlCreateFunction(String(u"Framework.Button"), &CreateTwo), S_OK);
  VN::ControlCreateFunction function = nullptr;
  EXPECT_EQ(factory->GetControlCreateFunction(String(u"Framework.Button"), function), S_OK);
  EXPECT_EQ(function, &CreateOne);
  // Class names are matched case-sensitively. Looking up twice shows that a failed lookup throws
  // every time, not only on the first attempt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      factory->GetControlCreateFunction(String(u"Framework.button"), function);
      ADD_FAILURE() << "no exception";
    } catch (const VN::Exception<std::runtime_error> &e) {
      EXPECT_STREQ(e.what(),
                   "Runtime Error : VN::LControlFactory::GetControlCreateFunction : ControlBase\\ControlFactory : "
                   "Line 53");
    }
  }
}

TEST_F(ControlFactoryTest, TheSkinFontAndIndicesOutsideTheSkins) {
  String name(u"Default");
  float size = 8;
  LONG style = 0;
  // At skin 0, GetSkinFont returns false and overwrites all three outputs with that skin's font:
  // "Body Sans Latin", size 9, style 1.
  EXPECT_FALSE(factory->GetSkinFont(name, size, style));
  EXPECT_EQ(Narrow(name), "Body Sans Latin");
  EXPECT_EQ(size, 9.0f);
  EXPECT_EQ(style, 1);

  // At each of these indices GetSkinFont returns true and leaves its outputs as passed in.
  // FindLayout finds mainControl only at index 1.
  for (LONG index : {1, -1, 2, 1000}) {  // 1 is the skin with FontSize 0.5 and nothing else
    SCOPED_TRACE(index);
    factory->SetCurrentSkinIndex(index);
    String unchangedName(u"Default");
    float unchangedSize = 8;
    LONG unchangedStyle = 0;
    EXPECT_TRUE(factory->GetSkinFont(unchangedName, unchangedSize, unchangedStyle));
    EXPECT_EQ(Narrow(unchangedName), "Default");
    EXPECT_EQ(unchangedSize, 8.0f);
    EXPECT_EQ(unchangedStyle, 0);
    EXPECT_EQ(static_cast<bool>(factory->FindLayout(String(u"mainControl"))), index == 1);
  }
  EXPECT_FALSE(factory->FindLayout(String(u"noSuchLayout")));
}

}  // namespace
