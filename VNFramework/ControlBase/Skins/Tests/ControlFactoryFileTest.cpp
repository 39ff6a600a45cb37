// Skins and string tables loaded from files in a folder of a machine's drive.
#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include <stdexcept>
#include <string>

#include "ControlBase/Skins/ControlFactory.h"
#include "KitFiles.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/File.h"
#include "Utilities/Storage/PathFunctions.h"

namespace {

using VN::LControlFactory;
using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

class ControlFactoryFileTest : public machine::MachineTest {
 protected:
  // Copies a file of the UI test kit's skins into the machine.
  static void Install(const char *kitFile, const char16_t *path) {
    VN::Testing::CopyIntoMachine(std::string(FRAMEWORK_UI_TEST_SKINS) + "/" + kitFile, path);
  }
};

TEST_F(ControlFactoryFileTest, AFolderHoldsTheThreeFiles) {
  ASSERT_EQ(VN::EnsureFolder(u"C:\\Skins"), 0);
  Install("AppStrings.xml", u"C:\\Skins\\StringTables.xml");
  Install("FrameworkStrings.xml", u"C:\\Skins\\FrameworkStrings.xml");
  Install("Skins.xml", u"C:\\Skins\\Skins.xml");
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
  ASSERT_EQ(factory->LoadResources(String(u"C:\\Skins"), 0x0409), S_OK);
  String title;
  ASSERT_TRUE(factory->GetApplicationStringTable());
  EXPECT_TRUE(factory->GetApplicationStringTable()->Lookup(u"TITLE", title));
  EXPECT_TRUE(title.EqualsChars(u"Mixer & Monitor"));
  EXPECT_TRUE(factory->GetFrameworkStringTable());
  EXPECT_EQ(factory->GetSkinCount(), 2);
  // Image files are named below the folder, lower-cased.
  EXPECT_TRUE(factory->GetPart(String(u"buttonFace"))->image.file.EqualsChars(u"C:\\Skins\\buttons.png"));

  // Without a skin file the load fails; what was read stays.
  ASSERT_EQ(factory->LoadSkins(String(u"C:\\Skins\\Missing.xml")), E_FAIL);
  EXPECT_EQ(factory->GetSkinCount(), 2);
}

// Each source is read by its own kind, whatever the other one is: framework
// resources behind an application file are found, and a framework file
// behind application resources is opened as a file, so a missing one
// raises the open error instead of passing as an absent resource.
TEST_F(ControlFactoryFileTest, EachStringTableSourceIsReadByItsOwnKind) {
  ASSERT_EQ(VN::EnsureFolder(u"C:\\Skins"), 0);
  Install("AppStrings.xml", u"C:\\Skins\\StringTables.xml");
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
  ASSERT_EQ(factory->LoadStringTables(String(u"C:\\Skins\\StringTables.xml"), String(u"::FRAMEWORK_STRINGS"), 0x0409),
            S_OK);
  String text;
  ASSERT_TRUE(factory->GetApplicationStringTable());
  ASSERT_TRUE(factory->GetFrameworkStringTable());
  EXPECT_TRUE(factory->GetFrameworkStringTable()->Lookup(u"EDIT_COPY", text));
  EXPECT_TRUE(text.EqualsChars(u"Copy"));

  factory = LControlFactory::Create(String(u"Unnamed"));
  try {
    factory->LoadStringTables(String(u"::APP_STRINGS"), String(u"C:\\Skins\\Missing.xml"), 0x0409);
    ADD_FAILURE() << "no exception";
  } catch (const VN::Exception<std::runtime_error> &e) {
    EXPECT_STREQ(e.what(), "Runtime Error : open : VN::File::Open : Utilities\\Storage\\VNFile : Line 424");
  }
  EXPECT_TRUE(factory->GetApplicationStringTable());
  EXPECT_FALSE(factory->GetFrameworkStringTable());
}

TEST_F(ControlFactoryFileTest, AStringTableFileThatCannotBeOpenedThrowsToTheCaller) {
  // ":: " with a blank is a folder, not the resources: its files are
  // ":: \StringTables.xml" and so on, which the file system refuses (':' in a
  // name), and the open error passes out.
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
  try {
    factory->LoadResources(String(u":: "), 0x0409);
    ADD_FAILURE() << "no exception";
  } catch (const VN::Exception<std::runtime_error> &e) {
    EXPECT_STREQ(e.what(), "Runtime Error : open : VN::File::Open : Utilities\\Storage\\VNFile : Line 424");
  }
  EXPECT_EQ(factory->GetSkinCount(), 0);
}

}  // namespace
