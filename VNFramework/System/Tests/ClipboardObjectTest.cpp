// The application's clipboard object over the Windows clipboard (this
// process's own, no machine): text both ways, what another caller put there,
// objects that stay inside the program, and the edit requests' way to the
// focused control's edit target.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ControlFixture.h"
#include "Notification/NotificationCenterManager.h"
#include "System/ClipBoard.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using VN::Testing::ControlFixture;

// What another program does: put one block on the emptied clipboard.
void PutBlockAsAnotherCaller(UINT format, const void *bytes, SIZE_T size) {
  std::thread other([=] {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size) std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    EXPECT_EQ(SetClipboardData(format, block), block);
    EXPECT_TRUE(CloseClipboard());
  });
  other.join();
}

std::string ClipboardBytes(UINT format) {
  std::string bytes;
  EXPECT_TRUE(OpenClipboard(nullptr));
  if (HANDLE block = GetClipboardData(format)) {
    bytes.assign(static_cast<const char *>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
  }
  EXPECT_TRUE(CloseClipboard());
  return bytes;
}

std::u16string TextOf(const RCPtr<LRefCountedObject> &data) {
  const auto *text = dynamic_cast<const LWrappedString *>(data.Get());
  return text ? std::u16string(text->GetChars()) : u"<not text>";
}

// An edit target that keeps the commands it performs; paste it cannot.
class EditTarget : public LControl {
 public:
  using LControl::LControl;
  bool IsEditTarget() override { return true; }
  bool CanPerformEdit(LONG command) override { return command != 3; }
  HRESULT PerformEdit(LONG command) override {
    performed.push_back(command);
    return 7;
  }
  std::vector<LONG> performed;
};

class ClipboardObjectTest : public ControlFixture {
 protected:
  ClipboardObjectTest() { clipboard->Initialize(); }

  RCPtr<LClipboard> clipboard = app->GetClipboard();
};

TEST_F(ClipboardObjectTest, TextSetGoesOnTheClipboardAsUnicodeAndNarrowTextWithTheirZeros) {
  RCPtr<LRefCountedObject> text(new LWrappedString(StringW(u"h\u00e9!")));
  EXPECT_EQ(clipboard->SetData(text), S_OK);
  EXPECT_EQ(ClipboardBytes(CF_UNICODETEXT), std::string("h\0\xe9\0!\0\0\0", 8));
  EXPECT_EQ(ClipboardBytes(CF_TEXT), std::string("h\xc3\xa9!\0", 5));
  EXPECT_EQ(clipboard->GetData().Get(), text.Get());  // what it put is still there: its own object
}

TEST_F(ClipboardObjectTest, TextAnotherCallerPutIsReadOnceAndThenKeptUntilTheClipboardChanges) {
  PutBlockAsAnotherCaller(CF_UNICODETEXT, u"pasted", 14);
  RCPtr<LRefCountedObject> first = clipboard->GetData();
  EXPECT_EQ(TextOf(first), u"pasted");
  EXPECT_EQ(clipboard->GetData().Get(), first.Get());
  PutBlockAsAnotherCaller(CF_TEXT, "na\xc3\xafve", 7);  // narrow text only, UTF-8
  EXPECT_EQ(TextOf(clipboard->GetData()), u"na\u00efve");
}

// Another program's block need not end in a zero, or hold anything: the
// text is bounded by the block (AddressSanitizer sees any read past it).
TEST_F(ClipboardObjectTest, TextBlocksAreReadWithinTheirSizeWhateverTheyHold) {
  struct Case {
    UINT format;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {CF_UNICODETEXT, std::string("a\0b\0c\0", 6), u"abc"},
      {CF_UNICODETEXT, std::string("a\0\0\0c\0", 6), u"a"},
      {CF_UNICODETEXT, std::string("a", 1), u""},
      {CF_UNICODETEXT, std::string(), u""},
      {CF_TEXT, std::string("xyz", 3), u"xyz"},
      {CF_TEXT, std::string(), u""},
  };
  for (const Case &c : cases) {
    PutBlockAsAnotherCaller(c.format, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(TextOf(clipboard->GetData()), c.text) << c.format << " of " << c.bytes.size() << " bytes";
  }
}

TEST_F(ClipboardObjectTest, AnObjectThatIsNotTextStaysInsideTheProgramBehindAPrivateFormatWithoutData) {
  RCPtr<LRefCountedObject> object(new LTaggableObject);
  EXPECT_EQ(clipboard->SetData(object), S_OK);
  EXPECT_TRUE(IsClipboardFormatAvailable(LClipboard::kPrivateFormat));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(ClipboardBytes(LClipboard::kPrivateFormat), "");
  EXPECT_EQ(clipboard->GetData().Get(), object.Get());
  // Once another caller empties it, the object is gone.
  PutBlockAsAnotherCaller(CF_PRIVATEFIRST + 1, "x", 1);
  EXPECT_FALSE(clipboard->GetData());
}

TEST_F(ClipboardObjectTest, ANullObjectForgetsTheDataAndFailuresToOpenKeepIt) {
  EXPECT_EQ(clipboard->SetData(RCPtr<LRefCountedObject>(new LWrappedString(StringW(u"kept")))), S_OK);
  DWORD sequence = GetClipboardSequenceNumber();
  EXPECT_EQ(clipboard->SetData(RCPtr<LRefCountedObject>()), S_OK);
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);  // the Windows clipboard is left alone
  EXPECT_FALSE(clipboard->GetData());

  PutBlockAsAnotherCaller(CF_UNICODETEXT, u"first", 12);
  EXPECT_EQ(TextOf(clipboard->GetData()), u"first");
  std::promise<void> opened, release;
  std::thread holder([&] {
    EXPECT_TRUE(OpenClipboard(nullptr));
    opened.set_value();
    release.get_future().wait();
    EXPECT_TRUE(CloseClipboard());
  });
  opened.get_future().wait();
  EXPECT_EQ(clipboard->SetData(RCPtr<LRefCountedObject>(new LWrappedString(StringW(u"refused")))), E_FAIL);
  EXPECT_EQ(TextOf(clipboard->GetData()), u"refused");  // the object stays this program's data
  release.set_value();
  holder.join();
}

TEST_F(ClipboardObjectTest, EditRequestsReachTheFocusedControlsEditTargetOrNothing) {
  services.active = true;
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> target = LControl::Create<EditTarget>(top, Descriptor(u"target", At(0, 0, 100, 20)));
  RCPtr<LControl> inside = Make(target, u"inside", At(0, 0, 10, 10));
  RCPtr<LControl> plain = Make(top, u"plain", At(0, 50, 10, 10));
  auto &performed = static_cast<EditTarget &>(*target).performed;
  const RCPtr<LNotificationDistributor> center(LNotificationCenterManager::GetApplicationCenter());
  auto request = [&](const WCHAR *id) { return center->SendNotification(LNotification::Create(id)); };

  root->SetFocusControl(inside);  // the edit target is its ancestor
  request(u"NID_EDIT_COPY_REQ");
  request(u"NID_EDIT_CUT_REQ");
  request(u"NID_EDIT_PASTE_REQ");  // the target cannot paste
  request(u"NID_EDIT_DELETE_REQ");
  EXPECT_EQ(performed, (std::vector<LONG>{2, 1, 0}));
  EXPECT_EQ(clipboard->PerformEditCommand(2), 7);
  EXPECT_TRUE(clipboard->CanPerformEditCommand(2));
  EXPECT_FALSE(clipboard->CanPerformEditCommand(3));

  performed.clear();
  root->SetFocusControl(plain);  // no edit target on its way up: Ctrl+C does nothing
  request(u"NID_EDIT_COPY_REQ");
  EXPECT_EQ(clipboard->PerformEditCommand(2), 1);
  EXPECT_FALSE(clipboard->CanPerformEditCommand(2));
  root->SetFocusControl(inside);
  services.active = false;  // no active root window
  EXPECT_EQ(clipboard->PerformEditCommand(2), 1);
  EXPECT_FALSE(clipboard->CanPerformEditCommand(2));
  EXPECT_TRUE(performed.empty());
}

}  // namespace
