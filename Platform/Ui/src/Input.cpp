// Focus, capture, activation and device input. The whole process shares one
// active window, focus and capture, as one desktop of one user would.
#include "Input.h"

#include "Desktop.h"
#include "Geometry.h"
#include "MachineWindows.h"

#include <cstdlib>

#include <platform/MachineCall.h>

namespace ui {
namespace {

// Bit 0x80 of a key-state byte means pressed. Only the three mouse buttons, Shift and Control map
// to the MK_ flags used as wParam of mouse messages.
WPARAM MouseKeys(const std::array<BYTE, 256> &keys) {
  WPARAM flags = 0;
  if (keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

void Enqueue(User &user, Window *target, const InputMessage &input, bool coalesce) {
  Queue &queue = *target->queue;
  // Coalescing replaces only the newest queued message, and only when it has the same window and
  // message. A run of moves collapses to the latest one, while a move after a click is still
  // queued on its own.
  if (coalesce && !queue.input.empty()) {
    MSG &last = queue.input.back().msg;
    if (last.hwnd == input.msg.hwnd && last.message == input.msg.message) {
      queue.input.back() = input;
      queue.Wake();
      return;
    }
  }
  (void)user;
  queue.input.push_back(input);
  queue.Wake();
}

bool IsActiveRoot(User &user, Window *window) {
  // The check is whether the window's top-level ancestor is the active window; a press there does
  // not activate.
  Window *root = user.Root(window);
  return root && root->handle == user.active;
}

// The message for a mouse event at a screen point: a client message with
// client coordinates, or the non-client one with the hit code and the point.
struct MouseTarget {
  Window *window = nullptr;
  int hit = HTNOWHERE;
  POINT client{};
};

MouseTarget TargetAt(User &user, POINT screen) {
  MouseTarget target;
  // While capture is set, every mouse event goes to the capturing window as a client message,
  // wherever the pointer is.
  if (user.capture) {
    target.window = user.Find(user.capture);
    target.hit = HTCLIENT;
  } else {
    target.window = WindowAt(user, screen);
    // A window whose top-level root is disabled gets no mouse input at all, and neither do its
    // children.
    if (target.window && !IsEnabledWindow(user.Root(target.window))) target.window = nullptr;
    if (target.window) target.hit = HitTest(user, target.window, screen);
  }
  if (target.window) {
    RECT client = ClientScreenRect(user, target.window);
    // Client coordinates are measured from the client area's top-left corner, so they can be
    // negative while capture holds the pointer outside it.
    target.client = POINT{screen.x - client.left, screen.y - client.top};
  }
  return target;
}

// Each coordinate is truncated to 16 signed bits, the way mouse messages pack them into LPARAM.
LPARAM PointParam(POINT point) { return MAKELPARAM(static_cast<SHORT>(point.x), static_cast<SHORT>(point.y)); }

// The right and middle button messages follow the left ones in steps of 3 (down, up, double
// click). For example, WM_LBUTTONDOWN + 3 is WM_RBUTTONDOWN, and the same holds for the non-client
// messages.
UINT ButtonOffset(BYTE button) { return button == VK_RBUTTON ? 3 : button == VK_MBUTTON ? 6 : 0; }

bool IsDoubleClick(User &user, const Window *window, BYTE button, POINT screen, DWORD time) {
  const ClickMemory &last = user.lastClick;
  // Only windows whose class asks for double clicks get them, and only for the same button on the
  // same window as the remembered click.
  if (!(window->windowClass->style & CS_DBLCLKS) || last.button != button || last.hwnd != window->handle) return false;
  // The tick difference is unsigned, so it stays correct across a counter wrap. The point must lie
  // within half the double-click box each way; a 4-pixel box allows 2 pixels.
  return static_cast<DWORD>(time - last.time) <= GetDoubleClickTime() &&
         std::abs(screen.x - last.point.x) <= Metric(SM_CXDOUBLECLK) / 2 &&
         std::abs(screen.y - last.point.y) <= Metric(SM_CYDOUBLECLK) / 2;
}

// A move (key 0) or button event's message for its target: a client
// message with client coordinates, or the non-client one with the hit code
// and the screen point. Double clicks are the caller's.
void Address(User &user, InputMessage &input, const MouseTarget &target) {
  const bool move = input.key == 0;
  const UINT offset = ButtonOffset(input.key);
  MSG &msg = input.msg;
  msg.hwnd = target.window->handle;
  if (target.hit == HTCLIENT) {
    msg.message = move ? WM_MOUSEMOVE : (input.down ? WM_LBUTTONDOWN : WM_LBUTTONUP) + offset;
    msg.wParam = input.mouseKeys;
    msg.lParam = PointParam(target.client);
  } else {
    msg.message = move ? WM_NCMOUSEMOVE : (input.down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP) + offset;
    msg.wParam = static_cast<WPARAM>(target.hit);
    msg.lParam = PointParam(msg.pt);
  }
  // Only a press on a window outside the active root marks the input to activate. Re-addressing
  // recomputes this flag along with the message.
  input.activates = !move && input.down && !IsActiveRoot(user, target.window);
}

}  // namespace

HWND Activate(HWND hwnd, WORD how) {
  User &user = Users();
  HWND old, owner = nullptr;
  bool oldMinimized = false, newMinimized = false;
  {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    // A null hwnd means deactivate; a non-null handle that no longer resolves changes nothing.
    if (hwnd && !window) return nullptr;
    old = user.active;
    if (old == hwnd) return old;
    user.active = hwnd;
    if (Window *previous = user.Find(old)) oldMinimized = previous->minimized;
    if (window) {
      newMinimized = window->minimized;
      // Activation also moves the window to the front of the top-level order, and the owner
      // records it as its last active popup.
      RaiseTopLevel(user, hwnd);
      if (Window *ownerWindow = user.Find(window->owner)) {
        ownerWindow->lastActivePopup = hwnd;
        owner = window->owner;
      }
    }
  }
  // The lock is released before publishing and sending, because the sends run window code that may
  // call back into functions taking user.lock.
  if (hwnd) Publish(hwnd, machine::kWindowRaised | machine::kWindowActivated);
  if (owner) Publish(owner);
  // The old window is checked again because it may have been destroyed once the lock was dropped.
  // It hears about deactivation before the new window hears about activation.
  if (old && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMinimized), reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd) {
    Send(hwnd, WM_NCACTIVATE, TRUE, 0);
    Send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, newMinimized), reinterpret_cast<LPARAM>(old));
  }
  HWND focus;
  {
    std::lock_guard<std::mutex> held(user.lock);
    focus = user.focus;
    Window *focused = user.Find(focus);
    // Focus stays where it is when nothing has focus or the focused window lies inside the newly
    // active root.
    if (!focus || (focused && hwnd && user.Root(focused)->handle == hwnd)) return old;
  }
  // The focus stayed in the window that lost the activation.
  SetFocus(nullptr);
  return old;
}

void ActivateByClick(HWND hwnd) {
  HWND root = nullptr;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    // A click inside the active root changes nothing; any other click activates the top-level root
    // of the window clicked.
    if (!window || IsActiveRoot(user, window)) return;
    root = user.Root(window)->handle;
  }
  Activate(root, WA_CLICKACTIVE);
}

void ActivateNext(HWND leaving) {
  HWND next = nullptr;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    // Another window is chosen only when the leaving window is the active one or nothing is
    // active.
    if (user.active != leaving && user.active) return;
    Window *left = user.Find(leaving);
    Window *owner = left ? user.Find(left->owner) : nullptr;
    // An owned window gives activation back to its owner first. Otherwise the frontmost shown,
    // enabled, non-minimized top-level window is chosen, or none at all, which deactivates.
    if (owner && IsShown(user, owner) && IsEnabledWindow(owner)) {
      next = owner->handle;
    } else {
      for (HWND top : user.topLevel) {
        Window *window = user.Find(top);
        if (top != leaving && window && IsShown(user, window) && IsEnabledWindow(window) && !window->minimized) {
          next = top;
          break;
        }
      }
    }
  }
  Activate(next, WA_ACTIVE);
}

void InjectMouseMove(POINT screen, DWORD time) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  user.cursor = screen;
  MouseTarget target = TargetAt(user, screen);
  if (!target.window) return;
  InputMessage input{MSG{nullptr, 0, 0, 0, time, screen}};
  input.pointer = true;
  input.mouseKeys = MouseKeys(user.asyncKeys);
  Address(user, input, target);
  // Moves coalesce, so only the latest position for the same window and message stays queued.
  Enqueue(user, target.window, input, true);
}

void InjectMouseButton(BYTE button, bool down, POINT screen, DWORD time) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  user.cursor = screen;
  // The button's async state is updated before MouseKeys reads it, so a press includes its own
  // button in wParam.
  ApplyKey(user.asyncKeys, button, down);
  MouseTarget target = TargetAt(user, screen);
  if (!target.window) return;
  InputMessage input{MSG{nullptr, 0, 0, 0, time, screen}, button, down, false};
  input.pointer = true;
  input.mouseKeys = MouseKeys(user.asyncKeys);
  Address(user, input, target);
  // Only a client-area press can become a double click; a non-client press leaves the remembered
  // click as it was.
  if (input.msg.message == static_cast<UINT>(WM_LBUTTONDOWN + ButtonOffset(button))) {
    if (IsDoubleClick(user, target.window, button, screen, time)) {
      input.msg.message = WM_LBUTTONDBLCLK + ButtonOffset(button);
      // The memory is cleared after a double click, so a third quick click starts a new pair
      // rather than another double click.
      user.lastClick = ClickMemory{};
    } else {
      user.lastClick = ClickMemory{button, target.window->handle, time, screen};
    }
  }
  Enqueue(user, target.window, input, false);
}

Window *RetargetPointer(User &user, InputMessage &input) {
  MouseTarget target = TargetAt(user, input.msg.pt);
  if (!target.window) return nullptr;
  const bool client = target.hit == HTCLIENT;
  // The non-client mouse messages run from WM_NCMOUSEMOVE through WM_NCMBUTTONDBLCLK; any other
  // message counts as a client message.
  const bool wasClient = !(input.msg.message >= WM_NCMOUSEMOVE && input.msg.message <= WM_NCMBUTTONDBLCLK);
  // Unchanged, it keeps what was decided at the event (a double click).
  if (target.window->handle != input.msg.hwnd || client != wasClient ||
      (!client && input.msg.wParam != static_cast<WPARAM>(target.hit)))
    Address(user, input, target);
  return target.window;
}

void InjectMouseWheel(POINT screen, int delta, bool horizontal, DWORD time) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  user.cursor = screen;
  // Wheel input goes to the window under the pointer, falling back to the focus window. Its lParam
  // carries screen coordinates, not client ones.
  Window *window = WindowAt(user, screen);
  if (!window) window = user.Find(user.focus);
  if (!window) return;
  MSG msg{window->handle, static_cast<UINT>(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL),
          MAKEWPARAM(MouseKeys(user.asyncKeys), static_cast<SHORT>(delta)), PointParam(screen), time, screen};
  Enqueue(user, window, InputMessage{msg}, false);
}

void InjectKey(BYTE vk, bool down, DWORD time) {
  // Key state is tracked under sided, while the message's wParam carries generic.
  BYTE sided = SidedKey(vk), generic = GenericKey(sided);
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  bool wasDown = user.asyncKeys[sided] & 0x80;
  bool altBefore = user.asyncKeys[VK_MENU] & 0x80;
  ApplyKey(user.asyncKeys, sided, down);
  bool alt = user.asyncKeys[VK_MENU] & 0x80, control = user.asyncKeys[VK_CONTROL] & 0x80;
  Window *window = user.Find(user.focus);
  bool noFocus = !window;
  if (!window) window = user.Find(user.active);
  if (!window) return;
  // A key is a system key when nothing has focus, when it is F10, or when Alt is held without
  // Control. For a release, Alt counts as it was before the release, so letting go of Alt itself
  // still gives WM_SYSKEYUP.
  bool system = noFocus || generic == VK_F10 || (!control && (down ? alt : altBefore));
  // The low word holds a repeat count of 1 plus the scan bits, and the flags go in the high word.
  // A release always sets KF_REPEAT as well as KF_UP, since the key was down before.
  LPARAM lParam = 1 | KeyScanBits(sided);
  if (alt) lParam |= static_cast<LPARAM>(KF_ALTDOWN) << 16;
  if (!down || wasDown) lParam |= static_cast<LPARAM>(KF_REPEAT) << 16;
  if (!down) lParam |= static_cast<LPARAM>(KF_UP) << 16;
  UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  MSG msg{window->handle, message, generic, static_cast<LPARAM>(static_cast<DWORD>(lParam)), time, user.cursor};
  Enqueue(user, window, InputMessage{msg, sided, down, false}, false);
}

void InjectCharacter(WCHAR character, DWORD time) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Characters go to the focus window, or to the active window when nothing has focus.
  Window *window = user.Find(user.focus ? user.focus : user.active);
  if (!window) return;
  // As a typed character from an input method: VK_PACKET with the
  // character in the high word, which TranslateMessage turns into WM_CHAR.
  LPARAM lParam = static_cast<LPARAM>(static_cast<DWORD>(1 | (static_cast<DWORD>(character) << 16)));
  Enqueue(user, window, InputMessage{MSG{window->handle, WM_KEYDOWN, VK_PACKET, lParam, time, user.cursor}}, false);
  Enqueue(user, window, InputMessage{MSG{window->handle, WM_KEYUP, VK_PACKET, lParam, time, user.cursor}}, false);
}

}  // namespace ui

using namespace ui;

HWND WINAPI SetCapture(HWND hwnd) {
  HWND old;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    // Capture needs a window that exists; ReleaseCapture is the way to clear it.
    if (!user.Find(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = user.capture;
    user.capture = hwnd;
  }
  // The previous capturer is told after the lock is released, and not at all when the same window
  // captures again.
  if (old && old != hwnd) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL WINAPI ReleaseCapture() {
  HWND old = SwapSlot(&User::capture, nullptr);
  if (old) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() { return ReadSlot(&User::capture); }

HWND WINAPI SetFocus(HWND hwnd) {
  User &user = Users();
  HWND root = nullptr;
  if (hwnd) {
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Lookup(hwnd);
    if (!window) return nullptr;
    // Focusing a window under another top-level window first activates that top-level window,
    // which may move or clear focus before the swap below.
    if (user.Root(window)->handle != user.active) root = user.Root(window)->handle;
  }
  if (root) Activate(root, WA_ACTIVE);
  HWND old;
  {
    std::lock_guard<std::mutex> held(user.lock);
    old = user.focus;
    // Setting the focus that is already set sends nothing.
    if (old == hwnd) return old;
    user.focus = hwnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus() { return ReadSlot(&User::focus); }

HWND WINAPI SetActiveWindow(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return Activate(hwnd, WA_ACTIVE);
}

HWND WINAPI GetActiveWindow() { return ReadSlot(&User::active); }

// The machine's foreground window is the one activated last in any process.
HWND WINAPI GetForegroundWindow() {
  if (platform::MachineLinked()) return MachineForeground();
  return GetActiveWindow();
}

// There is no foreground lock on this desktop: any shown, enabled
// top-level window may come to the front, another process's too.
BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  // A window of another process is asked through the daemon. The result is true only if the call
  // went through and that process reported success.
  if (IsForeign(hwnd)) {
    LRESULT result;
    return CallForeign(hwnd, machine::WindowAction::Foreground, 0, 0, nullptr, 0, &result) && result;
  }
  HWND root;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    // The request is widened to the window's top-level root, which must be shown and enabled.
    Window *window = user.Root(user.Find(hwnd));
    if (!window || !IsShown(user, window) || !IsEnabledWindow(window)) return FALSE;
    root = window->handle;
  }
  Activate(root, WA_ACTIVE);
  // Already this process's active window, it may still lie behind another
  // process's: the machine learns it is in front now.
  Publish(root, machine::kWindowRaised | machine::kWindowActivated);
  return TRUE;
}

SHORT WINAPI GetKeyState(int virtualKey) {
  // Reads the key state kept in the calling thread's own queue, not the process-wide
  // user.asyncKeys that GetAsyncKeyState reads.
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  BYTE state = self->keys[static_cast<BYTE>(virtualKey)];
  // Bit 0x80 becomes the sign bit (pressed) and the low bit is the toggle. A byte of 0x81 returns
  // 0x8001.
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  return static_cast<SHORT>((user.asyncKeys[static_cast<BYTE>(virtualKey)] & 0x80) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE state) {
  if (!state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // Every byte of the thread's key state is copied into the caller's buffer.
  std::copy(self->keys.begin(), self->keys.end(), state);
  return TRUE;
}
