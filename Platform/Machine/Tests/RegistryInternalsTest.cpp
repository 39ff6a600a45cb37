// The registry service's pure helpers: view redirection, path checks, the tree
// and its persistence (snapshot round trip, journal replay up to the last
// good record).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <winerror.h>

#include "RegistryPath.h"
#include "RegistryStore.h"
#include "RegistryTree.h"
#include "machine/TempFolder.h"

namespace machine {
namespace {

// Splits a path the test knows to be well formed. A refusal is recorded as a failure and comes
// back as no parts, since a refused split leaves parts empty.
std::vector<std::u16string> Split(std::u16string_view path) {
  std::vector<std::u16string> parts;
  EXPECT_EQ(SplitKeyPath(path, parts), 0u);
  return parts;
}

TEST(RegistryPathTest, ViewRedirectsTheTableSubtrees) {
  // In the 32-bit view, Wow6432Node goes in after Software, whatever the case of its name. Under
  // Classes it goes in only below a direct child, so Classes\CLSID\{X} moves but Classes and
  // Classes\.txt stay. Paths already naming the node, the 64-bit view, other subtrees and the bare
  // hive are left unchanged.
  struct Case {
    std::u16string_view logical;
    uint32_t view;
    std::u16string_view stored;
  } cases[] = {
      {u"Machine\\Software\\ZARN\\Audio", 32, u"Machine\\Software\\Wow6432Node\\ZARN\\Audio"},
      {u"Machine\\software\\zarn", 32, u"Machine\\software\\Wow6432Node\\zarn"},
      {u"Machine\\Software\\ZARN\\Audio", 64, u"Machine\\Software\\ZARN\\Audio"},
      {u"Machine\\Software", 32, u"Machine\\Software\\Wow6432Node"},
      {u"Machine\\Software\\WOW6432NODE\\ZARN", 32, u"Machine\\Software\\WOW6432NODE\\ZARN"},
      {u"Machine\\Software\\Classes\\.txt", 32, u"Machine\\Software\\Classes\\.txt"},
      {u"Machine\\Software\\Classes", 32, u"Machine\\Software\\Classes"},
      {u"Machine\\Software\\Classes\\CLSID\\{X}", 32, u"Machine\\Software\\Classes\\Wow6432Node\\CLSID\\{X}"},
      {u"Machine\\Software\\Classes\\Wow6432Node\\CLSID", 32, u"Machine\\Software\\Classes\\Wow6432Node\\CLSID"},
      {u"Machine\\System\\CurrentControlSet", 32, u"Machine\\System\\CurrentControlSet"},
      {u"User\\S-1\\Software\\ZARN", 32, u"User\\S-1\\Software\\ZARN"},
      {u"Machine", 32, u"Machine"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(JoinKeyPath(ViewPath(Split(c.logical), c.view)), c.stored)
        << std::string(c.logical.begin(), c.logical.end()) << " " << c.view;
}

TEST(RegistryPathTest, SplitRefusesPathsThatClimbOrAreMalformed) {
  // Only the backslash separates parts. An empty path is zero parts and a trailing separator is
  // ignored. A leading or doubled separator, a . or .. part, and an embedded NUL are refused,
  // while forward slashes and ... are ordinary name characters.
  struct Case {
    std::u16string_view path;
    uint32_t error;
    size_t parts;
  } cases[] = {
      {u"", 0, 0},
      {u"A\\B\\", 0, 2},
      {u"..", ERROR_BAD_PATHNAME, 0},
      {u"A\\..", ERROR_BAD_PATHNAME, 0},
      {u"A\\.\\B", ERROR_BAD_PATHNAME, 0},
      {u"\\A", ERROR_BAD_PATHNAME, 0},
      {u"A\\\\B", ERROR_BAD_PATHNAME, 0},
      {std::u16string_view(u"A\0B", 3), ERROR_BAD_PATHNAME, 0},
      {u"/etc/passwd", 0, 1},
      {u"...", 0, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::u16string> parts;
    EXPECT_EQ(SplitKeyPath(c.path, parts), c.error) << std::string(c.path.begin(), c.path.end());
    // A refused path leaves parts empty, so no caller acts on half a split.
    EXPECT_EQ(parts.size(), c.error == 0 ? c.parts : 0u);
  }
}

// Each test gets its own temporary folder, made with the tvr- prefix and removed whole at
// teardown.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = machine::MakeTempFolder("tvr-");
    ASSERT_FALSE(folder.empty());
    folder_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Builds a SetValue change with the type field 3 and the write time 7, which later checks read
  // back as lastWriteTime.
  static RegistryChange Set(std::u16string_view path, std::u16string name, std::vector<uint8_t> data) {
    return {RegistryChange::Kind::SetValue, Split(path), std::move(name), 3, std::move(data), 7};
  }
  // The change is applied to the tree before it is appended to the journal, so only changes the
  // tree accepts get recorded.
  static void Write(RegistryStore &store, RegistryTree &tree, const RegistryChange &change) {
    ASSERT_EQ(tree.Apply(change), 0u);
    ASSERT_TRUE(store.Append(change));
  }
  std::string folder_;
};

TEST_F(RegistryStoreTest, SnapshotKeepsNamesDataAndOrderExactly) {
  RegistryTree tree;
  {
    // The store lives in this block so it is destroyed before the second store opens the same
    // folder.
    RegistryStore store(folder_);
    std::string report;
    store.Load(tree, &report);
    Write(store, tree, {RegistryChange::Kind::CreateKey, Split(u"Machine\\Odd %name\nwith line"), {}, 0, {}, 5});
    Write(store, tree, Set(u"Machine\\Odd %name\nwith line", u"z \"quoted\" %41", {0, 1, 0xFF}));
    Write(store, tree, Set(u"Machine\\Odd %name\nwith line", u"a", {}));
    Write(store, tree, Set(u"Machine\\Odd %name\nwith line", u"\u00e9t\u00e9", {9}));
    // Compact is handed the tree. The reload below must then bring back names holding a percent
    // sign, a newline, quotes and non-ASCII letters, and values in the order they were set rather
    // than sorted.
    ASSERT_TRUE(store.Compact(tree));
  }
  RegistryTree loaded;
  RegistryStore store(folder_);
  std::string report;
  store.Load(loaded, &report);
  EXPECT_EQ(report, "");
  // The lookup differs in case from the stored name, so Find matches without regard to case while
  // node->name keeps the case first given.
  auto node = loaded.Find(Split(u"machine\\ODD %NAME\nWITH LINE"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name, u"Odd %name\nwith line");
  ASSERT_EQ(node->values.size(), 3u);
  EXPECT_EQ(node->values[0].name, u"z \"quoted\" %41");
  EXPECT_EQ(node->values[0].data, (std::vector<uint8_t>{0, 1, 0xFF}));
  EXPECT_EQ(node->values[1].name, u"a");
  EXPECT_TRUE(node->values[1].data.empty());
  EXPECT_EQ(node->values[2].name, u"\u00e9t\u00e9");
  // Time 7 comes from the SetValue changes made by Set, which replace the CreateKey's time 5.
  EXPECT_EQ(node->lastWriteTime, 7);
}

// Each key keeps its own last-write time across a snapshot, though its
// subkeys' lines, read after its own, create them.
TEST_F(RegistryStoreTest, SnapshotKeepsEveryKeysLastWriteTime) {
  RegistryTree tree;
  // Machine\A\B is created at time 3, then A alone gets a value at time 7, so the two levels end
  // with different times.
  ASSERT_EQ(tree.Apply({RegistryChange::Kind::CreateKey, Split(u"Machine\\A\\B"), {}, 0, {}, 3}), 0u);
  ASSERT_EQ(tree.Apply(Set(u"Machine\\A", u"v", {1})), 0u);  // time 7
  std::ostringstream written;
  // On failure, ReadSnapshot fills badLine with the line it could not read.
  WriteSnapshot(written, tree, 1);
  RegistryTree loaded;
  std::istringstream in(written.str());
  uint64_t generation = 0;
  std::string badLine;
  ASSERT_TRUE(ReadSnapshot(in, loaded, generation, badLine)) << badLine;
  for (std::u16string_view path : {u"Machine", u"Machine\\A", u"Machine\\A\\B"})
    EXPECT_EQ(loaded.Find(Split(path))->lastWriteTime, tree.Find(Split(path))->lastWriteTime)
        << std::string(path.begin(), path.end());
}

// A journal whose tail is torn or corrupted replays up to its last good
// record; the damage is reported and the next appends follow the good part.
TEST_F(RegistryStoreTest, JournalReplaysUpToTheLastGoodRecord) {
  struct Case {
    const char *what;
    size_t cut;     // bytes removed from the end
    bool flipByte;  // a byte of the last record changed instead
  } cases[] = {{"torn header", 3, false}, {"torn payload", 10, false}, {"bad crc", 0, true}};
  for (const Case &c : cases) {
    // The folder is removed and recreated so that each case starts empty, since the fixture makes
    // it only once.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    {
      RegistryTree tree;
      RegistryStore store(folder_);
      std::string report;
      store.Load(tree, &report);
      Write(store, tree, {RegistryChange::Kind::CreateKey, Split(u"Machine\\K"), {}, 0, {}, 1});
      Write(store, tree, Set(u"Machine\\K", u"first", {1}));
      Write(store, tree, Set(u"Machine\\K", u"second", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    }
    std::string path = folder_ + "/journal.bin";
    auto size = std::filesystem::file_size(path);
    if (c.cut) std::filesystem::resize_file(path, size - c.cut);
    if (c.flipByte) {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // The second byte from the end lies inside the last record, so only that record fails its
      // CRC check.
      file.seekp(static_cast<std::streamoff>(size - 2));
      file.put('\x7f');
    }
    RegistryTree tree;
    {
      RegistryStore store(folder_);
      std::string report;
      store.Load(tree, &report);
      // A load that meets damage reports it with text containing dropped; a clean load leaves the
      // report empty.
      EXPECT_NE(report.find("dropped"), std::string::npos) << c.what;
      auto node = tree.Find(Split(u"Machine\\K"));
      ASSERT_NE(node, nullptr) << c.what;
      ASSERT_EQ(node->values.size(), 1u) << c.what;
      // This append must land after the good records, not after the damaged bytes. Otherwise the
      // reload below would stop at the damage and lose third, finding one value instead of two.
      Write(store, tree, Set(u"Machine\\K", u"third", {3}));
    }
    RegistryTree again;
    RegistryStore store(folder_);
    std::string report;
    store.Load(again, &report);
    EXPECT_EQ(report, "") << c.what;
    ASSERT_NE(again.Find(Split(u"Machine\\K")), nullptr);
    EXPECT_EQ(again.Find(Split(u"Machine\\K"))->values.size(), 2u) << c.what;
  }
}

// The root above the hives is no key, whatever a journal record says.
TEST(RegistryTreeTest, ChangesToTheRootAboveTheHivesAreRefused) {
  using Kind = RegistryChange::Kind;
  RegistryTree tree;
  // An empty path names the root above the hives, and each kind of change to it is refused with
  // access denied.
  for (Kind kind : {Kind::CreateKey, Kind::DeleteKey, Kind::SetValue, Kind::DeleteValue, Kind::SetSecurity})
    EXPECT_EQ(tree.Apply({kind, {}, u"v", 4, {1, 0, 0, 0}, 9}), static_cast<uint32_t>(ERROR_ACCESS_DENIED))
        << static_cast<int>(kind);
  EXPECT_TRUE(tree.root().values.empty());
  EXPECT_TRUE(tree.root().security.empty());
  EXPECT_EQ(tree.root().children.size(), 2u);
}

// The User key given here was never created, yet it is refused with access denied, so the
// hive-level check comes before any existence check.
TEST(RegistryTreeTest, DeleteRefusesRootsHivesAndKeysWithSubkeys) {
  RegistryTree tree;
  struct Case {
    std::u16string_view path;
    uint32_t error;
  } cases[] = {
      {u"Machine", ERROR_ACCESS_DENIED},
      {u"User\\S-1-5-21-1000-1000-1000-1001", ERROR_ACCESS_DENIED},
      {u"Machine\\A", ERROR_ACCESS_DENIED},
      {u"Machine\\A\\B", 0},
      {u"Machine\\A", 0},
      {u"Machine\\A", ERROR_FILE_NOT_FOUND},
  };
  // The cases run in order on this one tree. A is refused while B exists and accepted once B is
  // gone; the last delete then finds nothing.
  ASSERT_EQ(tree.Apply({RegistryChange::Kind::CreateKey, Split(u"Machine\\A\\B"), {}, 0, {}, 1}), 0u);
  for (const Case &c : cases)
    EXPECT_EQ(tree.Apply({RegistryChange::Kind::DeleteKey, Split(c.path), {}, 0, {}, 2}), c.error)
        << std::string(c.path.begin(), c.path.end());
}

}  // namespace
}  // namespace machine
