// Windows and classes: registration, creation and destruction messages,
// frames and coordinates, showing, placement, window data and the desktop's
// values. Each case runs on a thread of its own.
#include "WindowTesting.h"

#include <array>

namespace uitest {
namespace {

// Checks that class names match regardless of case for registering, looking up and unregistering,
// and the error code each failure leaves.
TEST(Classes, NamesCompareWithoutCaseAndRegisterOnce) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"UiTestOnce";
  ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);
  // Differs from the first name only in case, so it counts as the same class and registration is
  // refused.
  wc.lpszClassName = u"uitestONCE";
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSEXW info{};
  // A third spelling still finds the class and returns the atom from the first registration.
  EXPECT_EQ(GetClassInfoExW(nullptr, u"UITESTONCE", &info), atom);
  EXPECT_TRUE(UnregisterClassW(u"UiTestOnce", nullptr));
  // The class is already gone, so a second unregister fails with its own error.
  EXPECT_FALSE(UnregisterClassW(u"UiTestOnce", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  // Creation from an unregistered class name yields no window and sets
  // ERROR_CANNOT_FIND_WND_CLASS.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Windows, CreationAndDestructionSendTheirMessagesInOrder) {
  OnFreshThread([] {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, 0, CS_DBLCLKS, parent);
    // The journal gathers the messages of every recording window, the parent's included, so the
    // child's are picked out by handle.
    std::vector<Seen> seen = Journal::Take();
    std::vector<UINT> childMessages;
    for (const Seen &s : seen)
      if (s.hwnd == child) childMessages.push_back(s.message);
    // A child created visible gets its create pair, then its size and place, then the show notice,
    // in that order.
    EXPECT_EQ(childMessages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_TRUE(IsChild(parent, child));
    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen &s : Journal::Take())
      if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.hwnd, s.message);
    // WM_DESTROY runs top-down and WM_NCDESTROY bottom-up: the parent is told first, the child is
    // torn down fully, and the parent's non-client part goes last.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(child));
    // Destroying a second time fails because the handle is no longer a window.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  });
}

TEST(Windows, ClientAreaIsTheWindowLessItsFrame) {
  struct Case {
    DWORD style;
    DWORD exStyle;
  } cases[] = {
      {WS_POPUP, 0},
      {WS_POPUP | WS_BORDER, 0},
      {WS_OVERLAPPEDWINDOW, 0},
      {WS_CAPTION | WS_SYSMENU, 0},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME, 0},
      {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW},
  };
  // Each style is built at {40, 50, 440, 350}; the client rect grown by AdjustWindowRectEx must
  // give back the window's size, so the frame the window uses and the one the function computes
  // agree.
  OnFreshThread([&] {
    for (const Case &c : cases) {
      // Labels any failure with the style of the case that produced it.
      SCOPED_TRACE(c.style);
      HWND hwnd = MakeWindow(c.style, {40, 50, 440, 350}, c.exStyle);
      RECT window{}, client{};
      GetWindowRect(hwnd, &window);
      GetClientRect(hwnd, &client);
      EXPECT_EQ(window.left, 40);
      EXPECT_EQ(window.bottom, 350);
      EXPECT_EQ(client.left, 0);
      RECT grown = client;
      AdjustWindowRectEx(&grown, c.style, FALSE, c.exStyle);
      EXPECT_EQ(grown.right - grown.left, window.right - window.left);
      EXPECT_EQ(grown.bottom - grown.top, window.bottom - window.top);
      POINT point{0, 0};
      ClientToScreen(hwnd, &point);
      // grown.left is minus the left frame width, so the client origin lies that far right of the
      // window's edge; for plain WS_POPUP there is no frame, grown.left is 0 and point.x is 40.
      EXPECT_EQ(point.x, window.left - grown.left);
      EXPECT_EQ(point.y, window.top - grown.top);
      // Mapping back must land exactly on the client origin, so the two conversions are inverses.
      ScreenToClient(hwnd, &point);
      EXPECT_EQ(point.x, 0);
      EXPECT_EQ(point.y, 0);
      DestroyWindow(hwnd);
    }
    // A frame follows the style: a caption and a sizing border cost pixels.
    RECT plain{0, 0, 100, 100}, framed = plain;
    AdjustWindowRectEx(&framed, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // The caption makes the top margin larger than the side border, so top ends more negative than
    // left, and left itself falls below 0.
    EXPECT_LT(framed.top, framed.left);
    EXPECT_LT(framed.left, plain.left);
  });
}

TEST(Windows, ShowWindowReturnsThePreviousVisibility) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW);
    struct Step {
      int command;
      BOOL returned;
      bool visible;
      bool iconic;
    } steps[] = {
        {SW_SHOWNOACTIVATE, FALSE, true, false}, {SW_HIDE, TRUE, false, false},  {SW_HIDE, FALSE, false, false},
        {SW_SHOWDEFAULT, FALSE, true, false},    {SW_MINIMIZE, TRUE, true, true}, {SW_RESTORE, TRUE, true, false},
        {SW_SHOW, TRUE, true, false},            {SW_SHOWNORMAL, TRUE, true, false},
    };
    // Each expected return is whether the window was visible before the command, e.g. the second
    // SW_HIDE returns FALSE because the first already hid it; SW_MINIMIZE leaves it visible but
    // iconic.
    for (const Step &step : steps) {
      SCOPED_TRACE(step.command);
      EXPECT_EQ(ShowWindow(hwnd, step.command), step.returned);
      EXPECT_EQ(IsWindowVisible(hwnd) != 0, step.visible);
      EXPECT_EQ(IsIconic(hwnd) != 0, step.iconic);
    }
    // The activating commands among the steps leave the window both active and foreground.
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    DestroyWindow(hwnd);
  });
}

TEST(Windows, PlacementRoundTripsThroughMinimizeAndMaximize) {
  OnFreshThread([] {
    // Created at {10, 20, 410, 320}, which the placement reports as its normal position while it
    // is shown normally.
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 20, 410, 320});
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition.left, 10);
    EXPECT_EQ(placement.rcNormalPosition.bottom, 320);
    // The new normal rect is stored while the window is maximized, so it only shows once the
    // window is restored.
    placement.rcNormalPosition = RECT{30, 40, 530, 440};
    placement.showCmd = SW_SHOWMAXIMIZED;
    ASSERT_TRUE(SetWindowPlacement(hwnd, &placement));
    EXPECT_TRUE(IsZoomed(hwnd));
    RECT work{}, window{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(hwnd, &window);
    // Maximized, the window spans at least the work area's full width.
    EXPECT_LE(window.left, work.left);
    EXPECT_GE(window.right, work.right);
    ShowWindow(hwnd, SW_MINIMIZE);
    WINDOWPLACEMENT back{};
    back.length = sizeof(back);
    GetWindowPlacement(hwnd, &back);
    EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    // Minimizing keeps the normal position set through SetWindowPlacement.
    EXPECT_EQ(back.rcNormalPosition.left, 30);
    ShowWindow(hwnd, SW_RESTORE);
    GetWindowRect(hwnd, &window);
    // Restoring brings the window back to the stored normal rect {30, 40, 530, 440}.
    EXPECT_EQ(window.left, 30);
    EXPECT_EQ(window.bottom, 440);
    WINDOWPLACEMENT shortOne = placement;
    // A length other than the structure's size is refused.
    shortOne.length = 40;
    EXPECT_FALSE(SetWindowPlacement(hwnd, &shortOne));
    DestroyWindow(hwnd);
  });
}

TEST(Windows, DataTextIconsAndTopmost) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE);
    // User data starts at 0, which SetWindowLongPtrW returns as the old value.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0x1234);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    // The recording class is registered with the arrow cursor, so swapping in the wait cursor
    // returns the arrow's handle.
    EXPECT_EQ(SetClassLongW(hwnd, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<uintptr_t>(wait))),
              static_cast<DWORD>(reinterpret_cast<uintptr_t>(LoadCursorW(nullptr, IDC_ARROW))));
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(wait));
    // The recording class for this style is shared by every window of that style in the process,
    // so the arrow is put back for later cases.
    SetClassLongW(hwnd, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<uintptr_t>(LoadCursorW(nullptr, IDC_ARROW))));
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Tavra panel"));
    WCHAR text[32];
    // The count leaves out the terminator: "Tavra panel" is 11 characters.
    EXPECT_EQ(GetWindowTextW(hwnd, text, 32), 11);
    EXPECT_EQ(std::u16string(text), u"Tavra panel");
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    // A window with no big icon yet returns 0 as the previous one.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // SWP_NOMOVE keeps the left edge of 100 from MakeWindow's default rect {100, 100, 300, 250}.
    EXPECT_EQ(rect.left, 100);
    EXPECT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Offset 4096 lies outside the window's extra bytes, so the read returns 0 and sets
    // ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 4096), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    DestroyWindow(hwnd);
  });
}

// The 32-bit calls take 4 of a window's or class's extra bytes, the
// pointer-sized ones 8: each fits only where its own size does.
TEST(Windows, ExtraBytesAreReadAndWrittenInTheCallsOwnSize) {
  OnFreshThread([] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"UiTestExtra";
    wc.cbWndExtra = 12;
    wc.cbClsExtra = 12;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Offsets 8 and 4 each hold 4 of the 12 extra bytes; both start at 0, which the first writes
    // return.
    EXPECT_EQ(SetWindowLongW(hwnd, 8, 0x55667788), 0);
    EXPECT_EQ(SetWindowLongW(hwnd, 4, -2), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, 4), -2);
    EXPECT_EQ(GetWindowLongW(hwnd, 8), 0x55667788);
    EXPECT_EQ(SetWindowLongW(hwnd, 4, 7), -2);
    // The pointer-sized access at 0 covers bytes 0 to 7: bytes 0 to 3 are still 0 and bytes 4 to 7
    // hold 7, so little-endian the old value is 7 << 32; the new value splits the same way, low
    // half at 0, high half at 4.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 0x0102030405060708), LONG_PTR{7} << 32);
    EXPECT_EQ(GetWindowLongW(hwnd, 0), 0x05060708);
    EXPECT_EQ(GetWindowLongW(hwnd, 4), 0x01020304);
    EXPECT_EQ(GetWindowLongW(hwnd, 8), 0x55667788);
    SetLastError(0);
    // Offset 8 plus 8 bytes reaches 16, past the 12 extra bytes, so this fails although a 4-byte
    // access at 8 works.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetLastError(0);
    // Offset 10 plus 4 reaches 14, past the end.
    EXPECT_EQ(SetWindowLongW(hwnd, 10, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    EXPECT_EQ(SetClassLongW(hwnd, 8, 0x11223344), 0u);
    EXPECT_EQ(SetClassLongW(hwnd, 4, 9), 0u);
    EXPECT_EQ(GetClassLongW(hwnd, 8), 0x11223344u);
    // The class's extra bytes follow the same layout: 0 in bytes 0 to 3 and 9 in bytes 4 to 7 read
    // as 9 << 32.
    EXPECT_EQ(GetClassLongPtrW(hwnd, 0), ULONG_PTR{9} << 32);
    SetLastError(0);
    // Again 8 plus 8 exceeds 12 bytes, so the write fails and returns 0.
    EXPECT_EQ(SetClassLongPtrW(hwnd, 8, 1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(wc.lpszClassName, nullptr));
  });
}

TEST(Windows, BuiltInStaticClassAndHiddenProbeWindow) {
  OnFreshThread([] {
    // The style is passed as a raw number; the test expects the window to be created hidden.
    HWND probe = CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(IsWindowVisible(probe));
    HDC dc = GetDC(probe);
    // A window's device context reports 96 logical pixels per inch on both axes.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // ReleaseDC returns 1 when the context was released.
    EXPECT_EQ(ReleaseDC(probe, dc), 1);
    EXPECT_TRUE(DestroyWindow(probe));
  });
}

TEST(Windows, ActivationFocusAndForeground) {
  OnFreshThread([] {
    HWND first = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND second = MakeWindow(WS_POPUP | WS_VISIBLE, {400, 100, 600, 300});
    // The window created last is the one made active and given focus.
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    Journal::Clear();
    EXPECT_TRUE(SetForegroundWindow(first));
    // Switching to first brings two WM_ACTIVATE messages, then focus leaves second and reaches
    // first.
    EXPECT_EQ(Journal::Only({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}),
              (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}));
    EXPECT_EQ(GetFocus(), first);
    HWND hidden = MakeWindow(WS_POPUP);
    // A hidden window cannot be brought to the foreground, and neither can a disabled one.
    EXPECT_FALSE(SetForegroundWindow(hidden));
    EnableWindow(second, FALSE);
    EXPECT_FALSE(SetForegroundWindow(second));
    // EnableWindow returns nonzero because the window was disabled before the call.
    EXPECT_TRUE(EnableWindow(second, TRUE));
    EXPECT_TRUE(BringWindowToTop(second));
    EXPECT_EQ(GetActiveWindow(), second);
    POINT inBoth{150, 150};
    // (150, 150) lies in first's default rect {100, 100, 300, 250}, (450, 150) in second's {400,
    // 100, 600, 300}, and (1000, 900) in neither.
    EXPECT_EQ(WindowFromPoint(inBoth), first);
    EXPECT_EQ(WindowFromPoint(POINT{450, 150}), second);
    EXPECT_EQ(WindowFromPoint(POINT{1000, 900}), nullptr);
    // An owned popup is the owner's last active popup while it is shown.
    HWND popup = MakeWindow(WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, 0, CS_DBLCLKS, second);
    // Passing second as the parent of a WS_POPUP makes it the owner, which GetParent reports.
    EXPECT_EQ(GetParent(popup), second);
    EXPECT_EQ(GetLastActivePopup(second), popup);
    DestroyWindow(popup);
    // With the popup gone, the owner is its own last active popup again.
    EXPECT_EQ(GetLastActivePopup(second), second);
    EXPECT_EQ(GetActiveWindow(), second);
    DestroyWindow(second);
    // Destroying the active window hands activation to the remaining shown one; after the last is
    // gone, none is active.
    EXPECT_EQ(GetActiveWindow(), first);
    DestroyWindow(hidden);
    DestroyWindow(first);
    EXPECT_EQ(GetActiveWindow(), nullptr);
  });
}

TEST(Desktop, ValuesComeFromTheMachineDefaults) {
  // Runs on the test's own thread, since these values belong to the desktop rather than to a
  // message queue.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  RECT desktop{};
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, 1280);
  EXPECT_EQ(desktop.bottom, 1024);
  // One screen: the virtual screen is the primary one.
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1024);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1280);
  // The work area spans the full width but stops short of the screen's bottom.
  EXPECT_LT(work.bottom, 1024);
  LOGFONTW font{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(font), &font, 0));
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");
  EXPECT_EQ(GetUserDefaultLCID(), 0x409u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x409);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x409);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_NE(GetSysColorBrush(COLOR_WINDOW), nullptr);
  std::vector<HCURSOR> cursors;
  // Each standard cursor loads to a non-null handle different from every one before it.
  for (LPCWSTR id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW,
                     IDC_SIZEWE, IDC_SIZENS, IDC_NO, IDC_HAND, IDC_APPSTARTING, IDC_HELP}) {
    HCURSOR cursor = LoadCursorW(nullptr, id);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(std::count(cursors.begin(), cursors.end(), cursor), 0);
    cursors.push_back(cursor);
  }
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(5)), nullptr);
  // The display counter starts at 0; hiding takes it to -1 and showing brings it back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  // SetCursor returns the previous cursor, so the second call restores the first state and returns
  // the I-beam set just before.
  HCURSOR before = SetCursor(cursors[1]);
  EXPECT_EQ(SetCursor(before), cursors[1]);
  ASSERT_TRUE(SetCursorPos(5000, 20));
  POINT cursor{};
  GetCursorPos(&cursor);
  // Positions are clamped to the screen: x 5000 becomes 1279, the last column of a 1280-wide
  // screen, and y 20 stays.
  EXPECT_EQ(cursor.x, 1279);
  EXPECT_EQ(cursor.y, 20);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace uitest
