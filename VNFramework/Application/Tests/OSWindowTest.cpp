// The main window over the in-process window system (Null driver): the
// messages it turns into root-window calls, the close box, sizes, the
// display change and the second start's command line.
#include "Application/OSWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "Application/FrameworkApp.h"
#include "ControlFixture.h"
#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"
#include "RecordingControl.h"
#include "WindowTestApplication.h"

namespace {

using namespace VN;
using VN::Testing::ControlFixture;
using VN::Testing::HeardIds;
using VN::Testing::RecordingControl;
using VN::Testing::TestApplication;
using Lines = std::vector<std::string>;
using String = StringT<WCHAR, char>;

// Keeps the command lines a second start forwards.
class ForwardedCommandLines : public TestApplication {
 public:
  static RCPtr<ForwardedCommandLines> Create(const RCPtr<LControlFactory> &factory) {
    return RCPtr<ForwardedCommandLines>(new ForwardedCommandLines(factory));
  }
  // Each forwarded line is narrowed and appended to received. The test of the second start's
  // records expects an empty entry for a record whose first byte is zero, and no entry for a
  // record that is empty, has no data or has another id.
  HRESULT OnInstanceCommandLine(const String &text) override {
    received.push_back(text.ToNarrow().GetChars());
    return S_OK;
  }
  // Holds the lines in the order they arrive, so a test can compare the whole sequence.
  Lines received;

 private:
  // Built with no string table and an empty name; only Create can make one, so the object is
  // always held by an RCPtr.
  explicit ForwardedCommandLines(const RCPtr<LControlFactory> &factory)
      : TestApplication(factory, RCPtr<LStringTable>(), "") {}
};

// Windows live on the thread that made them: each test runs on a fresh one.
void OnFreshThread(const std::function<void()> &body) {
  // The window and its renderer are created and destroyed inside body. join() waits, so the test
  // only ends after that thread has cleaned up. An ASSERT that fails inside body returns from body
  // only.
  std::thread thread(body);
  thread.join();
}

struct Window {
  // A GDI+ window of 300 x 200 client pixels at (100, 100) with a recording
  // root control, active.
  explicit Window(DWORD style = WS_POPUP | WS_VISIBLE) {
    os = new OSWindow;
    EXPECT_TRUE(os->CreateEx(0, nullptr, u"main", style, 100, 100, 300, 200, nullptr, nullptr));
    hwnd = os->m_hWnd;
    EXPECT_EQ(os->CreateRenderer(1), S_OK);
    root = os->GetRootWindow();
    // A recording control with no parent, named "top", so every log line the tests expect starts
    // with "top".
    control = LControl::Create<RecordingControl>(RCPtr<LControl>(), ControlFixture::Descriptor(u"top"));
    VN::Testing::AddSolidLook(*control, VN::Testing::SolidLook(0xFF808080), 1.0f);
    root->SetRootControl(control);
    // The window must be active: the root window drops mouse input while it is inactive, and the
    // wheel test asserts IsActive() first.
    SetActiveWindow(hwnd);
    // Clears what construction logged, so each test's expectations start from an empty log.
    RecordingControl::Log().clear();
  }
  // The references to the root window and the control are dropped before the HWND is destroyed.
  // The IsWindow check skips the destroy when the window no longer exists.
  ~Window() {
    root.Reset();
    control.Reset();
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // SendMessageW runs the window procedure synchronously and returns its result. Tests compare
  // that result, for example 1 for WM_DISPLAYCHANGE.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd, message, wParam, lParam); }

  OSWindow *os;
  HWND hwnd;
  RCPtr<LRootWindow> root;
  RCPtr<LControl> control;
};

// Returns the lines logged since the last take and empties the log, so consecutive expectations do
// not overlap.
Lines TakeLog() {
  Lines log = RecordingControl::Log();
  RecordingControl::Log().clear();
  return log;
}

TEST(OSWindow, OneWheelCallPerMessageThatCompletesANotch) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    ASSERT_TRUE(window.os->IsActive());
    // An answer of 0 counts as handled, so the wheel is not passed on to the focus control as
    // well.
    RecordingControl::Of(window.control).wheelAnswer = 0;
    window.Send(WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    TakeLog();
    // WM_MOUSEWHEEL carries screen coordinates. With the borderless popup's client area at (100,
    // 100), the point (150, 150) maps to the client point (50, 50). The delta of 240 is two
    // notches but gives one call.
    window.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(150, 150));
    EXPECT_EQ(TakeLog(), (Lines{"top MouseWheel 50,50 1"}));
    // Deltas of 40 add up to 80, which does not complete a 120 notch, so nothing is logged. The
    // third 40 reaches 120 and logs one call at 160 - 100 = 60.
    window.Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 40), MAKELPARAM(150, 150));
    window.Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 40), MAKELPARAM(150, 150));
    EXPECT_TRUE(TakeLog().empty());
    window.Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 40), MAKELPARAM(160, 150));
    EXPECT_EQ(TakeLog(), (Lines{"top MouseWheel 60,50 1"}));
  });
}

TEST(OSWindow, AReleaseOutsideWithEveryButtonUpGivesTheCaptureBack) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    window.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), window.hwnd);
    window.Send(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(GetCapture(), window.hwnd);  // a release inside keeps it
    window.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // x = 400 lies beyond the 300-pixel client width, so the release below happens outside the
    // window with no button down.
    window.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 10));
    window.Send(WM_LBUTTONUP, 0, MAKELPARAM(400, 10));
    EXPECT_EQ(GetCapture(), nullptr);
    // The press count started again: the next press takes the capture.
    window.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), window.hwnd);
    window.Send(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  });
}

TEST(OSWindow, ThePointerLeavingOverTheFrameWithNoButtonDownGivesTheCaptureBack) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetForegroundWindow(window.hwnd);
    window.Send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
    EXPECT_EQ(GetCapture(), window.hwnd);
    // With WS_OVERLAPPEDWINDOW the client area is surrounded by a frame, so client x = -2 falls on
    // the left border rather than in the client area.
    window.Send(WM_MOUSEMOVE, 0, MAKELPARAM(-2, 30));  // on the left border
    EXPECT_EQ(GetCapture(), nullptr);
  });
}

TEST(OSWindow, MouseModifiersComeFromTheMessageAndAltFromTheKeyState) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    // WM_MOUSEMOVE carries client coordinates, which the control receives unchanged as 30,40.
    window.Send(WM_MOUSEMOVE, MK_CONTROL | MK_SHIFT, MAKELPARAM(30, 40));
    const Lines log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "top MouseMove 30,40 9");
  });
}

TEST(OSWindow, TheCloseBoxOfTheMainWindowAsksTheApplicationAndAltF4DoesNothing) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    RCPtr<HeardIds> heard(new HeardIds);
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                                u"NID_APP_EXIT_REQ");
    Window main;
    Window other;
    // Alt+F4 is delivered as raw system-key messages, with no SC_CLOSE; the window must stay.
    main.Send(WM_SYSKEYDOWN, VK_F4, MAKELPARAM(1, KF_ALTDOWN));
    main.Send(WM_SYSKEYUP, VK_F4, MAKELPARAM(1, KF_ALTDOWN | KF_UP));
    EXPECT_TRUE(IsWindow(main.hwnd));
    // The close box does not destroy the window. It queues NID_APP_EXIT_REQ, which is heard only
    // once the queues are processed below.
    main.Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(main.hwnd));
    app->ProcessNotificationQueues(false);
    EXPECT_EQ(heard->ids, (Lines{"NID_APP_EXIT_REQ"}));
    // Another window's close box closes its root window.
    other.Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(other.root->IsModalEndPending());
    EXPECT_FALSE(main.root->IsModalEndPending());
    heard->UnregisterFromAll();
  });
}

TEST(OSWindow, AMinimizedSizeSetsTheRenderTargetOnlyAndADisplayChangeRepaintsAll) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    const RectT<double> before = window.control->GetRect();
    // A minimized size reaches the render context only: the control keeps its earlier rectangle.
    window.Send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(160, 24));
    EXPECT_EQ(window.os->GetRenderContext()->rect, RectT<LONG>(0, 0, 160, 24));
    EXPECT_EQ(window.control->GetRect(), before);
    RectRegion taken;
    // This first take empties the pending invalid region, so the second take holds only what the
    // display change invalidated: the whole 300 x 200 client area.
    window.root->TakeInvalidRegion(taken);
    EXPECT_EQ(window.Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024)), 1);
    window.root->TakeInvalidRegion(taken);
    EdgeRect bounds;
    ASSERT_TRUE(taken.GetBounds(bounds));
    EXPECT_EQ(bounds.right - bounds.left, 300);
    EXPECT_EQ(bounds.bottom - bounds.top, 200);
  });
}

// The data of a second start is read within cbData only (the sender may be
// any process on the desktop).
TEST(OSWindow, ASecondStartsCommandLineIsReadWithinItsRecordOnly) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    char unterminated[8] = {'a', 'b', 'c', 'd', 'e', 'X', 'Y', 'Z'};
    char zeroFirst[4] = {0, 'q', 'r', 0};
    // Worked case: the first record is 5 bytes of a buffer with no zero, giving "abcde" with X, Y
    // and Z never read. The zero-first record gives "". A length of 0, a null pointer, or an id
    // other than kInstanceCommandLine forwards nothing.
    COPYDATASTRUCT records[] = {{OSWindow::kInstanceCommandLine, 5, unterminated},
                                {OSWindow::kInstanceCommandLine, 4, zeroFirst},
                                {OSWindow::kInstanceCommandLine, 0, unterminated},
                                {OSWindow::kInstanceCommandLine, 5, nullptr},
                                {0x466, 5, unterminated}};
    for (COPYDATASTRUCT &record : records)
      window.Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    EXPECT_EQ(app->received, (Lines{"abcde", ""}));
  });
}

// An exiting application's idle hook does nothing, while the idle pass of an
// OS window's own modal loop still drains the queues.
TEST(OSWindow, TheModalLoopsIdlePassDrainsWhenTheApplicationIsExiting) {
  OnFreshThread([] {
    auto app = ForwardedCommandLines::Create(LControlFactory::Create(String(u"Test")));
    Window window;
    RCPtr<HeardIds> heard(new HeardIds);
    RCPtr<LNotificationCenter> center = LNotificationCenterManager::GetApplicationCenter();
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_LATER");
    // Delivering the exit request directly puts the application into its exiting state before
    // NID_LATER is queued.
    app->ReceiveNotification(RCPtr<LNotificationDistributor>(), LNotification::Create(u"NID_APP_EXIT_REQ"));
    ASSERT_TRUE(app->IsExiting());
    center->Enqueue(LNotification::Create(u"NID_LATER"));
    VN::Testing::FrameworkWinApp program;
    // While the application is exiting, its idle hook returns false and leaves NID_LATER in the
    // queue.
    EXPECT_FALSE(program.OnIdle(0));
    EXPECT_TRUE(heard->ids.empty());
    // WM_KICKIDLE with MSGF_DIALOGBOX is the modal loop's idle pass. It returns 0 and still drains
    // the queue, so NID_LATER is heard.
    EXPECT_EQ(window.Send(WM_KICKIDLE, MSGF_DIALOGBOX, 0), 0);
    EXPECT_EQ(heard->ids, (Lines{"NID_LATER"}));
    heard->UnregisterFromAll();
  });
}

}  // namespace
