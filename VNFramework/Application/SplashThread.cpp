/*
 * Shows a start-up picture with a progress bar on a thread of its own, which owns the window and
 * runs its message loop. The UI thread only posts thread messages to it. Inspect handles those
 * messages and moves the bar through the window procedure, which creates the bar on first use.
 * Both threads hold one reference-counted Shared block; the window procedure finds it through the
 * window's user data. Start must precede the posts, since until then the thread id is 0 and posts
 * reach no thread. Stop posts WM_QUIT and swaps in a fresh block.
 */
#include "Application/SplashThread.h"

#include <commctrl.h>
#include <gdiplus.h>

#include "Utilities/Graphics/Bitmap.h"

namespace VN {

// What the splash thread reads and writes, held by the object and by the
// thread; the last holder frees it.
struct SplashThread::Shared {
  ~Shared() {
    if (startEvent) CloseHandle(startEvent);
  }
  std::unique_ptr<Gdiplus::Image> image;
  // Auto-reset and initially unsignalled. The thread signals it once its window is shown and its
  // queue exists.
  HANDLE startEvent = nullptr;
  // Written by the splash thread only (the window before the start event).
  HWND window = nullptr;
  HWND progressBar = nullptr;
  // Ticks left in the current animation; the timer is killed when this reaches 0.
  int remainingSteps = 0;
};

namespace {

constexpr const WCHAR *kClassName = u"SplashWnd";
constexpr DWORD kStartWaitMs = 5000;
constexpr DWORD kStopWaitMs = 1000;
constexpr int kBarInset = 4;
constexpr int kBarRise = 20;
constexpr int kBarHeight = 16;

SplashThread::Shared *SharedOf(HWND hwnd) {
  // Reads 0 until SplashMain stores the pointer, so messages sent during window creation see null.
  return reinterpret_cast<SplashThread::Shared *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Paint(HWND hwnd, SplashThread::Shared &shared) {
  if (shared.image) {
    Gdiplus::Graphics graphics(hwnd);
    graphics.DrawImage(shared.image.get(), Gdiplus::Rect(0, 0, static_cast<INT>(shared.image->GetWidth()),
                                                         static_cast<INT>(shared.image->GetHeight())));
  }
  // Validated even without a picture, so WM_PAINT is not sent again for the same area.
  ValidateRect(hwnd, nullptr);
}

// The bar is made on first use, 4 pixels in from the sides, 20 above the
// bottom, 16 high, over the range 0 to 100.
void SetPosition(HWND hwnd, SplashThread::Shared &shared, WPARAM position) {
  if (!IsWindow(shared.progressBar)) {
    RECT client;
    GetClientRect(hwnd, &client);
    shared.progressBar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, kBarInset,
                                         client.bottom - kBarRise, client.right - 2 * kBarInset, kBarHeight, hwnd,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(shared.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  }
  SendMessageW(shared.progressBar, PBM_SETPOS, position, 0);
}

LRESULT CALLBACK SplashProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SplashThread::Shared *shared = SharedOf(hwnd);
  // Messages arriving before the user data is set, such as those sent during CreateWindowExW, go
  // to the default procedure.
  if (!shared) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(hwnd, *shared);
      return 0;
    case SplashThread::kSetProgress:
      SetPosition(hwnd, *shared, wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// The thread messages' work, before each is dispatched as usual.
void Inspect(const MSG &msg, SplashThread::Shared &shared) {
  HWND window = shared.window;
  switch (msg.message) {
    case SplashThread::kSetProgress:
      // An explicit position ends any running animation, so later ticks do not move the bar past
      // it.
      KillTimer(window, SplashThread::kAnimationTimer);
      SendMessageW(window, SplashThread::kSetProgress, msg.wParam, msg.lParam);
      break;
    case SplashThread::kAnimate: {
      const int from = LOWORD(msg.wParam), to = HIWORD(msg.wParam);
      const int seconds = static_cast<int>(msg.lParam);
      // Setting the start position creates the bar if needed, so PBM_SETSTEP below has a bar to
      // reach.
      SendMessageW(window, SplashThread::kSetProgress, static_cast<WPARAM>(from), 0);
      if (seconds < 1) break;  // the duration is at least a second: refuse a division by 0
      // Four ticks a second at 250 ms, with an integer step. For example, from 0 to 100 over 8
      // seconds gives 32 ticks of 100 / 32 = 3, ending at 96 after 8000 ms.
      SendMessageW(shared.progressBar, PBM_SETSTEP, static_cast<WPARAM>((to - from) / (seconds * 4)), 0);
      shared.remainingSteps = seconds * 4;
      SetTimer(window, SplashThread::kAnimationTimer, SplashThread::kTickMilliseconds, nullptr);
      break;
    }
    case WM_TIMER:
      // Only this window's animation timer steps the bar; other timers pass through unchanged.
      if (msg.hwnd != window || msg.wParam != SplashThread::kAnimationTimer) break;
      SendMessageW(shared.progressBar, PBM_STEPIT, 0, 0);
      if (--shared.remainingSteps <= 0) KillTimer(window, SplashThread::kAnimationTimer);
      break;
    case SplashThread::kSetBarColor:
      // A colour can arrive before any position. Setting position 0 first creates the bar to
      // colour.
      if (!IsWindow(shared.progressBar)) SendMessageW(window, SplashThread::kSetProgress, 0, 0);
      SendMessageW(shared.progressBar, PBM_SETBARCOLOR, msg.wParam, msg.lParam);
      break;
    default:
      break;
  }
}

// Registers the class and makes the window centred on the work area in the
// picture's size; null after writing why to the debugger output.
HWND MakeWindow(SplashThread::Shared &shared) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = SplashProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(32512));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    OutputDebugStringW(u"Unable to register class SplashWnd\n");
    return nullptr;
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = static_cast<int>(shared.image->GetWidth()), height = static_cast<int>(shared.image->GetHeight());
  // Centres on the work area. For example, a 600-pixel-wide picture on a work area from 0 to 1920
  // gets x = (0 + 1920 - 600) >> 1 = 660.
  const int x = (work.left + work.right - width) >> 1, y = (work.top + work.bottom - height) >> 1;
  // WS_EX_TOOLWINDOW keeps the window off the taskbar. The window is sized to the picture and has
  // no frame.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, u"", WS_POPUP | WS_CLIPCHILDREN, x, y, width, height,
                                nullptr, nullptr, module, nullptr);
  if (!window) OutputDebugStringW(u"Unable to create SplashWnd\n");
  return window;
}

DWORD WINAPI SplashMain(LPVOID parameter) {
  // Takes over the heap-held reference Start passed, then frees the holder. The thread keeps the
  // block alive until it returns.
  std::shared_ptr<SplashThread::Shared> shared(std::move(*static_cast<std::shared_ptr<SplashThread::Shared> *>(parameter)));
  delete static_cast<std::shared_ptr<SplashThread::Shared> *>(parameter);
  // Returning before SetEvent leaves Start waiting its full timeout.
  if (!shared->image) return 0;
  HWND window = MakeWindow(*shared);
  if (!window) return 0;
  shared->window = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
  // Shown without activation, so the program's own windows keep the input focus.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG msg;
  // Creates this thread's message queue before the start signal, because PostThreadMessageW fails
  // for a thread without a queue.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(shared->startEvent);
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and either one ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    Inspect(msg, *shared);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is destroyed before the thread's reference to Shared is released, so the window
  // procedure never sees a freed block.
  DestroyWindow(window);
  return 0;
}

}  // namespace

SplashThread::SplashThread() : m_shared(std::make_shared<Shared>()) {}

SplashThread::~SplashThread() { Stop(); }

void SplashThread::SetImage(const RCPtr<LBitmap> &bitmap) {
  if (m_shared->image || !bitmap) return;
  const LBitmap *owner = bitmap->GetParent() ? bitmap->GetParent().Get() : bitmap.Get();
  // The GDI+ bitmap is cloned, so the splash does not depend on the LBitmap's lifetime. The bitmap
  // that owns the pixels is used when there is a parent.
  if (Gdiplus::Bitmap *image = owner->GetGdiplusBitmap()) m_shared->image.reset(image->Clone());
}

void SplashThread::Start() {
  if (m_thread) return;
  m_shared->startEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A heap-held copy of the reference crosses to the thread. It is deleted here if the thread
  // never started and so never took it.
  auto *forThread = new std::shared_ptr<Shared>(m_shared);
  m_thread = CreateThread(nullptr, 0, SplashMain, forThread, 0, &m_threadId);
  if (!m_thread) {
    delete forThread;
    m_threadId = 0;
  }
  if (!m_thread || WaitForSingleObject(m_shared->startEvent, kStartWaitMs) != WAIT_OBJECT_0)
    OutputDebugStringW(u"Error starting SplashThread\n");
}

void SplashThread::SetProgress(int position) {
  // Until Start has run, the id is 0 and the post reaches no thread.
  PostThreadMessageW(m_threadId, kSetProgress, static_cast<WPARAM>(position), 0);
}

void SplashThread::AnimateProgress(int from, int to, int seconds) {
  // `from` and `to` travel as the low and high 16 bits of wParam, so each must fit 0 to 65535 to
  // arrive unchanged.
  PostThreadMessageW(m_threadId, kAnimate, MAKEWPARAM(from, to), seconds);
}

void SplashThread::Stop() {
  if (m_thread) {
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread, kStopWaitMs);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  // A thread still running keeps its own reference to the shared state.
  m_shared = std::make_shared<Shared>();
}

HWND SplashThread::GetWindow() const { return m_thread ? m_shared->window : nullptr; }

std::unique_ptr<SplashThread> SplashThread::ShowIfPresent(const StringT<WCHAR, char> &picturePath) {
  const DWORD attributes = GetFileAttributesW(picturePath.GetChars());
  // A missing path or a directory gives no splash at all, and no thread is made.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  RCPtr<LBitmap> picture = LBitmap::GetBitmap(picturePath);
  auto splash = std::make_unique<SplashThread>();
  splash->SetImage(picture);
  splash->Start();
  splash->AnimateProgress(0, 100, 8);
  return splash;
}

void SplashThread::Close(std::unique_ptr<SplashThread> &splash) {
  if (!splash) return;
  // Posted ahead of Stop's WM_QUIT, so the thread handles it first and the animation ends at 100.
  splash->SetProgress(100);
  splash->Stop();
  splash.reset();
}

}  // namespace VN
