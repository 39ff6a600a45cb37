/*
 * Unit tests of the skin reader through LControlFactory::Parse. They cover how attribute values
 * are read, where font and create-parameter data land, how a failing parse keeps earlier results
 * and lets the next parse start afresh, the nesting depth limit, stable ordering of children, and
 * elements in the wrong place being skipped. Most tests build a document with SkinDocument and
 * read the first control back through FirstLayout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlBase/Skins/ControlFactory.h"
#include "NarrowText.h"

namespace {

using VN::LControlDescriptor;
using VN::LControlFactory;
using VN::LLayoutDescriptor;
using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

using VN::Testing::Narrow;

// A document with one top-level skin holding `body`, after `definitions`.
std::string SkinDocument(const std::string &body, const std::string &definitions = "") {
  // Definitions come before Skins, so colorizers and other named items exist before the skin
  // refers to them.
  return "<Root><Application Name=\"App\">" + definitions + "<Skins><Skin Name=\"S\">" + body +
         "</Skin></Skins></Application></Root>";
}

// Reads from the last skin, so after a second parse it sees the newest one. Returns an empty
// pointer when that skin has no children.
RCPtr<LControlDescriptor> FirstLayout(const RCPtr<LControlFactory> &factory) {
  RCPtr<LControlDescriptor> skin = factory->GetSkin(factory->GetSkinCount() - 1);
  return skin && skin->children.GetCount() > 0 ? *skin->children.GetAt(0) : RCPtr<LControlDescriptor>();
}

// Each row sets attributes on an inner control and reads one field back as a double, so integer,
// float and enum fields share one table. Rows to note: "0x00409" gives 0x40, "99999999999" clamps
// to 2147483647, "12.75" truncates to 12, and case matters for "True" and the "0x" prefix. The
// last two rows set no attributes and combine two default fields into one number.
TEST(SkinReader, AttributeValuesFollowTheirSyntax) {
  using Read = std::function<double(const LLayoutDescriptor &)>;
  const struct {
    const char *attributes;
    Read read;
    double expected;
  } cases[] = {
      {"ClipToParent=\"true\"", [](auto &l) { return l.clipToParent; }, 0},
      {"ClipToParent=\"True\"", [](auto &l) { return l.clipToParent; }, 1},
      {"LayoutOrder=\"0x10\"", [](auto &l) { return l.layoutOrder; }, 16},
      {"LayoutOrder=\"0x00409\"", [](auto &l) { return l.layoutOrder; }, 0x40},
      {"LayoutOrder=\"0X10\"", [](auto &l) { return l.layoutOrder; }, 0},
      {"LayoutOrder=\"0xg\"", [](auto &l) { return l.layoutOrder; }, 0},
      {"LayoutOrder=\" -12px\"", [](auto &l) { return l.layoutOrder; }, -12},
      {"LayoutOrder=\"99999999999\"", [](auto &l) { return l.layoutOrder; }, 2147483647},
      {"Z_Order=\"0x10\"", [](auto &l) { return l.zOrder; }, 0},
      {"XSizeAbs=\"12.75\"", [](auto &l) { return l.xSizeAbs; }, 12},
      {"XSizeRel=\"0.25\"", [](auto &l) { return l.xSizeRel; }, 0.25},
      {"XSizeRel=\"-1.5e1x\"", [](auto &l) { return l.xSizeRel; }, -15},
      {"XSizeRel=\"nan\"", [](auto &l) { return l.xSizeRel; }, 0},
      {"TextOverflowXType=\"Wrap\"", [](auto &l) { return l.textOverflowX; }, 2},
      {"TextOverflowYType=\"Wrap\"", [](auto &l) { return l.textOverflowY; }, 0},
      {"TextOverflowYType=\"Expand\"", [](auto &l) { return l.textOverflowY; }, 1},
      {"XPositionToControl=\"Active Window\"", [](auto &l) { return l.xPositionToKind; }, 1},
      {"XPositionToControl=\"Client\"", [](auto &l) { return l.xPositionToKind; }, 1},
      {"XPositionToControl=\"Screen\"", [](auto &l) { return l.xPositionToKind; }, 0},
      {"YPositionToControl=\"Parent\"", [](auto &l) { return l.yPositionToKind; }, 0},
      {"YPositionToControl=\"Self\"", [](auto &l) { return l.yPositionToKind; }, 2},
      {"XSizeToControl=\"Self\"", [](auto &l) { return l.xSizeToKind; }, 2},
      {"YSizeToControl=\"other\"", [](auto &l) { return l.ySizeToKind; }, 3},
      {"XMinSizeToControl=\"Client\"", [](auto &l) { return l.xMinSizeToNamed; }, 1},
      {"YMaxSizeToControl=\"Self\"", [](auto &l) { return l.yMaxSizeToNamed; }, 0},
      {"", [](auto &l) { return l.xSizeAbs * 100 + l.ySizeAbs; }, 1640},
      {"", [](auto &l) { return l.xSizeToKind * 10 + l.ySizeToKind; }, 22},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attributes);
    RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
    const std::string xml = SkinDocument("<SubControl Class=\"C\" Name=\"top\"><SubControl Class=\"C\" Name=\"n\" " +
                                         std::string(c.attributes) + "/></SubControl>");
    // A length of 0 is passed with a NUL-terminated string, and the test expects the whole
    // document to be read.
    ASSERT_EQ(factory->Parse(xml.c_str(), 0), S_OK);
    const RCPtr<LControlDescriptor> top = FirstLayout(factory);
    ASSERT_TRUE(top);
    // The attributes sit on "n", the first child of "top".
    EXPECT_EQ(c.read(*(*top->children.GetAt(0))->layoutDescriptor), c.expected);
  }
}

// Referenced-control names are kept as text, "Client" included, next to the kind values that the
// table above checks.
TEST(SkinReader, NamesKeepTheirReferencedControl) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  const std::string xml = SkinDocument(
      "<SubControl Class=\"C\" Name=\"n\" XPositionToControl=\"other\" YSizeToControl=\"size\" "
      "XMinSizeToControl=\"Client\" TextDecoration=\"Underline\"/>");
  ASSERT_EQ(factory->Parse(xml.c_str(), 0), S_OK);
  const LLayoutDescriptor &layout = *FirstLayout(factory)->layoutDescriptor;
  EXPECT_EQ(Narrow(layout.xPositionToControl), "other");
  EXPECT_EQ(Narrow(layout.ySizeToControl), "size");
  EXPECT_EQ(Narrow(layout.xMinSizeToControl), "Client");
  EXPECT_EQ(Narrow(layout.textDecoration), "Underline");
}

// Font attributes of a SubControl go to the skinDescriptor of its inner Skin. FontSizeIsRelative
// without a FontSize is dropped, and leaves the size at 0.
TEST(SkinReader, SubControlFontsReachThePerSkinSkin) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  const std::string xml = SkinDocument(
      "<SubControl Class=\"C\" Name=\"relativeOnly\" FontSizeIsRelative=\"True\"><Skin Name=\"S\"/></SubControl>"
      "<SubControl Class=\"C\" Name=\"relative\" FontSizeIsRelative=\"True\" FontSize=\"1.5\" "
      "FontInheritsFromParent=\"True\" FontStyle=\"2\"><Skin Name=\"S\"/></SubControl>"
      "<SubControl Class=\"C\" Name=\"plain\"><Skin Name=\"S\"/></SubControl>");
  ASSERT_EQ(factory->Parse(xml.c_str(), 0), S_OK);
  const auto &layouts = factory->GetSkin(0)->children;
  const VN::LSkinDescriptor &relativeOnly = *(*layouts.GetAt(0))->skinDescriptor;
  EXPECT_FALSE(relativeOnly.fontSizeIsRelative);
  EXPECT_EQ(relativeOnly.fontSize, 0);
  const VN::LSkinDescriptor &relative = *(*layouts.GetAt(1))->skinDescriptor;
  EXPECT_TRUE(relative.fontSizeIsRelative);
  EXPECT_TRUE(relative.fontInheritsFromParent);
  EXPECT_EQ(relative.fontSize, 1.5f);
  EXPECT_EQ(relative.fontStyle, 2);
  EXPECT_EQ((*layouts.GetAt(2))->skinDescriptor->fontStyle, -1);  // reset for each SubControl
}

// The text arrives in pieces split at the &amp; entity, and only the last piece, " two", is
// stored.
TEST(SkinReader, ACreateParameterKeepsOnlyTheLastPieceOfItsText) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  const std::string xml = SkinDocument(
      "<SubControl Class=\"C\" Name=\"n\"><CreateParamList>"
      "<CreateParam ID=\"NOT_FOCUSABLE\">True</CreateParam><CreateParam ID=\"LABEL\">one &amp; two</CreateParam>"
      "</CreateParamList></SubControl>");
  ASSERT_EQ(factory->Parse(xml.c_str(), 0), S_OK);
  const RCPtr<VN::LStringTable> params = FirstLayout(factory)->createParams;
  ASSERT_TRUE(params);
  String text;
  EXPECT_TRUE(params->Lookup(u"NOT_FOCUSABLE", text));
  EXPECT_EQ(Narrow(text), "True");
  EXPECT_TRUE(params->Lookup(u"LABEL", text));
  EXPECT_EQ(Narrow(text), " two");
}

// Each bad control fails the parse, but the colorizer and the control read before it stay in the
// factory.
TEST(SkinReader, ASubControlWithoutClassOrNameFailsTheParseAndKeepsWhatCameBefore) {
  for (const char *bad : {"<SubControl Name=\"x\"/>", "<SubControl Class=\"C\"/>"}) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
    const std::string xml = SkinDocument("<SubControl Class=\"C\" Name=\"kept\"/>" + std::string(bad),
                                         "<Colorizers><Colorizer Name=\"c\" ColorType=\"SolidFill\" "
                                         "Color=\"FF000000\"/></Colorizers>");
    EXPECT_EQ(factory->Parse(xml.c_str(), 0), E_FAIL) << bad;
    EXPECT_TRUE(factory->GetColorizer(String(u"c")));
    EXPECT_TRUE(factory->FindLayout(String(u"kept")));
    // The reader starts afresh: the next parse reads a new skin.
    const std::string next = SkinDocument("<SubControl Class=\"C\" Name=\"next\"/>");
    EXPECT_EQ(factory->Parse(next.c_str(), 0), S_OK);
    // The second parse adds a skin rather than replacing the first, and FirstLayout reads that new
    // skin.
    EXPECT_EQ(factory->GetSkinCount(), 2);
    EXPECT_EQ(Narrow(FirstLayout(factory)->name), "next");
  }
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  // A Skin left unclosed makes the document malformed. The skin opened before that point is still
  // counted.
  EXPECT_EQ(factory->Parse("<Root><Application Name=\"A\"><Skins><Skin Name=\"S\"></Root>", 0), E_FAIL);
  EXPECT_EQ(factory->GetSkinCount(), 1);  // read before the malformed end
}

// SubControl elements nested up to the limit parse; one level more fails
// the parse as any reader error does, keeping what came before. Descriptors
// are released one stack frame per level: 200,000 levels would overflow it.
TEST(SkinReader, SubControlsNestedPastTheLimitFailTheParse) {
  // At the limit, one past it and far past it, the first-child chain always holds exactly limit
  // controls.
  const size_t limit = LControlFactory::kMaxSubControlDepth;
  for (size_t depth : {limit, limit + 1, size_t{200000}}) {
    std::string body;
    for (size_t k = 0; k < depth; ++k) body += "<SubControl Class=\"C\" Name=\"n\">";
    for (size_t k = 0; k < depth; ++k) body += "</SubControl>";
    RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
    EXPECT_EQ(factory->Parse(SkinDocument(body).c_str(), 0), depth <= limit ? S_OK : E_FAIL) << depth;
    size_t kept = 0;
    for (RCPtr<LControlDescriptor> d = FirstLayout(factory); d;
         d = d->children.GetCount() > 0 ? *d->children.GetAt(0) : RCPtr<LControlDescriptor>())
      ++kept;
    EXPECT_EQ(kept, limit) << depth;
  }
}

// Children are ordered by LayoutOrder, equal values in document order, also
// past the 16 elements below which an unstable sort happens to keep them.
TEST(SkinReader, ChildrenOfEqualLayoutOrderKeepTheirDocumentOrder) {
  // Every third child, 14 of the 40, gets LayoutOrder 1 and the rest get 0. The expected order is
  // the 0s in document order followed by the 1s in document order.
  std::string body = "<SubControl Class=\"C\" Name=\"parent\">";
  std::vector<std::string> expected, later;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "c" + std::to_string(k);
    body += "<SubControl Class=\"C\" Name=\"" + name + "\" LayoutOrder=\"" + (k % 3 == 0 ? "1" : "0") + "\"/>";
    (k % 3 == 0 ? later : expected).push_back(name);
  }
  body += "</SubControl>";
  expected.insert(expected.end(), later.begin(), later.end());
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  ASSERT_EQ(factory->Parse(SkinDocument(body).c_str(), 0), S_OK);
  const RCPtr<LControlDescriptor> parent = FirstLayout(factory);
  std::vector<std::string> names;
  for (LONG k = 0; k < parent->children.GetCount(); ++k) names.push_back(Narrow((*parent->children.GetAt(k))->name));
  EXPECT_EQ(names, expected);
}

// Each misplaced or out-of-range element is skipped, and the parse still succeeds.
TEST(SkinReader, ElementsItCannotPlaceAreIgnored) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  const std::string xml =
      "<Root><Application Name=\"App\">"
      "<Parts><Part Name=\"p\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\" ImageFile=\"a.png\" ImageLocX=\"0\" "
      "ImageLocY=\"0\"/></Parts>"
      "<ClientPart Name=\"p\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
      "<Looks><Look Name=\"l\"/></Looks>"
      "<ClientPart Name=\"p\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
      "<SubControl Name=\"noClassOutsideASkin\"/>"
      "<FontXLat Name=\"F\" XLat=\"G\"/>"
      "<LookLists><LookList Name=\"negative\" NumLooks=\"-1\"/><LookList Name=\"huge\" NumLooks=\"99999\"/>"
      "<LookList Name=\"ok\" NumLooks=\"2\"><Look Name=\"l\" Index=\"-1\"/><Look Name=\"l\" Index=\"2\"/>"
      "<Look Name=\"l\" Index=\"1\"/></LookList></LookLists>"
      "<Skins><Skin FontName=\"noName\"><SubControl Name=\"noClassInAnIgnoredSkin\"/></Skin>"
      "<Skin Name=\"S\" FontName=\"F\"><SubControl Class=\"C\" Name=\"n\" FontName=\"F\"><Skin Name=\"S\"/>"
      "</SubControl></Skin></Skins></Application></Root>";
  ASSERT_EQ(factory->Parse(xml.c_str(), 0), S_OK);
  EXPECT_FALSE(factory->GetLook(String(u"l"))->clientPart);  // the parts stood outside the look
  EXPECT_FALSE(factory->GetLookList(String(u"negative")));
  EXPECT_FALSE(factory->GetLookList(String(u"huge")));
  // NumLooks 2 allows slots 0 and 1 only: indexes -1 and 2 are dropped, slot 1 is filled and slot
  // 0 stays empty.
  const RCPtr<VN::LLookList> ok = factory->GetLookList(String(u"ok"));
  ASSERT_EQ(ok->GetCount(), 2);
  EXPECT_FALSE(*ok->GetAt(0));
  EXPECT_TRUE(*ok->GetAt(1));
  // The unnamed Skin and the SubControl inside it are skipped, so no control without a class fails
  // the parse.
  ASSERT_EQ(factory->GetSkinCount(), 1);  // the skin without a name was not read
  // FontXLat before any FontLocale does not match.
  EXPECT_EQ(Narrow(factory->GetSkin(0)->skinDescriptor->fontName), "F");
  EXPECT_EQ(Narrow(FirstLayout(factory)->skinDescriptor->fontName), "F");
}

}  // namespace

// Runs a string-table parse and then a skin parse on one factory. The skin must be read as skins,
// not as string tables.
TEST(SkinReader, ASkinParsedAfterStringTablesIsRead) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"App"));
  const char strings[] =
      "<Root><StringTable ID=\"App\"><Locale LCID=\"9\"/><String ID=\"A\">a</String></StringTable></Root>";
  ASSERT_EQ(factory->ParseStringTables(strings, sizeof strings - 1, 9), S_OK);
  ASSERT_EQ(factory->GetMatchCount(), 1);
  // The string-table pass does not leave its mode behind: the skin is read.
  EXPECT_EQ(factory->Parse(SkinDocument("<SubControl Class=\"C\" Name=\"n\"/>").c_str(), 0), S_OK);
  ASSERT_EQ(factory->GetSkinCount(), 1);
  EXPECT_EQ(Narrow(FirstLayout(factory)->name), "n");
}
