// LRegistryKey on a machine's registry: the value encoding, hostile values,
// subkey lookups, tree copy and delete, and change watching.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>
#include <vector>

#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using VN::LRegistryKey;
using VN::RCPtr;
using VN::RegistryRoot;
using VN::StringW;
using VN::VariantEx;

// Fixture on the test machine's registry: Key builds LRegistryKey objects, while Raw and PlantRaw
// go straight to the Win32 API so the tests can see and plant the stored bytes without the class's
// encoding.
class RegistryKeyTest : public machine::MachineTest {
 protected:
  // Every key here sits under LocalMachine with false as the last argument; only the driver-key
  // test passes true, and only in a 64-bit build.
  static RCPtr<LRegistryKey> Key(const char16_t *path) {
    return LRegistryKey::New(RegistryRoot::LocalMachine, path, false);
  }

  // The raw registry value, as another program would see it.
  static std::vector<BYTE> Raw(const char16_t *path, const char16_t *name, DWORD *type) {
    HKEY key = nullptr;
    // A fixed 256-byte buffer: a larger value makes RegQueryValueExW fail, so the values the tests
    // read stay small.
    std::vector<BYTE> data(256);
    DWORD size = 256;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), 0);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), 0);
    RegCloseKey(key);
    // Trims the buffer to the byte count the query reported, so two values compare by their real
    // length.
    data.resize(size);
    return data;
  }
  static void PlantRaw(const char16_t *path, const char16_t *name, DWORD type, std::vector<BYTE> data) {
    HKEY key = nullptr;
    // RegCreateKeyExW also creates any missing levels of the path, so a value can be planted
    // before LRegistryKey has made the key; an ASSERT failure returns from this helper only.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), 0);
    RegCloseKey(key);
  }
};

TEST_F(RegistryKeyTest, StringsAreRegSzAndOtherValuesAreBlocks) {
  RCPtr<LRegistryKey> key = Key(u"Software\\Tavra\\Enc");
  VariantEx text;
  text.SetString("abcd");
  EXPECT_EQ(key->SetValue(u"Text", text), 0);
  VariantEx number;
  number.SetInt32(300);
  // A block write returns its byte count, 16 here, while the text write above returns 0.
  EXPECT_EQ(key->SetValue(u"Number", number), 16);
  DWORD type = 0;
  // REG_SZ is stored as UTF-16 with its terminator: four characters plus NUL give 10 bytes.
  EXPECT_EQ(Raw(u"Software\\Tavra\\Enc", u"Text", &type), (std::vector<BYTE>{'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The block is a 4-byte size (0x10 = 16), four zero bytes, a 4-byte type code (2, the code
  // GetType reports after SetInt32) and the payload, 300 = 0x012C in little-endian.
  EXPECT_EQ(Raw(u"Software\\Tavra\\Enc", u"Number", &type),
            (std::vector<BYTE>{0x10, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x2C, 1, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  VariantEx read;
  EXPECT_EQ(key->QueryValue(u"Text", read), 0);
  size_t size = 0;
  read.GetData(&size);
  EXPECT_EQ(read.GetType(), 9);
  // Read back as narrow text, whose data size counts the NUL: 4 + 1 = 5.
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(read.GetString(), "abcd");
  LRegistryKey::NamedValue named{u"Number", VariantEx()};
  EXPECT_EQ(key->QueryValue(named), 0);
  EXPECT_EQ(named.value.GetInt32(), 300);
  // A missing value fails, unlike the unreadable values of the next test, which succeed and change
  // nothing.
  EXPECT_EQ(key->QueryValue(u"Absent", read), E_FAIL);
}

// Values that are not text and not a whole block are reported as unreadable
// and leave the output as it was; nothing past the value is read.
TEST_F(RegistryKeyTest, HostileValuesLeaveTheOutputUnchanged) {
  // All cases overwrite the same value "v". The truncated block claims 16 bytes but has 14; one
  // claims 0xFFFF bytes; one has type code 0x63; the string block claims 14 bytes with type 9 but
  // ends on 'b' without NUL.
  const struct {
    const char *what;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}},
      {"truncated block", REG_BINARY, {0x10, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x2C, 1}},
      {"size beyond the data", REG_BINARY, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'a'}},
      {"unknown type", REG_BINARY, {0x10, 0, 0, 0, 0, 0, 0, 0, 0x63, 0, 0, 0, 1, 2, 3, 4}},
      {"string without NUL", REG_BINARY, {0x0E, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'a', 'b'}},
      {"empty", REG_BINARY, {}},
  };
  RCPtr<LRegistryKey> key = Key(u"Software\\Tavra\\Hostile");
  for (const auto &c : cases) {
    PlantRaw(u"Software\\Tavra\\Hostile", u"v", c.type, c.data);
    VariantEx out;
    // A known prior content, so any write by QueryValue shows up in its type or number.
    out.SetInt32(7);
    EXPECT_EQ(key->QueryValue(u"v", out), 0) << c.what;
    EXPECT_EQ(out.GetType(), 2) << c.what;
    EXPECT_EQ(out.GetInt32(), 7) << c.what;
  }
  // A REG_SZ without a terminator ends with its data.
  PlantRaw(u"Software\\Tavra\\Hostile", u"t", REG_SZ, {'h', 0, 'i', 0});
  VariantEx text;
  EXPECT_EQ(key->QueryValue(u"t", text), 0);
  EXPECT_STREQ(text.GetString(), "hi");
}

TEST_F(RegistryKeyTest, SubkeyLookupsAndExplicitOpens) {
  RCPtr<LRegistryKey> parent = Key(u"Software\\Tavra\\Missing");
  // The child object comes back before its key exists in the registry, as the empty listing below
  // shows.
  RCPtr<LRegistryKey> child = parent->CreateSubKey(u"Child");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetName(), StringW(u"Child"));
  VN::StringArrayW names;
  EXPECT_EQ(parent->GetSubKeyNames(names), 0);  // the parent exists now, the child not yet
  EXPECT_EQ(names.GetCount(), 0);
  VariantEx value;
  value.SetInt32(1);
  EXPECT_GT(child->SetValue(u"v", value), 0);
  EXPECT_TRUE(parent->OpenSubKey(u"Child"));
  // Registry names ignore case, but this lookup does not: the differently cased name is refused.
  EXPECT_FALSE(parent->OpenSubKey(u"CHILD"));
  EXPECT_EQ(child->OpenForRead(), 0);
  // Open after OpenForRead returns 1, as does the second Close, distinct from the 0 of a first
  // call and from E_FAIL.
  EXPECT_EQ(child->Open(true), 1);
  EXPECT_EQ(child->WatchChanges(RCPtr<VN::LEvent>(), false), E_INVALIDARG);
  EXPECT_EQ(child->Close(), 0);
  EXPECT_EQ(child->Close(), 1);
  EXPECT_EQ(child->WatchChanges(VN::LEvent::Create(true), false), E_FAIL);

  // With root 4, New still returns an object, but every call on it below fails.
  RCPtr<LRegistryKey> bad = LRegistryKey::New(4, u"Software", false);
  EXPECT_EQ(bad->Open(true), E_FAIL);
  EXPECT_EQ(bad->QueryValue(u"v", value), E_FAIL);
  EXPECT_EQ(bad->SetValue(u"v", value), E_FAIL);
  EXPECT_FALSE(bad->CreateSubKey(u"x"));
  EXPECT_EQ(bad->GetValueNames(names), E_FAIL);
}

// The copy keeps every text and block exactly, and other values as they
// are; the delete removes every level.
TEST_F(RegistryKeyTest, TreeCopyAndDelete) {
  RCPtr<LRegistryKey> source = Key(u"Software\\Tavra\\Source");
  VariantEx text, blob;
  text.SetString("C:\\Program Files\\Tavra");
  const uint8_t bytes[] = {0, 1, 2, 0xFF, 0};
  blob.SetFromData(8, bytes, sizeof(bytes));
  // Each CreateSubKey returns a fresh object for the level, so the chain reaches A\B and the
  // SetValue below creates both levels.
  RCPtr<LRegistryKey> deep = source->CreateSubKey(u"A")->CreateSubKey(u"B");
  ASSERT_GT(deep->SetValue(u"Blob", blob), 0);
  ASSERT_EQ(source->CreateSubKey(u"A")->SetValue(u"Text", text), 0);
  // A REG_DWORD, which SetValue never writes, planted so the copy must carry a value type the
  // class does not encode.
  PlantRaw(u"Software\\Tavra\\Source", u"Delay", REG_DWORD, {5, 0, 0, 0});
  // Values a decode and re-encode would cut or lose, and names up to the
  // registry's limit, which the listing must hold.
  struct RawCase {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const RawCase raw[] = {
      {u"TextWithNul", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
      {u"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"Empty", REG_BINARY, {}},
      {std::u16string(255, u'n'), REG_SZ, {'x', 0, 0, 0}},
      {std::u16string(16383, u'm'), REG_BINARY, {7}},
  };
  // Planted under A, which the text write above has already created.
  for (const RawCase &c : raw) PlantRaw(u"Software\\Tavra\\Source\\A", c.name.c_str(), c.type, c.data);

  EXPECT_EQ(source->CopyTo(RegistryRoot::LocalMachine, u"Software\\Tavra\\Backup", false), 0);
  for (const RawCase &c : raw) {
    DWORD copiedType = 0;
    // Each raw value must reach the copy with the same bytes and type; the name length tells which
    // case failed.
    EXPECT_EQ(Raw(u"Software\\Tavra\\Backup\\A", c.name.c_str(), &copiedType), c.data) << c.name.size();
    EXPECT_EQ(copiedType, c.type) << c.name.size();
  }
  DWORD type = 0;
  EXPECT_EQ(Raw(u"Software\\Tavra\\Backup\\A\\B", u"Blob", &type),
            Raw(u"Software\\Tavra\\Source\\A\\B", u"Blob", &type));
  EXPECT_EQ(Raw(u"Software\\Tavra\\Backup\\A", u"Text", &type), Raw(u"Software\\Tavra\\Source\\A", u"Text", &type));
  EXPECT_EQ(Raw(u"Software\\Tavra\\Backup", u"Delay", &type), (std::vector<BYTE>{5, 0, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

  RCPtr<LRegistryKey> tavra = Key(u"Software\\Tavra");
  EXPECT_EQ(tavra->DeleteSubKey(u"Backup"), 0);
  HKEY gone = nullptr;
  // Backup had A and A\B below it, so its absence shows the delete removed the nested levels too.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavra\\Backup", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // Deleting the copy leaves the source in place.
  EXPECT_TRUE(tavra->OpenSubKey(u"Source"));
}

TEST_F(RegistryKeyTest, WatchSignalsTheEventOnceForAChange) {
  RCPtr<LRegistryKey> watched = Key(u"Software\\Tavra\\Watched");
  RCPtr<LRegistryKey> writer = Key(u"Software\\Tavra\\Watched");
  RCPtr<VN::LEvent> event = VN::LEvent::Create(true);
  // Opening for read does not create the key, so it fails until the writer has made it.
  ASSERT_EQ(watched->OpenForRead(), E_FAIL);  // not there yet
  VariantEx value;
  value.SetBool(true);
  ASSERT_GT(writer->CreateSubKey(u"Attached")->SetValue(u"", value), 0);
  ASSERT_EQ(watched->OpenForRead(), 0);
  // With true as the second argument, a write in the subkey Attached, not in Watched itself,
  // signals the event.
  ASSERT_EQ(watched->WatchChanges(event, true), 0);
  value.SetBool(false);
  ASSERT_GT(writer->CreateSubKey(u"Attached")->SetValue(u"", value), 0);
  EXPECT_EQ(event->Wait(0), WAIT_OBJECT_0);
  // The watch covers one change: this second write leaves the event unsignalled.
  ASSERT_GT(writer->CreateSubKey(u"Attached")->SetValue(u"", value), 0);
  EXPECT_EQ(event->Wait(0), static_cast<unsigned>(WAIT_TIMEOUT));
  watched->Close();
}

// Built as a 32-bit and as a 64-bit program: the 64-bit one reaches the
// driver key through the alternate view, the 32-bit one through its own;
// both name the key that the 64-bit kernel path names.
TEST_F(RegistryKeyTest, DriverKeyIsInThe32BitView) {
  using namespace VN::RegistryLayout;
  // TAVRA_TEST_BITNESS is set by the build, once for each of the two builds.
  const bool is64 = TAVRA_TEST_BITNESS == 64;
  // Only the 32-bit build runs under WOW64, so IsWow64 is the opposite of is64.
  EXPECT_EQ(LRegistryKey::IsWow64(), !is64);
  RCPtr<LRegistryKey> drivers = LRegistryKey::New(kDriversRoot, kDriverKeyPath, is64);
  VariantEx folder;
  folder.SetString("C:\\Tavra");
  ASSERT_EQ(drivers->SetValue(kSoftwarePathValue, folder), 0);
  const std::u16string kernelPrefix = u"\\Registry\\Machine\\";
  // Strips the kernel prefix, leaving the path relative to HKEY_LOCAL_MACHINE.
  const std::u16string stored = std::u16string(kKernelDriverKeyPath).substr(kernelPrefix.size());
  DWORD type = 0;
  HKEY key = nullptr;
  // KEY_WOW64_64KEY opens the 64-bit view from either build, so both builds check the same key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, stored.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key), 0);
  // Null data and size pointers ask only whether the value exists and its type.
  EXPECT_EQ(RegQueryValueExW(key, kSoftwarePathValue, nullptr, &type, nullptr, nullptr), 0);
  RegCloseKey(key);
}

}  // namespace
