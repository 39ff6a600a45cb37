// The splash window: a picture with a progress bar that fills by itself,
// shown while the program starts. It runs on a thread of its own (window,
// progress bar, animation timer), so it keeps painting while the UI thread
// is busy; the UI thread only posts messages to it.
//
// Contracts:
// - SetImage keeps a copy of the picture (of the bitmap that owns the
//   pixels); only the first call counts. Start acts once: without a picture,
//   or when the window cannot be made, the thread ends at once and Start
//   writes "Error starting SplashThread\n" to the debugger output after
//   waiting 5000 ms, then returns; the program goes on without a splash.
// - AnimateProgress(from, to, seconds) moves the bar to `from`, then steps
//   it every 250 ms, (to - from) / (seconds x 4) at a time, seconds x 4
//   times; SetProgress stops an animation at the new position.
// - Stop ends the thread and waits for it at most 1000 ms. The picture and
//   everything else the thread reads are shared with it and freed by
//   whichever of the two lets go last, so a thread still painting after the
//   wait (or after the object is deleted) never reads freed memory.
// - The object belongs to the thread that made it.
#pragma once

#include <windows.h>

#include <memory>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LBitmap;

class SplashThread {
 public:
  // Thread messages (posted with PostThreadMessageW to the splash thread).
  static constexpr UINT kSetProgress = WM_USER + 2;
  static constexpr UINT kAnimate = WM_USER + 4;
  static constexpr UINT kSetBarColor = WM_USER + 9;
  static constexpr UINT_PTR kAnimationTimer = 10;
  static constexpr UINT kTickMilliseconds = 250;

  SplashThread();
  ~SplashThread();
  SplashThread(const SplashThread &) = delete;
  SplashThread &operator=(const SplashThread &) = delete;

  void SetImage(const RCPtr<LBitmap> &bitmap);
  void Start();
  void SetProgress(int position);
  void AnimateProgress(int from, int to, int seconds);
  void Stop();

  // The running thread's id; 0 when none runs.
  DWORD GetThreadId() const { return m_threadId; }
  // The "SplashWnd" window once the thread has made it, else null.
  HWND GetWindow() const;

  // The program's use: with a picture file at `picturePath`, a started
  // splash filling its bar over 8 seconds; else null (no thread).
  static std::unique_ptr<SplashThread> ShowIfPresent(const StringT<WCHAR, char> &picturePath);
  // Sets the last position, stops and deletes the splash; nothing for null.
  static void Close(std::unique_ptr<SplashThread> &splash);

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
};

}  // namespace VN
