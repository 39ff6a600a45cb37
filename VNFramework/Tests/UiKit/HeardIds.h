// A notification client that keeps the id texts of what it receives, in
// order, as narrow strings.
#pragma once

#include <string>
#include <vector>

#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationID.h"

namespace VN::Testing {

class HeardIds : public LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    ids.push_back(GetNotificationIDText(notification->GetID()).ToNarrow().GetChars());
    return S_OK;
  }
  std::vector<std::string> ids;
};

}  // namespace VN::Testing
