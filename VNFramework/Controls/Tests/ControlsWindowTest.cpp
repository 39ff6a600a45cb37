// The framework's controls together in one skinned main window over the
// Null driver, driven end to end through the window's messages: a click
// that turns a toggle on (its pixels before and after), keys that move a
// scroll bar and a slider, Tab, a hover that opens a tooltip, characters
// typed into a text box, a posted status text shown at the idle pass, and a
// progress bar's overlay.
#include <gtest/gtest.h>

#include <thread>

#include <ui/NullDriver.h>

#include "Application/OSWindow.h"
#include "Application/RootWindow.h"
#include "Controls/FrameworkControls.h"
#include "Controls/Text/TextBox.h"
#include "Controls/Text/ToolTip.h"
#include "WindowTestApplication.h"

namespace {

using namespace VN;
using VN::Testing::FrameworkWinApp;
using VN::Testing::WindowTestApplication;

// The toggle's looks 0..6 are "off" (blue), 7..13 "on" (green).
const char kAllControlsSkin[] = R"(<Demo_Skin_Definitions><Application Name="Demo">
  <Colorizers>
    <Colorizer Name="back" ColorType="SolidFill" Color="FF404040"/>
    <Colorizer Name="off" ColorType="SolidFill" Color="FF2040C0"/>
    <Colorizer Name="on" ColorType="SolidFill" Color="FF20C040"/>
  </Colorizers>
  <Parts>
    <Part Name="back" Width="8" Height="8" ResizeType="Tile" ColorizerName="back"/>
    <Part Name="off" Width="8" Height="8" ResizeType="Tile" ColorizerName="off"/>
    <Part Name="on" Width="8" Height="8" ResizeType="Tile" ColorizerName="on"/>
  </Parts>
  <Looks>
    <Look Name="back"><ClientPart Name="back" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="off"><ClientPart Name="off" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="on"><ClientPart Name="on" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
  </Looks>
  <LookLists>
    <LookList Name="back" NumLooks="1"><Look Name="back" Index="0"/></LookList>
    <LookList Name="part" NumLooks="1"><Look Name="off" Index="0"/></LookList>
    <LookList Name="toggle" NumLooks="14">
      <Look Name="off" Index="0"/><Look Name="off" Index="1"/><Look Name="off" Index="2"/>
      <Look Name="off" Index="3"/><Look Name="off" Index="4"/><Look Name="off" Index="5"/>
      <Look Name="off" Index="6"/><Look Name="on" Index="7"/><Look Name="on" Index="8"/>
      <Look Name="on" Index="9"/><Look Name="on" Index="10"/><Look Name="on" Index="11"/>
      <Look Name="on" Index="12"/><Look Name="on" Index="13"/>
    </LookList>
  </LookLists>
  <Skins><Skin Name="Standard">
    <SubControl Class="Framework.Panel" Name="mainControl" XPositionAbs="40" YPositionAbs="30" XSizeAbs="320"
                YSizeAbs="200"><Skin Name="Standard" LookList="back"/>
      <SubControl Class="Framework.Button" Name="bypass" XPositionAbs="10" YPositionAbs="10" XSizeAbs="60"
                  YSizeAbs="24">
        <CreateParamList>
          <CreateParam ID="AUTO_VALUE_SET">True</CreateParam>
          <CreateParam ID="USE_PARENT_TOOLTIP">True</CreateParam>
        </CreateParamList>
        <Skin Name="Standard" LookList="toggle"/>
      </SubControl>
      <SubControl Class="Framework.Label" Name="title" XPositionAbs="80" YPositionAbs="10" XSizeAbs="100"
                  YSizeAbs="20"/>
      <SubControl Class="Framework.Slider" Name="gain" XPositionAbs="10" YPositionAbs="50" XSizeAbs="150"
                  YSizeAbs="20">
        <SubControl Class="Framework.Button" Name="thumbStart" XPositionAbs="0" YPositionAbs="0" XSizeAbs="10"
                    YSizeAbs="20"><Skin Name="Standard" LookList="part"/></SubControl>
        <SubControl Class="Framework.Button" Name="thumbEnd" XPositionAbs="140" YPositionAbs="0" XSizeAbs="10"
                    YSizeAbs="20"/>
      </SubControl>
      <SubControl Class="Framework.TextBox" Name="name" XPositionAbs="180" YPositionAbs="50" XSizeAbs="100"
                  YSizeAbs="20"><Skin Name="Standard" LookList="part"/></SubControl>
      <SubControl Class="Framework.ProgressBar" Name="progress" XPositionAbs="10" YPositionAbs="80" XSizeAbs="150"
                  YSizeAbs="10">
        <SubControl Class="Framework.Panel" Name="activeOverlay" XPositionAbs="0" YPositionAbs="0" XSizeAbs="0"
                    YSizeAbs="10"><Skin Name="Standard" LookList="part"/></SubControl>
      </SubControl>
      <SubControl Class="Framework.ScrollBar" Name="bar" XPositionAbs="290" YPositionAbs="10" XSizeAbs="16"
                  YSizeAbs="150">
        <SubControl Class="Framework.Button" Name="dec" XPositionAbs="0" YPositionAbs="0" XSizeAbs="16"
                    YSizeAbs="16"/>
        <SubControl Class="Framework.ScrollChannel" Name="channel" XPositionAbs="0" YPositionAbs="16"
                    XSizeAbs="16" YSizeAbs="118">
          <SubControl Class="Framework.Button" Name="thumb" XPositionAbs="0" YPositionAbs="0" XSizeAbs="16"
                      YSizeAbs="12"><Skin Name="Standard" LookList="part"/></SubControl>
        </SubControl>
        <SubControl Class="Framework.Button" Name="inc" XPositionAbs="0" YPositionAbs="134" XSizeAbs="16"
                    YSizeAbs="16"/>
      </SubControl>
      <SubControl Class="Framework.StatusBar" Name="status" XPositionAbs="0" YPositionAbs="176" XSizeAbs="320"
                  YSizeAbs="24">
        <SubControl Class="Framework.Label" Name="label1" XPositionAbs="0" YPositionAbs="0" XSizeAbs="320"
                    YSizeAbs="24"/>
      </SubControl>
    </SubControl>
    <SubControl Class="Framework.ToolTip" Name="toolTip" XSizeAbs="80" YSizeAbs="20"/>
  </Skin></Skins>
</Application></Demo_Skin_Definitions>)";

// The window's pixels after a full repaint.
ui::null::Pixels Screenshot(HWND window) {
  // Invalidates the whole client area without erasing, then has UpdateWindow paint it at once, so
  // the pixels read next are current.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  ui::null::Pixels pixels;
  EXPECT_TRUE(ui::null::ReadPixels(window, &pixels));
  return pixels;
}

void Key(HWND window, WPARAM virtualKey) {
  // The key-down lParam carries a repeat count of 1.
  SendMessageW(window, WM_KEYDOWN, virtualKey, 1);
  // The key-up lParam is that of a single key release as Win32 lays it out.
  SendMessageW(window, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

TEST(ControlsWindow, EveryControlLoadsAndPaintsAndAnswersClicksAndKeys) {
  // The whole application lives on one new thread: the window, its messages and its message loop.
  // A failing ASSERT returns from this lambda, ending the thread, and the join then lets the test
  // finish.
  std::thread([] {
    FrameworkWinApp program;
    RCPtr<LControlFactory> factory = LControlFactory::Create(StringW(u"Demo"));
    ASSERT_EQ(factory->LoadStringTables(StringW(u"::APP_STRINGS"), StringW(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
    // Subtracting 1 leaves the array's terminating null out of the parsed length.
    ASSERT_EQ(factory->Parse(kAllControlsSkin, sizeof kAllControlsSkin - 1), S_OK);
    RCPtr<WindowTestApplication> app = WindowTestApplication::Create(factory, factory->GetFrameworkStringTable());
    ASSERT_EQ(app->RunApplicationStartup(), S_OK);
    ASSERT_EQ(app->CreateMainWindow(1), S_OK);
    const HWND hwnd = app->GetMainWindow()->m_hWnd;
    RCPtr<LRootWindow> root = app->GetRootWindow(0);
    // The root control is built from the skin's SubControl tree only here, after the window
    // exists. The lookups below depend on it.
    ASSERT_EQ(root->CreateRootControl(app->GetMainControlName()), S_OK);
    app->GetMainWindow()->ShowWindow(SW_SHOW);
    SetActiveWindow(hwnd);
    const RCPtr<LControl> &top = root->GetRootControl();
    ASSERT_TRUE(top);
    // Finds controls by their skin Name at any depth below the top panel.
    auto child = [&](const char16_t *name) { return top->FindChildControl(StringW(name)); };
    RCPtr<LControl> toggle = child(u"bypass");
    auto *slider = dynamic_cast<LSlider *>(child(u"gain").Get());
    auto *bar = dynamic_cast<LScrollbar *>(child(u"bar").Get());
    auto *status = dynamic_cast<LStatusBar *>(child(u"status").Get());
    auto *progress = dynamic_cast<LProgressBar *>(child(u"progress").Get());
    // Each dynamic_cast checks that the skin's Class made the expected control type; a null
    // anywhere stops the test.
    ASSERT_TRUE(dynamic_cast<LButton *>(toggle.Get()) && dynamic_cast<LLabel *>(child(u"title").Get()) && slider &&
                bar && status && progress && dynamic_cast<LPanel *>(top.Get()));

    // A click on the toggle turns it on; only its pixels change.
    const ui::null::Pixels before = Screenshot(hwnd);
    // The origin is in root-window coordinates. Adding 30 and 12 puts the pointer at the middle of
    // the 60×24 toggle.
    const PointT<double> origin = toggle->GetOriginInRoot();
    const LPARAM inside = MAKELPARAM(static_cast<LONG>(origin.x) + 30, static_cast<LONG>(origin.y) + 12);
    // Moving the pointer in first gives the hover that the tooltip check below relies on.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, inside);
    // The toggle shows its panel's tooltip (the kit's strings give it one).
    EXPECT_TRUE(dynamic_cast<LToolTip *>(top->FindChildControl(StringW(u"toolTip")).Get()));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, inside);
    // With AUTO_VALUE_SET, the click alone switches the value to 1, which selects an "on" look
    // from 7 to 13.
    EXPECT_EQ(toggle->GetValue(), 1.0);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(200, 120));  // off every control
    // Runs the queued notifications, so any repaint they cause is in the second screenshot.
    app->ProcessNotificationQueues(true);
    const ui::null::Pixels after = Screenshot(hwnd);
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    // The screenshot holds the whole window, frame included.
    RECT frame{};
    // The screenshot counts from the window's outer corner, so the client origin's offset from it
    // is added to the toggle's position.
    GetWindowRect(hwnd, &frame);
    POINT client{0, 0};
    ClientToScreen(hwnd, &client);
    // 60×24 is the toggle's size in the skin.
    const RectT<LONG> look(client.x - frame.left + static_cast<LONG>(origin.x),
                           client.y - frame.top + static_cast<LONG>(origin.y), 60, 24);
    // ASSERT inside the loop stops at the first wrong pixel instead of reporting every pixel of a
    // bad frame.
    for (LONG y = 0; y < before.height; ++y)
      for (LONG x = 0; x < before.width; ++x) {
        const bool onToggle = x >= look.x && x < look.x + look.width && y >= look.y && y < look.y + look.height;
        if (onToggle) {
          // Off and on are the skin's colorizers FF2040C0 and FF20C040, without the alpha byte.
          ASSERT_EQ(before.At(x, y), RGB(0x20, 0x40, 0xC0)) << x << "," << y;
          ASSERT_EQ(after.At(x, y), RGB(0x20, 0xC0, 0x40)) << x << "," << y;
        } else {
          // Every pixel outside the toggle must be unchanged, the tooltip's area included, since
          // the pointer left the toggle.
          ASSERT_EQ(before.At(x, y), after.At(x, y)) << x << "," << y;
        }
      }

    // End, with the toggle focused, goes to its sibling scroll bar.
    EXPECT_EQ(root->GetFocusControl(), toggle);
    Key(hwnd, VK_END);
    // The scroll bar's value goes to its end, 1.
    EXPECT_EQ(bar->GetValue(), 1.0);
    // Tab moves on to the slider's thumb (the label takes no focus); the
    // arrows it passes up step the slider one unit of its 0..127 range.
    Key(hwnd, VK_TAB);
    ASSERT_TRUE(root->GetFocusControl());
    // The focus lands on a part of the slider (its thumb), not on the slider itself, hence the
    // check on its parent.
    EXPECT_EQ(root->GetFocusControl()->GetParent().Get(), static_cast<LControl *>(slider));
    Key(hwnd, VK_RIGHT);
    Key(hwnd, VK_RIGHT);
    // The slider's value is normalized; ValueFromNormalized turns it back into the range, where
    // two right arrows give 2.
    EXPECT_DOUBLE_EQ(slider->ValueFromNormalized(slider->GetValue()), 2.0);
    // The scroll bar is unchanged, so the arrows reached only the slider.
    EXPECT_EQ(bar->GetValue(), 1.0);

    // A click puts the focus into the text box; typed characters arrive as
    // WM_CHAR and go in at the caret.
    auto *name = dynamic_cast<LTextBox *>(child(u"name").Get());
    ASSERT_TRUE(name);
    // Bound to the window after the skin made it: it has its edit menu.
    ASSERT_TRUE(name->GetContextMenuDescriptor());
    // The context menu must already be there, four items, before the box is ever focused.
    EXPECT_EQ(name->GetContextMenuDescriptor()->GetItemCount(), 4);
    const PointT<double> boxOrigin = name->GetOriginInRoot();
    // 50 and 10 put the click at the middle of the 100×20 text box.
    const LPARAM inBox = MAKELPARAM(static_cast<LONG>(boxOrigin.x) + 50, static_cast<LONG>(boxOrigin.y) + 10);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, inBox);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, inBox);
    EXPECT_TRUE(name->HasFocus());
    // Each WM_CHAR carries a repeat count of 1, so each character goes in once.
    for (const WCHAR c : {u'h', u'i'}) SendMessageW(hwnd, WM_CHAR, c, 1);
    EXPECT_EQ(name->GetText(), StringW(u"hi"));
    // The caret follows the typed text and ends after its second character.
    EXPECT_EQ(name->GetCaret(), 2);

    status->PostStatusText(StringW(u"Preset saved"));
    // Before the queues run, the posted text must not show yet.
    EXPECT_NE(status->GetStatusText(), StringW(u"Preset saved"));
    app->ProcessNotificationQueues(true);
    // One queue pass delivers the posted text to the status bar.
    EXPECT_EQ(status->GetStatusText(), StringW(u"Preset saved"));

    progress->SetValue(0.5);
    // 150 × 0.5 = 75, the overlay width from the bar's 150-pixel skin width.
    EXPECT_EQ(progress->FindChildControl(StringW(u"activeOverlay"))->GetRect().width, 75);

    // Drops the test's own references, so that only the application holds the root window and the
    // toggle when the window closes.
    toggle.Reset();
    root.Reset();
    // Posted rather than sent, so the close is handled inside Run's message loop.
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    app->Run();
    // After Run returns, the window must have been destroyed.
    EXPECT_FALSE(IsWindow(hwnd));
    app->Shutdown();
  }).join();
}

}  // namespace
