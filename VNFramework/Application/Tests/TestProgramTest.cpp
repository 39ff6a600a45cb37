// A framework application from start-up to its end in this process, over
// the Null driver: the main window opens at the layout's place, shows its
// skin from the first paint on, and the close box ends the program through
// the exit request.
#include <gtest/gtest.h>

#include <thread>

#include <ui/NullDriver.h>

#include "Application/OSWindow.h"
#include "Application/RootWindow.h"
#include "Notification/NotificationCenterManager.h"
#include "WindowTestApplication.h"

namespace {

using namespace VN;
using VN::Testing::FrameworkWinApp;
using VN::Testing::WindowTestApplication;

const char kSkin[] = R"(<Demo_Skin_Definitions><Application Name="Demo">
  <Colorizers><Colorizer Name="red" ColorType="SolidFill" Color="FFCC0000"/></Colorizers>
  <Parts><Part Name="fill" Width="8" Height="8" ResizeType="Tile" ColorizerName="red"/></Parts>
  <Looks><Look Name="face">
    <ClientPart Name="fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
  </Look></Looks>
  <LookLists><LookList Name="face" NumLooks="1"><Look Name="face" Index="0"/></LookList></LookLists>
  <Skins><Skin Name="Standard">
    <SubControl Class="Framework.Panel" Name="mainControl" XPositionAbs="40" YPositionAbs="30" XSizeAbs="320"
                YSizeAbs="200"><Skin Name="Standard" LookList="face"/></SubControl>
  </Skin></Skins>
</Application></Demo_Skin_Definitions>)";

TEST(TestProgram, StartsPaintsItsSkinFirstAndEndsAtTheCloseBox) {
  std::thread([] {
    FrameworkWinApp program;
    RCPtr<LControlFactory> factory = LControlFactory::Create(StringW(u"Demo"));
    ASSERT_EQ(factory->LoadStringTables(StringW(u"::APP_STRINGS"), StringW(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
    ASSERT_EQ(factory->Parse(kSkin, sizeof kSkin - 1), S_OK);
    RCPtr<WindowTestApplication> app = WindowTestApplication::Create(factory, factory->GetFrameworkStringTable());
    ASSERT_EQ(app->RunApplicationStartup(), S_OK);
    ASSERT_EQ(app->CreateMainWindow(app->LoadRendererType()), S_OK);
    OSWindow *window = app->GetMainWindow();
    ASSERT_TRUE(window);
    const HWND hwnd = window->m_hWnd;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    ASSERT_EQ(app->GetRootWindow(0)->CreateRootControl(app->GetMainControlName()), S_OK);
    window->ShowWindow(SW_SHOW);

    COLORREF firstPaint = CLR_INVALID;
    struct Probe : LNotificationClient {
      HWND window;
      COLORREF *pixel;
      HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) override {
        if (*pixel != CLR_INVALID) return S_OK;
        ui::null::Pixels pixels;
        if (ui::null::ReadPixels(window, &pixels)) *pixel = pixels.At(pixels.width / 2, pixels.height / 2);
        // Then the close box, as a user would.
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return S_OK;
      }
    };
    RCPtr<Probe> probe(new Probe);
    probe->window = hwnd;
    probe->pixel = &firstPaint;
    // The first queue pass of Run, right after the first paint, reads it.
    probe->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                                u"NID_IDLE");
    app->Run();
    probe->UnregisterFromAll();
    EXPECT_EQ(firstPaint, RGB(0xCC, 0, 0));
    EXPECT_TRUE(app->IsExiting());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(app->GetRootWindowCount(), 0);
    app->Shutdown();
  }).join();
}

// With nothing else happening, each tick of the window's 33 ms timer starts
// a new idle period, and "NID_IDLE" goes out again.
TEST(TestProgram, TheTimerTicksOfAnIdleProgramSendIdleAgain) {
  std::thread([] {
    FrameworkWinApp program;
    RCPtr<LControlFactory> factory = LControlFactory::Create(StringW(u"Demo"));
    ASSERT_EQ(factory->Parse(kSkin, sizeof kSkin - 1), S_OK);
    RCPtr<WindowTestApplication> app = WindowTestApplication::Create(factory, RCPtr<LStringTable>());
    ASSERT_EQ(app->RunApplicationStartup(), S_OK);
    ASSERT_EQ(app->CreateMainWindow(1), S_OK);
    struct Counter : LNotificationClient {
      HWND window;
      int idles = 0;
      HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) override {
        if (++idles == 4) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return S_OK;
      }
    };
    RCPtr<Counter> counter(new Counter);
    counter->window = app->GetMainWindow()->m_hWnd;
    counter->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                                  u"NID_IDLE");
    app->Run();
    counter->UnregisterFromAll();
    // Run's own pass, then one per idle period; the program ended on the 4th.
    EXPECT_GE(counter->idles, 4);
    EXPECT_TRUE(app->IsExiting());
    app->Shutdown();
  }).join();
}

}  // namespace
