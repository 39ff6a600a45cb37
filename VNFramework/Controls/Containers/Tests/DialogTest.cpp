/*
 * Tests how a dialog closes. The close box ends it with result 2 and leaves a modal end pending,
 * which reaches the window services' EndModal only once notifications are processed. A listener
 * that sets the cancel flag on the closing notification keeps the dialog open.
 */
#include "Controls/Containers/Dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ControlFixture.h"
#include "HeardIds.h"

namespace {

using namespace VN;
using Lines = std::vector<std::string>;

// Hears the closing notifications and may veto.
class Listener : public LNotificationClient {
 public:
  bool veto = false;
  Lines heard;
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &n) override {
    const std::string id = GetNotificationIDText(n->GetID()).ToNarrow().GetChars();
    auto *args = dynamic_cast<LCancelArgs *>(n->GetParameter().Get());
    // The flag is read before this listener may veto, so " cancelled" marks a veto made by a
    // listener that heard the notification earlier.
    heard.push_back(id + (args && args->cancel ? " cancelled" : ""));
    if (args && veto) args->cancel = true;
    return S_OK;
  }
};

class DialogTest : public VN::Testing::ControlFixture {
 protected:
  DialogTest() {
    dialog = LControl::Create<LDialog>(RCPtr<LControl>(), Descriptor(u"dialog"));
    root->SetRootControl(dialog);
    // Both listeners hear both the closing and the closed notification, so each test can compare
    // what each one saw.
    for (RCPtr<Listener> *listener : {&first, &second}) {
      *listener = RCPtr<Listener>(new Listener);
      for (const WCHAR *id : {u"NID_DIALOG_CLOSING", u"NID_DIALOG_CLOSED"})
        (*listener)->RegisterNotification(RCPtr<LNotificationDistributor>(dialog), id);
    }
  }
  ~DialogTest() override {
    first->UnregisterFromAll();
    second->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }
  LDialog &Dialog() { return static_cast<LDialog &>(*dialog); }

  RCPtr<LControl> dialog;
  RCPtr<Listener> first, second;
};

TEST_F(DialogTest, TheCloseBoxEndsADialogWithTwo) {
  root->Close();
  EXPECT_EQ(Dialog().GetDialogResult(), 2);
  EXPECT_TRUE(root->IsModalEndPending());
  EXPECT_EQ(first->heard, (Lines{"NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"}));
  // EndModal is only called from this pass, not from Close itself.
  root->ProcessNotifications(false);
  EXPECT_EQ(services.CallsOf("EndModal"), (Lines{"EndModal 2"}));
}

TEST_F(DialogTest, AVetoKeepsTheDialogOpenAndTheNextListenerSeesIt) {
  first->veto = second->veto = true;
  Dialog().EndDialog(7);
  EXPECT_EQ(Dialog().GetDialogResult(), 7);
  EXPECT_FALSE(root->IsModalEndPending());
  // Whichever hears it first vetoes; the other sees the veto.
  Lines heard = first->heard;
  heard.insert(heard.end(), second->heard.begin(), second->heard.end());
  // Sorting makes the check pass whichever listener hears the notification first.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Lines{"NID_DIALOG_CLOSING", "NID_DIALOG_CLOSING cancelled"}));
}

}  // namespace
