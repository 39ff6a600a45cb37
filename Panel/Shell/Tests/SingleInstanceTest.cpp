// The single-instance rule: the named mutex, and a later start handing its
// command line to the running panel's main window.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>
#include <vector>

#include "ShellNames.h"
#include "SingleInstance.h"

namespace PanelShell {
namespace {

// What the stand-in main window received by WM_COPYDATA.
struct CopyData {
  WPARAM wParam;
  ULONG_PTR code;
  std::string bytes;
};
// Filled by MainWindowProc and cleared at the start of the hand-over test; it is global because a
// window procedure has no other place to put it.
std::vector<CopyData> received;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    // The bytes are copied at once because lpData is valid only while the message is handled;
    // cbData includes the terminating zero.
    received.push_back({wParam, data->dwData, std::string(static_cast<const char *>(data->lpData), data->cbData)});
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class PanelSingleInstanceTest : public machine::MachineTest {
 protected:
  // The class name is MainWindowClassName, so HandOverToRunningPanel's FindWindowW finds this
  // window; repeating the registration fails, but the class stays usable.
  HWND CreateMainWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = className_.c_str();
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className_.c_str(), u"Panel", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
  }
  std::u16string className_ = MainWindowClassName();
};

TEST_F(PanelSingleInstanceTest, TheNamesFollowThePackageGuid) {
  EXPECT_EQ(MainWindowClassName(), u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel");
  EXPECT_EQ(InstanceMutexName(), u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanelPrevent");
}

// The second claim sees the first one's mutex as existing; because the first claim released it, a
// zero-timeout wait acquires it at once, and the test releases it again.
TEST_F(PanelSingleInstanceTest, OnlyTheFirstClaimIsTheFirstInstanceAndTheNameStays) {
  EXPECT_TRUE(ClaimFirstInstance());
  EXPECT_FALSE(ClaimFirstInstance());
  // The first claim's handle keeps the name; it is not owned by anyone.
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, InstanceMutexName().c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  ReleaseMutex(opened);
  CloseHandle(opened);
}

TEST_F(PanelSingleInstanceTest, ALaterStartBringsTheWindowBackAndHandsOverItsLine) {
  received.clear();
  // With no window yet, the hand-over reports false and the caller starts as a panel.
  EXPECT_FALSE(HandOverToRunningPanel("Panel.exe -x")) << "no window yet: start normally";
  HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));

  // The minimised window must come back restored, and exactly one WM_COPYDATA carries 1125 (0x465)
  // as wParam and dwData, plus 24 bytes: 23 characters and the zero.
  EXPECT_TRUE(HandOverToRunningPanel("Panel.exe /renderer_gdi"));
  EXPECT_FALSE(IsIconic(window));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].wParam, 1125u);
  EXPECT_EQ(received[0].code, 0x465u);
  EXPECT_EQ(received[0].bytes, std::string("Panel.exe /renderer_gdi", 24));

  // An empty line still finds and raises the window but sends nothing.
  EXPECT_TRUE(HandOverToRunningPanel(""));
  EXPECT_EQ(received.size(), 1u) << "an empty line is not sent";
  DestroyWindow(window);
}

}  // namespace
}  // namespace PanelShell
