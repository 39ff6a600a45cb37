// Module resources: a program's table found through the null module, names
// and types by string (without case) and number, the bytes in place, the
// two "not found" errors, a DLL that finds its own table only, and strings
// of a string table block.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <dlfcn.h>

extern "C" int ResourceModuleMarker();

namespace {

std::string FileBytes(const std::string &name) {
  std::ifstream file(std::string(TAVRA_RESOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string ResourceBytes(HMODULE module, HRSRC resource) {
  auto *data = static_cast<const char *>(LockResource(LoadResource(module, resource)));
  return data ? std::string(data, SizeofResource(module, resource)) : std::string();
}

HMODULE ModuleOf(void *symbol) {
  Dl_info info{};
  dladdr(symbol, &info);
  return static_cast<HMODULE>(info.dli_fbase);
}

TEST(Resources, FindsTheProgramsOwnByNameAndNumber) {
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    const char *file;
  } cases[] = {
      {u"app_skins", u"VNXML", "Skins.xml"},
      {u"APP_SKINS", u"vnxml", "Skins.xml"},
      {MAKEINTRESOURCEW(128), RT_RCDATA, "Blob.bin"},
      {u"#128", u"#10", "Blob.bin"},
  };
  for (const Case &c : cases) {
    HRSRC resource = FindResourceW(nullptr, c.name, c.type);
    ASSERT_NE(resource, nullptr) << c.file;
    EXPECT_EQ(ResourceBytes(nullptr, resource), FileBytes(c.file)) << c.file;
    EXPECT_EQ(SizeofResource(GetModuleHandleW(nullptr), resource), FileBytes(c.file).size());
  }
}

TEST(Resources, MissingNamesAndTypesHaveTheirOwnErrors) {
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {u"NO_SUCH_NAME", u"VNXML", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(129), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"APP_SKINS", u"NOTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"APP_SKINS", RT_ICON, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"MODULE_ONLY", u"TEXT", ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Resources, ADllFindsItsOwnTableOnly) {
  HMODULE module = ModuleOf(reinterpret_cast<void *>(&ResourceModuleMarker));
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module, GetModuleHandleW(nullptr));
  HRSRC resource = FindResourceW(module, u"module_only", u"text");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(ResourceBytes(module, resource), FileBytes("ModuleOnly.txt"));
  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, u"APP_SKINS", u"VNXML"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A module without a table has no resources at all.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(ModuleOf(reinterpret_cast<void *>(&GetLastError)), u"APP_SKINS", u"VNXML"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// Strings 500 and 501 in the block of 496 to 511 (Resources/Strings496.bin).
TEST(Resources, StringsComeFromTheirBlock) {
  WCHAR text[64];
  EXPECT_EQ(LoadStringW(nullptr, 500, text, 64), 27);
  EXPECT_EQ(std::u16string(text), u"Remove the earlier version?");
  EXPECT_EQ(LoadStringW(nullptr, 501, text, 64), 5);
  EXPECT_EQ(std::u16string(text), u"Setup");
  EXPECT_EQ(LoadStringW(nullptr, 501, text, 4), 3) << "cut to the buffer, with its terminator";
  EXPECT_EQ(std::u16string(text), u"Set");
  const WCHAR *inPlace = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, 500, reinterpret_cast<LPWSTR>(&inPlace), 0), 27);
  EXPECT_EQ(std::u16string(inPlace, 6), u"Remove");
  // An empty entry of the block, and a block that is not carried.
  EXPECT_EQ(LoadStringW(nullptr, 502, text, 64), 0);
  EXPECT_EQ(text[0], 0);
  SetLastError(0);
  EXPECT_EQ(LoadStringW(nullptr, 1000, text, 64), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
