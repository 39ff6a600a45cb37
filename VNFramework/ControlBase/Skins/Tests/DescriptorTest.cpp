/*
 * Tests the descriptor types on their own, without loading a skin. The tests cover layout
 * defaults, cloning and per-axis placement; the shallow copy of control descriptors and the
 * factory's renaming clone; and the rule that a visual part needs an image or a colorizer.
 */
#include <gtest/gtest.h>

#include <string>

#include "ControlBase/Skins/ControlFactory.h"

namespace {

using VN::LControlDescriptor;
using VN::LLayoutDescriptor;
using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

TEST(Descriptors, LayoutDefaultsPlacementAndClone) {
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  EXPECT_TRUE(layout->clipToParent);
  EXPECT_TRUE(layout->isVisible);
  EXPECT_EQ(layout->xPositionToKind, 1);
  layout->isEnabled = false;
  layout->yPlacementAnchor = 0.5f;
  layout->yPositionToKind = 2;
  layout->yPositionToControl = String(u"anchor");
  layout->yIsDocked = true;
  layout->ySizeRel = 0.25f;
  // Clone yields a distinct object that carries the fields set above, such as isEnabled false.
  RCPtr<LLayoutDescriptor> clone = layout->Clone();
  EXPECT_FALSE(clone.Get() == layout.Get());
  EXPECT_FALSE(clone->isEnabled);

  VN::AxisPosition position;
  VN::AxisSize size;
  // Axis 1 reads the y fields and axis 0 the x fields. Any other axis, such as 2, returns
  // E_INVALIDARG. The absolute sizes 40 and 16 are values the test never sets, so they come from
  // Create.
  ASSERT_EQ(clone->GetPlacement(1, position, size), S_OK);
  EXPECT_EQ(position.anchor, 0.5f);
  EXPECT_EQ(position.kind, 2);
  EXPECT_TRUE(position.control.EqualsChars(u"anchor"));
  EXPECT_TRUE(position.docked);
  EXPECT_EQ(size.kind, 2);
  EXPECT_EQ(size.rel, 0.25f);
  EXPECT_EQ(size.abs, 40.0);
  ASSERT_EQ(clone->GetPlacement(0, position, size), S_OK);
  EXPECT_EQ(size.abs, 16.0);
  EXPECT_EQ(clone->GetPlacement(2, position, size), E_INVALIDARG);
}

TEST(Descriptors, CopySharesEverythingAndTheFactoryCloneRenames) {
  RCPtr<LControlDescriptor> parent = LControlDescriptor::Create(String(u"Framework.ListBox"), String(u"list"), nullptr);
  RCPtr<LControlDescriptor> item =
      LControlDescriptor::Create(String(u"Framework.ListBoxItem"), String(u"templateItem"), parent.Get());
  item->AddChild(LControlDescriptor::Create(String(u"Framework.Label"), String(u"text"), item.Get()));
  item->SetLayoutDescriptor(LLayoutDescriptor::Create());
  item->SetSkinDescriptor(VN::LSkinDescriptor::Create(String(u"S")));
  item->SetCreateParams(VN::LStringTable::Create());

  // Copy is shallow: the copy shares the parent pointer, the same child objects, and the same
  // layout, skin and create-parameter objects as the original.
  RCPtr<LControlDescriptor> copy = item->Copy();
  EXPECT_EQ(copy->parent, parent.Get());
  ASSERT_EQ(copy->children.GetCount(), 1);
  EXPECT_EQ(*copy->children.GetAt(0), *item->children.GetAt(0));
  EXPECT_EQ(copy->layoutDescriptor, item->layoutDescriptor);
  EXPECT_EQ(copy->skinDescriptor, item->skinDescriptor);
  EXPECT_EQ(copy->createParams, item->createParams);

  RCPtr<VN::LControlFactory> factory = VN::LControlFactory::Create(String(u"App"));
  RCPtr<LLayoutDescriptor> own = LLayoutDescriptor::Create();
  // The factory clone takes the given layout and the new name while the template keeps its own
  // name, so one template can produce several named items.
  RCPtr<LControlDescriptor> renamed = factory->CloneControlDescriptor(item, own, String(u"item3"));
  EXPECT_TRUE(renamed->name.EqualsChars(u"item3"));
  EXPECT_EQ(renamed->layoutDescriptor, own);
  EXPECT_TRUE(item->name.EqualsChars(u"templateItem"));
}

TEST(Descriptors, PartsNeedAnImageOrAColorizer) {
  VN::PartImageRef image{String(u"parts.png"), 1, 2, 30, 40};
  const RCPtr<VN::LColorizer> colorizer =
      VN::LColorizer::Create(String(u"c"), 0, VN::ColorRGBAf{}, VN::ColorRGBAf{}, 0, 0, 0, 0);
  // An empty image reference yields null even when a colorizer is given.
  EXPECT_FALSE(VN::LVisualPartDescriptor::CreateWithImage(String(u"p"), VN::PartImageRef{}, 0, colorizer, 1, {}));
  // Without a colorizer, the colorizer form also yields null.
  EXPECT_FALSE(VN::LVisualPartDescriptor::CreateWithColorizer(String(u"p"), RCPtr<VN::LColorizer>(), 4, 4, 0, 1, {}));
  const RCPtr<VN::LVisualPartDescriptor> withImage =
      VN::LVisualPartDescriptor::CreateWithImage(String(u"p"), image, 1, colorizer, 0.5f, {});
  // Width and height are taken from the image reference's last two values, 30 and 40.
  EXPECT_EQ(withImage->width, 30);
  EXPECT_EQ(withImage->height, 40);
  EXPECT_EQ(withImage->colorizer, colorizer);
  EXPECT_EQ(withImage->resizeType, 1);
  EXPECT_EQ(withImage->colorizerAlphaMod, 0.5f);
  // Two docked parts may share one part descriptor.
  const RCPtr<VN::LDockedPart> a = VN::LDockedPart::Create(withImage, 15, 0, 0, 0, 0, false, 0, false, 0);
  const RCPtr<VN::LDockedPart> b = VN::LDockedPart::Create(withImage, 1, 2, 0, 0, 0, true, 5, false, 0);
  EXPECT_EQ(a->part, b->part);
}

}  // namespace
