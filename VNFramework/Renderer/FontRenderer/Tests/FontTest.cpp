// Fonts: one shared object per family (without case), size and style, with
// metrics asked of the application's measuring renderer once.
#include "Renderer/FontRenderer/Font.h"

#include <gtest/gtest.h>

#include "FixedMeasuringRenderer.h"
#include "TestApplication.h"

namespace {

using VN::LFont;
using VN::RCPtr;
using VN::Testing::FixedMeasuringRenderer;
using String = LFont::String;

class FontTest : public testing::Test {
 protected:
  // Fonts ask the application's measuring renderer for metrics; the fixed renderer counts its
  // queries and answers with metricsResult.
  void SetUp() override { app->measuringRenderer = measuring; }

  RCPtr<VN::Testing::TestApplication> app =
      VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")));
  RCPtr<FixedMeasuringRenderer> measuring{new FixedMeasuringRenderer};
};

TEST_F(FontTest, EqualRequestsShareOneFont) {
  RCPtr<LFont> font = LFont::GetFont(String(u"Segoe UI"), 9, LFont::kBold);
  // Family names match without case, and the name a font reports finds the same font.
  EXPECT_EQ(LFont::GetFont(String(u"SEGOE ui"), 9, LFont::kBold).Get(), font.Get());
  EXPECT_EQ(LFont::GetFont(font->GetFamily(), 9, LFont::kBold).Get(), font.Get());
  RCPtr<LFont> larger = LFont::GetFont(String(u"Segoe UI"), 9.5f, LFont::kBold);
  RCPtr<LFont> regular = LFont::GetFont(String(u"Segoe UI"), 9, LFont::kRegular);
  EXPECT_NE(larger.Get(), font.Get());
  EXPECT_NE(regular.Get(), font.Get());
  // A font made later has a larger unique id.
  EXPECT_GT(larger->GetUniqueID(), font->GetUniqueID());
  EXPECT_EQ(font->GetInternalReferenceCount(), 1);
}

TEST_F(FontTest, AFontOnlyTheListHoldsLeavesIt) {
  LONG firstId = 0;
  {
    RCPtr<LFont> font = LFont::GetFont(String(u"Only Here"), 11, 0);
    firstId = font->GetUniqueID();
    EXPECT_EQ(LFont::GetFont(String(u"only here"), 11, 0)->GetUniqueID(), firstId);
  }
  // Once the last RCPtr outside the list is gone, FindFont finds nothing and the next GetFont
  // makes a new font with a new id.
  EXPECT_EQ(LFont::FindFont(String(u"Only Here"), 11, 0), -1);
  EXPECT_NE(LFont::GetFont(String(u"Only Here"), 11, 0)->GetUniqueID(), firstId);
}

TEST_F(FontTest, MetricsAreAskedOnceAndAgainAfterAFailure) {
  RCPtr<LFont> font = LFont::GetFont(String(u"Metrics"), 10, 0);
  measuring->metricsResult = E_FAIL;
  // A failure gives -1 and is not kept, so the next getter asks again.
  EXPECT_EQ(font->GetHeight(), -1);
  EXPECT_EQ(measuring->metricsQueries, 1);
  measuring->metricsResult = S_OK;
  // 10, -8 and 2 are the fixed renderer's answers; the three getters after the success share one
  // query, two in all.
  EXPECT_EQ(font->GetHeight(), 10);
  EXPECT_EQ(font->GetAscent(), -8);
  EXPECT_EQ(font->GetDescent(), 2);
  EXPECT_EQ(measuring->metricsQueries, 2);
}

}  // namespace
