// The panel's folders on the machine's drive and its settings files.
#include <windows.h>
#include <shlobj.h>

#include <machine/MachineTest.h>

#include <stdexcept>
#include <string>

#include "PanelFolders.h"
#include "PanelSettings.h"
#include "ScriptedSettings.h"

namespace PanelShell {
namespace {

// The company name that every PanelFolder call here gets; kPackage is the sub-path that the
// expected data folders end with.
constexpr char16_t kCompany[] = u"Tavra Audio, Inc.";
constexpr char16_t kPackage[] = u"\\Tavra Audio_ Inc.\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// Copies exactly GetLength characters, so the comparison does not depend on a terminating zero.
std::u16string Text(const VN::StringW &text) { return std::u16string(text.GetChars(), text.GetLength()); }

// True only for an existing directory; a missing path gives INVALID_FILE_ATTRIBUTES and so false.
bool IsFolder(const std::u16string &path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

using PanelSettingsTest = machine::MachineTest;

TEST_F(PanelSettingsTest, TheFoldersAreMadeBelowTheSystemFolders) {
  WCHAR local[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
  WCHAR documents[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), S_OK);
  // Each folder id with its expected path: the resource folder is "::", both data folders end with
  // kPackage, and the documents folder is the user's documents folder itself.
  const struct {
    LONG id;
    std::u16string path;
  } cases[] = {
      {kResourceFolder, u"::"},
      {kApplicationDataFolder, std::u16string(u"C:\\ProgramData") + kPackage},
      {kUserDataFolder, std::u16string(local) + kPackage},
      {kDocumentsFolder, documents},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Text(PanelFolder(c.id, kCompany)), c.path) << c.id;
    // "::" is not a file-system path, so only the other folders must exist on the drive.
    if (c.id != kResourceFolder) {
      EXPECT_TRUE(IsFolder(c.path)) << c.id;
    }
  }
  // This test program lies outside the machine's drive: it has no folder.
  EXPECT_EQ(Text(PanelFolder(kProgramFolder, kCompany)), u"");
  // An unknown id such as 5 must throw std::out_of_range; rfind at position 0 checks only the
  // message's prefix.
  try {
    PanelFolder(5, kCompany);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range &error) {
    EXPECT_EQ(std::string(error.what()).rfind(
                  "Out of Range : Unknown Path ID. : VN::MFCFrameworkApp<LApplication>::GetFolder : ", 0),
              0u)
        << error.what();
  }
}

TEST_F(PanelSettingsTest, TheRendererIsGdiplusUnlessTheApplicationFileSaysOtherwise) {
  VN::Testing::ScriptedSettings store;
  // The folder callback resolves ids with the same company name, so the application file's path
  // can be checked below.
  LPanelSettings settings(store, VN::StringW(u"Tavra"), [](LONG id) { return PanelFolder(id, kCompany); });
  // With nothing stored, the renderer type is 1.
  EXPECT_EQ(settings.ReadRendererType(), 1) << "no value";
  const LONG application = settings.GetSettingsFile(kApplicationSettings);
  const LONG user = settings.GetSettingsFile(kUserSettings);
  ASSERT_NE(application, 0);
  ASSERT_NE(user, 0);
  EXPECT_NE(application, user);
  EXPECT_EQ(settings.GetSettingsFile(kApplicationSettings), application) << "opened once";
  // Id 2 names no settings file and gives handle 0.
  EXPECT_EQ(settings.GetSettingsFile(2), 0);
  EXPECT_EQ(store.handlesByPath.at(std::u16string(u"C:\\ProgramData") + kPackage + u"\\AppSettings.ini"), application);

  store.files[application].integers[u"RendererType"] = 2;
  EXPECT_EQ(settings.ReadRendererType(), 2);
  // StoreGdiplusRenderer writes 1 over the stored 2 in the application file.
  settings.StoreGdiplusRenderer();
  EXPECT_EQ(store.files[application].integers[u"RendererType"], 1);
  // The first load reads 1 and keeps it, so changing the file back to 2 is not seen in this
  // process.
  EXPECT_EQ(LoadRendererTypeOnce(settings), 1);
  store.files[application].integers[u"RendererType"] = 2;
  EXPECT_EQ(LoadRendererTypeOnce(settings), 1) << "kept for the process";
}

}  // namespace
}  // namespace PanelShell
