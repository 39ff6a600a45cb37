/*
 * Reads the shared-memory ring that the daemon fills with requests for this process's windows, and
 * turns each record into work for the thread that owns the window. Serve loops forever on its own
 * thread. It consumes whole records between the read and written counters and hands each to Take,
 * then forwards queued answers and sleeps on the header's signal word. Take builds a SentMessage
 * whose finished callback reports through Answered. Answered queues the answer under lock_ and
 * bumps signal, so Serve wakes and SendAnswers passes it to the daemon. Input records skip the
 * queues and go straight to the injectors.
 */
#include "Inbox.h"

#include "Input.h"
#include "User.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include <machine/Futex.h>
#include <machine/Messages.h>
#include <machine/WindowMessages.h>
#include <platform/MachineCall.h>

namespace ui {

using namespace machine;

namespace {

// One pending reply: the daemon's record id, the result, and whether the message was handled at
// all.
struct Answer {
  uint64_t id;
  LRESULT result;
  bool answered;
};

class Inbox {
 public:
  explicit Inbox(void *base) : base_(static_cast<uint8_t *>(base)) {}

  // Runs for the rest of the process.
  void Serve();

 private:
  WindowInboxHeader &header() { return *reinterpret_cast<WindowInboxHeader *>(base_); }
  void Take(const WindowInboxRecord &record, const uint8_t *data);
  void Queue(std::shared_ptr<SentMessage> sent);
  // Called under the USER lock when a record's message has run (or never will).
  void Answered(uint64_t id, LRESULT result, bool answered);
  void SendAnswers();

  uint8_t *base_;
  std::mutex lock_;
  std::deque<Answer> answers_;
};

void Inbox::Answered(uint64_t id, LRESULT result, bool answered) {
  {
    std::lock_guard<std::mutex> held(lock_);
    answers_.push_back(Answer{id, result, answered});
  }
  // Bumping signal after the push, with release order, makes the futex wait in Serve return, so
  // the answer goes out without waiting for the next record.
  header().signal.fetch_add(1, std::memory_order_release);
  FutexWakeAll(&header().signal);
}

void Inbox::SendAnswers() {
  std::deque<Answer> ready;
  {
    std::lock_guard<std::mutex> held(lock_);
    // Swapping out the whole deque keeps lock_ held only briefly. The machine calls then run
    // without it, so Answered never waits behind them.
    ready.swap(answers_);
  }
  for (const Answer &answer : ready) {
    WindowAnswerRequest request{HeaderFor<WindowAnswerRequest>(Op::WindowAnswer), answer.id,
                                static_cast<int64_t>(answer.result), answer.answered ? 1u : 0u, 0};
    std::vector<uint8_t> reply;
    uint32_t error = 0;
    // The reply and error of each answer call are not examined.
    platform::CallMachine(&request, sizeof(request), reply, &error);
  }
}

// Into the queue of the window's thread; a window that is gone, or whose
// thread ended, answers at once.
void Inbox::Queue(std::shared_ptr<SentMessage> sent) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Find(sent->hwnd);
  if (!window || !window->queue->alive) return sent->Finish(0, false);
  // The window's thread serves its queue's sent list and is woken here to pick the message up.
  window->queue->sent.push_back(sent);
  window->queue->Wake();
}

// Into this process's driver as its own device's events would come.
void Inject(const WindowInboxRecord &record, const char16_t *text) {
  // wParam packs the point as two signed 32-bit halves, x low and y high. dwData packs the event
  // time in the high half and the wheel delta in the low half. value holds the key in its low byte
  // plus the kInputDown flag.
  POINT point{static_cast<LONG>(static_cast<int32_t>(record.wParam)), static_cast<LONG>(static_cast<int32_t>(record.wParam >> 32))};
  auto time = static_cast<DWORD>(record.dwData >> 32);
  // A zero time means the sender gave none, so the local tick count is used instead.
  if (time == 0) time = GetTickCount();
  auto delta = static_cast<int>(static_cast<int32_t>(record.dwData));
  auto key = static_cast<BYTE>(record.value & 0xFF);
  bool down = (record.value & kInputDown) != 0;
  switch (static_cast<InputKind>(record.message)) {
    case InputKind::MouseMove: return InjectMouseMove(point, time);
    case InputKind::MouseButton: return InjectMouseButton(key, down, point, time);
    case InputKind::MouseWheel: return InjectMouseWheel(point, delta, false, time);
    case InputKind::Key: return InjectKey(key, down, time);
    case InputKind::Text:
      // dataBytes counts bytes of UTF-16. Each code unit is injected as its own character, so a
      // surrogate pair arrives as two.
      for (uint32_t unit = 0; unit < record.dataBytes / sizeof(char16_t); ++unit) InjectCharacter(text[unit], time);
      return;
  }
}

void Inbox::Take(const WindowInboxRecord &record, const uint8_t *data) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.hwnd));
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, record.message, static_cast<WPARAM>(record.wParam), 0});
  uint64_t id = record.id;
  // The id is captured by value because the ring record is gone by the time the message finishes.
  // The Inbox is never freed, so the captured this stays valid.
  sent->finished = [this, id](const SentMessage &done) { Answered(id, done.result, done.answered); };
  switch (static_cast<WindowAction>(record.action)) {
    case WindowAction::Send:
      // The payload is copied out of the ring because the slot is reused once read advances, while
      // the message may run much later.
      sent->payload.assign(data, data + record.dataBytes);
      sent->copy = COPYDATASTRUCT{static_cast<ULONG_PTR>(record.dwData), record.dataBytes,
                                  sent->payload.empty() ? nullptr : sent->payload.data()};
      // WM_DESTROYCLIPBOARD carries nothing.
      sent->lParam = record.message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&sent->copy) : 0;
      break;
    case WindowAction::Show: {
      int command = static_cast<int>(record.value);
      // Actions other than Send carry work instead of a message: the window's thread runs the
      // call, and its return value becomes the answer.
      sent->work = [hwnd, command] { return static_cast<LRESULT>(ShowWindow(hwnd, command)); };
      break;
    }
    case WindowAction::BringToTop:
      sent->work = [hwnd] { return static_cast<LRESULT>(BringWindowToTop(hwnd)); };
      break;
    case WindowAction::Foreground:
      sent->work = [hwnd] { return static_cast<LRESULT>(SetForegroundWindow(hwnd)); };
      break;
    case WindowAction::Input:
      return Inject(record, reinterpret_cast<const char16_t *>(data));
    case WindowAction::DeviceChange:
      // Sent by the system, whose sends wait for no answer.
      sent->finished = nullptr;
      sent->payload.assign(data, data + record.dataBytes);
      sent->lParam = reinterpret_cast<LPARAM>(sent->payload.data());
      break;
    case WindowAction::BoxAnswer: {
      User &user = Users();
      std::lock_guard<std::mutex> held(user.lock);
      // The answer is stored under the box id taken from wParam. The queue keyed by the record's
      // message field is woken so that it sees the answer.
      user.boxAnswers[static_cast<uint32_t>(record.wParam)] = static_cast<int>(record.value);
      auto box = user.queues.find(record.message);
      if (box != user.queues.end()) box->second->Wake();
      return;
    }
    default:
      // Unknown actions are answered at once as unhandled.
      return Answered(id, 0, false);
  }
  Queue(std::move(sent));
}

void Inbox::Serve() {
  uint8_t *ring = base_ + kWindowInboxRingOffset;
  // read is kept locally and stored back into the header after each record, which tells the daemon
  // that space is free again.
  uint64_t read = header().read.load(std::memory_order_acquire);
  for (;;) {
    // signal is sampled before written. If it changes after this load, the wait below returns at
    // once, so nothing written or answered in between is slept through.
    uint32_t seen = header().signal.load(std::memory_order_acquire);
    uint64_t written = header().written.load(std::memory_order_acquire);
    while (read < written) {
      uint64_t at = read % kWindowInboxRingBytes;
      WindowInboxRecord record{};
      // A record too close to the ring's end to fit whole has only its first 8 bytes copied, and
      // the size check below decides what happens.
      std::memcpy(&record, ring + at, at + sizeof(record) <= kWindowInboxRingBytes ? sizeof(record) : 8);
      // A size under 8, or one that runs past the ring's end, stops this pass with read unchanged;
      // the loop tries again after the next signal.
      if (record.bytes < 8 || record.bytes > kWindowInboxRingBytes - at) break;  // the daemon writes whole records
      // Pad records, and records whose data would overrun their own size, are skipped but still
      // consumed.
      if (static_cast<WindowAction>(record.action) != WindowAction::Pad &&
          sizeof(record) + uint64_t{record.dataBytes} <= record.bytes)
        Take(record, ring + at + sizeof(record));
      read += record.bytes;
      header().read.store(read, std::memory_order_release);
    }
    SendAnswers();
    std::atomic<uint32_t> *words[] = {&header().signal};
    // The thread blocks until signal moves past the value sampled at the top of the pass.
    FutexWaitAny(words, &seen, 1, -1);
  }
}

}  // namespace

bool EnsureInbox() {
  static std::mutex lock;
  static uint64_t servedGeneration = 0;  // 0: none yet
  std::lock_guard<std::mutex> held(lock);
  const uint64_t generation = platform::MachineLinkGeneration();
  // The process is still linked to the same machine as before, and its inbox already serves it.
  if (generation == servedGeneration) return true;
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::WindowAttach)};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  int fd = -1;
  if (!platform::CallMachine(&request, sizeof(request), reply, &error, &fd) || error != 0 || fd < 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  void *base = mmap(nullptr, kWindowInboxBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (base == MAP_FAILED) return false;
  // Never ends and is never freed: the process's windows may be asked
  // for until it exits. A process linked to another machine (a test
  // process, machine after machine) gets a new inbox there; the old one's
  // thread sleeps on for good.
  auto *inbox = new Inbox(base);
  std::thread([inbox] { inbox->Serve(); }).detach();
  // The generation is recorded only on success, so a failed attach is tried again on the next
  // call.
  servedGeneration = platform::MachineLinkGeneration();
  return true;
}

}  // namespace ui
