// Request and reply bodies of the window registry, and the layout of a
// process's window inbox.
//
// Every process with windows enters its top-level windows in the daemon's
// registry and keeps their state there (WindowUpdate, WindowRemove), so that
// any process can find, query and act on any window. What acts on a window
// of another process (a sent WM_COPYDATA or WM_DESTROYCLIPBOARD, a show command) goes over the
// calling thread's own channel (WindowCall) and is answered later, when the
// owner's thread has run it; the daemon hands it to the owner through the
// owner's inbox, a shared memory ring it writes and wakes with a futex. The
// owner answers with WindowAnswer on its process channel.
#pragma once

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>

#include <machine/Protocol.h>

namespace machine {

// Text into a fixed field of an entry: cut to fit, always terminated.
template <size_t N>
void CopyCut(char16_t (&to)[N], std::u16string_view from) {
  size_t units = std::min(from.size(), N - 1);
  std::copy_n(from.begin(), units, to);
  to[units] = 0;
}

inline constexpr uint32_t kMaxWindowClassUnits = 256;
inline constexpr uint32_t kMaxWindowTitleUnits = 256;
// The bytes of a WM_COPYDATA that crosses processes: what fits one request.
inline constexpr uint32_t kMaxCopyDataBytes = 60 * 1024;

// WindowEntry and WindowUpdateRequest flags.
inline constexpr uint32_t kWindowVisible = 1;
inline constexpr uint32_t kWindowIconic = 2;
inline constexpr uint32_t kWindowDisabled = 4;
inline constexpr uint32_t kWindowMaximized = 8;
inline constexpr uint32_t kWindowForeground = 16;  // entries only: the machine's foreground window
// WindowUpdateRequest changes beside the state: the window came to the top
// of the z-order, or became its process's active window (the foreground).
inline constexpr uint32_t kWindowRaised = 1;
inline constexpr uint32_t kWindowActivated = 2;

// The state of one of the caller's top-level windows; the class name
// (classUnits) and the title (titleUnits) follow. The first update enters
// the window. style, exStyle and id are what GetWindowLongW gives for
// GWL_STYLE, GWL_EXSTYLE and GWL_ID, which Windows answers for a window of
// any process.
struct WindowUpdateRequest {
  MessageHeader header;
  uint64_t hwnd;
  uint64_t owner;
  uint64_t lastActivePopup;
  uint32_t threadId;
  uint32_t flags;
  int32_t left, top, right, bottom;
  uint32_t changes;
  uint16_t classUnits;
  uint16_t titleUnits;
  uint32_t style;
  uint32_t exStyle;
  uint64_t id;
};
static_assert(sizeof(WindowUpdateRequest) == 88 && offsetof(WindowUpdateRequest, classUnits) == 68);

// WindowRemove, WindowQuery.
struct WindowHandleRequest {
  MessageHeader header;
  uint64_t hwnd;
};
static_assert(sizeof(WindowHandleRequest) == 24);

// FindWindow: the class name (classUnits) and the title (titleUnits) follow;
// a name that is not given does not filter (kFindClass, kFindTitle). Class
// names compare without case, titles exactly.
inline constexpr uint32_t kFindClass = 1;
inline constexpr uint32_t kFindTitle = 2;
struct WindowFindRequest {
  MessageHeader header;
  uint32_t given;
  uint16_t classUnits;
  uint16_t titleUnits;
};
static_assert(sizeof(WindowFindRequest) == 24);

struct WindowPointRequest {
  MessageHeader header;
  int32_t x, y;
};
static_assert(sizeof(WindowPointRequest) == 24);

// WindowFind, WindowAtPoint, WindowForeground: 0 when there is none.
struct WindowHandleReply {
  ReplyHeader reply;
  uint64_t hwnd;
};
static_assert(sizeof(WindowHandleReply) == 32);

// One registered window, top of the z-order first in ListWindows (z = 0).
struct WindowEntry {
  uint64_t hwnd;
  uint64_t owner;
  uint64_t lastActivePopup;
  uint32_t processId;
  uint32_t threadId;
  int32_t left, top, right, bottom;
  uint32_t flags;
  uint32_t z;
  char16_t className[kMaxWindowClassUnits];
  char16_t title[kMaxWindowTitleUnits];  // cut at kMaxWindowTitleUnits
  uint32_t style;
  uint32_t exStyle;
  uint64_t id;
};
static_assert(sizeof(WindowEntry) == 1096 && offsetof(WindowEntry, className) == 56);

// WindowQuery's reply.
struct WindowEntryReply {
  ReplyHeader reply;
  WindowEntry entry;
};
static_assert(sizeof(WindowEntryReply) == 1120);

// What a WindowCall (and an inbox record) asks of the window's owner.
enum class WindowAction : uint32_t {
  Pad = 0,          // inbox only: the rest of the ring is unused, go on at its start
  Send = 1,         // a sent message: WM_COPYDATA with dwData and the bytes, or WM_DESTROYCLIPBOARD
  Show = 2,         // ShowWindow(value)
  BringToTop = 3,   // BringWindowToTop
  Foreground = 4,   // SetForegroundWindow
  BoxAnswer = 5,    // inbox only: a test answered message box `wParam` of thread `message` with `value`
  Input = 6,        // inbox only: an InputKind `message`, `value` its button or key (+ kInputDown), `wParam`
                    // the point (x low, y high 32 bits), `dwData` the wheel delta (low) and the time (high);
                    // text as the bytes
  DeviceChange = 7, // inbox only: WM_DEVICECHANGE (`message`) sent to `hwnd` with event `wParam` and the
                    // device broadcast record as the bytes (lParam points at them); not answered
};

// Device input through the machine (a tool's InjectInput): a mouse event
// goes to the process whose window is under the point, keys and text to
// the foreground window's; that process's driver makes messages of it as
// of its own device. time 0: the machine's tick count when it arrives.
enum class InputKind : uint32_t { MouseMove = 1, MouseButton = 2, MouseWheel = 3, Key = 4, Text = 5 };
inline constexpr uint32_t kInputDown = 0x10000;
inline constexpr uint32_t kMaxInputTextUnits = 4096;

// The text (textUnits) follows.
struct InjectInputRequest {
  MessageHeader header;
  uint32_t kind;  // InputKind
  int32_t x, y;
  uint32_t value;  // VK_LBUTTON/VK_RBUTTON/VK_MBUTTON or a virtual key, + kInputDown
  int32_t delta;
  uint32_t time;
  uint32_t textUnits;
  uint32_t reserved;
};
static_assert(sizeof(InjectInputRequest) == 48);

// Over the calling thread's channel; answered when the owner has run it
// (WindowCallReply), with 0 when the owner or the window goes first. The
// bytes (dataBytes) follow.
struct WindowCallRequest {
  MessageHeader header;
  uint64_t hwnd;
  uint32_t action;  // WindowAction
  uint32_t message;
  uint64_t wParam;
  uint64_t dwData;
  uint32_t dataBytes;
  uint32_t value;  // the show command
};
static_assert(sizeof(WindowCallRequest) == 56 && offsetof(WindowCallRequest, dataBytes) == 48);

struct WindowCallReply {
  ReplyHeader reply;
  int64_t result;
};
static_assert(sizeof(WindowCallReply) == 32);

// The owner's answer to the inbox record `id`; answered is 0 when the
// window or its thread went before the record ran.
struct WindowAnswerRequest {
  MessageHeader header;
  uint64_t id;
  int64_t result;
  uint32_t answered;
  uint32_t reserved;
};
static_assert(sizeof(WindowAnswerRequest) == 40);

// WindowAttach's reply comes with the inbox's memory file.
inline constexpr uint64_t kWindowInboxBytes = uint64_t{1} << 20;
inline constexpr uint64_t kWindowInboxRingOffset = 64;

struct WindowInboxHeader {
  // Bumped by every record written (and by the owner's own answers that
  // wait to go out); the owner's inbox thread sleeps on it.
  std::atomic<uint32_t> signal;
  uint32_t reserved;
  std::atomic<uint64_t> written;  // bytes, ever; the daemon's
  std::atomic<uint64_t> read;     // bytes, ever; the owner's
};
static_assert(sizeof(WindowInboxHeader) == 24);

// One inbox record, 8-byte aligned, never split at the ring's end (a Pad
// record fills the rest); the bytes (dataBytes) follow.
struct WindowInboxRecord {
  uint32_t bytes;   // of the record with its data, padded to 8
  uint32_t action;  // WindowAction
  uint64_t id;      // to answer; 0: no answer expected
  uint64_t hwnd;
  uint32_t message;
  uint32_t value;
  uint64_t wParam;
  uint64_t dwData;
  uint32_t dataBytes;
  uint32_t reserved;
};
static_assert(sizeof(WindowInboxRecord) == 56 && offsetof(WindowInboxRecord, dataBytes) == 48);

inline constexpr uint64_t kWindowInboxRingBytes = kWindowInboxBytes - kWindowInboxRingOffset;

// Message boxes. A program's MessageBoxW asks the machine's plan
// (MessageBoxShow, on the process channel): the answer is given at once, or
// the box waits, modal, until a test answers it (MessageBoxAnswer, which
// reaches the program as a BoxAnswer inbox record) or until the plan's
// bound passes (MessageBoxEnd, which answers the set's first button unless
// an answer came first). Every box goes to Logs/message-boxes.log.
// The button sets by the flags' MB_TYPEMASK (0xF) bits: MB_OK,
// MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO,
// MB_RETRYCANCEL, MB_CANCELTRYCONTINUE; buttons IDOK 1, IDCANCEL 2, IDABORT
// 3, IDRETRY 4, IDIGNORE 5, IDYES 6, IDNO 7, IDTRYAGAIN 10, IDCONTINUE 11.
// Other types show MB_OK's.
inline constexpr int32_t kBoxButtonSets[][4] = {{1}, {1, 2}, {3, 4, 5}, {6, 7, 2}, {6, 7}, {4, 2}, {2, 10, 11}};

constexpr const int32_t (&BoxButtons(uint32_t flags))[4] {
  uint32_t type = flags & 0xF;
  return kBoxButtonSets[type < std::size(kBoxButtonSets) ? type : 0];
}
// What a box that is not answered gives: its set's first button.
constexpr int32_t FirstBoxButton(uint32_t flags) { return BoxButtons(flags)[0]; }
constexpr bool IsBoxButton(uint32_t flags, int32_t button) {
  return button != 0 && std::find(std::begin(BoxButtons(flags)), std::end(BoxButtons(flags)), button) !=
                            std::end(BoxButtons(flags));
}
static_assert(FirstBoxButton(0x10) == 1 && FirstBoxButton(0x34) == 6 && IsBoxButton(4, 7) && !IsBoxButton(4, 1));

inline constexpr uint32_t kMaxBoxCaptionUnits = 1024;
inline constexpr uint32_t kMaxBoxTextUnits = 16 * 1024;  // longer texts are cut before they are sent

// The caption (captionUnits) and the text (textUnits) follow.
struct MessageBoxShowRequest {
  MessageHeader header;
  uint64_t owner;
  uint32_t flags;  // MB_*
  uint32_t threadId;
  uint16_t captionUnits;
  uint16_t textUnits;
  uint32_t reserved;
};
static_assert(sizeof(MessageBoxShowRequest) == 40 && offsetof(MessageBoxShowRequest, captionUnits) == 32);

// result 0: the box waits, at most waitMs, for answer `id`; with `show` as
// a window of the program's display that a click on a button answers.
struct MessageBoxShowReply {
  ReplyHeader reply;
  int32_t result;
  uint32_t id;
  uint32_t waitMs;
  uint32_t show;
};
static_assert(sizeof(MessageBoxShowReply) == 40);

// MessageBoxEnd (the program, its bound passed, button 0; or the button a
// click on the shown box chose; answered with MessageBoxShowReply, whose
// result is the box's answer: a test's that came first wins) and
// MessageBoxAnswer (a tool: button is the answer). A button outside the
// box's set is ERROR_INVALID_PARAMETER; a tool's answer to a box that does
// not wait is ERROR_NOT_FOUND.
struct MessageBoxIdRequest {
  MessageHeader header;
  uint32_t id;
  int32_t button;
};
static_assert(sizeof(MessageBoxIdRequest) == 24);

enum class MessageBoxMode : uint32_t { Answer = 0, Wait = 1, Show = 2 };

// A tool sets the whole plan: rules (ruleCount MessageBoxRule, each followed
// by its caption and text) answer a matching box at once; other boxes are
// answered with their set's first button (Answer), or wait (Wait), or wait
// shown as windows that a click answers (Show).
inline constexpr uint32_t kMaxBoxRules = 64;
struct MessageBoxPlanRequest {
  MessageHeader header;
  uint32_t mode;  // MessageBoxMode
  uint32_t waitMs;
  uint32_t ruleCount;
  uint32_t reserved;
};
static_assert(sizeof(MessageBoxPlanRequest) == 32);

// Matches a box whose caption is `caption` or whose text is `text`; an
// empty one is not compared.
struct MessageBoxRule {
  int32_t button;
  uint16_t captionUnits;
  uint16_t textUnits;
};
static_assert(sizeof(MessageBoxRule) == 8);

// ListMessageBoxes: the machine's latest boxes, oldest first.
inline constexpr size_t kBoxEntryCaptionUnits = 128;
inline constexpr size_t kBoxEntryTextUnits = 256;
struct MessageBoxEntry {
  uint64_t owner;
  uint32_t id;
  uint32_t processId;
  uint32_t flags;
  int32_t result;  // 0 while it waits
  uint32_t waiting;
  uint32_t reserved;
  char16_t caption[kBoxEntryCaptionUnits];  // cut
  char16_t text[kBoxEntryTextUnits];        // cut
};
static_assert(sizeof(MessageBoxEntry) == 800 && offsetof(MessageBoxEntry, caption) == 32);

}  // namespace machine
