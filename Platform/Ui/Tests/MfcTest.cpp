// The class library subset: message maps, CWinApp::Run's idle periods,
// the modal loop, and the resource exception of a failed registration.
#include <afxwin.h>

#include <ui/NullDriver.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A window whose handlers write what they were given.
class Recorder : public CFrameWnd {
 public:
  // Every handler appends one line here, and the tests compare the whole list.
  std::vector<std::string> log;
  // OnKickIdle ends the modal loop when the idle count in lParam reaches this value.
  LONG stopKickAt = 2;
  int endModalWith = 0;
  // When set, OnKickIdle posts WM_QUIT with 5 instead of calling EndModalLoop(endModalWith).
  bool quitInsteadOfEnding = false;

 protected:
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    log.push_back("key " + std::to_string(nChar) + " " + std::to_string(nRepCnt) + " " + std::to_string(nFlags));
  }
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point) {
    log.push_back("dblclk " + std::to_string(nFlags) + " " + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    log.push_back("wheel " + std::to_string(nFlags) + " " + std::to_string(zDelta) + " " + std::to_string(pt.x));
    return TRUE;
  }
  afx_msg void OnSize(UINT nType, int cx, int cy) {
    log.push_back("size " + std::to_string(nType) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    CWnd::OnSize(nType, cx, cy);
  }
  afx_msg void OnCaptureChanged(CWnd *pWnd) { log.push_back(pWnd ? "capture lost" : "capture released"); }
  afx_msg void OnTimer(UINT_PTR nIDEvent) { log.push_back("timer " + std::to_string(nIDEvent)); }
  afx_msg void OnPaint() {
    log.push_back("paint");
    CWnd::OnPaint();
  }
  afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam) {
    log.push_back("kick " + std::to_string(wParam) + " " + std::to_string(lParam));
    if (lParam == stopKickAt) {
      if (quitInsteadOfEnding) PostQuitMessage(5);
      else EndModalLoop(endModalWith);
    }
    // Nonzero asks for more kicks, so with stopKickAt 2 the loop kicks with counts 0, 1 and 2 and
    // then stops.
    return lParam < stopKickAt;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Recorder, CFrameWnd)
ON_WM_KEYDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEWHEEL()
ON_WM_SIZE()
ON_WM_CAPTURECHANGED()
ON_WM_TIMER()
ON_WM_PAINT()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

// A parent that counts WM_ENTERIDLE.
class Parent : public CWnd {
 public:
  std::vector<WPARAM> enterIdle;

 protected:
  afx_msg LRESULT OnEnterIdle(WPARAM wParam, LPARAM) {
    enterIdle.push_back(wParam);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Parent, CWnd)
ON_MESSAGE(WM_ENTERIDLE, OnEnterIdle)
END_MESSAGE_MAP()

void OnFreshThread(const std::function<void()> &body) {
  // The thread is joined, so references captured by body stay valid, and the body's windows and
  // queue belong to a new thread.
  std::thread thread(body);
  thread.join();
}

TEST(Mfc, MessageMapsCallHandlersWithTheirArguments) {
  OnFreshThread([] {
    Recorder wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"map", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    // Creation sends WM_SIZE with SIZE_RESTORED (0) and the 200x150 size.
    EXPECT_EQ(wnd.log, std::vector<std::string>{"size 0 200x150"});
    wnd.log.clear();
    // lParam is repeat count 3 with 0x4010 in the high word; OnKeyDown gets that high word as
    // nFlags, logged as 16400, and 'Q' as 81.
    wnd.SendMessage(WM_KEYDOWN, 'Q', MAKELPARAM(3, 0x4010));
    wnd.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 9));
    // wParam holds MK_SHIFT (4) low and -120 high, which the map splits into nFlags and zDelta.
    EXPECT_EQ(wnd.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), MAKELPARAM(150, 160)), TRUE);
    SetCapture(wnd.m_hWnd);
    // Releasing sends WM_CAPTURECHANGED with a null lParam, hence the "capture released" line.
    ReleaseCapture();
    wnd.UpdateWindow();
    EXPECT_EQ(wnd.log, (std::vector<std::string>{"key 81 3 16400", "dblclk 1 7,9", "wheel 4 -120 150",
                                                 "capture released", "paint"}));
    // CWnd::OnPaint validated through the default procedure.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.m_hWnd, nullptr);
  });
}

// Counts the idle calls and what was retrieved between them, then quits
// after the third WM_TIMER.
class IdleApp : public CWinApp {
 public:
  std::vector<std::string> log;
  Recorder *window = nullptr;
  int timers = 0;

  // TRUE for counts 0 and 1 makes Run call again with the next count; FALSE at 2 ends the idle
  // period until a message arrives.
  BOOL OnIdle(LONG lCount) override {
    log.push_back(std::to_string(lCount));
    // timers is 1 only in the idle period after the first timer, so a single invalidation is made,
    // and its WM_PAINT is expected not to start an idle period.
    if (lCount == 2 && timers == 1) window->Invalidate(FALSE);  // a WM_PAINT alone
    return lCount < 2;
  }
  BOOL PreTranslateMessage(MSG *msg) override {
    // The quit is posted during the third WM_TIMER, so WM_QUIT is next and no idle period follows
    // that timer.
    if (msg->message == WM_TIMER && ++timers == 3) PostQuitMessage(9);
    if (msg->message == WM_TIMER || msg->message == WM_PAINT) log.push_back(msg->message == WM_TIMER ? "T" : "P");
    return FALSE;
  }
};

TEST(Mfc, RunStartsAnIdlePeriodAfterEveryMessageButPaint) {
  OnFreshThread([] {
    IdleApp app;
    Recorder wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"idle", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
    app.m_pMainWnd = &wnd;
    app.window = &wnd;
    // Painting before Run keeps the first WM_PAINT out of the log.
    wnd.UpdateWindow();
    wnd.SetTimer(1, 33, nullptr);
    EXPECT_EQ(app.Run(), 9);
    // Idle 0 1 2 at start, first timer, idle 0 1 2 invalidating at 2, paint with no idle after it,
    // second timer, idle 0 1 2, third timer, then Run returns the quit's 9.
    EXPECT_EQ(app.log, (std::vector<std::string>{"0", "1", "2", "T", "0", "1", "2", "P", "T", "0", "1", "2", "T"}));
    wnd.DestroyWindow();
  });
}

TEST(Mfc, ModalLoopKicksIdleAndReturnsTheEndResult) {
  struct Case {
    bool quit;
    int result;
  } cases[] = {{false, 42}, {true, -1}};
  for (const Case &c : cases) {
    OnFreshThread([&] {
      Parent parent;
      ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
      Recorder dialog;
      ASSERT_TRUE(dialog.CreateEx(0, nullptr, u"dialog", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, parent.m_hWnd, nullptr));
      dialog.log.clear();
      dialog.endModalWith = 42;
      dialog.quitInsteadOfEnding = c.quit;
      // EndModalLoop's 42 comes back; a quit ends the loop with -1.
      EXPECT_EQ(dialog.RunModalLoop(), c.result);
      // The parent gets WM_ENTERIDLE with MSGF_DIALOGBOX exactly once.
      EXPECT_EQ(parent.enterIdle, std::vector<WPARAM>{MSGF_DIALOGBOX});
      std::vector<std::string> kicks;
      for (const std::string &line : dialog.log)
        if (line.rfind("kick", 0) == 0) kicks.push_back(line);
      EXPECT_EQ(kicks, (std::vector<std::string>{"kick 0 0", "kick 0 1", "kick 0 2"}));
      EXPECT_FALSE(dialog.ContinueModal());
      MSG msg;
      // A quit ends the loop and is posted again for the loop outside.
      EXPECT_EQ(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0, c.quit);
      dialog.DestroyWindow();
      parent.DestroyWindow();
    });
  }
}

TEST(Mfc, ParentFrameAndRegisteredClasses) {
  OnFreshThread([] {
    Recorder frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"frame", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    Parent middle;
    ASSERT_TRUE(middle.CreateEx(0, nullptr, u"middle", WS_CHILD, 0, 0, 50, 50, frame.m_hWnd, nullptr));
    Parent inner;
    ASSERT_TRUE(inner.CreateEx(0, nullptr, u"inner", WS_CHILD, 0, 0, 10, 10, middle.m_hWnd, nullptr));
    // GetParentFrame walks up past the plain CWnd middle to the CFrameWnd; a top-level frame has
    // none.
    EXPECT_EQ(inner.GetParentFrame(), &frame);
    EXPECT_EQ(frame.GetParentFrame(), nullptr);
    LPCWSTR name = AfxRegisterWndClass(CS_DBLCLKS | CS_OWNDC, LoadCursorW(nullptr, IDC_ARROW));
    // The same style and cursor give back the same registered class name.
    EXPECT_EQ(name, AfxRegisterWndClass(CS_DBLCLKS | CS_OWNDC, LoadCursorW(nullptr, IDC_ARROW)));
    WNDCLASSEXW info{};
    EXPECT_TRUE(GetClassInfoExW(nullptr, name, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS | CS_OWNDC));
    CDC *dc = frame.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(frame.ReleaseDC(dc), 1);
    frame.DestroyWindow();
    // Destroying the frame destroys its children, and their CWnd objects lose their handles.
    EXPECT_EQ(inner.m_hWnd, nullptr);
  });
}

// FromHandle's wrapper of a window no CWnd owns goes at a later FromHandle
// once its window is gone, and when a CWnd attaches the window; neither
// used to return: the wrapper's destructor took the map's lock the thread
// already held (a panel asked twice by WM_COPYDATA stopped answering).
TEST(Mfc, TemporaryWrappersGoWhenTheirWindowGoesOrIsAttached) {
  // Shared ownership keeps the promise alive for the detached thread even if the wait below gives
  // up first.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached rather than joined, so a hung thread cannot keep the test from ending.
  std::thread([done] {
    HWND first = CreateWindowExW(0, u"Static", u"a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"Static", u"b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // These windows have no CWnd: FromHandle gives a temporary wrapper and FromHandlePermanent
    // finds no owner.
    EXPECT_EQ(CWnd::FromHandle(first)->m_hWnd, first);
    EXPECT_EQ(CWnd::FromHandlePermanent(first), nullptr);
    DestroyWindow(first);
    EXPECT_EQ(CWnd::FromHandle(second)->m_hWnd, second);
    CWnd owner;
    EXPECT_TRUE(owner.Attach(second));
    // After Attach, FromHandle returns the attached CWnd, not a temporary.
    EXPECT_EQ(CWnd::FromHandle(second), &owner);
    // Detaching before DestroyWindow leaves owner without a handle when it is destroyed at the end
    // of the scope.
    EXPECT_EQ(owner.Detach(), second);
    DestroyWindow(second);
    done->set_value();
  }).detach();
  // A thread that waits on itself never ends: the bound tells it.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the thread hung";
}

}  // namespace
