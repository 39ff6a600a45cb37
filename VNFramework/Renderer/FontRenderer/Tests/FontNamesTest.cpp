// Reading the names of fonts from crafted TrueType files and collections,
// and refusing files that point outside themselves.
#include "Renderer/FontRenderer/FontNames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FontFiles.h"

namespace {

using fonttest::Collection;
using fonttest::Font;
using fonttest::NameRecord;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Returns plain pairs so whole results compare in one EXPECT_EQ, with nullopt when ReadFontNames
// refuses the file.
std::optional<Pairs> Names(const std::string &file) {
  auto names = VN::ReadFontNames(reinterpret_cast<const BYTE *>(file.data()), file.size());
  if (!names) return std::nullopt;
  Pairs pairs;
  for (const VN::FontName &name : *names) pairs.emplace_back(name.family.GetChars(), name.style.GetChars());
  return pairs;
}

// Writes v big-endian over the four bytes at at.
void Patch32(std::string &file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

TEST(FontNamesTest, FamiliesAndLowerCasedStylesOfAcceptedRecords) {
  struct Case {
    const char *what;
    std::string file;
    Pairs expected;
  };
  const Case cases[] = {
      {"Windows names", Font({{3, 1033, 1, u"Tavra Sans"}, {3, 1033, 2, u"Bold"}}), {{u"Tavra Sans", u"bold"}}},
      {"Macintosh names", Font({{1, 0, 2, u"Italic"}, {1, 0, 1, u"Tavra"}}), {{u"Tavra", u"italic"}}},
      {"other languages, platforms and ids are skipped",
       Font({{3, 1031, 1, u"German"}, {0, 0, 1, u"Unicode"}, {3, 1033, 4, u"Full"}, {3, 1033, 1, u"Tavra"},
             {3, 1033, 2, u"Regular"}}),
       {{u"Tavra", u"regular"}}},
      {"empty names are skipped", Font({{3, 1033, 1, u""}, {3, 1033, 2, u"Bold"}, {3, 1033, 1, u"Tavra"}}),
       {{u"Tavra", u"bold"}}},
      {"a pair is given whenever both are held",
       Font({{1, 0, 1, u"Tavra"}, {1, 0, 2, u"Bold"}, {3, 1033, 1, u"Tavra"}, {3, 1033, 2, u"Bold"}}),
       {{u"Tavra", u"bold"}, {u"Tavra", u"bold"}}},
      {"a family alone registers nothing", Font({{3, 1033, 1, u"Tavra"}}), {}},
      {"each font of a collection",
       Collection({{{3, 1033, 1, u"One"}, {3, 1033, 2, u"Regular"}}, {{3, 1033, 1, u"Two"}, {3, 1033, 2, u"Bold Oblique"}}}),
       {{u"One", u"regular"}, {u"Two", u"bold oblique"}}},
  };
  // Each case compares the whole list, order included.
  for (const Case &c : cases) EXPECT_EQ(Names(c.file), std::optional<Pairs>(c.expected)) << c.what;
}

TEST(FontNamesTest, AFileThatPointsOutsideItselfGivesNothing) {
  const std::string good = Font({{3, 1033, 1, u"Tavra"}, {3, 1033, 2, u"Bold"}});
  std::string farName = good;
  // The header is 12 bytes and the head record 16; the NAME record's offset follows its 4-byte tag
  // and 4-byte checksum, at byte 36.
  Patch32(farName, 12 + 16 + 8, 0x7FFFFFF0);  // the name table's offset
  std::string manyFonts = Collection({{{3, 1033, 1, u"One"}, {3, 1033, 2, u"Regular"}}});
  // Byte 8 of a collection holds its font count.
  Patch32(manyFonts, 8, 0xFFFFFFFF);
  std::string farFont = Collection({{{3, 1033, 1, u"One"}, {3, 1033, 2, u"Regular"}}});
  // Byte 12 holds the first font's offset.
  Patch32(farFont, 12, 0x80000000);
  std::string longName = good;
  // The name table starts at 48; past its 6-byte header and the platform, encoding, language and
  // id fields, byte 62 is the high byte of the length, so the length becomes at least 0x7F00.
  longName[12 + 32 + 4 + 6 + 8] = 0x7F;  // the first record's length
  const std::pair<const char *, std::string> cases[] = {
      {"shorter than a header", good.substr(0, 11)},
      {"cut inside the name strings", good.substr(0, good.size() - 3)},
      {"cut inside the table records", good.substr(0, 20)},
      {"a name table beyond the end", farName},
      {"a collection of 2^32 - 1 fonts", manyFonts},
      {"a font offset of 2^31", farFont},
      {"a name longer than the file", longName},
  };
  // Each damaged file must be refused outright, not read in part.
  for (const auto &[what, file] : cases) EXPECT_EQ(Names(file), std::nullopt) << what;
  // The unpatched file is still accepted, so each refusal comes from its patch.
  EXPECT_TRUE(Names(good));
}

}  // namespace
