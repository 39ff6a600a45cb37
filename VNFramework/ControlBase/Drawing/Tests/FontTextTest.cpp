// Text layout on the kit's fixed measuring renderer: 6 pixels per
// character, lines 10 pixels high.
#include "ControlBase/Drawing/FontText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixedMeasuringRenderer.h"
#include "TestApplication.h"

namespace {

using VN::LFont;
using VN::LFontText;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using String = LFontText::String;
using LineList = std::vector<std::u16string>;

class FontTextTest : public testing::Test {
 protected:
  // Installs the fixed measuring renderer, so every width below is 6 pixels per character and
  // every line is 10 high.
  void SetUp() override { app->measuringRenderer = measuring; }

  // The text's lines in a box, wrapped or not.
  std::vector<std::u16string> Lines(const char16_t *text, bool wrap, LONG width, LONG height = 100) {
    RCPtr<LFontText> fontText = LFontText::Create(String(text), font);
    fontText->SetWrap(wrap);
    // The default height of 100 holds ten lines.
    fontText->SetSize(width, height);
    std::vector<std::u16string> lines;
    for (LONG i = 0; i < fontText->GetLineCount(); ++i) lines.emplace_back(fontText->GetLine(i).GetChars());
    return lines;
  }

  RCPtr<VN::Testing::TestApplication> app =
      VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")));
  RCPtr<VN::Testing::FixedMeasuringRenderer> measuring{new VN::Testing::FixedMeasuringRenderer};
  RCPtr<LFont> font = LFont::GetFont(String(u"Fixed"), 9, LFont::kRegular);
};

TEST_F(FontTextTest, LinesBreakAtLineFeedsAndWordBoundaries) {
  struct Case {
    const char *what;
    const char16_t *text;
    bool wrap;
    LONG width;
    LineList expected;
  };
  // "ab cd" measures 30: it breaks in a 30-wide box and fits in a 31-wide one, while the head
  // "abc" of 18 fits a box of 18. With three spaces, "ab  " keeps two of them (24 pixels) and the
  // third starts no line.
  const Case cases[] = {
      {"a doubled feed gives an empty line", u"a\n\nb", false, 100, {u"a", u"", u"b"}},
      {"a feed at the end adds no line", u"a\n", false, 100, {u"a"}},
      {"a leading feed gives an empty line", u"\na", false, 100, {u"", u"a"}},
      {"the empty text is one line", u"", false, 100, {u""}},
      {"no wrap keeps long lines", u"one two three", false, 10, {u"one two three"}},
      {"a word wider than the box stays whole", u"abcdefghij", true, 30, {u"abcdefghij"}},
      {"after the word that fits", u"well-known words", true, 70, {u"well-known", u"words"}},
      {"after the hyphen that fits", u"well-known words", true, 40, {u"well-", u"known", u"words"}},
      {"exactly the box's width breaks at the last space", u"ab cd", true, 30, {u"ab", u"cd"}},
      {"a head of exactly the box's width fits", u"abc de", true, 18, {u"abc", u"de"}},
      {"spaces start no line; the head keeps its own", u"ab   cd ef", true, 30, {u"ab  ", u"cd", u"ef"}},
      {"paragraphs wrap each", u"ab cd\nef", true, 20, {u"ab", u"cd", u"ef"}},
      {"the whole text fits when narrower", u"ab cd", true, 31, {u"ab cd"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Lines(c.text, c.wrap, c.width), c.expected) << c.what;
}

TEST_F(FontTextTest, LinesArePlacedByTheAlignmentFactors) {
  RCPtr<LFontText> text = LFontText::Create(String(u""), font);
  text->SetSize(100, 50);
  text->SetAlignment(0.5f, 0.5f);
  ASSERT_EQ(text->GetLineCount(), 1);
  // Empty text is one line of width 0, centred at x 50 and y (50-10)/2 = 20. Index 1 is past the
  // end and gives an empty rectangle.
  EXPECT_EQ(text->GetLineRect(0), RectT<float>(50, 20, 0, 10));
  EXPECT_EQ(text->GetLineRect(1), RectT<float>());

  // More lines than fit, centred: the first lines lie above the box.
  text->SetText(String(u"a\nb\nc\nd"));
  text->SetSize(100, 20);
  EXPECT_EQ(text->GetLineRect(0), RectT<float>(47, -10, 6, 10));
  EXPECT_EQ(text->GetLineRect(3), RectT<float>(47, 20, 6, 10));

  // Right-aligned in a wide box: the bounds reach from 0 to the right edge.
  text->SetText(String(u"abc"));
  text->SetSize(100, 10);
  text->SetAlignment(1, 0);
  // "abc" is 18 wide, so right alignment in 100 puts it at x 82.
  EXPECT_EQ(text->GetLineRect(0), RectT<float>(82, 0, 18, 10));
  EXPECT_EQ(text->GetTextBounds(), PointT<LONG>(100, 10));

  // A left bearing counts into the width.
  measuring->bearing = 2;
  text->SetText(String(u"abcd"));
  // "abcd" is 24 plus a bearing of 2, so it is 26 wide at x 74.
  EXPECT_EQ(text->GetLineRect(0), RectT<float>(74, 0, 26, 10));
}

TEST_F(FontTextTest, ChangesEmptyTheCachesOnlyWhenSomethingChanged) {
  RCPtr<LFontText> text = LFontText::Create(String(u"ab cd"), font);
  text->SetWrap(true);
  text->SetSize(20, 10);
  ASSERT_EQ(text->GetLineCount(), 2);
  // Each setter answers false when the value is unchanged, and the layout stays as it was.
  EXPECT_FALSE(text->SetText(String(u"ab cd")));
  EXPECT_FALSE(text->SetFont(font));
  EXPECT_FALSE(text->SetSize(20, 10));
  EXPECT_FALSE(text->SetWrap(true));
  EXPECT_EQ(text->GetLineCount(), 2);
  // A larger font is another font; its lines are laid out anew.
  EXPECT_TRUE(text->SetFont(LFont::GetFont(String(u"Fixed"), 12, LFont::kRegular)));
  EXPECT_TRUE(text->SetSize(40, 10));
  EXPECT_EQ(text->GetLineCount(), 1);
  // Without a font there is no line rectangle.
  EXPECT_TRUE(text->SetFont(RCPtr<LFont>()));
  EXPECT_EQ(text->GetLineRect(0), RectT<float>());
}

TEST_F(FontTextTest, NaturalWidthAndHeightForAWidth) {
  RCPtr<LFontText> text = LFontText::Create(String(u"ab\nabcd efg"), font);
  EXPECT_EQ(text->GetNaturalWidth(), 48);  // 8 characters, plus 0.99, truncated
  // Unwrapped, two lines give 20. Wrapped at 30, "abcd efg" splits into "abcd" (24) and "efg", so
  // three lines give 30.
  EXPECT_EQ(text->GetHeightForWidth(30), 20);
  text->SetWrap(true);
  EXPECT_EQ(text->GetHeightForWidth(30), 30);
  EXPECT_EQ(LFontText::Create(String(u""), font)->GetNaturalWidth(), 0);
}

}  // namespace
