// Device input through the Null driver: key state as the thread retrieves
// it, the key flags of lParam, characters, double clicks, capture and
// activation by a click.
#include "WindowTesting.h"

#include <ui/NullDriver.h>

namespace uitest {
namespace {

// Drains the calling thread's queue and returns the removed messages in order. Each one is still
// translated and dispatched: TranslateMessage posts WM_CHAR or WM_SYSCHAR for key downs, which
// this same loop then removes, so characters follow their key message.
std::vector<MSG> Retrieve() {
  std::vector<MSG> out;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Paints are dispatched but not returned, so the compared lists hold only input; an
    // undispatched WM_PAINT would stay unvalidated and could come back on each peek.
    if (msg.message != WM_PAINT) out.push_back(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return out;
}

std::vector<UINT> Ids(const std::vector<MSG> &messages) {
  std::vector<UINT> out;
  for (const MSG &msg : messages) out.push_back(msg.message);
  return out;
}

TEST(Keyboard, KeyStateFollowsRetrievalWhileAsyncStateIsNow) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow();
    Retrieve();
    ui::null::Key('K', true, GetTickCount());
    // GetKeyState reports the state as of the last message the thread retrieved, so the injected
    // press is not visible there yet, while GetAsyncKeyState already sees it.
    EXPECT_FALSE(GetKeyState('K') & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState('K') & 0x8000);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.hwnd, hwnd);
    // Retrieving the WM_KEYDOWN updates the thread's key state: 0x8000 is the down bit and the low
    // bit is the toggle.
    EXPECT_TRUE(GetKeyState('K') & 0x8000);
    EXPECT_EQ(GetKeyState('K') & 1, 1);
    ui::null::Key('K', false, GetTickCount());
    Retrieve();
    EXPECT_FALSE(GetKeyState('K') & 0x8000);
    EXPECT_EQ(GetKeyState('K') & 1, 1);  // toggled by the one press
    DestroyWindow(hwnd);
  });
}

TEST(Keyboard, KeyMessagesCarryWindowsFlags) {
  struct Case {
    std::vector<std::pair<BYTE, bool>> keys;  // injected in order; the last one is checked
    UINT message;
    WORD highWord;  // the flags above the scan code
    WPARAM wParam;
  } cases[] = {
      {{{'X', true}}, WM_KEYDOWN, 0x0000, 'X'},
      {{{'X', true}, {'X', true}}, WM_KEYDOWN, KF_REPEAT, 'X'},
      {{{'X', true}, {'X', false}}, WM_KEYUP, KF_REPEAT | KF_UP, 'X'},
      {{{VK_MENU, true}}, WM_SYSKEYDOWN, KF_ALTDOWN, VK_MENU},
      {{{VK_MENU, true}, {'X', true}}, WM_SYSKEYDOWN, KF_ALTDOWN, 'X'},
      {{{VK_MENU, true}, {'X', true}, {'X', true}}, WM_SYSKEYDOWN, KF_ALTDOWN | KF_REPEAT, 'X'},
      {{{VK_MENU, true}, {VK_MENU, false}}, WM_SYSKEYUP, KF_REPEAT | KF_UP, VK_MENU},
      {{{VK_F10, true}}, WM_SYSKEYDOWN, 0x0000, VK_F10},
      {{{VK_CONTROL, true}, {VK_MENU, true}, {'X', true}}, WM_KEYDOWN, KF_ALTDOWN, 'X'},
      {{{VK_RCONTROL, true}}, WM_KEYDOWN, KF_EXTENDED, VK_CONTROL},
  };
  for (const Case &c : cases) {
    OnFreshThread([&] {
      HWND hwnd = MakeWindow();
      Retrieve();
      // Every key of the case goes in before any retrieval, so all their messages are already
      // queued when Retrieve runs.
      for (auto [key, down] : c.keys) ui::null::Key(key, down, GetTickCount());
      std::vector<MSG> messages = Retrieve();
      ASSERT_FALSE(messages.empty());
      // The checked message is the last key message, skipping the translated characters that
      // follow it; a single 'X' press gives WM_KEYDOWN then WM_CHAR, and the WM_KEYDOWN is taken.
      MSG last = messages.back();
      for (const MSG &msg : messages)
        if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) last = msg;
      EXPECT_EQ(last.message, c.message) << c.keys.size();
      // The 0xFF00 mask drops the scan code byte and keeps the flags: a second 'X' press has
      // KF_REPEAT since the key was already down, a release has KF_UP and KF_REPEAT, and
      // Ctrl+Alt+X stays WM_KEYDOWN yet carries KF_ALTDOWN.
      EXPECT_EQ(HIWORD(last.lParam) & 0xFF00, c.highWord) << c.keys.size();
      EXPECT_EQ(LOWORD(last.lParam), 1);
      // VK_RCONTROL arrives as VK_CONTROL in wParam, its side shown only by KF_EXTENDED.
      EXPECT_EQ(last.wParam, c.wParam);
      // Leave the keyboard as it was found.
      for (auto [key, down] : c.keys)
        if (down) ui::null::Key(key, false, GetTickCount());
      Retrieve();
      DestroyWindow(hwnd);
    });
  }
}

TEST(Keyboard, TranslateMessageGivesUsLayoutCharacters) {
  struct Case {
    std::vector<BYTE> held;
    BYTE key;
    WCHAR character;
  } cases[] = {
      {{}, 'A', u'a'},          {{VK_SHIFT}, 'A', u'A'}, {{}, '1', u'1'},      {{VK_SHIFT}, '1', u'!'},
      {{VK_CONTROL}, 'C', 3},   {{}, VK_OEM_2, u'/'},    {{VK_SHIFT}, VK_OEM_7, u'"'}, {{}, VK_RETURN, u'\r'},
  };
  for (const Case &c : cases) {
    OnFreshThread([&] {
      HWND hwnd = MakeWindow();
      Retrieve();
      // Modifiers go down before the key, so their messages are retrieved first and the key's
      // translation sees them held.
      for (BYTE key : c.held) ui::null::Key(key, true, GetTickCount());
      ui::null::Key(c.key, true, GetTickCount());
      std::vector<MSG> messages = Retrieve();
      std::u16string typed;
      for (const MSG &msg : messages)
        if (msg.message == WM_CHAR) typed.push_back(static_cast<WCHAR>(msg.wParam));
      // Exactly one character per case; Ctrl+C gives the control character 3.
      EXPECT_EQ(typed, std::u16string(1, c.character)) << static_cast<int>(c.key);
      // Every pressed key is released and the releases retrieved, so no key stays down for the
      // next case.
      for (BYTE key : c.held) ui::null::Key(key, false, GetTickCount());
      ui::null::Key(c.key, false, GetTickCount());
      Retrieve();
      DestroyWindow(hwnd);
    });
  }
  OnFreshThread([] {
    HWND hwnd = MakeWindow();
    Retrieve();
    // Text sends characters without keys; they are expected as WM_CHAR wParams spelling the same
    // string, é included.
    ui::null::Text(u"h\u00e9!", GetTickCount());
    std::u16string typed;
    for (const MSG &msg : Retrieve())
      if (msg.message == WM_CHAR) typed.push_back(static_cast<WCHAR>(msg.wParam));
    EXPECT_EQ(typed, u"h\u00e9!");
    DestroyWindow(hwnd);
  });
}

TEST(Mouse, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  struct Case {
    UINT classStyle;
    DWORD interval;
    LONG offset;
    std::vector<UINT> expected;
  } cases[] = {
      {CS_DBLCLKS, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {CS_DBLCLKS, 100, 2, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {CS_DBLCLKS, 600, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {CS_DBLCLKS, 100, 5, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {0, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
  };
  for (const Case &c : cases) {
    OnFreshThread([&] {
      // Only the class style changes the outcome in the last case: without CS_DBLCLKS the second
      // press stays WM_LBUTTONDOWN.
      HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {100, 100, 300, 250}, 0, c.classStyle);
      Retrieve();
      POINT at = OnScreen(hwnd, {20, 30});
      DWORD time = GetTickCount() + 10000;  // far from any earlier click
      ui::null::MouseButton(VK_LBUTTON, true, at, time);
      ui::null::MouseButton(VK_LBUTTON, false, at, time + 10);
      // The cases bracket the limits: 100 ms with 0 or 2 px gives a double click, 600 ms or 5 px a
      // second plain press.
      POINT again{at.x + c.offset, at.y};
      ui::null::MouseButton(VK_LBUTTON, true, again, time + c.interval);
      ui::null::MouseButton(VK_LBUTTON, false, again, time + c.interval + 10);
      std::vector<MSG> messages = Retrieve();
      EXPECT_EQ(Ids(messages), c.expected) << c.interval << " ms, " << c.offset << " px";
      ASSERT_EQ(messages.size(), 4u);
      // Button messages carry client coordinates: the {20, 30} handed to OnScreen comes back.
      EXPECT_EQ(LOWORD(messages[0].lParam), 20);
      EXPECT_EQ(HIWORD(messages[0].lParam), 30);
      EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
      EXPECT_EQ(messages[1].wParam, 0u);
      // The message time is the injected time, not the moment of retrieval.
      EXPECT_EQ(messages[0].time, time);
      DestroyWindow(hwnd);
    });
  }
}

TEST(Mouse, CaptureKeepsTheMouseAndReportsItsLoss) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {100, 100, 300, 250});
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, {500, 100, 700, 250});
    SetActiveWindow(hwnd);
    Retrieve();
    EXPECT_EQ(SetCapture(hwnd), nullptr);
    EXPECT_EQ(GetCapture(), hwnd);
    // (600, 400) lies outside both windows, yet with the capture held the move and the release
    // still go to hwnd.
    ui::null::MouseMove(POINT{600, 400}, GetTickCount());
    ui::null::MouseButton(VK_LBUTTON, false, POINT{600, 400}, GetTickCount());
    std::vector<MSG> messages = Retrieve();
    ASSERT_EQ(Ids(messages), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONUP}));
    EXPECT_EQ(messages[0].hwnd, hwnd);
    // The expected 500 and 300 are 600 - 100 and 400 - 100, relative to hwnd's top-left at (100,
    // 100); the SHORT casts keep points outside the client area signed.
    EXPECT_EQ(static_cast<SHORT>(LOWORD(messages[1].lParam)), 500);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(messages[1].lParam)), 300);
    Journal::Clear();
    EXPECT_EQ(SetCapture(other), hwnd);
    std::vector<Seen> seen = Journal::Take();
    ASSERT_EQ(seen.size(), 1u);
    // The window losing the capture gets WM_CAPTURECHANGED with the new captor in lParam.
    EXPECT_EQ(seen[0].hwnd, hwnd);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(other));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(other);
    DestroyWindow(hwnd);
  });
}

TEST(Mouse, AClickActivatesBeforeTheButtonMessageAndTheFrameGetsNonClientPresses) {
  OnFreshThread([] {
    HWND first = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, {100, 100, 300, 250});
    HWND second = MakeWindow(WS_POPUP | WS_VISIBLE, {500, 100, 700, 250});
    ASSERT_EQ(GetActiveWindow(), second);
    Retrieve();
    Journal::Clear();
    POINT inside = OnScreen(first, {10, 10});
    ui::null::MouseButton(VK_LBUTTON, true, inside, GetTickCount());
    ui::null::MouseButton(VK_LBUTTON, false, inside, GetTickCount());
    Retrieve();
    std::vector<std::pair<UINT, WPARAM>> seen;
    // LOWORD of wParam is kept since WM_ACTIVATE's high word holds the minimized flag; the
    // expected order puts activation by click before the button message.
    for (const Seen &s : Journal::Take())
      if (s.hwnd == first && (s.message == WM_ACTIVATE || s.message == WM_LBUTTONDOWN))
        seen.emplace_back(s.message, LOWORD(s.wParam));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_ACTIVATE, WA_CLICKACTIVE},
                                                          {WM_LBUTTONDOWN, MK_LBUTTON}}));
    EXPECT_EQ(GetActiveWindow(), first);
    ui::null::MouseButton(VK_LBUTTON, true, POINT{200, 105}, GetTickCount());  // on the caption
    ui::null::MouseButton(VK_LBUTTON, false, POINT{200, 105}, GetTickCount());
    std::vector<MSG> messages = Retrieve();
    ASSERT_FALSE(messages.empty());
    // A caption press becomes a non-client message with the hit-test code in wParam and screen
    // coordinates in lParam, hence 200.
    EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_NCLBUTTONDOWN));
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(LOWORD(messages[0].lParam), 200);
    DestroyWindow(second);
    DestroyWindow(first);
  });
}

TEST(Mouse, AClickOnTheCloseBoxClosesTheWindowThroughSysCommand) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, {100, 100, 300, 250});
    Retrieve();
    Journal::Clear();
    // Twelve pixels in from the top-right corner of the window rectangle {100, 100, 300, 250}.
    const POINT closeBox{300 - 12, 100 + 12};
    ASSERT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(closeBox.x, closeBox.y)), HTCLOSE);
    ui::null::MouseButton(VK_LBUTTON, true, closeBox, GetTickCount());
    ui::null::MouseButton(VK_LBUTTON, false, closeBox, GetTickCount());
    Retrieve();
    std::vector<std::pair<UINT, WPARAM>> seen;
    // The close-box click is expected to become WM_SYSCOMMAND with SC_CLOSE, then WM_CLOSE, which
    // destroys the window, so no DestroyWindow follows.
    for (const Seen &s : Journal::Take())
      if (s.hwnd == hwnd && (s.message == WM_SYSCOMMAND || s.message == WM_CLOSE)) seen.emplace_back(s.message, s.wParam);
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}}));
    EXPECT_FALSE(IsWindow(hwnd));
  });
}

// The target of a mouse message is decided when the thread comes to it, as
// Windows does: a window that keeps the capture after a click inside it and
// lets it go on a move onto its frame (as the framework's window does) gets
// a close-box click whose move, press and release all came before it
// pumped; a window that holds the capture on purpose still gets the press.
WNDPROC g_recordProc = nullptr;
bool g_releaseOnFrame = false;

// On a move while this window holds the capture, maps the client point to screen and hit-tests it;
// any result other than HTCLIENT releases the capture before the message goes to the procedure
// replaced at subclassing.
LRESULT CALLBACK CaptureUntilFrame(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE && g_releaseOnFrame && GetCapture() == hwnd) {
    // Captured moves may lie outside the client area, so the coordinates are read as signed.
    POINT screen{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    ClientToScreen(hwnd, &screen);
    if (SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) != HTCLIENT) ReleaseCapture();
  }
  return CallWindowProcW(g_recordProc, hwnd, message, wParam, lParam);
}

TEST(Mouse, AClickOnTheCloseBoxAfterAMoveThatEndedTheCaptureReachesTheFrame) {
  for (bool releaseOnFrame : {true, false}) {
    OnFreshThread([&] {
      g_releaseOnFrame = releaseOnFrame;
      HWND hwnd = MakeWindow(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, {100, 100, 300, 250});
      // SetWindowLongPtrW returns the old procedure, which CaptureUntilFrame forwards every
      // message to.
      g_recordProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptureUntilFrame)));
      SetActiveWindow(hwnd);
      Retrieve();
      SetCapture(hwnd);  // kept after a click inside
      const POINT closeBox{300 - 12, 100 + 12};
      // Move, press and release are all queued before the thread pumps, so the press's target
      // depends on what the handling of the move did.
      ui::null::MouseMove(closeBox, GetTickCount());
      ui::null::MouseButton(VK_LBUTTON, true, closeBox, GetTickCount());
      ui::null::MouseButton(VK_LBUTTON, false, closeBox, GetTickCount());
      std::vector<UINT> ids = Ids(Retrieve());
      // With the release, the press is decided after the capture is gone and reaches the close box
      // as WM_NCLBUTTONDOWN, destroying the window; without it, the captured window gets client
      // button messages and stays.
      if (releaseOnFrame) {
        EXPECT_EQ(ids, (std::vector<UINT>{WM_MOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP}));
        EXPECT_FALSE(IsWindow(hwnd));
      } else {
        EXPECT_EQ(ids, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
        EXPECT_TRUE(IsWindow(hwnd));
        ReleaseCapture();
        DestroyWindow(hwnd);
      }
    });
  }
}

TEST(Mouse, WheelCarriesTheSignedDeltaAndTheScreenPoint) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow();
    Retrieve();
    ui::null::Key(VK_CONTROL, true, GetTickCount());
    ui::null::MouseWheel(POINT{150, 150}, -240, false, GetTickCount());
    ui::null::MouseWheel(POINT{150, 150}, 40, true, GetTickCount());
    std::vector<MSG> messages = Retrieve();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].message, static_cast<UINT>(WM_MOUSEWHEEL));
    // The delta is the signed high word of wParam, so -240 stays negative; the second call's true
    // yields WM_MOUSEHWHEEL.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(messages[1].wParam), -240);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(messages[1].wParam), MK_CONTROL);
    EXPECT_EQ(LOWORD(messages[1].lParam), 150);
    EXPECT_EQ(messages[2].message, static_cast<UINT>(WM_MOUSEHWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(messages[2].wParam), 40);
    ui::null::Key(VK_CONTROL, false, GetTickCount());
    Retrieve();
    DestroyWindow(hwnd);
  });
}

}  // namespace
}  // namespace uitest
