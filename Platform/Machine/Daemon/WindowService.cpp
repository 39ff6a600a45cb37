// The window registry service: processes enter and update their top-level
// windows; any process finds and queries them; what acts on another
// process's window (a sent WM_COPYDATA, a show command) is written to the
// owner's inbox and answered to the caller's thread channel once the owner
// has run it, so the loop never waits on a program. A dead owner's windows
// go and its pending calls end with 0. Message boxes are answered here too,
// by the machine's plan or by a test (MessageBoxes).
#include "Daemon.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <unistd.h>

#include <machine/Text.h>
#include <machine/WindowMessages.h>
#include <winerror.h>

#include "MessageBoxes.h"
#include "WindowInbox.h"
#include "WindowRegistry.h"

namespace machine {

namespace {

constexpr uint32_t kCopyData = 0x004A;          // WM_COPYDATA
constexpr uint32_t kDestroyClipboard = 0x0307;  // WM_DESTROYCLIPBOARD

// Formats a handle for the log lines as hexadecimal with a 0x prefix: 0x1234 gives "0x1234", but 0
// gives "0" because the # flag adds no prefix to zero. The 24 bytes hold the longest value,
// "0xffffffffffffffff", which is 18 characters plus the terminator.
std::string HandleText(uint64_t hwnd) {
  char text[24];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(hwnd));
  return text;
}

// Keeps the window registry, one inbox per attached process and the calls still waiting on an
// owner. A request that acts on another process's window becomes an inbox record. When the call
// expects a result, it is also entered in pending_ under a fresh id until the owner answers or
// dies.
class WindowService {
 public:
  // Rundown clears a dying process's boxes, windows and inbox, and ends the calls it owes. The
  // drop hook removes pending calls whose caller's connection closed. A later answer for such a
  // call then finds no entry and is dropped, so nothing is sent on a dead descriptor.
  explicit WindowService(Daemon &daemon)
      : daemon_(daemon), boxes_(daemon.recorder(), daemon.root() + "/Logs/message-boxes.log") {
    daemon.processes().OnRundown([this](ProcessRecord *record) { Rundown(record->processId); });
    daemon.OnDrop([this](int fd) { std::erase_if(pending_, [fd](const auto &entry) { return entry.second.fd == fd; }); });
  }

  void Attach(const Request &request, Reply &reply);
  void Update(const Request &request, Reply &reply);
  void Remove(const Request &request, Reply &reply);
  void Find(const Request &request, Reply &reply);
  void AtPoint(const Request &request, Reply &reply);
  void Foreground(const Request &request, Reply &reply);
  void Query(const Request &request, Reply &reply);
  void Call(const Request &request, Reply &reply);
  void Answer(const Request &request, Reply &reply);
  void List(const Request &request, Reply &reply);
  void Inject(const Request &request, Reply &reply);
  void ShowBox(const Request &request, Reply &reply);
  void EndBox(const Request &request, Reply &reply);
  void PlanBoxes(const Request &request, Reply &reply);
  void AnswerBox(const Request &request, Reply &reply);
  void ListBoxes(const Request &request, Reply &reply);
  std::shared_ptr<const WindowRegistry> registry() const { return registry_; }
  bool SendDeviceChange(uint32_t processId, uint64_t hwnd, uint32_t message, uint64_t wParam,
                        const std::vector<uint8_t> &data);

 private:
  // Where the deferred reply goes: the caller's descriptor, plus the op and sequence echoed back
  // so the caller can match the reply. ownerId names the only process whose answer is accepted.
  struct PendingCall {
    int fd;
    uint16_t op;
    uint32_t sequence;
    uint32_t ownerId;
  };

  void Rundown(uint32_t processId);
  void Finish(const PendingCall &call, int64_t result, bool answered);
  void Record(const std::string &line) { daemon_.recorder().Record(Ring::Windows, line); }
  static void Handle(Reply &reply, uint64_t hwnd) { reply.Start<WindowHandleReply>(Op::WindowFind).hwnd = hwnd; }
  // The window and the inbox of the process that owns it; null when either
  // is gone.
  std::pair<const WindowState *, WindowInbox *> Target(uint64_t hwnd) const {
    const WindowState *window = registry_->Find(hwnd);
    // A known window whose process never attached has no inbox, so it is treated the same as an
    // unknown handle.
    auto inbox = window ? inboxes_.find(window->processId) : inboxes_.end();
    if (inbox == inboxes_.end()) return {nullptr, nullptr};
    return {window, inbox->second.get()};
  }

  Daemon &daemon_;
  MessageBoxes boxes_;
  // Shared so that RegisterWindowService can hand out a read-only share of it alongside the
  // service.
  std::shared_ptr<WindowRegistry> registry_ = std::make_shared<WindowRegistry>();
  // Created on a process's first Attach and erased at its rundown.
  std::map<uint32_t, std::unique_ptr<WindowInbox>> inboxes_;
  std::map<uint64_t, PendingCall> pending_;
  // Pre-incremented in Call, so the first call gets id 1.
  uint64_t nextCall_ = 0;
};

void WindowService::Attach(const Request &request, Reply &reply) {
  // Only peers with a process record get an inbox. A second Attach reuses the same inbox and
  // shares it again.
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  auto &inbox = inboxes_[process->processId];
  if (!inbox) inbox = std::make_unique<WindowInbox>();
  int fd = inbox->Share();
  if (fd < 0) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  reply.passFd = fd;
  // The daemon's copy is closed by a posted task rather than here, as the reply still carries it
  // in passFd.
  daemon_.Post([fd] { close(fd); });
}

void WindowService::Update(const Request &request, Reply &reply) {
  const auto &body = request.As<WindowUpdateRequest>();
  ProcessRecord *process = request.from.process.get();
  // The process id comes from the connection, never from the body, so the registry's ownership
  // check sees the real sender.
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  WindowState state;
  if (body.classUnits > kMaxWindowClassUnits ||
      !request.Texts(sizeof(body), body.classUnits, state.className, body.titleUnits, state.title))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  state.hwnd = body.hwnd;
  state.owner = body.owner;
  state.lastActivePopup = body.lastActivePopup;
  state.processId = process->processId;
  state.threadId = body.threadId;
  state.left = body.left;
  state.top = body.top;
  state.right = body.right;
  state.bottom = body.bottom;
  // Only the four known flag bits are kept; any other bits the caller sets are dropped.
  state.flags = body.flags & (kWindowVisible | kWindowIconic | kWindowDisabled | kWindowMaximized);
  state.style = body.style;
  state.exStyle = body.exStyle;
  state.id = body.id;
  // The old flags are copied out before Update, so the comparison does not read the registry entry
  // after it has changed.
  const WindowState *before = registry_->Find(body.hwnd);
  std::optional<uint32_t> oldFlags = before ? std::optional(before->flags) : std::nullopt;
  if (!registry_->Update(state, body.changes)) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  // Logs only when a window is entered or its flags change, so moves and retitles do not fill the
  // ring. For example, visible changing to visible plus iconic logs "changed ... visible iconic".
  if (!oldFlags || *oldFlags != state.flags) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %s of process %u \"%s\": %s%s%s%s", oldFlags ? "changed" : "entered",
                  HandleText(state.hwnd).c_str(), state.processId, ToUtf8(state.className).c_str(),
                  state.flags & kWindowVisible ? "visible" : "hidden", state.flags & kWindowIconic ? " iconic" : "",
                  state.flags & kWindowMaximized ? " maximized" : "", state.flags & kWindowDisabled ? " disabled" : "");
    Record(line);
  }
}

void WindowService::Remove(const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process.get();
  uint64_t hwnd = request.As<WindowHandleRequest>().hwnd;
  // A peer without a process and a window of another process fail alike.
  if (!process || !registry_->Remove(process->processId, hwnd)) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  Record("destroyed " + HandleText(hwnd));
}

void WindowService::Find(const Request &request, Reply &reply) {
  const auto &body = request.As<WindowFindRequest>();
  std::u16string className, title;
  if (!request.Texts(sizeof(body), body.classUnits, className, body.titleUnits, title))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Both texts are always read, but only those whose bit is set in given are passed on; an absent
  // one is not matched on.
  Handle(reply, registry_->FindByName(body.given & kFindClass ? std::optional(className) : std::nullopt,
                                     body.given & kFindTitle ? std::optional(title) : std::nullopt));
}

void WindowService::AtPoint(const Request &request, Reply &reply) {
  const auto &body = request.As<WindowPointRequest>();
  // Replies with 0, not an error, when no visible window covers the point.
  Handle(reply, registry_->At(body.x, body.y));
}

void WindowService::Foreground(const Request &, Reply &reply) { Handle(reply, registry_->foreground()); }

void WindowService::Query(const Request &request, Reply &reply) {
  std::optional<WindowEntry> entry = registry_->Entry(request.As<WindowHandleRequest>().hwnd);
  if (!entry) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  reply.Start<WindowEntryReply>(Op::WindowQuery).entry = *entry;
}

// Only WM_COPYDATA crosses processes as a sent message, it being the one
// whose pointer the system knows how to copy, and WM_DESTROYCLIPBOARD, which
// has none (an empty of the clipboard tells its previous owner).
void WindowService::Call(const Request &request, Reply &reply) {
  const auto &body = request.As<WindowCallRequest>();
  ProcessRecord *process = request.from.process.get();
  // The reply is deferred and later sent to request.from.fd, so only an IoChannel peer of a
  // process may call.
  if (!process || request.from.kind != PeerKind::IoChannel) return reply.Fail(ERROR_ACCESS_DENIED);
  auto action = static_cast<WindowAction>(body.action);
  // dataBytes is bounded first, then the message must be exactly the body plus the data. The
  // action must lie in the enum's range from Send to Foreground.
  if (body.dataBytes > kMaxCopyDataBytes || request.size != sizeof(body) + body.dataBytes ||
      action < WindowAction::Send || action > WindowAction::Foreground)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // For Send, WM_COPYDATA may carry data, while WM_DESTROYCLIPBOARD must carry none. The other
  // actions skip this check.
  if (action == WindowAction::Send && body.message != kCopyData &&
      (body.message != kDestroyClipboard || body.dataBytes != 0))
    return reply.Fail(ERROR_CALL_NOT_IMPLEMENTED);
  auto [target, inbox] = Target(body.hwnd);
  if (!inbox) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  uint64_t id = ++nextCall_;
  WindowInboxRecord record{};
  record.action = body.action;
  record.id = id;
  record.hwnd = body.hwnd;
  record.message = body.message;
  record.value = body.value;
  record.wParam = body.wParam;
  record.dwData = body.dwData;
  record.dataBytes = body.dataBytes;
  // The record is written before the call enters pending_, so a failed write leaves nothing
  // pending.
  if (!inbox->Write(record, request.data + sizeof(body))) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  const auto &header = request.As<MessageHeader>();
  pending_[id] = PendingCall{request.from.fd, header.op, header.sequence, target->processId};
  // No reply goes out now; Finish sends it once the owner answers or dies.
  reply.deferred = true;
  char line[160];
  std::snprintf(line, sizeof line, "call %llu from process %u to %s of process %u: action %u message %#x, %u bytes",
                static_cast<unsigned long long>(id), process->processId, HandleText(body.hwnd).c_str(),
                target->processId, body.action, body.message, body.dataBytes);
  Record(line);
}

void WindowService::Finish(const PendingCall &call, int64_t result, bool answered) {
  Reply reply;
  // Whether the owner declined the call or its process died, a call not run ends with result 0 and
  // ERROR_INVALID_WINDOW_HANDLE.
  reply.Start<WindowCallReply>(Op::WindowCall).result = answered ? result : 0;
  if (!answered) reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  daemon_.Send(call.fd, call.op, call.sequence, reply);
}

// Only the owner answers its calls; an answer for a call whose caller went
// is dropped.
void WindowService::Answer(const Request &request, Reply &) {
  const auto &body = request.As<WindowAnswerRequest>();
  ProcessRecord *process = request.from.process.get();
  auto found = pending_.find(body.id);
  if (!process || found == pending_.end() || found->second.ownerId != process->processId) return;
  // The entry is copied out before erase, because the iterator is invalid afterwards.
  PendingCall call = found->second;
  pending_.erase(found);
  Record("call " + std::to_string(body.id) + (body.answered ? " answered " + std::to_string(body.result) : " not run"));
  Finish(call, body.result, body.answered != 0);
}

void WindowService::List(const Request &, Reply &reply) {
  std::vector<WindowEntry> entries = registry_->List();
  // Caps the list at as many entries as fit in one message after the ListReply head. Because List
  // is top first, any windows cut are the lowest in z-order.
  size_t fits = (kMaxMessage - sizeof(ListReply)) / sizeof(WindowEntry);
  if (entries.size() > fits) entries.resize(fits);
  reply.Start<ListReply>(Op::ListWindows).count = static_cast<uint32_t>(entries.size());
  reply.Append(entries.data(), entries.size() * sizeof(WindowEntry));
}

// Only tools inject; no window to take the event is ERROR_INVALID_WINDOW_HANDLE.
void WindowService::Inject(const Request &request, Reply &reply) {
  const auto &body = request.As<InjectInputRequest>();
  if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
  auto kind = static_cast<InputKind>(body.kind);
  // The text must be exactly textUnits UTF-16 units after the body, with nothing more.
  if (kind < InputKind::MouseMove || kind > InputKind::Text || body.textUnits > kMaxInputTextUnits ||
      request.size != sizeof(body) + size_t{body.textUnits} * sizeof(char16_t))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Kinds up to MouseWheel in the enum are mouse events and go to the visible window under the
  // point; the others go to the foreground window.
  bool mouse = kind <= InputKind::MouseWheel;
  uint64_t hwnd = mouse ? registry_->At(body.x, body.y) : registry_->foreground();
  auto [target, inbox] = Target(hwnd);
  if (!inbox) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
  WindowInboxRecord record{};
  record.action = static_cast<uint32_t>(WindowAction::Input);
  record.hwnd = hwnd;
  record.message = body.kind;
  record.value = body.value;
  // x fills the low 32 bits and y the high 32. For example, x = -1 and y = 2 pack to
  // 0x00000002ffffffff.
  record.wParam = static_cast<uint32_t>(body.x) | (uint64_t{static_cast<uint32_t>(body.y)} << 32);
  // delta fills the low half and the timestamp the high half. Input is not a call, so no pending
  // entry is made and the tool is answered at once.
  record.dwData = static_cast<uint32_t>(body.delta) | (uint64_t{body.time} << 32);
  record.dataBytes = body.textUnits * sizeof(char16_t);
  if (!inbox->Write(record, request.data + sizeof(body))) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  char line[160];
  std::snprintf(line, sizeof line, "input %u at %d,%d value %#x time %u to %s of process %u", body.kind, body.x,
                body.y, body.value, body.time, HandleText(hwnd).c_str(), target->processId);
  Record(line);
}

void WindowService::ShowBox(const Request &request, Reply &reply) {
  const auto &body = request.As<MessageBoxShowRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  MessageBoxes::Box box;
  if (body.captionUnits > kMaxBoxCaptionUnits || body.textUnits > kMaxBoxTextUnits ||
      !request.Texts(sizeof(body), body.captionUnits, box.caption, body.textUnits, box.text))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  box.processId = process->processId;
  box.threadId = body.threadId;
  box.owner = body.owner;
  box.flags = body.flags;
  // The plan may answer the box at once, giving a nonzero result. The program is told to show it
  // only when it is still unanswered and boxes_.shown() holds, and waitMs bounds its wait.
  const MessageBoxes::Box &shown = boxes_.Show(std::move(box));
  auto &answer = reply.Start<MessageBoxShowReply>(Op::MessageBoxShow);
  answer.result = shown.result;
  answer.id = shown.id;
  answer.waitMs = boxes_.waitMs();
  answer.show = shown.result == 0 && boxes_.shown();
}

void WindowService::EndBox(const Request &request, Reply &reply) {
  const auto &body = request.As<MessageBoxIdRequest>();
  ProcessRecord *process = request.from.process.get();
  // Preset so that a peer without a process fails with ERROR_NOT_FOUND; End may set another error.
  uint32_t error = ERROR_NOT_FOUND;
  std::optional<int32_t> result = process ? boxes_.End(body.id, process->processId, body.button, &error) : std::nullopt;
  if (!result) return reply.Fail(error);
  auto &answer = reply.Start<MessageBoxShowReply>(Op::MessageBoxEnd);
  answer.result = *result;
  answer.id = body.id;
}

// Tests and tools set the plan and answer boxes; programs do not.
void WindowService::PlanBoxes(const Request &request, Reply &reply) {
  const auto &body = request.As<MessageBoxPlanRequest>();
  if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
  if (body.ruleCount > kMaxBoxRules) return reply.Fail(ERROR_INVALID_PARAMETER);
  std::vector<MessageBoxes::Rule> rules;
  // Each rule is a MessageBoxRule followed by its caption and then its text, both in UTF-16. A
  // rule with 3 caption units and 5 text units moves at by sizeof(rule) plus 16 bytes.
  size_t at = sizeof(body);
  for (uint32_t i = 0; i < body.ruleCount; ++i) {
    MessageBoxRule rule;
    if (request.size - at < sizeof(rule)) return reply.Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&rule, request.data + at, sizeof(rule));
    at += sizeof(rule);
    MessageBoxes::Rule &added = rules.emplace_back();
    added.button = rule.button;
    if (rule.captionUnits > kMaxBoxCaptionUnits || rule.textUnits > kMaxBoxTextUnits ||
        !request.Text(at, rule.captionUnits, added.caption) ||
        !request.Text(at + size_t{rule.captionUnits} * sizeof(char16_t), rule.textUnits, added.text))
      return reply.Fail(ERROR_INVALID_PARAMETER);
    at += (size_t{rule.captionUnits} + rule.textUnits) * sizeof(char16_t);
  }
  // The rules must end exactly at the end of the message, so trailing bytes are refused. SetPlan
  // may also reject the mode or the wait.
  if (at != request.size || !boxes_.SetPlan(static_cast<MessageBoxMode>(body.mode), body.waitMs, std::move(rules)))
    return reply.Fail(ERROR_INVALID_PARAMETER);
}

void WindowService::AnswerBox(const Request &request, Reply &reply) {
  const auto &body = request.As<MessageBoxIdRequest>();
  if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
  MessageBoxes::Box box;
  // On success, Answer fills box with the id, process and thread of the box answered.
  if (uint32_t error = boxes_.Answer(body.id, body.button, &box)) return reply.Fail(error);
  auto inbox = inboxes_.find(box.processId);
  if (inbox == inboxes_.end()) return;  // the program ends its wait at its bound and learns the answer then
  WindowInboxRecord record{};
  record.action = static_cast<uint32_t>(WindowAction::BoxAnswer);
  // The waiting thread's id travels in message and the box id in wParam, so the program can tell
  // which wait this answer ends.
  record.message = box.threadId;
  record.wParam = box.id;
  record.value = static_cast<uint32_t>(body.button);
  inbox->second->Write(record, nullptr);
}

void WindowService::ListBoxes(const Request &, Reply &reply) {
  std::vector<MessageBoxEntry> entries = boxes_.List();
  reply.Start<ListReply>(Op::ListMessageBoxes).count = static_cast<uint32_t>(entries.size());
  reply.Append(entries.data(), entries.size() * sizeof(MessageBoxEntry));
}

// The system's own sends need no answer: the record carries no call id.
bool WindowService::SendDeviceChange(uint32_t processId, uint64_t hwnd, uint32_t message, uint64_t wParam,
                                     const std::vector<uint8_t> &data) {
  auto inbox = inboxes_.find(processId);
  // Returns false when the process has no inbox or the write fails. Only a send that is written is
  // logged.
  if (inbox == inboxes_.end()) return false;
  WindowInboxRecord record{};
  record.action = static_cast<uint32_t>(WindowAction::DeviceChange);
  record.hwnd = hwnd;
  record.message = message;
  record.wParam = wParam;
  record.dataBytes = static_cast<uint32_t>(data.size());
  if (!inbox->second->Write(record, data.data())) return false;
  char line[120];
  std::snprintf(line, sizeof line, "device change %#llx to %s of process %u, %zu bytes",
                static_cast<unsigned long long>(wParam), HandleText(hwnd).c_str(), processId, data.size());
  Record(line);
  return true;
}

void WindowService::Rundown(uint32_t processId) {
  // The process's boxes go first, then its windows and inbox. The calls it owes are ended last,
  // each with result 0 and an error to its caller.
  boxes_.ForgetProcess(processId);
  for (uint64_t hwnd : registry_->RemoveProcess(processId)) Record("gone with process " + std::to_string(processId) + ": " + HandleText(hwnd));
  inboxes_.erase(processId);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.ownerId != processId) {
      ++it;
      continue;
    }
    Record("call " + std::to_string(it->first) + " ended: its window's process " + std::to_string(processId) + " died");
    PendingCall call = it->second;
    // erase returns the next entry, so the loop can keep going while it removes entries.
    it = pending_.erase(it);
    Finish(call, 0, false);
  }
}

}  // namespace

WindowServiceParts RegisterWindowService(Daemon &daemon) {
  auto service = std::make_shared<WindowService>(daemon);
  // Each handler captures the shared service. The service therefore lives as long as any
  // registered handler or the returned device-change function, and the size registered for each op
  // is its request body.
  auto route = [&](Op op, size_t size, void (WindowService::*handler)(const Request &, Reply &)) {
    daemon.Register(op, size, [service, handler](const Request &request, Reply &reply) {
      (service.get()->*handler)(request, reply);
    });
  };
  route(Op::WindowAttach, sizeof(EmptyRequest), &WindowService::Attach);
  route(Op::WindowUpdate, sizeof(WindowUpdateRequest), &WindowService::Update);
  route(Op::WindowRemove, sizeof(WindowHandleRequest), &WindowService::Remove);
  route(Op::WindowFind, sizeof(WindowFindRequest), &WindowService::Find);
  route(Op::WindowAtPoint, sizeof(WindowPointRequest), &WindowService::AtPoint);
  route(Op::WindowForeground, sizeof(EmptyRequest), &WindowService::Foreground);
  route(Op::WindowQuery, sizeof(WindowHandleRequest), &WindowService::Query);
  route(Op::WindowCall, sizeof(WindowCallRequest), &WindowService::Call);
  route(Op::WindowAnswer, sizeof(WindowAnswerRequest), &WindowService::Answer);
  route(Op::ListWindows, sizeof(EmptyRequest), &WindowService::List);
  route(Op::InjectInput, sizeof(InjectInputRequest), &WindowService::Inject);
  route(Op::MessageBoxShow, sizeof(MessageBoxShowRequest), &WindowService::ShowBox);
  route(Op::MessageBoxEnd, sizeof(MessageBoxIdRequest), &WindowService::EndBox);
  route(Op::MessageBoxPlan, sizeof(MessageBoxPlanRequest), &WindowService::PlanBoxes);
  route(Op::MessageBoxAnswer, sizeof(MessageBoxIdRequest), &WindowService::AnswerBox);
  route(Op::ListMessageBoxes, sizeof(EmptyRequest), &WindowService::ListBoxes);
  // Hands out the read-only registry share and a function other services use to post device
  // changes into a process's inbox.
  return {service->registry(),
          [service](uint32_t processId, uint64_t hwnd, uint32_t message, uint64_t wParam,
                    const std::vector<uint8_t> &data) {
            return service->SendDeviceChange(processId, hwnd, message, wParam, data);
          }};
}

}  // namespace machine
