// Windows across processes: WindowProbe programs own the panel's window; a
// second WindowProbe, or this test process (joined to the machine), finds
// it, acts on it and sends it WM_COPYDATA through the machine's window
// registry.
#include "ProgramFixture.h"

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Crc32.h"

namespace {

constexpr const char16_t *kWindowProbe = u"C:\\Tools\\WindowProbe.exe";
constexpr const char16_t *kPanelClass = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel";
// This named event is handed to WindowProbe as an argument, and StartPanel waits on it as the sign
// that the window is up.
constexpr const char16_t *kReady = u"WindowProbeReady";

class CrossProcessWindowTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("WindowProbe", kWindowProbe);
    ready_ = CreateEventW(nullptr, TRUE, FALSE, kReady);
    ASSERT_NE(ready_, nullptr);
  }
  void TearDown() override {
    if (ready_) CloseHandle(ready_);
    ProgramFixture::TearDown();
  }

  // Starts the panel's window in a WindowProbe and waits until it is up.
  PROCESS_INFORMATION StartPanel(bool minimized = false) {
    // Resetting before each start keeps a signal left by an earlier panel from passing for this
    // one.
    ResetEvent(ready_);
    PROCESS_INFORMATION panel = Probe(u"serve " + std::u16string(kReady) + (minimized ? u" minimized" : u""));
    EXPECT_EQ(WaitForSingleObject(ready_, machine::kWaitBoundMs), WAIT_OBJECT_0);
    return panel;
  }
  PROCESS_INFORMATION Probe(const std::u16string &arguments) {
    return Start(u"\"" + std::u16string(kWindowProbe) + u"\" " + arguments);
  }
  // Scans the machine's window registry for the record with this hwnd, and returns nullopt once
  // the window is unregistered.
  std::optional<machine::WindowEntry> Entry(HWND hwnd) {
    for (const machine::WindowEntry &entry : machine().Windows())
      if (entry.hwnd == reinterpret_cast<uintptr_t>(hwnd)) return entry;
    return std::nullopt;
  }
  // Kills with exit code 0 and reaps the process, so no test depends on the panel closing by
  // itself.
  void EndPanel(PROCESS_INFORMATION &panel) {
    TerminateProcess(panel.hProcess, 0);
    Finish(panel);
  }

  HANDLE ready_ = nullptr;
};

// The panel's expected reply to WM_COPYDATA carrying text. It is the CRC-32 of the text including
// its terminating zero, XORed with dwData; "-renderer_g" is hashed as 12 bytes.
uint32_t Answer(const std::string &text, uint32_t dwData) {
  return Crc32OfBytes(text.c_str(), text.size() + 1) ^ dwData;
}

TEST_F(CrossProcessWindowTest, FindWindowSeesAnotherProcesssWindowByClassAndTitle) {
  PROCESS_INFORMATION panel = StartPanel();
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  struct Case {
    const char16_t *className;
    const char16_t *title;
    bool found;
  } cases[] = {
      {u"{17fe4dd0-18c0-4125-a44f-af0473e2ac8b}_CONTROLPANEL", nullptr, true},
      {nullptr, u"Probe panel", true},
      {kPanelClass, u"Probe panel", true},
      {kPanelClass, u"probe panel", false},  // titles compare exactly
      {u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}", nullptr, false},
  };
  // The class name matches without regard to letter case, as the lowercase and uppercase spellings
  // show, while the title must match exactly. A class name that is only a prefix of the real one
  // finds nothing.
  for (const Case &c : cases)
    EXPECT_EQ(FindWindowW(c.className, c.title), c.found ? hwnd : nullptr)
        << (c.className ? std::string(c.className, c.className + std::char_traits<char16_t>::length(c.className)) : "")
        << " / " << (c.title ? "title" : "no title");
  // The ANSI entry point, given an all-lowercase class and the title, finds the same window.
  EXPECT_EQ(FindWindowA("{17fe4dd0-18c0-4125-a44f-af0473e2ac8b}_controlpanel", "Probe panel"), hwnd);

  DWORD processId = 0;
  EXPECT_NE(GetWindowThreadProcessId(hwnd, &processId), 0u);
  EXPECT_EQ(processId, panel.dwProcessId);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.right - rect.left, 432);
  POINT inside{rect.left + 50, rect.top + 50};
  EXPECT_EQ(WindowFromPoint(inside), hwnd);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(GetLastActivePopup(hwnd), hwnd);

  // Only WM_COPYDATA crosses: its data is what the system knows to copy.
  SetLastError(0);
  // Only WM_COPYDATA crosses to the other process. A plain sent message returns 0 and a post
  // fails, both with ERROR_CALL_NOT_IMPLEMENTED.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 1, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 1, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EndPanel(panel);
}

TEST_F(CrossProcessWindowTest, SecondStartRestoresTheFirstWindowAndHandsItItsCommandLine) {
  // The panel starts minimised so the restore done by the second start can be seen.
  PROCESS_INFORMATION panel = StartPanel(true);
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  std::optional<machine::WindowEntry> before = Entry(hwnd);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->flags & machine::kWindowIconic);
  EXPECT_TRUE(IsIconic(hwnd));

  // 11 characters and the zero: 12 bytes, dwData 0x465, on A's window thread.
  PROCESS_INFORMATION second = Probe(u"second -renderer_g");
  // The second probe's exit code is the panel's answer to the WM_COPYDATA that carried the command
  // line.
  EXPECT_EQ(Finish(second), Answer("-renderer_g", 0x465));

  std::optional<machine::WindowEntry> after = Entry(hwnd);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->flags & machine::kWindowIconic);
  EXPECT_TRUE(after->flags & machine::kWindowVisible);
  // After the restore the window is at z 0 in the registry, with the width it had while iconic.
  EXPECT_EQ(after->z, 0u);
  EXPECT_EQ(after->right - after->left, 432);
  EXPECT_EQ(after->processId, panel.dwProcessId);
  EndPanel(panel);
}

// As on Windows, the style, extended style and id of another process's
// window are read as the owner would read them, and follow its changes.
TEST_F(CrossProcessWindowTest, AnotherProcesssWindowAnswersItsStyleExtendedStyleAndId) {
  PROCESS_INFORMATION panel = StartPanel(true);
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  constexpr LONG kShown = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  const LONG minimised = GetWindowLongW(hwnd, GWL_STYLE);
  // WS_CHILD is in the mask so the check also proves the window is top-level.
  EXPECT_EQ(minimised & (kShown | WS_MINIMIZE | WS_CHILD), kShown | WS_MINIMIZE);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), minimised);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & (WS_EX_APPWINDOW | WS_EX_TOPMOST), WS_EX_APPWINDOW);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_ID), 0) << "a top-level window without a menu";

  // A second start restores the window: its style says so at once.
  PROCESS_INFORMATION second = Probe(u"second restore");
  EXPECT_NE(Finish(second), 1u);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (kShown | WS_MINIMIZE), kShown);
  EndPanel(panel);
  // Window teardown after the kill is waited for. GetWindowLongW on the dead handle must then
  // return 0 with ERROR_INVALID_WINDOW_HANDLE, and SetLastError(0) beforehand makes sure that
  // error came from this call.
  EXPECT_TRUE(machine::WaitUntil([&] { return !IsWindow(hwnd); }));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), 0) << "the window is gone";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(CrossProcessWindowTest, ASendToAProcessKilledMeanwhileReturnsZeroAndItsWindowIsForgotten) {
  PROCESS_INFORMATION panel = StartPanel();
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Both values are shared between the sender thread and this thread, hence atomics.
  std::atomic<bool> returned{false};
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] {
    char data[4] = {1, 2, 3, 4};
    COPYDATASTRUCT copy{0xDEAD, sizeof data, data};  // the panel never answers this one
    result = SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    returned = true;
  });
  // An entry for 0x4a, which is WM_COPYDATA, with 4 bytes shows the send has reached the panel.
  // The sender must still be blocked at that point.
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().FlightRecorder().find("0x4a, 4 bytes") != std::string::npos; }));
  EXPECT_FALSE(returned);
  ASSERT_TRUE(TerminateProcess(panel.hProcess, 9));
  // Killing the panel must release the blocked sender, and its result is 0.
  EXPECT_TRUE(machine::WaitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(result, 0);
  // The registry forgets the dead window asynchronously, so the lookup is polled.
  EXPECT_TRUE(machine::WaitUntil([&] { return FindWindowW(kPanelClass, nullptr) == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(Entry(hwnd));
  Finish(panel);
}

TEST_F(CrossProcessWindowTest, TheTestProcessSendsCopyDataAndGetsTheWindowProceduresAnswer) {
  PROCESS_INFORMATION panel = StartPanel();
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  std::string text = "twelve bytes";
  // Twelve is the size without the terminating zero, so the expected CRC covers 12 bytes, unlike
  // Answer.
  COPYDATASTRUCT copy{0x465, 12, text.data()};
  EXPECT_EQ(static_cast<uint32_t>(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy))),
            Crc32OfBytes(text.data(), 12) ^ 0x465u);
  COPYDATASTRUCT empty{7, 0, nullptr};
  // A copy with no bytes and a null pointer is still delivered, and the answer is the CRC of
  // nothing XORed with 7.
  EXPECT_EQ(static_cast<uint32_t>(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty))),
            Crc32OfBytes(nullptr, 0) ^ 7u);
  EndPanel(panel);
}

// Two processes whose window threads send to each other at the same moment
// each answer the other's send while waiting for their own, round after
// round: none waits for ever.
TEST_F(CrossProcessWindowTest, TwoProcessesSendingToEachOtherAtOnceEachAnswerTheOther) {
  HANDLE readyA = CreateEventW(nullptr, TRUE, FALSE, u"PairReadyA"), readyB = CreateEventW(nullptr, TRUE, FALSE, u"PairReadyB");
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"PairGo");
  ASSERT_TRUE(readyA && readyB && go);
  const std::u16string rounds = u" PairGo 100";  // rounds each
  // Both probes get mirrored arguments, the same go event and the same round count. Each signals
  // its own ready event once it is up.
  PROCESS_INFORMATION a = Probe(u"pair A B PairReadyA" + rounds), b = Probe(u"pair B A PairReadyB" + rounds);
  HANDLE both[] = {readyA, readyB};
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, machine::kWaitBoundMs), WAIT_OBJECT_0);
  // Both ready events are reset before go is set. Otherwise a fast probe's signal could be erased,
  // or the leftover one from start-up would end the second wait at once.
  ResetEvent(readyA);
  ResetEvent(readyB);
  SetEvent(go);
  const DWORD done = WaitForMultipleObjects(2, both, TRUE, machine::kWaitBoundMs);
  // If the rounds do not end, the message tells which process is still waiting.
  EXPECT_EQ(done, WAIT_OBJECT_0) << "the rounds did not end: "
                                 << (WaitForSingleObject(a.hProcess, 0) == WAIT_OBJECT_0 ? "A ended" : "A waits") << ", "
                                 << (WaitForSingleObject(b.hProcess, 0) == WAIT_OBJECT_0 ? "B ended" : "B waits");
  EndPanel(a);
  EndPanel(b);
  for (HANDLE event : {readyA, readyB, go}) CloseHandle(event);
}

// A click at a screen point of another process's window arrives there as
// client-coordinate messages; two presses 100 ms apart are a double click.
TEST_F(CrossProcessWindowTest, InjectedClicksReachTheWindowUnderThePointInClientCoordinates) {
  PROCESS_INFORMATION panel = StartPanel();
  HWND hwnd = FindWindowW(kPanelClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Sends WM_COPYDATA with no data and dwData as a query code, and returns the whole 64-bit
  // LRESULT.
  auto ask = [&](ULONG_PTR what) {
    COPYDATASTRUCT copy{what, 0, nullptr};
    return static_cast<uint64_t>(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
  };
  uint64_t origin = ask(4);
  // The answer to query 4 is unpacked with x in the low 32 bits and y in the high 32.
  auto x = static_cast<int32_t>(origin), y = static_cast<int32_t>(origin >> 32);
  ASSERT_GT(x, 100);
  const uint32_t t = 50000;
  ASSERT_EQ(machine().MouseButton(VK_LBUTTON, true, x + 30, y + 40, t), 0u);
  ASSERT_EQ(machine().MouseButton(VK_LBUTTON, false, x + 30, y + 40, t + 20), 0u);
  // Query 3 is expected to hold the message in the high 32 bits and lParam in the low 32. A press
  // at screen (x+30, y+40) arrives at client (30, 40).
  EXPECT_TRUE(machine::WaitUntil([&] { return ask(3) == ((uint64_t{WM_LBUTTONDOWN} << 32) | MAKELONG(30, 40)); }));
  // The second press is one pixel to the right and still counts as a double click.
  ASSERT_EQ(machine().MouseButton(VK_LBUTTON, true, x + 31, y + 40, t + 100), 0u);
  ASSERT_EQ(machine().MouseButton(VK_LBUTTON, false, x + 31, y + 40, t + 120), 0u);
  EXPECT_TRUE(machine::WaitUntil([&] { return ask(3) == ((uint64_t{WM_LBUTTONDBLCLK} << 32) | MAKELONG(31, 40)); }));
  // No window lies under (5000, 5000), so the injection is refused with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(machine().MouseButton(VK_LBUTTON, true, 5000, 5000, t + 200), static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_NE(machine().FlightRecorder().find("input 2 at"), std::string::npos);
  EndPanel(panel);
}

// Reads the whole message-box log under the machine root. A missing file gives an empty string.
std::string MessageBoxLog(const std::string &root) {
  std::ifstream file(root + "/Logs/message-boxes.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Writes the handle as "0x" followed by unpadded lowercase hex, the form the log uses for owners.
std::string Hex(HWND hwnd) {
  std::ostringstream text;
  text << "0x" << std::hex << reinterpret_cast<uintptr_t>(hwnd);
  return text.str();
}

// This bit is ORed onto the expected exit code of every box probe.
constexpr DWORD kOwnerEnabledAfter = 0x100;

TEST_F(CrossProcessWindowTest, ThePlanAnswersBoxesAtOnceAndTheLogHoldsThemExactly) {
  machine::MessageBoxPlan plan;
  // The first rule is matched by caption and the second by text, as the case comments below show.
  plan.rules = {{u"Question", u"", IDNO}, {u"", u"Cancel_me", IDCANCEL}};
  ASSERT_EQ(machine().SetMessageBoxPlan(plan), 0u);
  struct Case {
    const char16_t *flags;
    const char16_t *caption;
    const char16_t *text;
    DWORD answer;
  } cases[] = {
      {u"10", u"Error", u"Renderer_failed", IDOK},         // MB_ICONERROR: the first button of MB_OK
      {u"33", u"Choose", u"Save_first", IDYES},            // MB_YESNOCANCEL | MB_ICONWARNING
      {u"4", u"Question", u"Really", IDNO},                // a rule by caption
      {u"1", u"Other", u"Cancel_me", IDCANCEL},            // a rule by text
      {u"4", u"Other", u"Cancel_me", IDYES},               // a rule's button outside the set does not answer
  };
  for (const Case &c : cases) {
    // The flags go on the command line as hex text, so "10" arrives as 0x10, and the log shows it
    // as flags 0x10.
    PROCESS_INFORMATION box = Probe(u"box " + std::u16string(kReady) + u" " + c.flags + u" " + c.caption + u" " + c.text);
    EXPECT_EQ(Finish(box), c.answer | kOwnerEnabledAfter) << std::string(c.caption, c.caption + 5);
  }
  std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  // The machine keeps one record per box, in the order the boxes were shown.
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].text, u"Renderer_failed");
  EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(MB_ICONERROR));
  EXPECT_EQ(boxes[0].result, IDOK);
  std::string log = MessageBoxLog(root());
  std::string owner = Hex(reinterpret_cast<HWND>(static_cast<uintptr_t>(boxes[0].owner)));
  EXPECT_NE(log.find("owner " + owner + " flags 0x10 caption \"Error\" text \"Renderer_failed\""), std::string::npos)
      << log;
  // Boxes are numbered from 1, and the first was answered IDOK (1) by the plan, which the log
  // marks as auto.
  EXPECT_NE(log.find("box 1 answered 1 (auto)"), std::string::npos) << log;
}

TEST_F(CrossProcessWindowTest, AWaitingBoxIsModalUntilTheTestAnswersIt) {
  machine::MessageBoxPlan plan;
  // In Wait mode a box stays open until the test answers it, bounded by waitBound.
  plan.mode = machine::MessageBoxMode::Wait;
  plan.waitBound = machine::kWaitBound;
  ASSERT_EQ(machine().SetMessageBoxPlan(plan), 0u);
  PROCESS_INFORMATION box = Probe(u"box " + std::u16string(kReady) + u" 24 Question Overwrite");  // MB_YESNO | MB_ICONQUESTION
  std::optional<machine::MessageBoxRecord> waiting;
  // A record whose result is still 0 is a box that has not been answered.
  ASSERT_TRUE(machine::WaitUntil([&] {
    for (const machine::MessageBoxRecord &record : machine().MessageBoxes())
      if (record.result == 0) waiting = record;
    return waiting.has_value();
  }));
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(waiting->owner));
  EXPECT_EQ(FindWindowW(kPanelClass, nullptr), owner);
  // While the box is up, its owner, the panel's window, is disabled.
  EXPECT_FALSE(IsWindowEnabled(owner));

  // The box's thread answers sent messages and paints its owner meanwhile.
  COPYDATASTRUCT invalidate{1, 0, nullptr}, paints{2, 0, nullptr};
  EXPECT_EQ(SendMessageW(owner, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&invalidate)), 2);  // disabled
  // A paint count above 1 shows the owner is repainted while the box is still open.
  EXPECT_TRUE(machine::WaitUntil(
      [&] { return SendMessageW(owner, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&paints)) > 1; }));

  // IDOK is not one of MB_YESNO's buttons, so the answer is refused and the box stays open.
  EXPECT_EQ(machine().AnswerMessageBox(waiting->id, IDOK), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(machine().AnswerMessageBox(waiting->id, IDNO), 0u);
  // The box probe exits with the given answer plus the owner bit.
  EXPECT_EQ(Finish(box), IDNO | kOwnerEnabledAfter);
  // An answered box is gone from the waiting ones, so answering it again gives ERROR_NOT_FOUND.
  EXPECT_EQ(machine().AnswerMessageBox(waiting->id, IDYES), static_cast<uint32_t>(ERROR_NOT_FOUND));
  // IDNO is 7, and the log marks it as given by the test.
  EXPECT_NE(MessageBoxLog(root()).find("answered 7 (test)"), std::string::npos);
}

}  // namespace
