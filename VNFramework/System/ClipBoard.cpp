/*
 * Connects the application's edit requests to the Windows clipboard. Initialize makes a
 * notification handler and registers the four edit requests on the application centre.
 * ReceiveNotification forwards to that handler, and each callback goes through PerformEditCommand
 * to the edit target found from the active root window's focused control. GetData and SetData
 * share m_data and m_sequenceNumber: each clipboard access records the sequence number afterwards,
 * so GetData can return the stored object without opening the clipboard until someone else changes
 * it. m_busy stops a SetData from re-entering itself.
 */
#include "System/ClipBoard.h"

#include <climits>
#include <cstring>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

// Command codes passed to the focused control's edit target.
enum : LONG { kEditDelete = 0, kEditCut = 1, kEditCopy = 2, kEditPaste = 3 };

// The first root window's OS window opens the clipboard; none without one.
HWND ClipboardOwnerWindow() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  RCPtr<LRootWindow> root = application ? application->GetRootWindow(0) : RCPtr<LRootWindow>();
  // A null handle opens the clipboard without an owner window.
  return root && root->GetOSServices() ? root->GetOSServices()->GetNativeHandle() : nullptr;
}

// The text of a clipboard block, bounded by the block's size and its first
// zero: another program's block need not end in one. The conversions read
// their first character before they look at the bound, so an empty block is
// not handed to them.
StringW TextOfBlock(HANDLE block, bool wide) {
  StringW text;
  SIZE_T size = GlobalSize(block);
  // A wide block counts two-byte characters, so a 1-byte wide block has no units and reads as
  // empty.
  SIZE_T units = wide ? size / sizeof(WCHAR) : size;
  // GlobalLock is skipped for empty blocks; a failed lock also yields the empty text.
  const void *bytes = units > 0 ? GlobalLock(block) : nullptr;
  if (!bytes) return text;
  // The conversions take an int length, so larger blocks are bounded at INT_MAX.
  int bound = units > INT_MAX ? INT_MAX : static_cast<int>(units);
  if (wide)
    text.AssignChars(static_cast<const WCHAR *>(bytes), bound);
  else
    text.AssignNarrow(static_cast<const char *>(bytes), bound);
  GlobalUnlock(block);
  return text;
}

// Movable global memory holding `bytes`, handed to the clipboard; false (the
// block freed) when it is refused.
bool PutOnClipboard(UINT format, const void *bytes, SIZE_T size) {
  // The clipboard takes only movable global memory.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return false;
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  // On success the clipboard owns the block; otherwise it is freed here.
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

}  // namespace

HRESULT LClipboard::Initialize() {
  // Pairs each request id with its callback, in registration order.
  static constexpr struct {
    const WCHAR *id;
    HRESULT (LClipboard::*callback)(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  } kRequests[] = {{u"NID_EDIT_CUT_REQ", &LClipboard::OnCut},
                   {u"NID_EDIT_COPY_REQ", &LClipboard::OnCopy},
                   {u"NID_EDIT_PASTE_REQ", &LClipboard::OnPaste},
                   {u"NID_EDIT_DELETE_REQ", &LClipboard::OnDelete}};
  try {
    m_handler = RCPtr<LNotificationHandler<LClipboard>>(new LNotificationHandler<LClipboard>(this));
    const RCPtr<LNotificationDistributor> center(LNotificationCenterManager::GetApplicationCenter());
    // Each request reports its own number in the thrown text: 43 for the first and one more for
    // each after.
    int line = 43;
    for (const auto &request : kRequests) {
      const HRESULT result = m_handler->Register(request.callback, center, request.id);
      // The failed result thrown here is not the runtime error caught below, so it leaves
      // Initialize.
      if (result < 0) ThrowFailedResult(result, "VN::LClipboard::Initialize", "System\\ClipBoard", line);
      ++line;
    }
  } catch (const Exception<std::runtime_error> &) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT LClipboard::ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                        const RCPtr<LNotification> &notification) {
  // Answers 0 when Initialize has not made the handler.
  return m_handler ? m_handler->Dispatch(sender, notification) : 0;
}

HRESULT LClipboard::UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) {
  // Drops the handler's own registration before the base client's.
  if (m_handler) m_handler->Unregister(distributor, id);
  return LNotificationClient::UnregisterNotification(distributor, id);
}

HRESULT LClipboard::OnCut(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  PerformEditCommand(kEditCut);
  // Answers 1 whatever the edit target returned. The same holds for the other three callbacks.
  return 1;
}

HRESULT LClipboard::OnCopy(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  PerformEditCommand(kEditCopy);
  return 1;
}

HRESULT LClipboard::OnPaste(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  PerformEditCommand(kEditPaste);
  return 1;
}

HRESULT LClipboard::OnDelete(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  PerformEditCommand(kEditDelete);
  return 1;
}

RCPtr<LControl> LClipboard::EditTargetFor(LONG command) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  RCPtr<LRootWindow> root = application ? application->GetActiveRootWindow() : RCPtr<LRootWindow>();
  RCPtr<LControl> focused = root ? root->GetFocusControl() : RCPtr<LControl>();
  RCPtr<LControl> target = focused ? focused->GetEditTarget() : RCPtr<LControl>();
  // A target that exists but is not an edit target, or cannot perform this command, counts as
  // none.
  return target && target->IsEditTarget() && target->CanPerformEdit(command) ? target : RCPtr<LControl>();
}

HRESULT LClipboard::PerformEditCommand(LONG command) {
  RCPtr<LControl> target = EditTargetFor(command);
  // Without a target, answers 1, as a request that was done.
  return target ? target->PerformEdit(command) : 1;
}

bool LClipboard::CanPerformEditCommand(LONG command) { return static_cast<bool>(EditTargetFor(command)); }

RCPtr<LRefCountedObject> LClipboard::GetData() {
  const DWORD sequence = GetClipboardSequenceNumber();
  // An unchanged sequence number means nobody changed the clipboard since this program last used
  // it. The private format means this program's non-text object is still there.
  if (sequence == m_sequenceNumber || IsClipboardFormatAvailable(kPrivateFormat)) return m_data;
  const bool wide = IsClipboardFormatAvailable(CF_UNICODETEXT);
  // Neither text format is present, so the data becomes null.
  if (!wide && !IsClipboardFormatAvailable(CF_TEXT)) {
    m_data.Reset();
    return m_data;
  }
  // If the clipboard cannot be opened, both the data and the sequence number stay, so the next
  // call tries again.
  if (!OpenClipboard(ClipboardOwnerWindow())) return m_data;
  // Unicode text is preferred when both formats are present.
  HANDLE block = GetClipboardData(wide ? CF_UNICODETEXT : CF_TEXT);
  if (block)
    m_data = RCPtr<LRefCountedObject>(new LWrappedString(TextOfBlock(block, wide)));
  else
    m_data.Reset();  // a text its owner renders on request: none for this program
  CloseClipboard();
  // The number is taken after closing so that the next GetData matches it.
  m_sequenceNumber = GetClipboardSequenceNumber();
  return m_data;
}

HRESULT LClipboard::SetData(const RCPtr<LRefCountedObject> &data) {
  // A call made while a SetData is running answers 1 and changes nothing.
  if (m_busy) return 1;
  struct BusyScope {
    bool &busy;
    explicit BusyScope(bool &flag) : busy(flag) { busy = true; }
    ~BusyScope() { busy = false; }
  } scope(m_busy);
  // The object is stored before the clipboard is touched, so failures below keep it as this
  // program's data.
  m_data = data;
  if (!data) return S_OK;
  if (!OpenClipboard(ClipboardOwnerWindow())) return E_FAIL;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return E_FAIL;
  }
  HRESULT result = S_OK;
  if (const auto *text = dynamic_cast<const LWrappedString *>(data.Get())) {
    const StringA narrow = text->ToNarrow();
    // The length plus one includes the terminating zero in both formats.
    const bool wide = PutOnClipboard(CF_UNICODETEXT, text->GetChars(), (text->GetLength() + 1) * sizeof(WCHAR));
    const bool plain = PutOnClipboard(CF_TEXT, narrow.GetChars(), narrow.GetLength() + 1);
    result = wide && plain ? S_OK : E_FAIL;
  } else {
    SetLastError(0);
    // With no data block, the call's return value cannot show success, so the error code, cleared
    // first, decides the result.
    SetClipboardData(kPrivateFormat, nullptr);
    result = GetLastError() != 0 ? E_FAIL : S_OK;
  }
  CloseClipboard();
  // Recording the new number lets GetData hand back this object until someone else changes the
  // clipboard.
  m_sequenceNumber = GetClipboardSequenceNumber();
  return result;
}

}  // namespace VN
