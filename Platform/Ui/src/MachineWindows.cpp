/*
 * Keeps this process's side of the machine's window registry by sending fixed-layout request
 * bodies, sometimes followed by UTF-16 texts, through platform::CallMachine. Publish takes a
 * snapshot of a top-level window under the USER lock and sends it only after releasing the lock,
 * and Unpublish removes the entry. The queries return null or nullopt on any failure of the
 * machine or the call. CallForeign forwards an action to another process's window and waits for
 * it. During the wait it points the thread's wake descriptor at a private eventfd, so that
 * messages sent to this thread's own windows are still answered.
 */
#include "MachineWindows.h"

#include "Inbox.h"

#include <cstring>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

#include <machine/Messages.h>
#include <platform/MachineCall.h>

namespace ui {

using namespace machine;

namespace {

// Value-initialized, so every field the caller does not set goes out as zero.
template <typename Body>
Body Request(Op op) {
  Body body{};
  body.header = HeaderFor<Body>(op);
  return body;
}

// A request with UTF-16 texts after its body; false without a machine.
template <typename Body>
bool CallWithTexts(Body body, std::initializer_list<std::u16string_view> texts, std::vector<uint8_t> &reply,
                   uint32_t *error) {
  // The first sizeof(body) bytes are reserved and filled only once the total size is known. The
  // texts follow in the order given, with no separators, so the receiver can split them only by
  // the unit counts the caller put in the body.
  std::vector<uint8_t> bytes(sizeof(body));
  for (std::u16string_view text : texts) {
    const auto *data = reinterpret_cast<const uint8_t *>(text.data());
    bytes.insert(bytes.end(), data, data + text.size() * sizeof(char16_t));
  }
  // The size covers the body and all texts, and it must be set before the memcpy copies the body
  // over the reserved front.
  body.header.size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &body, sizeof(body));
  return platform::CallMachine(bytes.data(), bytes.size(), reply, error);
}

// A reply too short to hold a WindowHandleReply gives null instead of a read past its end.
HWND HandleOf(const std::vector<uint8_t> &reply) {
  if (reply.size() < sizeof(WindowHandleReply)) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(reinterpret_cast<const WindowHandleReply *>(reply.data())->hwnd));
}

// A failed transport and a nonzero error both give null, so callers cannot tell "no window" from
// "no answer".
HWND AskForHandle(const void *request, size_t bytes) {
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!platform::CallMachine(request, bytes, reply, &error) || error != 0) return nullptr;
  return HandleOf(reply);
}

// Truncates to at most units code units; a shorter text passes unchanged.
std::u16string_view Cut(const std::u16string &text, size_t units) {
  return std::u16string_view(text).substr(0, units);
}

}  // namespace

void Publish(HWND hwnd, uint32_t changes) {
  // Without a machine or an inbox, nothing is entered.
  if (!platform::MachineLinked() || !EnsureInbox()) return;
  auto body = Request<WindowUpdateRequest>(Op::WindowUpdate);
  std::u16string className, title;
  {
    // Everything needed is copied out under the lock, strings included, so the machine call below
    // runs unlocked and the window cannot change halfway through the snapshot.
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    // Child windows, unknown handles and windows being destroyed are never published.
    if (!window || window->parent || window->destroying) return;
    body.hwnd = reinterpret_cast<uintptr_t>(hwnd);
    body.owner = reinterpret_cast<uintptr_t>(window->owner);
    body.lastActivePopup = reinterpret_cast<uintptr_t>(window->lastActivePopup);
    body.threadId = window->queue->threadId;
    body.flags = ((window->style & WS_VISIBLE) ? kWindowVisible : 0) | (window->minimized ? kWindowIconic : 0) |
                 ((window->style & WS_DISABLED) ? kWindowDisabled : 0) | (window->maximized ? kWindowMaximized : 0);
    body.left = window->rect.left;
    body.top = window->rect.top;
    body.right = window->rect.right;
    body.bottom = window->rect.bottom;
    body.style = window->style;
    body.exStyle = window->exStyle;
    body.id = static_cast<uint64_t>(window->id);
    className = window->windowClass->name;
    title = window->text;
  }
  body.changes = changes;
  // The truncations keep both counts within their uint16_t fields.
  std::u16string_view classPart = Cut(className, kMaxWindowClassUnits);
  std::u16string_view titlePart = Cut(title, 0xFFFF);
  body.classUnits = static_cast<uint16_t>(classPart.size());
  body.titleUnits = static_cast<uint16_t>(titlePart.size());
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // The surface is shared only after the registry accepted the window.
  if (CallWithTexts(body, {classPart, titlePart}, reply, &error) && error == 0) ShareSurface(hwnd);
}

void Unpublish(HWND hwnd) {
  if (!platform::MachineLinked()) return;
  auto body = Request<WindowHandleRequest>(Op::WindowRemove);
  body.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // The outcome is ignored; a failed removal is not reported.
  platform::CallMachine(&body, sizeof(body), reply, &error);
}

// A handle is foreign only if it fits in 32 bits, its low 10 bits are nonzero, and its bits above
// bit 9 are nonzero and differ from the low 22 bits of this process's id. For example, handle
// 0x1405 has low bits 5 and upper part 5, so it is foreign unless the pid's low 22 bits equal 5.
bool IsForeign(HWND hwnd) {
  auto value = reinterpret_cast<uintptr_t>(hwnd);
  if (hwnd == HWND_BROADCAST || hwnd == GetDesktopWindow()) return false;
  return value >> 32 == 0 && (value & 0x3FF) != 0 && (value >> 10) != 0 &&
         (value >> 10) != (static_cast<uintptr_t>(getpid()) & 0x3FFFFF);
}

std::optional<WindowEntry> MachineWindow(HWND hwnd) {
  auto body = Request<WindowHandleRequest>(Op::WindowQuery);
  body.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // IsForeign is checked first, so no request is sent for this process's own windows. Every
  // failure reports the same error.
  if (!IsForeign(hwnd) || !platform::MachineLinked() || !platform::CallMachine(&body, sizeof(body), reply, &error) ||
      error != 0 || reply.size() < sizeof(WindowEntryReply)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  return reinterpret_cast<const WindowEntryReply *>(reply.data())->entry;
}

HWND FindMachineWindow(const WCHAR *className, const WCHAR *title) {
  auto body = Request<WindowFindRequest>(Op::WindowFind);
  std::u16string_view classPart = className ? std::u16string_view(className) : std::u16string_view();
  std::u16string_view titlePart = title ? std::u16string_view(title) : std::u16string_view();
  // Names too long for the request give null without a call and without setting a last error.
  if (classPart.size() > kMaxWindowClassUnits || titlePart.size() > 0xFFFF) return nullptr;
  // The flags tell a null name (no filter) apart from an empty one.
  body.given = (className ? kFindClass : 0) | (title ? kFindTitle : 0);
  body.classUnits = static_cast<uint16_t>(classPart.size());
  body.titleUnits = static_cast<uint16_t>(titlePart.size());
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!CallWithTexts(body, {classPart, titlePart}, reply, &error) || error != 0) return nullptr;
  return HandleOf(reply);
}

HWND MachineWindowAt(POINT screen) {
  auto body = Request<WindowPointRequest>(Op::WindowAtPoint);
  body.x = screen.x;
  body.y = screen.y;
  return AskForHandle(&body, sizeof(body));
}

HWND MachineForeground() {
  auto body = Request<EmptyRequest>(Op::WindowForeground);
  return AskForHandle(&body, sizeof(body));
}

namespace {

// Answers the messages sent to the waiting thread's windows.
void AnswerSentWhileWaiting(void *queue) {
  User &user = Users();
  // AnswerSentMessage receives the held lock and is called until it reports that nothing more is
  // waiting.
  std::unique_lock<std::mutex> held(user.lock);
  while (AnswerSentMessage(*static_cast<Queue *>(queue), held)) {
  }
}

// A call that waits for another process's window thread, on this thread's
// own channel. Meanwhile the thread answers what is sent to its own
// windows, as Windows lets a thread inside SendMessage do: two processes
// that send to each other at once each answer the other.
bool CallServingSends(std::vector<uint8_t> &request, std::vector<uint8_t> &reply, uint32_t *error) {
  std::shared_ptr<Queue> self = CurrentQueue();
  // The eventfd is created once per queue and kept for later calls.
  if (self->servingFd < 0) self->servingFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without an eventfd, the call still goes through but does not answer sends while it waits.
  if (self->servingFd < 0) return platform::CallMachineOnThread(request.data(), request.size(), reply, error);
  // While the call runs, wakes meant for this queue land on the serving descriptor. The previous
  // descriptor is put back afterwards, whether or not the call succeeded.
  const int outer = self->wakeFd.exchange(self->servingFd, std::memory_order_acq_rel);
  const uint64_t one = 1;  // what was sent before the wait began
  // Counting one in advance makes the wait check right away for sends that were queued before the
  // swap.
  if (write(self->servingFd, &one, sizeof one) < 0) {
    // A full counter wakes the wait all the same.
  }
  const bool called = platform::CallMachineOnThreadServing(request.data(), request.size(), reply, error,
                                                           self->servingFd, &AnswerSentWhileWaiting, self.get());
  self->wakeFd.store(outer, std::memory_order_release);
  return called;
}

}  // namespace

bool CallForeign(HWND hwnd, WindowAction action, UINT message, WPARAM wParam, const COPYDATASTRUCT *copy, UINT value,
                 LRESULT *result) {
  *result = 0;
  if (!platform::MachineLinked()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto body = Request<WindowCallRequest>(Op::WindowCall);
  body.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  body.action = static_cast<uint32_t>(action);
  body.message = message;
  body.wParam = wParam;
  body.value = value;
  std::vector<uint8_t> bytes(sizeof(body));
  if (copy) {
    // Oversized data fails with ERROR_NOT_ENOUGH_MEMORY; a nonzero size with a null pointer fails
    // with ERROR_INVALID_PARAMETER.
    if (copy->cbData > kMaxCopyDataBytes || (copy->cbData && !copy->lpData)) {
      SetLastError(copy->cbData > kMaxCopyDataBytes ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
      return false;
    }
    body.dwData = copy->dwData;
    body.dataBytes = copy->cbData;
    const auto *data = static_cast<const uint8_t *>(copy->lpData);
    bytes.insert(bytes.end(), data, data + copy->cbData);
  }
  body.header.size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &body, sizeof(body));
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!CallServingSends(bytes, reply, &error)) return false;
  // The daemon's own error code becomes the last error; a short reply counts as an invalid handle.
  if (error != 0 || reply.size() < sizeof(WindowCallReply)) {
    SetLastError(error != 0 ? error : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = static_cast<LRESULT>(reinterpret_cast<const WindowCallReply *>(reply.data())->result);
  return true;
}

}  // namespace ui
