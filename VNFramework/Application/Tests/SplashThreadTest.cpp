// The splash window on its thread: its place and size, the progress bar's
// place, the animation's steps and its end, a position that stops an
// animation, the bar colour that makes the bar, a start without a picture,
// a missing picture file, and a thread still painting when Stop gives up
// waiting for it (the address-sanitizer tree catches a freed picture).
#include "Application/SplashThread.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <platform/DebugOutput.h>

#include <chrono>
#include <memory>

#include <machine/MachineTest.h>
#include <machine/WaitUntil.h>

#include "KitFiles.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using namespace VN;
using machine::WaitUntil;
using String = StringT<WCHAR, char>;

constexpr LONG kWidth = 120, kHeight = 80;

RCPtr<LBitmap> Picture() {
  return LBitmap::CreateFilledBitmap(PointT<LONG>(kWidth, kHeight), ColorRGBAf{0.2f, 0.4f, 0.8f, 1.0f});
}

HWND BarOf(HWND splash) { return splash ? GetWindow(splash, GW_CHILD) : nullptr; }

LRESULT Position(HWND bar) { return SendMessageW(bar, PBM_GETPOS, 0, 0); }

// A machine for the splash's thread.
using SplashThreadTest = machine::MachineTest;

// A started splash with a picture and its window.
class Splash : public machine::MachineTest {
 protected:
  void SetUp() override {
    machine::MachineTest::SetUp();
    ASSERT_TRUE(booted());
    platform::TakeDebugOutput();
    splash->SetImage(Picture());
    splash->Start();
    window = splash->GetWindow();
    ASSERT_NE(window, nullptr);
  }
  // Waits for the bar and for its position.
  HWND WaitForBarAt(LRESULT position) {
    EXPECT_TRUE(WaitUntil([&] { return BarOf(window) != nullptr; }));
    HWND bar = BarOf(window);
    EXPECT_TRUE(WaitUntil([&] { return Position(bar) == position; })) << "at " << Position(bar);
    return bar;
  }
  // True when the position leaves `position` within three animation ticks.
  static bool MovesWithinThreeTicks(HWND bar, LRESULT position) {
    return WaitUntil([&] { return Position(bar) != position; },
                     std::chrono::milliseconds(3 * SplashThread::kTickMilliseconds));
  }

  void TearDown() override {
    splash.reset();
    machine::MachineTest::TearDown();
  }

  std::unique_ptr<SplashThread> splash = std::make_unique<SplashThread>();
  HWND window = nullptr;
};

TEST_F(Splash, TheWindowIsCentredInThePictureSizeWithTheBarAboveItsBottom) {
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, (work.left + work.right - kWidth) >> 1);
  EXPECT_EQ(frame.top, (work.top + work.bottom - kHeight) >> 1);
  EXPECT_EQ(frame.right - frame.left, kWidth);
  EXPECT_EQ(frame.bottom - frame.top, kHeight);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);

  splash->SetProgress(40);
  HWND bar = WaitForBarAt(40);
  RECT barRect{};
  GetWindowRect(bar, &barRect);
  EXPECT_EQ(barRect.left - frame.left, 4);
  EXPECT_EQ(barRect.top - frame.top, kHeight - 20);
  EXPECT_EQ(barRect.right - barRect.left, kWidth - 8);
  EXPECT_EQ(barRect.bottom - barRect.top, 16);
  EXPECT_EQ(platform::TakeDebugOutput(), "");
}

// Eight seconds: steps of 3 (the step message answers the step it replaces).
TEST_F(Splash, AnEightSecondAnimationStepsByThree) {
  splash->AnimateProgress(0, 100, 8);
  HWND bar = WaitForBarAt(0);
  ASSERT_TRUE(WaitUntil([&] { return Position(bar) != 0; }));
  EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 3, 0), 3);
  EXPECT_EQ(Position(bar) % 3, 0);
}

// Two seconds: 8 ticks of 12 end at 96, where the bar stays until the close
// sets 100.
TEST_F(Splash, ATwoSecondAnimationEndsAt96UntilTheLastPosition) {
  splash->AnimateProgress(0, 100, 2);
  HWND bar = WaitForBarAt(96);
  EXPECT_FALSE(MovesWithinThreeTicks(bar, 96));
  splash->SetProgress(100);
  WaitForBarAt(100);
  SplashThread::Close(splash);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
}

TEST_F(Splash, APositionDuringAnAnimationStopsIt) {
  splash->AnimateProgress(0, 100, 8);
  HWND bar = WaitForBarAt(0);
  ASSERT_TRUE(WaitUntil([&] { return Position(bar) != 0; }));
  splash->SetProgress(50);
  WaitForBarAt(50);
  EXPECT_FALSE(MovesWithinThreeTicks(bar, 50));
}

TEST_F(Splash, TheBarColourMakesTheBarAtZero) {
  constexpr COLORREF kColour = RGB(200, 30, 40);
  ASSERT_EQ(BarOf(window), nullptr);
  PostThreadMessageW(splash->GetThreadId(), SplashThread::kSetBarColor, 0, kColour);
  HWND bar = WaitForBarAt(0);
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(bar, PBM_SETBARCOLOR, 0, kColour) == kColour; }));
}

// A paint held on the splash thread past Stop's wait and past the object's
// deletion still draws from a live picture, and the thread then ends.
HANDLE paintEntered, paintRelease;
WNDPROC splashProc;

LRESULT CALLBACK HeldPaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    SetEvent(paintEntered);
    WaitForSingleObject(paintRelease, machine::kWaitBoundMs);
  }
  return CallWindowProcW(splashProc, hwnd, message, wParam, lParam);
}

TEST_F(Splash, AThreadStillPaintingAfterStopKeepsItsPicture) {
  paintEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  paintRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  splashProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HeldPaint)));
  const DWORD threadId = splash->GetThreadId();
  // A paint under way while the procedure was swapped validates the window
  // after this invalidation, so it is repeated until the held paint begins.
  ASSERT_TRUE(WaitUntil([&] {
    InvalidateRect(window, nullptr, FALSE);
    return WaitForSingleObject(paintEntered, 20) == WAIT_OBJECT_0;
  }));
  splash->Stop();  // gives up after its wait: the thread is held in the paint
  splash.reset();
  SetEvent(paintRelease);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
  // The thread's queue goes with the thread.
  EXPECT_TRUE(WaitUntil([&] { return !PostThreadMessageW(threadId, WM_NULL, 0, 0); }));
  CloseHandle(paintEntered);
  CloseHandle(paintRelease);
}

TEST_F(SplashThreadTest, WithoutAPictureStartReportsTheFailureAndGoesOn) {
  platform::TakeDebugOutput();
  SplashThread splash;
  splash.Start();
  EXPECT_EQ(splash.GetWindow(), nullptr);
  EXPECT_EQ(platform::TakeDebugOutput(), "Error starting SplashThread\n");
  splash.SetProgress(100);
  splash.Stop();
}

TEST_F(SplashThreadTest, NoPictureFileShowsNothingAndClosingDoesNothing) {
  std::unique_ptr<SplashThread> splash = SplashThread::ShowIfPresent(String(u"C:\\no such folder\\Splash.png"));
  EXPECT_EQ(splash, nullptr);
  SplashThread::Close(splash);
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
}

// With the picture file: a splash of its size, animating from 0; the close
// sets 100 and ends the window.
TEST_F(SplashThreadTest, APictureFileShowsTheSplashUntilItIsClosed) {
  VN::Testing::CopyIntoMachine(std::string(FRAMEWORK_UI_TEST_IMAGES) + "/Tile3.png", u"C:\\Splash.png");
  std::unique_ptr<SplashThread> splash = SplashThread::ShowIfPresent(String(u"C:\\Splash.png"));
  ASSERT_NE(splash, nullptr);
  HWND window = splash->GetWindow();
  ASSERT_NE(window, nullptr);
  RCPtr<LBitmap> picture = LBitmap::GetBitmap(String(u"C:\\Splash.png"));
  ASSERT_TRUE(picture);
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, picture->GetWidth());
  EXPECT_EQ(frame.bottom - frame.top, picture->GetHeight());
  EXPECT_TRUE(WaitUntil([&] { return BarOf(window) != nullptr; }));
  SplashThread::Close(splash);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
}

}  // namespace
