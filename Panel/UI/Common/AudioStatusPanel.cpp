/*
 * A panel that binds two status labels when it initialises and, on its first parameter, shows the
 * streaming state and posts it as an application notification.
 */
#include "AudioStatusPanel.h"

#include <stdexcept>

#include "ApplicationText.h"
#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Holder.h"
#include "PartLookup.h"

namespace VN {

HRESULT LAudioStatusPanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  // A failed base initialisation is returned as it is, before any part lookup.
  if (result < 0) return result;
  try {
    const PartLookup parts(*this, "LAudioStatusPanel", "VN::LAudioStatusPanel::Initialize",
                           "UI\\Common\\AudioStatusPanel");
    parts.Bind(u"labelAC3Status", m_ac3Label);
    parts.Bind(u"labelStreamingStatus", m_streamingLabel);
  } catch (const Exception<std::runtime_error> &) {
    return result;
  }
  return 0;
}

int LAudioStatusPanel::SetParamValueLocal(int id, const Variant &value) {
  // Offsets count from GetFirstParamID: 0 is the streaming state, 1 is accepted and ignored, and
  // any other offset throws a logic error.
  const int offset = id - GetFirstParamID();
  if (offset == 1) return 0;
  if (offset != 0)
    ThrowException<std::logic_error>("", "VN::LAudioStatusPanel::SetParamValueLocal", "UI\\Common\\AudioStatusPanel",
                                     __LINE__);
  const bool streaming = value.GetBool();
  // The flag is boxed in a holder so it can travel as the notification's reference-counted
  // payload.
  RCPtr<LHolder<bool>> holder = LHolder<bool>::Create(streaming);
  if (m_streamingLabel)
    m_streamingLabel->SetText(
        ApplicationText(streaming ? u"STREAMING_STATUS_STREAMING" : u"STREAMING_STATUS_NOT_STREAMING"));
  // The notification is enqueued whether or not the label was bound.
  LNotificationCenterManager::GetApplicationCenter()->Enqueue(
      LNotification::Create(u"NID_GLOBAL_STREAMING_STATUS_CHANGED", RCPtr<LRefCountedObject>(holder.Get())));
  return 0;
}

}  // namespace VN
