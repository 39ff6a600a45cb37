/*
 * Implements the status bar as a control that is also its own notification queue. Initialize
 * registers OnSetStatusText for the interned "NID_SET_STATUS_TEXT" id, binds the queue to the bar
 * and registers for idle calls. PostStatusText enqueues a wrapped text; OnIdle and SetStatusText
 * drain the queue, and the handler writes each text to the "label1" label.
 * ReleaseInternalReferences undoes the binding.
 */
#include "Controls/Text/StatusBar.h"

#include "Application/RootWindow.h"
#include "Notification/NotificationID.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

const WCHAR *StatusTextId() {
  // Interned once, on the first call, then shared by posting and registration.
  static const WCHAR *const id = InternNotificationID(u"NID_SET_STATUS_TEXT");
  return id;
}

}  // namespace

HRESULT LStatusBar::ApplyCreateParam() {
  const HRESULT result = LControl::ApplyCreateParam();
  SetFocusable(true);
  return result;
}

HRESULT LStatusBar::Initialize() {
  const HRESULT result = LControl::Initialize();
  const RCPtr<LNotificationDistributor> self(static_cast<LControl *>(this));
  OwnHandler &handler = CreateOwnHandler();
  // kLatestPostedOnly makes a burst of posts reach the handler as its latest text only.
  handler.Register(&LStatusBar::OnSetStatusText, self, StatusTextId(), LNotificationDistributor::kLatestPostedOnly);
  // The flag keeps a repeated Initialize from binding and counting the self-reference twice.
  if (!m_boundToSelf && SetDistributor(self) == S_OK) {
    // The binding to itself must not keep the status bar alive.
    m_boundToSelf = true;
    AddInternalReferences(1);
  }
  RegisterForIdle();
  // Null when there is no child "label1" or it is not an LLabel; every text method then does
  // nothing.
  m_label = RCPtr<LLabel>(dynamic_cast<LLabel *>(FindChildControl(String(u"label1")).Get()));
  return result;
}

HRESULT LStatusBar::ReleaseInternalReferences() {
  // The queue is released before the internal reference for the self-binding is given back.
  ReleaseQueue();
  if (m_boundToSelf) {
    m_boundToSelf = false;
    AddInternalReferences(-1);
  }
  return LControl::ReleaseInternalReferences();
}

HRESULT LStatusBar::OnIdle() {
  ProcessQueue(false);
  return S_OK;
}

HRESULT LStatusBar::SetStatusText(const String &text) {
  // Holds the bar while queued handlers run and the window repaints.
  RCPtr<LControl> keepAlive(this);
  ProcessQueue(false);
  if (m_label) m_label->SetText(text);
  if (RCPtr<LRootWindow> root = FindRootWindow()) root->RepaintNow();
  return S_OK;
}

HRESULT LStatusBar::PostStatusText(const String &text) {
  return Enqueue(LNotification::Create(StatusTextId(), RCPtr<LRefCountedObject>(new LWrappedString(text))));
}

HRESULT LStatusBar::OnSetStatusText(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  // Parameters that are not wrapped strings are skipped.
  if (const auto *text = dynamic_cast<const LWrappedString *>(notification->GetParameter().Get()))
    if (m_label) m_label->SetText(*text);
  return 1;
}

LControl::String LStatusBar::GetLabelText() const {
  String text;
  // Stays empty without a label, a string table or a "LABEL" entry.
  if (m_label && m_label->GetStringTable()) m_label->GetStringTable()->Lookup(u"LABEL", text);
  return text;
}

LControl::String LStatusBar::GetStatusText() const { return m_label ? m_label->GetText() : String(); }

}  // namespace VN
