// The clipboard across processes: this test process plays the panel (an
// application with its main window and clipboard object), ClipboardProbe
// another program on the same machine. What the probe puts is read here,
// what is set here the probe reads, the probe's empty reaches the main
// window as WM_DESTROYCLIPBOARD, blocks that lie about text are read
// within their size (this test also runs under AddressSanitizer), and data
// larger than one message travels both ways.
#include "ProgramFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include <machine/WaitUntil.h>

#include "Application/OSWindow.h"
#include "TestApplication.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using VN::Testing::TestApplication;

constexpr const char16_t *kClipboardProbe = u"C:\\Tools\\ClipboardProbe.exe";
constexpr UINT kLargeFormat = 0x201;

std::u16string TextOf(const RCPtr<LRefCountedObject> &data) {
  const auto *text = dynamic_cast<const LWrappedString *>(data.Get());
  return text ? std::u16string(text->GetChars()) : u"<not text>";
}

RCPtr<LRefCountedObject> Text(const char16_t *text) {
  return RCPtr<LRefCountedObject>(new LWrappedString(StringW(text)));
}

std::vector<char> LargePattern(size_t bytes) {
  std::vector<char> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<char>(i * 7 % 251);
  return pattern;
}

class ClipboardTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("ClipboardProbe", kClipboardProbe);
    app = TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Test")));
    mainWindow = new OSWindow;
    ASSERT_TRUE(mainWindow->CreateEx(0, nullptr, u"main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
    ASSERT_EQ(mainWindow->CreateRenderer(1), S_OK);  // the root window comes with the renderer
    ASSERT_TRUE(app->GetRootWindow(0));
    ASSERT_EQ(app->GetRootWindow(0), mainWindow->GetRootWindow());
    clipboard = app->GetClipboard();
  }
  void TearDown() override {
    clipboard.Reset();
    if (mainWindow && IsWindow(mainWindow->m_hWnd)) DestroyWindow(mainWindow->m_hWnd);
    app.Reset();
    ProgramFixture::TearDown();
  }

  // Runs the probe and answers what is sent to the main window (the
  // probe's empty sends WM_DESTROYCLIPBOARD) until it ends; its exit code.
  DWORD Probe(const std::u16string &arguments) {
    PROCESS_INFORMATION process = Start(u"\"" + std::u16string(kClipboardProbe) + u"\" " + arguments);
    EXPECT_TRUE(machine::WaitUntil([&] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    }));
    return Finish(process);
  }

  RCPtr<TestApplication> app;
  OSWindow *mainWindow = nullptr;
  RCPtr<LClipboard> clipboard;
};

TEST_F(ClipboardTest, TextAnotherProgramPutIsReadOnceAndKeptUntilTheClipboardChanges) {
  ASSERT_EQ(Probe(u"put \"from the probe\""), 0u);
  RCPtr<LRefCountedObject> first = clipboard->GetData();
  EXPECT_EQ(TextOf(first), u"from the probe");
  EXPECT_EQ(clipboard->GetData().Get(), first.Get());
  ASSERT_EQ(Probe(u"put second"), 0u);
  EXPECT_EQ(TextOf(clipboard->GetData()), u"second");
}

TEST_F(ClipboardTest, TextSetHereReachesTheOtherProgramInBothFormats) {
  EXPECT_EQ(clipboard->SetData(Text(u"caf\u00e9 \u20ac")), S_OK);
  EXPECT_EQ(Probe(u"expect-text \"caf\u00e9 \u20ac\""), 0u);
}

// The probe's empty tells the owner, the main window, which forgets the
// data: the probe's private format would otherwise have kept it.
TEST_F(ClipboardTest, AnEmptyByAnotherProgramClearsTheDataThroughTheMainWindowAndLaterCopiesStillWork) {
  EXPECT_EQ(clipboard->SetData(Text(u"panel text")), S_OK);
  ASSERT_EQ(Probe(u"claim-private"), 0u);
  EXPECT_FALSE(clipboard->GetData());
  EXPECT_EQ(clipboard->SetData(Text(u"copied again")), S_OK);
  EXPECT_EQ(Probe(u"expect-text \"copied again\""), 0u);
}

// The program's own empty sends its main window WM_DESTROYCLIPBOARD inside
// SetData: the re-entrant null SetData must not drop the new object.
TEST_F(ClipboardTest, AnObjectThatIsNotTextStaysInsideTheProgramOverItsOwnEmpties) {
  RCPtr<LRefCountedObject> first(new LTaggableObject), second(new LTaggableObject);
  EXPECT_EQ(clipboard->SetData(first), S_OK);
  EXPECT_EQ(clipboard->SetData(second), S_OK);
  EXPECT_EQ(clipboard->GetData().Get(), second.Get());
  EXPECT_EQ(Probe(u"expect-private"), 0u);
  EXPECT_EQ(clipboard->GetData().Get(), second.Get());
}

TEST_F(ClipboardTest, TextBlocksThatLieAboutTheirEndAreReadWithinTheirSize) {
  ASSERT_EQ(Probe(u"put-unterminated"), 0u);
  EXPECT_EQ(TextOf(clipboard->GetData()), u"abc");
  ASSERT_EQ(Probe(u"put-empty"), 0u);
  EXPECT_EQ(TextOf(clipboard->GetData()), u"");
}

TEST_F(ClipboardTest, DataLargerThanOneMessageTravelsBothWays) {
  ASSERT_EQ(Probe(u"put-large 200000"), 0u);
  std::vector<char> pattern = LargePattern(200000);
  ASSERT_TRUE(OpenClipboard(mainWindow->m_hWnd));
  HANDLE block = GetClipboardData(kLargeFormat);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), pattern.size());
  EXPECT_EQ(std::memcmp(GlobalLock(block), pattern.data(), pattern.size()), 0);
  GlobalUnlock(block);

  pattern = LargePattern(100000);
  EXPECT_TRUE(EmptyClipboard());
  HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE, pattern.size());
  std::memcpy(GlobalLock(mine), pattern.data(), pattern.size());
  GlobalUnlock(mine);
  EXPECT_EQ(SetClipboardData(kLargeFormat, mine), mine);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(Probe(u"expect-large 100000"), 0u);
}

}  // namespace
