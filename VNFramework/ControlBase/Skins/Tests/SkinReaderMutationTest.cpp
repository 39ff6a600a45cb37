// The reader under fixed-seed mutations of the kit's skin and string tables,
// each mutated document in an exactly sized block (the AddressSanitizer tree
// runs this test): no crash, no leak, 0 or E_FAIL.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "SkinReaderCheck.h"

namespace {

// Reads a VNXML resource from the running module. Returns empty when the resource is missing,
// which the test treats as a failure.
std::string Resource(const char16_t *name) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(self, name, u"VNXML");
  if (resource == nullptr) return "";
  const char *bytes = static_cast<const char *>(LockResource(LoadResource(self, resource)));
  return std::string(bytes, SizeofResource(self, resource));
}

// Pieces the reader reacts to, spliced into documents.
const char *const kTokens[] = {
    "<SubControl Class=\"C\" Name=\"n\">", "</SubControl>", "<SubControl Name=\"x\"/>", "<Skin Name=\"S\">", "</Skin>",
    "<LookList Name=\"L\" NumLooks=\"3\">", "<LookList Name=\"B\" NumLooks=\"2147483647\">", "<Look Name=\"buttonUp\" Index=\"-7\"/>",
    "<Look Name=\"buttonUp\" Index=\"2\"/>", "<Looks>", "</Looks>", "<LookLists>", "<CreateParamList>",
    "<CreateParam ID=\"P\">a&amp;b</CreateParam>", "<StringTable ID=\"T\">", "<String>", "<Locale LCID=\"0x9\">",
    "<FontLocale LCID=\"9\">", "<FontXLat Name=\"Body Sans\" XLat=\"X\"/>", "LayoutOrder=\"0x7FFF\" ", "&#0;",
    "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>", "\xEF\xBB\xBF", "\xFF\xFE",
};

TEST(SkinReaderMutation, MutatedDocumentsKeepTheReadersPromises) {
  const std::string seeds[] = {Resource(u"APP_SKINS"), Resource(u"APP_STRINGS"), Resource(u"FRAMEWORK_STRINGS")};
  for (const std::string &seed : seeds) ASSERT_FALSE(seed.empty());
  // A fixed seed, so a failing round can be reproduced by its number.
  std::mt19937 random(37);
  for (int round = 0; round < 3000; ++round) {
    // The rounds cycle through the three seeds.
    const size_t which = round % 3;
    std::string document = seeds[which];
    const int edits = 1 + static_cast<int>(random() % 8);
    // Stops once the document is empty, since the modulo by its size below needs a nonzero size.
    for (int e = 0; e < edits && !document.empty(); ++e) {
      const size_t at = random() % document.size();
      // Five kinds of edit: overwrite one byte, erase up to 63 bytes, copy a slice of up to 127
      // bytes elsewhere, splice in a token, or cut the document at the position.
      switch (random() % 5) {
        case 0:
          document[at] = static_cast<char>(random());
          break;
        case 1:
          document.erase(at, random() % 64);
          break;
        case 2:
          // substr and erase clamp their counts at the end of the string, so slices near the end
          // come out shorter.
          document.insert(at, document.substr(random() % document.size(), random() % 128));
          break;
        case 3:
          document.insert(at, kTokens[random() % std::size(kTokens)]);
          break;
        default:
          document.resize(at);
          break;
      }
    }
    // Mode byte: string tables for the string-table seeds; any locale.
    std::vector<uint8_t> input(1, static_cast<uint8_t>((which != 0 ? 1 : 0) | ((random() % 4) << 1)));
    input.insert(input.end(), document.begin(), document.end());
    const std::string error = VN::Testing::CheckSkinReader(input.data(), input.size());
    // Prints the round and the mutated document so the failing input can be read.
    ASSERT_EQ(error, "") << "round " << round << ":\n" << document;
  }
}

}  // namespace
