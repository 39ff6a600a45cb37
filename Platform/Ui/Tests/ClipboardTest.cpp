// The clipboard's contract as Windows keeps it, in this process (outside a
// machine the process keeps its own): who may open it, what needs it open,
// the owner's WM_DESTROYCLIPBOARD inside EmptyClipboard, the sequence
// number, blocks of exactly their size, and delayed rendering.
#include <cstring>
#include <string>

#include "WindowTesting.h"

namespace {

using uitest::Journal;
using uitest::MakeWindow;
using uitest::MessageThread;
using uitest::OnFreshThread;

// Copies exactly size bytes. The caller owns the block until SetClipboardData accepts it.
HGLOBAL BlockOf(const void *bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

std::u16string TextOf(HANDLE block) {
  const auto *text = static_cast<const char16_t *>(GlobalLock(block));
  // The length comes from GlobalSize rather than a terminator, so a 6-byte block reads as 3
  // characters.
  std::u16string copy(text, GlobalSize(block) / sizeof(char16_t));
  GlobalUnlock(block);
  return copy;
}

std::vector<UINT> DestroyClipboardsSeenBy(HWND hwnd) { return Journal::Only({WM_DESTROYCLIPBOARD}, hwnd); }

TEST(ClipboardTest, CallsThatNeedTheClipboardOpenFailWithoutIt) {
  OnFreshThread([] {
    SetLastError(0);
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    SetLastError(0);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    // Four bytes: u"x" and its terminating zero.
    HGLOBAL block = BlockOf(u"x", 4);
    SetLastError(0);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    // GlobalFree returns null on success, which shows the failed SetClipboardData left the block
    // with the caller.
    EXPECT_EQ(GlobalFree(block), nullptr);  // still the caller's
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  });
}

TEST(ClipboardTest, OneThreadHoldsItOpenAtATime) {
  OnFreshThread([] {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = BlockOf(u"x", 4);
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    ASSERT_NE(GetClipboardData(CF_UNICODETEXT), nullptr);
    // While this thread holds the clipboard, another thread can neither read it nor close it, and
    // its open is denied.
    std::thread other([] {
      SetLastError(0);
      EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // not the holder's read
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
      SetLastError(0);
      EXPECT_FALSE(OpenClipboard(nullptr));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      SetLastError(0);
      EXPECT_FALSE(CloseClipboard());  // not the holder's close
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    });
    other.join();
    EXPECT_TRUE(CloseClipboard());
    // Once the holder closes it, another thread can open it.
    std::thread after([] {
      EXPECT_TRUE(OpenClipboard(nullptr));
      EXPECT_TRUE(CloseClipboard());
    });
    after.join();
  });
}

TEST(ClipboardTest, DataReadBackHasItsBytesAndSizeAndTheSequenceMovesOnWithEachChange) {
  OnFreshThread([] {
    HWND window = MakeWindow();
    // The sequence number moves on at the empty and at each set. It does not move on reads.
    DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    DWORD emptied = GetClipboardSequenceNumber();
    EXPECT_NE(emptied, before);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    HGLOBAL text = BlockOf(u"abc", 6);  // no terminating zero
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, text), text);
    EXPECT_NE(GetClipboardSequenceNumber(), emptied);
    const char narrow[] = "abc";
    HGLOBAL other = BlockOf(narrow, sizeof narrow);
    // A private format with 4 bytes: "abc" and its terminating zero.
    EXPECT_EQ(SetClipboardData(CF_PRIVATEFIRST + 5, other), other);
    EXPECT_TRUE(CloseClipboard());
    DWORD set = GetClipboardSequenceNumber();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_PRIVATEFIRST + 5));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_PRIVATEFIRST + 6));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE read = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(GlobalSize(read), 6u);
    EXPECT_EQ(TextOf(read), u"abc");
    HANDLE readOther = GetClipboardData(CF_PRIVATEFIRST + 5);
    ASSERT_NE(readOther, nullptr);
    EXPECT_EQ(GlobalSize(readOther), sizeof narrow);
    EXPECT_EQ(std::memcmp(GlobalLock(readOther), narrow, sizeof narrow), 0);
    GlobalUnlock(readOther);
    EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST + 6), nullptr);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), set);  // reading changes nothing
    DestroyWindow(window);
  });
}

TEST(ClipboardTest, EmptyingTellsThePreviousOwnerInsideTheCallOnItsOwnThreadAndItselfToo) {
  Journal::Clear();
  // The first window has its own message thread, so WM_DESTROYCLIPBOARD must be delivered there
  // while EmptyClipboard waits.
  MessageThread first([] { return MakeWindow(); });
  OnFreshThread([&first] {
    HWND second = MakeWindow();
    // The first window takes the clipboard; nothing was owned before it.
    std::thread taker([&first] {
      ASSERT_TRUE(OpenClipboard(first.hwnd()));
      EXPECT_TRUE(EmptyClipboard());
      EXPECT_TRUE(CloseClipboard());
    });
    taker.join();
    // Cleared so that only the empties by the second window and by the opener without a window are
    // counted.
    Journal::Clear();

    ASSERT_TRUE(OpenClipboard(second));
    EXPECT_TRUE(EmptyClipboard());
    // Checked right after EmptyClipboard returns, so the first window handled the message during
    // the call.
    EXPECT_EQ(DestroyClipboardsSeenBy(first.hwnd()), std::vector<UINT>{WM_DESTROYCLIPBOARD});
    // The owner emptying again hears it itself, re-entrantly.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(DestroyClipboardsSeenBy(second), std::vector<UINT>{WM_DESTROYCLIPBOARD});
    EXPECT_TRUE(CloseClipboard());

    // An opener without a window leaves the clipboard without an owner, whom
    // the next empty has nobody to tell.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    std::vector<HWND> told;
    for (const uitest::Seen &seen : Journal::Take())
      if (seen.message == WM_DESTROYCLIPBOARD) told.push_back(seen.hwnd);
    // Exactly one message: the first empty under the opener without a window told the second
    // window, and the repeat empty found no owner to tell.
    EXPECT_EQ(told, std::vector<HWND>{second});
    DestroyWindow(second);
  });
}

TEST(ClipboardTest, AFormatWithoutDataIsAvailableButGivesNoDataWhenItsOwnerDoesNotRenderIt) {
  OnFreshThread([] {
    HWND window = MakeWindow();
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    SetLastError(0);
    // A null handle announces delayed rendering; it returns null without setting an error.
    EXPECT_EQ(SetClipboardData(CF_PRIVATEFIRST, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_PRIVATEFIRST));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The owner renders nothing, so reading gives no data even though the format is listed as
    // available.
    EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST), nullptr);
    EXPECT_TRUE(CloseClipboard());
    DestroyWindow(window);
  });
}

}  // namespace
