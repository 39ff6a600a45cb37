// The start-up error box as the machine records it: the framework strings
// when the table holds them, else the built-in texts; no owner, the error
// icon.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

#include "StartupError.h"

namespace PanelShell {
namespace {

using StartupErrorTest = machine::MachineTest;

// Three boxes in order: no table gives both built-in texts, a caption-only table gives the
// built-in text under its caption, and a full table gives both of its strings.
TEST_F(StartupErrorTest, TheBoxTakesTheTablesTextsOrTheBuiltInOnes) {
  ShowStartupError(VN::RCPtr<VN::LStringTable>());
  VN::RCPtr<VN::LStringTable> partial = VN::LStringTable::Create();
  ASSERT_GE(partial->SetString(VN::StringW(u"STARTUP_ERROR_CAPTION"), VN::StringW(u"Tavra")), 0);
  ShowStartupError(partial);
  VN::RCPtr<VN::LStringTable> strings = VN::LStringTable::Create();
  ASSERT_GE(strings->SetString(VN::StringW(u"STARTUP_ERROR"), VN::StringW(u"Start failed.")), 0);
  ASSERT_GE(strings->SetString(VN::StringW(u"STARTUP_ERROR_CAPTION"), VN::StringW(u"Tavra")), 0);
  ShowStartupError(strings);

  // The machine records each MessageBoxW call; every box must have MB_ICONERROR as its only flag
  // and no owner window.
  const std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  const std::u16string builtIn = u"The application encountered problems during startup and will now close.";
  const struct {
    std::u16string text;
    std::u16string caption;
  } expected[] = {{builtIn, u"Error"}, {builtIn, u"Tavra"}, {u"Start failed.", u"Tavra"}};
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, expected[i].text) << i;
    EXPECT_EQ(boxes[i].caption, expected[i].caption) << i;
    EXPECT_EQ(boxes[i].flags, static_cast<uint32_t>(MB_ICONERROR)) << i;
    EXPECT_EQ(boxes[i].owner, 0u) << i;
  }
}

}  // namespace
}  // namespace PanelShell
