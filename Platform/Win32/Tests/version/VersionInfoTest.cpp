// Contract tests of VerQueryValueW on a version block laid out as Windows'
// resource compiler lays it out.
#include <gtest/gtest.h>

#include <windows.h>
#include <winver.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One block: key, value (text or binary) and children, serialised with the
// lengths and the 32-bit padding of the format.
struct Block {
  std::u16string key;
  // When true, the value is UTF-16 text, its length word counts characters, and the type word is
  // 1.
  bool text = false;
  // The raw value bytes; for text these include the terminator.
  std::vector<BYTE> value;
  std::vector<Block> children;

  static Block Text(const std::u16string &key, const std::u16string &text) {
    Block block{key, true, {}, {}};
    // The terminator is stored, so "Tavra Ltd" becomes 10 characters, or 20 bytes.
    const std::u16string withZero = text + u'\0';
    block.value.resize(withZero.size() * 2);
    std::memcpy(block.value.data(), withZero.data(), block.value.size());
    return block;
  }

  // Six bytes are reserved for the three header words, which are written last once the total is
  // known. pad rounds up to 4: the root key "VS_VERSION_INFO" plus terminator is 32 bytes, 6 + 32
  // = 38, padded to 40. Padding goes before each child but not after the last one, so the length
  // excludes it.
  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> out(6);
    auto pad = [&out] { out.resize((out.size() + 3) & ~size_t{3}); };
    const std::u16string withZero = key + u'\0';
    const auto *keyBytes = reinterpret_cast<const BYTE *>(withZero.data());
    out.insert(out.end(), keyBytes, keyBytes + withZero.size() * 2);
    pad();
    out.insert(out.end(), value.begin(), value.end());
    for (const Block &child : children) {
      pad();
      const std::vector<BYTE> bytes = child.Bytes();
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The words are the total length, the value length (characters for text, bytes otherwise) and
    // the type. The first two are cut to 16 bits.
    const WORD words[3] = {static_cast<WORD>(out.size()),
                           static_cast<WORD>(text ? value.size() / 2 : value.size()), static_cast<WORD>(text)};
    std::memcpy(out.data(), words, sizeof words);
    return out;
  }
};

std::vector<BYTE> SampleVersion() {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  // The high word 5 and low word 0x10 give file version 5.16.
  fixed.dwFileVersionMS = 0x00050010;
  Block root{u"VS_VERSION_INFO", false, {}, {}};
  root.value.resize(sizeof fixed);
  std::memcpy(root.value.data(), &fixed, sizeof fixed);
  Block strings{u"StringFileInfo", true, {}, {}};
  Block german{u"040704B0", true, {}, {Block::Text(u"CompanyName", u"Tavra GmbH")}};
  Block english{u"040904B0", true, {}, {Block::Text(u"CompanyName", u"Tavra Ltd"), Block::Text(u"Comments", u"")}};
  strings.children = {german, english};
  // These are little-endian words: 0x0407, 0x04B0, 0x0409, 0x04B0, each a language followed by a
  // code page.
  Block translation{u"Translation", false, {0x07, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xB0, 0x04}, {}};
  Block variables{u"VarFileInfo", true, {}, {translation}};
  root.children = {strings, variables};
  return root.Bytes();
}

TEST(VersionInfoTest, ValuesAreFoundByTheirPathOfKeys) {
  const std::vector<BYTE> block = SampleVersion();
  void *value = nullptr;
  UINT length = 0;
  // The path "\" gives the root's value, the fixed file info.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(value)->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(value)->dwFileVersionMS, 0x00050010u);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 8u);
  const WORD *pairs = static_cast<const WORD *>(value);
  EXPECT_EQ(pairs[0], 0x0407);
  EXPECT_EQ(pairs[2], 0x0409);
  EXPECT_EQ(pairs[3], 0x04B0);

  const struct {
    const char16_t *path;
    const char16_t *text;
  } strings[] = {
      {u"\\StringFileInfo\\040904B0\\CompanyName", u"Tavra Ltd"},
      {u"\\StringFileInfo\\040704B0\\CompanyName", u"Tavra GmbH"},
      {u"\\stringfileinfo\\040904b0\\companyname", u"Tavra Ltd"},
      {u"\\StringFileInfo\\040904B0\\Comments", u""},
  };
  // Key lookup ignores case. The length is in characters including the terminator, so the empty
  // Comments gives 1.
  for (const auto &s : strings) {
    ASSERT_TRUE(VerQueryValueW(block.data(), s.path, &value, &length)) << std::u16string(s.path).size();
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(value)), s.text);
    EXPECT_EQ(length, std::u16string(s.text).size() + 1);
  }
  // The cases are an unlisted language, an unlisted key, and a path running below a leaf.
  for (const char16_t *missing : {u"\\StringFileInfo\\040C04B0\\CompanyName", u"\\StringFileInfo\\040904B0\\Product",
                                  u"\\VarFileInfo\\Translation\\More"})
    EXPECT_FALSE(VerQueryValueW(block.data(), missing, &value, &length));
}

TEST(VersionInfoTest, ABlockWhoseLengthsLieIsRefused) {
  std::vector<BYTE> block = SampleVersion();
  void *value = nullptr;
  UINT length = 0;
  // The value length of the root runs past the block.
  const WORD tooLong = 0x7FFF;
  std::vector<BYTE> bad = block;
  // Offset 2 is the root's value-length word.
  std::memcpy(bad.data() + 2, &tooLong, sizeof tooLong);
  EXPECT_FALSE(VerQueryValueW(bad.data(), u"\\", &value, &length));
  // A child's length runs past its parent.
  bad = block;
  const WORD huge = 0xFFF0;
  // The header is 6 bytes, the key 32, then 2 bytes of padding to 40, then the 52-byte fixed info,
  // giving 92, which is already 4-aligned. This is the length word of StringFileInfo.
  const size_t firstChild = 6 + sizeof(u"VS_VERSION_INFO") + 2 + sizeof(VS_FIXEDFILEINFO);
  std::memcpy(bad.data() + ((firstChild + 3) & ~size_t{3}), &huge, sizeof huge);
  EXPECT_FALSE(VerQueryValueW(bad.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
  // A null block is refused.
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
}

}  // namespace
