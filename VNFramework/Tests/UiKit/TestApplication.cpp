/*
 * Implements the scripted answers that need logic: a default font that can be made to fail,
 * key-state lookups, a queue of message-box answers, and start-up with its extra registration.
 */
#include "TestApplication.h"

#include "Notification/NotificationCenterManager.h"

namespace VN::Testing {

HRESULT TestApplication::GetDefaultFont(String &family, float &size, LONG &style) {
  // On failure the outputs are left untouched.
  if (FAILED(fontResult)) return fontResult;
  family = fontFamily;
  size = fontSize;
  style = fontStyle;
  return fontResult;
}

HRESULT TestApplication::GetKeyState(int virtualKey, bool &down, bool &toggled) {
  // A key the test never set reads as up and untoggled.
  const KeyState state = keys.count(virtualKey) != 0 ? keys.at(virtualKey) : KeyState{};
  down = state.down;
  toggled = state.toggled;
  return S_OK;
}

int TestApplication::ShowMessageBox(const String &text, const String &caption, UINT flags) {
  messageBoxes.push_back(MessageBoxCall{text.ToNarrow().GetChars(), caption.ToNarrow().GetChars(), flags});
  if (messageBoxAnswers.empty()) return IDOK;
  const int answer = messageBoxAnswers.front();
  messageBoxAnswers.pop_front();
  return answer;
}

HRESULT TestApplication::RunApplicationStartup() {
  const HRESULT result = LFrameworkApp::RunApplicationStartup();
  // Any negative result becomes E_FAIL and skips the registration.
  if (result < 0) return E_FAIL;
  RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                       u"NID_APP_EXIT_REQ");
  return result;
}

}  // namespace VN::Testing
