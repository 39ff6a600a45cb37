// Contract tests of the registry calls inside one process: the documented
// Windows results, sizes, orders and error codes.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>
#include <vector>

namespace {

class RegistryTest : public machine::MachineTest {
 protected:
  // Creates or opens a key under HKLM. A failure is recorded as a non-fatal expectation that names
  // the path, and the null key is returned so the test can go on.
  HKEY Create(const std::u16string &path, REGSAM access = KEY_ALL_ACCESS, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access, nullptr, &key, disposition), 0)
        << std::string(path.begin(), path.end());
    return key;
  }
  static LONG SetText(HKEY key, const char16_t *name, const std::u16string &text) {
    // The size is in bytes and counts the terminating null: "C:\Tavra" has 8 characters, so (8 +
    // 1) * 2 = 18.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }
  // Enumerates by index until a call fails, and expects that failure to be ERROR_NO_MORE_ITEMS.
  static std::vector<std::u16string> SubKeys(HKEY key) {
    std::vector<std::u16string> names;
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
      // chars is reset on every round because RegEnumKeyExW overwrites it with the returned name's
      // length.
      DWORD chars = 256;
      LONG result = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (result != 0) {
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
      }
      // The name is built from the length RegEnumKeyExW returned, which excludes the null.
      names.emplace_back(name, chars);
    }
  }
};

TEST_F(RegistryTest, CreateMakesEveryLevelAndOpenIgnoresCase) {
  DWORD disposition = 0;
  HKEY key = Create(u"Software\\Tavra\\A\\B", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  // The disposition tells a first creation apart from a reopen, which here uses a path spelled in
  // other case.
  key = Create(u"SOFTWARE\\tavra\\a\\b", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\TAVRA\\a", 0, KEY_READ, &opened), 0);
  // Only the direct child B is listed, not deeper levels.
  EXPECT_EQ(SubKeys(opened), std::vector<std::u16string>{u"B"});
  RegCloseKey(opened);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavra\\Missing", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, QueryValueSizesAndShortBuffers) {
  HKEY key = Create(u"Software\\Tavra\\Values");
  ASSERT_EQ(SetText(key, u"Path", u"C:\\Tavra"), 0);
  DWORD type = 0, size = 0;
  // A null data pointer asks only for the type and the size, which is 18 bytes.
  EXPECT_EQ(RegQueryValueExW(key, u"path", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 18u);
  BYTE small[4] = {1, 2, 3, 4};
  size = sizeof(small);
  // A buffer that is too short gives ERROR_MORE_DATA, and size is set to the 18 bytes needed.
  EXPECT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 18u);
  WCHAR text[16] = {};
  size = sizeof(text);
  EXPECT_EQ(RegQueryValueExW(key, u"Path", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size), 0);
  EXPECT_EQ(std::u16string(text), u"C:\\Tavra");
  char narrow[16] = {};
  size = sizeof(narrow);
  EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE *>(narrow), &size), 0);
  EXPECT_EQ(std::string(narrow), "C:\\Tavra");
  // The ANSI call converts the text to narrow characters, so the size becomes 8 characters plus a
  // null byte, 9.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(RegQueryValueExW(key, u"Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"Path"), 0);
  EXPECT_EQ(RegDeleteValueW(key, u"Path"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, SubkeysEnumerateSortedAndValuesInCreationOrder) {
  HKEY key = Create(u"Software\\Tavra\\Order");
  for (const char16_t *name : {u"beta", u"Alpha", u"gamma", u"_x"})
    RegCloseKey(Create(u"Software\\Tavra\\Order\\" + std::u16string(name)));
  // The order matches a comparison of upper-cased names: '_' (0x5F) sorts after the letters 'A' to
  // 'Z', so "_x" comes last even though it sorts before lower-case letters.
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma", u"_x"}));
  const char16_t *values[] = {u"z", u"a", u"M"};
  for (const char16_t *name : values) ASSERT_EQ(SetText(key, name, u"v"), 0);
  // Overwriting "a" keeps its place, so the values still enumerate as z, a, M.
  ASSERT_EQ(SetText(key, u"a", u"changed"), 0);
  for (DWORD index = 0; index < 3; ++index) {
    WCHAR name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(name), values[index]);
  }
  WCHAR tiny[1];
  DWORD chars = 1;
  // A one-character buffer cannot hold "Alpha" plus its null.
  EXPECT_EQ(RegEnumKeyExW(key, 0, tiny, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD subKeys = 0, valueCount = 0, maxName = 0, maxData = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxName, nullptr, &valueCount, nullptr,
                             &maxData, nullptr, nullptr),
            0);
  EXPECT_EQ(subKeys, 4u);
  // The longest subkey names are "Alpha" and "gamma", each 5 characters without the null; maxData
  // is "changed" plus its null, 8 characters times 2 bytes = 16.
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(valueCount, 3u);
  EXPECT_EQ(maxData, 16u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyNeedsAnEmptyKeyAndStalesItsHandles) {
  HKEY parent = Create(u"Software\\Tavra\\Del");
  HKEY child = Create(u"Software\\Tavra\\Del\\Child\\Grandchild");
  // Child still holds Grandchild, so deleting it is refused.
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child\\Grandchild"), 0);
  // A handle to a deleted key gives ERROR_KEY_DELETED on use, but closing it still succeeds.
  EXPECT_EQ(SetText(child, u"v", u"x"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child), 0);
  // KEY_WOW64_32KEY names this process's own view, where Child is now empty.
  EXPECT_EQ(RegDeleteKeyExW(parent, u"Child", KEY_WOW64_32KEY, 0), 0);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_FILE_NOT_FOUND);
  // Naming both views at once is invalid.
  EXPECT_EQ(RegDeleteKeyExW(parent, u"x", KEY_WOW64_32KEY | KEY_WOW64_64KEY, 0), ERROR_INVALID_PARAMETER);
  RegCloseKey(parent);
}

// Paths only name keys below where they start: no climbing out, and a Linux
// path is just a key name inside the registry.
TEST_F(RegistryTest, HostilePathsStayInsideTheRegistry) {
  // The '..' and '.' segments, a leading backslash and an empty segment are refused as bad paths,
  // and a 256-character segment as an invalid parameter; forward slashes are ordinary name
  // characters.
  struct Case {
    std::u16string path;
    LONG expected;
  } cases[] = {
      {u"..\\..\\etc", ERROR_BAD_PATHNAME},
      {u"Software\\..\\..\\x", ERROR_BAD_PATHNAME},
      {u"Software\\.\\x", ERROR_BAD_PATHNAME},
      {u"\\Software", ERROR_BAD_PATHNAME},
      {u"Software\\\\x", ERROR_BAD_PATHNAME},
      {u"Software\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
      {u"/etc/passwd", 0},
      {u"Software\\/tmp/../../x", 0},
  };
  for (const Case &c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        c.expected)
        << std::string(c.path.begin(), c.path.end());
    // A key is closed only when one was returned.
    if (key) RegCloseKey(key);
  }
  HKEY machine = nullptr;
  // A null subkey name opens HKLM itself.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &machine), 0);
  // The expected list holds only the two top-level keys that were accepted ('/' sorts before 'S'),
  // so none of the refused paths left a key behind.
  EXPECT_EQ(SubKeys(machine), (std::vector<std::u16string>{u"/etc/passwd", u"Software"}));
  RegCloseKey(machine);
  HKEY key = Create(u"Software\\/tmp/../../x");
  // The value name "../../v" is stored as a plain name.
  EXPECT_EQ(SetText(key, u"../../v", u"x"), 0);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ViewsOfOnePathAreSeparateTrees) {
  // This test program is declared 32-bit: its own view is the 32-bit one.
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  struct Case {
    REGSAM view;
    const char16_t *text;
  } cases[] = {{KEY_WOW64_64KEY, u"sixty-four"}, {KEY_WOW64_32KEY, u"thirty-two"}};
  for (const Case &c : cases) {
    // The same path is written once through each view, with text that tells the views apart.
    HKEY key = Create(u"Software\\Tavra\\Views", KEY_ALL_ACCESS | c.view);
    ASSERT_EQ(SetText(key, u"Which", c.text), 0);
    RegCloseKey(key);
  }
  const struct {
    const char16_t *path;
    REGSAM view;
    const char16_t *expected;
  } reads[] = {
      {u"Software\\Tavra\\Views", 0, u"thirty-two"},
      {u"Software\\Tavra\\Views", KEY_WOW64_64KEY, u"sixty-four"},
      {u"Software\\Wow6432Node\\Tavra\\Views", KEY_WOW64_64KEY, u"thirty-two"},
      {u"Software\\Wow6432Node\\Tavra\\Views", KEY_WOW64_32KEY, u"thirty-two"},
  };
  for (const auto &read : reads) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, read.path, 0, KEY_READ | read.view, &key), 0);
    WCHAR text[32] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, u"Which", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size), 0);
    EXPECT_EQ(std::u16string(text), read.expected) << read.view;
    RegCloseKey(key);
  }
}

// The predefined roots: HKEY_CLASSES_ROOT is the machine's classes key (its
// class registrations redirected like HKLM's), HKEY_CURRENT_USER the one
// user's hive under HKEY_USERS.
TEST_F(RegistryTest, PredefinedRootsNameTheirKeys) {
  const struct {
    HKEY created;
    const char16_t *path;
    HKEY opened;
    const char16_t *alias;
    REGSAM view;
  } cases[] = {
      {HKEY_CLASSES_ROOT, u"CLSID\\{X}", HKEY_LOCAL_MACHINE, u"Software\\Classes\\Wow6432Node\\CLSID\\{X}",
       KEY_WOW64_64KEY},
      {HKEY_CLASSES_ROOT, u".tvr", HKEY_LOCAL_MACHINE, u"Software\\Classes\\.tvr", KEY_WOW64_64KEY},
      {HKEY_CURRENT_USER, u"Software\\Tavra", HKEY_USERS, u"S-1-5-21-1000-1000-1000-1001\\Software\\Tavra", 0},
  };
  for (const auto &c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(c.created, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    // The first four characters of the alias are enough to tell the cases apart in a failure
    // message.
    EXPECT_EQ(RegOpenKeyExW(c.opened, c.alias, 0, KEY_READ | c.view, &key), 0) << std::string(c.alias, c.alias + 4);
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, NotificationFiresOncePerArming) {
  HKEY key = Create(u"Software\\Tavra\\Watch");
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // An asynchronous watch without an event is refused, and so is an empty filter.
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, 0, event, TRUE), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), 0);
  ASSERT_EQ(SetText(key, u"v", u"1"), 0);
  // The auto-reset event is cleared by this wait, and the watch has fired, so the second set, made
  // without re-arming, leaves the event unsignalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_EQ(SetText(key, u"v", u"2"), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // A name change is not a value change.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), 0);
  RegCloseKey(Create(u"Software\\Tavra\\Watch\\Sub"));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Closing the key ends the armed watch and signals its event.
  EXPECT_EQ(RegCloseKey(key), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

}  // namespace
