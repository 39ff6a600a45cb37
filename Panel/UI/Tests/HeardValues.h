// A notification client that keeps the values of the LHolder<T> parameters
// it hears, in order (the sizes and rates the settings panels send).
#pragma once

#include <vector>

#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "ObjectBase/Holder.h"

namespace PanelUiTesting {

template <class T>
class HeardValues : public VN::LNotificationClient {
 public:
  HRESULT ReceiveNotification(const VN::RCPtr<VN::LNotificationDistributor> &,
                              const VN::RCPtr<VN::LNotification> &notification) override {
    if (const auto *holder = dynamic_cast<VN::LHolder<T> *>(notification->GetParameter().Get()))
      values.push_back(holder->GetValue());
    return S_OK;
  }
  std::vector<T> values;
};

}  // namespace PanelUiTesting
