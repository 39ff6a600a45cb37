// The trust store's catalogs: which lines are entries, how entries are
// written, nettle's digest against known values, and the folder of
// catalogs with its installs and additions.
#include <gtest/gtest.h>

#include <machine/TrustStore.h>

#include <filesystem>
#include <fstream>

namespace {

using machine::ParseTrustCatalog;

// The 64 lower-case hex digits that DigestsAreSha256 expects for DigestOf("abc"). The cases below
// build catalog lines from it, and the upper-case line further down parses to the same digest.
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(TrustStoreTest, CatalogLinesAreEntriesCommentsOrBad) {
  const std::string digest = kAbcDigest;
  const struct {
    std::string text;
    size_t entries;
    size_t badLine;
  } cases[] = {
      {"", 0, 0},
      {"# comment\n\n   \n", 0, 0},
      {digest + "  Brokerd.exe\n", 1, 0},
      {digest + "\tBrokerd.exe\r\n" + digest + " Other Name.exe", 2, 0},
      {digest + "  Brokerd.exe  \n", 1, 0},  // trailing blanks are not the name's
      {digest + "\n", 0, 1},                 // no name
      {digest + "Brokerd.exe\n", 0, 1},      // no blank after the digest
      {digest.substr(1) + "  Brokerd.exe\n", 0, 1},
      {"zz" + digest.substr(2) + "  Brokerd.exe\n", 0, 1},
      {"# ok\n" + digest + "  a\nbad\n" + digest + "  b\nbad again\n", 2, 3},
      {digest + "\t\r\t\n", 0, 1},                // a control character is no name
      {digest + "  Broker\td.exe\n" + digest + "  a\r\r\n", 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const machine::TrustCatalog catalog = ParseTrustCatalog(c.text);
    EXPECT_EQ(catalog.entries.size(), c.entries);
    EXPECT_EQ(catalog.badLine, c.badLine);
  }
  // Upper-case hex is accepted, but FormatTrustEntry writes the digest back in lower case with two
  // blanks before the name, so writing does not echo the input.
  const machine::TrustCatalog upper = ParseTrustCatalog("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  x\n");
  ASSERT_EQ(upper.entries.size(), 1u);
  EXPECT_EQ(upper.entries[0].digest, machine::DigestOf("abc"));
  EXPECT_EQ(machine::FormatTrustEntry(upper.entries[0]), digest + "  x\n");
}

TEST(TrustStoreTest, DigestsAreSha256) {
  EXPECT_EQ(machine::FormatTrustEntry({machine::DigestOf(""), "e"}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  e\n");
  EXPECT_EQ(machine::FormatTrustEntry({machine::DigestOf("abc"), "e"}), std::string(kAbcDigest) + "  e\n");
}

// The folder's name carries the run's random seed, and the folder is cleared first, so a leftover
// from an earlier run with the same seed does not leak entries in.
TEST(TrustStoreTest, TheFolderHoldsInstalledCatalogsAndAddedEntries) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("trust-store-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string rootText = root.string();
  EXPECT_TRUE(machine::TrustedEntries(rootText).empty());

  // A file's digest, read in pieces larger than the reader's buffer.
  const std::string bytes(200000, 'x');
  // The 200000 bytes force more than one read of the file.
  std::ofstream(root / "program.exe", std::ios::binary) << bytes;
  const auto digest = machine::DigestOfFile((root / "program.exe").string());
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, machine::DigestOf(bytes));
  // Both a missing path and a directory give no digest rather than one of empty content.
  EXPECT_FALSE(machine::DigestOfFile((root / "missing.exe").string()));
  EXPECT_FALSE(machine::DigestOfFile(root.string()));

  std::string error;
  // A bad line refuses the whole install, and the error names the catalog and the line.
  EXPECT_FALSE(machine::InstallTrustCatalog(rootText, "package.cat", "not an entry\n", error));
  EXPECT_EQ(error, "package.cat: line 1 is not \"<64 hex digits> <file name>\"");
  // These names show the rule: the name must end in .cat, have a stem before it, and carry no
  // folder part or "..".
  for (const char *name : {"package.txt", "../package.cat", ".cat", "sub/package.cat"})
    EXPECT_FALSE(machine::InstallTrustCatalog(rootText, name, "", error)) << name;
  ASSERT_TRUE(machine::InstallTrustCatalog(rootText, "package.cat", machine::FormatTrustEntry({*digest, "program.exe"}),
                                           error));
  EXPECT_TRUE(machine::IsTrusted(rootText, *digest));
  EXPECT_FALSE(machine::IsTrusted(rootText, machine::DigestOf("abc")));

  // A name holding a newline is refused, since writing it would split the entry over two lines.
  EXPECT_FALSE(machine::AddTrustEntry(rootText, {machine::DigestOf("abc"), "two\nlines"}, error));
  ASSERT_TRUE(machine::AddTrustEntry(rootText, {machine::DigestOf("abc"), "abc.exe"}, error));
  EXPECT_TRUE(machine::IsTrusted(rootText, machine::DigestOf("abc")));
  // Catalogs in name order: machine.cat before package.cat.
  const auto entries = machine::TrustedEntries(rootText);
  // One entry from each catalog.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "abc.exe");
  EXPECT_EQ(entries[1].name, "program.exe");
  std::filesystem::remove_all(root);
}

}  // namespace
