/*
 * Tests LFrameworkApp through the TestApplication double. The first test checks that the
 * application becomes the running application for exactly its own lifetime, and that it keeps the
 * factory, command line and string tables it was built with. The second test scripts the double's
 * public fields (tick count, elapsed seconds, key states, message box answers) and reads them back
 * through an LFrameworkApp reference.
 */
#include "Application/FrameworkApp.h"

#include <gtest/gtest.h>

#include "TestApplication.h"

namespace {

using VN::LFrameworkApp;
using VN::RCPtr;
using VN::Testing::TestApplication;
using String = VN::StringT<WCHAR, char>;

TEST(FrameworkApp, TheRunningApplicationAndWhatItTakesFromTheFactory) {
  // Nothing has been created yet, so this only holds if no earlier test in the process left an
  // application alive.
  EXPECT_EQ(LFrameworkApp::GetRunningApplication(), nullptr);
  RCPtr<VN::LControlFactory> factory = VN::LControlFactory::Create(String(u"Demo"));
  ASSERT_EQ(factory->LoadStringTables(String(u"::APP_STRINGS"), String(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
  {
    RCPtr<TestApplication> application =
        TestApplication::Create(factory, factory->GetFrameworkStringTable(), "Panel.exe -x");
    EXPECT_EQ(LFrameworkApp::GetRunningApplication(), application.Get());
    EXPECT_EQ(application->GetControlFactory(), factory);
    EXPECT_STREQ(application->GetCommandLine().GetChars(), "Panel.exe -x");
    String title;
    // Asserted rather than expected, because the next line dereferences the table.
    ASSERT_TRUE(application->GetApplicationStringTable());
    // title serves only as an output buffer; just the success of each Lookup is checked, not the
    // text found.
    EXPECT_TRUE(application->GetApplicationStringTable()->Lookup(u"TITLE", title));
    EXPECT_TRUE(application->GetFrameworkStringTable()->Lookup(u"STARTUP_ERROR", title));
    EXPECT_FALSE(application->IsExiting());
    EXPECT_EQ(application->OnCommandLine(String(u"-x")), S_OK);
  }
  EXPECT_EQ(LFrameworkApp::GetRunningApplication(), nullptr);
}

TEST(FrameworkApp, TheTestApplicationAnswersWhatTheTestScripts) {
  RCPtr<TestApplication> application = TestApplication::Create(VN::LControlFactory::Create(String(u"Demo")));
  // The calls go through the base reference, so the test reaches the double's answers through
  // LFrameworkApp's interface.
  LFrameworkApp &app = *application;
  application->tickCount = 1234;
  application->elapsedSeconds = 2.5;
  application->keys[VK_SHIFT] = {true, false};
  application->messageBoxAnswers = {IDCANCEL};
  EXPECT_EQ(app.GetTickCount(), 1234u);
  EXPECT_EQ(app.GetElapsedSeconds(), 2.5);
  // Both start opposite to the scripted values, so the test sees that GetKeyState writes each of
  // them.
  bool down = false, toggled = true;
  EXPECT_EQ(app.GetKeyState(VK_SHIFT, down, toggled), S_OK);
  EXPECT_TRUE(down);
  EXPECT_FALSE(toggled);
  // VK_CAPITAL has no scripted entry, so it reads as up; the HRESULT is not checked.
  app.GetKeyState(VK_CAPITAL, down, toggled);
  EXPECT_FALSE(down);
  EXPECT_EQ(app.ShowMessageBox(String(u"text"), String(u"caption"), MB_ICONERROR), IDCANCEL);
  EXPECT_EQ(app.ShowMessageBox(String(u"again"), String(u"caption"), 0), IDOK);
  // Every box is recorded, whether its answer came from the script or not.
  ASSERT_EQ(application->messageBoxes.size(), 2u);
  EXPECT_EQ(application->messageBoxes[0].text, "text");
  EXPECT_EQ(application->messageBoxes[0].flags, static_cast<UINT>(MB_ICONERROR));
  String family;
  float size = 0;
  LONG style = -1;
  EXPECT_EQ(app.GetDefaultFont(family, size, style), S_OK);
  EXPECT_TRUE(family.EqualsChars(u"Segoe UI"));
  EXPECT_EQ(size, 9.0f);
  EXPECT_EQ(app.GetWorkArea(), VN::RectT<LONG>(0, 0, 1280, 984));
  EXPECT_EQ(app.GetIniFileManager(), &application->settings);
}

}  // namespace
