// Message boxes without a display: the machine's plan answers each box at
// once, or the box waits until a test answers it (bounded by the plan). A
// waiting box is modal as Windows' is: its owner is disabled meanwhile and
// the calling thread goes on answering sent messages and dispatching posted
// ones, paint and timers. Under the machine's "show" plan the waiting box
// is a window too (MessageBoxWindow.cpp), which a click answers. Every box
// is logged by the machine; a process without a machine answers the first
// button with a trace line.
#include "Inbox.h"
#include "MachineWindows.h"
#include "MessageBoxWindow.h"
#include "User.h"

#include <cstring>
#include <string>

#include <machine/Messages.h>
#include <machine/Text.h>
#include <machine/WindowMessages.h>
#include <platform/MachineCall.h>

namespace ui {

using namespace machine;

namespace {

// The box's answer, or 0 once the deadline passed; a WM_QUIT ends the wait
// and is posted again afterwards, as Windows' modal loops do.
int AwaitAnswer(uint32_t id, Clock::time_point deadline) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  bool quit = false;
  WPARAM quitCode = 0;
  int answer = 0;
  while (!answer && !quit && Clock::now() < deadline) {
    uint32_t seen = self->signal.load(std::memory_order_acquire);
    {
      std::lock_guard<std::mutex> held(user.lock);
      auto found = user.boxAnswers.find(id);
      if (found != user.boxAnswers.end()) {
        answer = found->second;
        user.boxAnswers.erase(found);
        break;
      }
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!quit) SleepOnQueue(*self, seen, deadline);
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return answer;
}

}  // namespace

int EndBox(uint32_t id, UINT type, int button) {
  MessageBoxIdRequest request{HeaderFor<MessageBoxIdRequest>(Op::MessageBoxEnd), id, button};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!platform::CallMachine(&request, sizeof(request), reply, &error) || error != 0 ||
      reply.size() < sizeof(MessageBoxShowReply))
    return FirstBoxButton(type);
  return reinterpret_cast<const MessageBoxShowReply *>(reply.data())->result;
}

namespace {

int Wait(uint32_t id, uint32_t waitMs, UINT type) {
  int answer = AwaitAnswer(id, Clock::now() + std::chrono::milliseconds(waitMs));
  return answer ? answer : EndBox(id, type, 0);
}

}  // namespace
}  // namespace ui

using namespace ui;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string_view body = text ? text : u"";
  std::u16string_view title = caption ? caption : u"Error";  // Windows' caption when none is given
  if (!platform::MachineLinked()) {
    Trace("MessageBoxW", (machine::ToUtf8(title) + ": " + machine::ToUtf8(body)).c_str());
    return machine::FirstBoxButton(type);
  }
  EnsureInbox();
  body = body.substr(0, machine::kMaxBoxTextUnits);
  title = title.substr(0, machine::kMaxBoxCaptionUnits);
  machine::MessageBoxShowRequest request{};
  request.header = machine::HeaderFor<machine::MessageBoxShowRequest>(machine::Op::MessageBoxShow);
  request.owner = reinterpret_cast<uintptr_t>(owner);
  request.flags = type;
  request.threadId = GetCurrentThreadId();
  request.captionUnits = static_cast<uint16_t>(title.size());
  request.textUnits = static_cast<uint16_t>(body.size());
  std::vector<uint8_t> bytes(sizeof(request));
  for (std::u16string_view part : {title, body}) {
    const auto *data = reinterpret_cast<const uint8_t *>(part.data());
    bytes.insert(bytes.end(), data, data + part.size() * sizeof(char16_t));
  }
  request.header.size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &request, sizeof(request));
  // The owner is disabled before the box exists, so that whoever sees the
  // box sees its owner disabled. EnableWindow answers whether the window
  // was disabled before.
  bool disabledHere = owner && !IsForeign(owner) && IsWindow(owner) && !EnableWindow(owner, FALSE);
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  int answer = 0;
  if (!platform::CallMachine(bytes.data(), bytes.size(), reply, &error) || error != 0 ||
      reply.size() < sizeof(machine::MessageBoxShowReply)) {
    error = error != 0 ? error : ERROR_NOT_READY;
  } else {
    const auto &shown = *reinterpret_cast<const machine::MessageBoxShowReply *>(reply.data());
    HWND window = shown.result == 0 && shown.show ? ShowBoxWindow(owner, title, body, type, shown.id) : nullptr;
    answer = shown.result != 0 ? shown.result : Wait(shown.id, shown.waitMs, type);
    if (window) DestroyWindow(window);
  }
  if (disabledHere) EnableWindow(owner, TRUE);
  if (!answer) SetLastError(error);
  return answer;
}

// Narrow texts are UTF-8, the machine's code page.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string wideText = text ? machine::ToUtf16(text) : std::u16string();
  std::u16string wideCaption = caption ? machine::ToUtf16(caption) : std::u16string();
  return MessageBoxW(owner, text ? wideText.c_str() : nullptr, caption ? wideCaption.c_str() : nullptr, type);
}
