// The ini document: what it reads, what it writes back, and its arrays.
#include <gtest/gtest.h>

#include "IniDocument.h"

namespace {

using ini::IniDocument;

TEST(IniDocumentTest, KeepsWhatItDoesNotUnderstandAndFindsKeysWithoutCase) {
  const std::string text =
      "\xEF\xBB\xBF; written by hand\r\ntop=1\r\n[Display]\r\nRendererType = 2\r\nthis line is not a key\r\n\r\n"
      "[Paths]\r\nSkin=C:\\Skins\\Dark\r\n";
  IniDocument document = IniDocument::Parse(text);
  EXPECT_EQ(document.Get("top"), "1");
  EXPECT_EQ(document.Get("display\\renderertype"), "2");
  EXPECT_EQ(document.Get("Paths/Skin"), "C:\\Skins\\Dark");
  EXPECT_FALSE(document.Get("Display\\Missing"));
  EXPECT_TRUE(document.NodeExists("DISPLAY"));
  EXPECT_FALSE(document.NodeExists("Other"));
  EXPECT_TRUE(document.Set("Display\\Width", "640"));
  EXPECT_TRUE(document.Set("New\\Key", "a = b; c"));
  std::string saved = document.Serialize();
  EXPECT_NE(saved.find("this line is not a key\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("; written by hand\r\n"), std::string::npos);
  EXPECT_NE(saved.find("RendererType=2\r\nthis line is not a key\r\nWidth=640\r\n\r\n[Paths]"), std::string::npos)
      << saved;
  EXPECT_EQ(IniDocument::Parse(saved).Get("New\\Key"), "a = b; c");
  EXPECT_EQ(IniDocument::Parse(saved).Serialize(), saved) << "a saved file reads back unchanged";
  EXPECT_EQ(document.Keys("display"), (std::vector<std::string>{"RendererType", "Width"}));
}

// What would read back differently, or not at all, is refused and changes
// nothing; the document then saves as before.
TEST(IniDocumentTest, RefusesWhatTheFileCannotCarry) {
  IniDocument document = IniDocument::Parse("[Display]\r\nWidth=640\r\n");
  const std::string before = document.Serialize();
  const struct {
    const char *path;
    const char *value;
  } cases[] = {
      {"Display\\a=b", "1"},          {"Display\\;comment", "1"},   {"Display\\#comment", "1"},
      {"Display\\[Other]", "1"},      {"Display\\ padded", "1"},    {"Display\\padded ", "1"},
      {"Display\\", "1"},             {"Display\\line\nbreak", "1"}, {"Display\\Width", " 640"},
      {"Display\\Width", "640\t"},    {"Display\\Height", "two\r\nlines"}, {" Spaced \\Key", "1"},
      {"Line\nBreak\\Key", "1"},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(document.Set(c.path, c.value)) << c.path << " = " << c.value;
    EXPECT_EQ(document.Serialize(), before) << c.path;
  }
  EXPECT_FALSE(document.SetArrayCount("Display\\;Recent", 2));
  EXPECT_EQ(document.Serialize(), before);
  // Everything accepted reads back as it was set.
  EXPECT_TRUE(document.Set("Display\\Key with spaces", "value with = and ; inside"));
  EXPECT_TRUE(document.Set("Display\\Empty", ""));
  const IniDocument again = IniDocument::Parse(document.Serialize());
  EXPECT_EQ(again.Get("Display\\Key with spaces"), "value with = and ; inside");
  EXPECT_EQ(again.Get("Display\\Empty"), "");
}

// A key line another writer started with "[" is a key; a value ending in
// "]" would turn it into a section header, so that one is refused (found by
// the fuzzer).
TEST(IniDocumentTest, AKeyThatStartsLikeASectionKeepsBeingAKey) {
  IniDocument document = IniDocument::Parse("[Display]\r\n[odd=1\r\n");
  const std::string before = document.Serialize();
  EXPECT_FALSE(document.Set("Display\\[odd", "x]"));
  EXPECT_EQ(document.Serialize(), before);
  EXPECT_TRUE(document.Set("Display\\[odd", "[x"));
  EXPECT_EQ(IniDocument::Parse(document.Serialize()).Get("Display\\[odd"), "[x");
}

// The reader takes one byte-order mark off the front; text that starts with
// the mark's bytes once that is done still reads back (found by the fuzzer).
TEST(IniDocumentTest, TextStartingWithTheByteOrderMarkReadsBack) {
  IniDocument document = IniDocument::Parse("");
  ASSERT_TRUE(document.Set("\xEF\xBB\xBFkey", "1"));
  EXPECT_EQ(IniDocument::Parse(document.Serialize()).Get("\xEF\xBB\xBFkey"), "1");
  const std::string twoMarks = IniDocument::Parse("\xEF\xBB\xBF\xEF\xBB\xBF; note\r\n").Serialize();
  EXPECT_EQ(IniDocument::Parse(twoMarks).Serialize(), twoMarks);
  EXPECT_EQ(IniDocument::Parse("\xEF\xBB\xBF; note\r\n").Serialize(), "; note\r\n");
}

TEST(IniDocumentTest, ArraysGrowShrinkAndCloseGaps) {
  IniDocument document;
  document.SetArrayCount("Recent\\File", 3);
  for (int i = 0; i < 3; ++i) document.Set(IniDocument::ItemPath("Recent\\File", i), std::to_string(i));
  EXPECT_EQ(document.ArrayCount("Recent\\File"), 3);
  EXPECT_TRUE(document.RemoveArrayItem("Recent\\File", 0));
  EXPECT_EQ(document.ArrayCount("Recent\\File"), 2);
  EXPECT_EQ(document.Get("Recent\\File[0]"), "1");
  EXPECT_FALSE(document.RemoveArrayItem("Recent\\File", 2));
  document.SetArrayCount("Recent\\File", 1);
  EXPECT_EQ(document.ArrayCount("Recent\\File"), 1);
}

}  // namespace
