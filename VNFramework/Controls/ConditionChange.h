// The two condition words of a condition notification, copied out at once:
// a nested condition change rewrites the control's shared parameter while a
// receiver still runs.
#pragma once

#include <windows.h>

#include "ControlBase/Control/ConditionsParam.h"
#include "Notification/Notification.h"

namespace VN {

struct ConditionChange {
  DWORD before = 0;
  DWORD now = 0;

  // False when the notification carries no conditions parameter.
  bool Read(const RCPtr<LNotification> &notification) {
    auto *param = dynamic_cast<const LConditionsParam *>(notification->GetParameter().Get());
    if (!param) return false;
    before = param->previousConditions;
    now = param->newConditions;
    return true;
  }
  bool Became(DWORD bit) const { return (now & bit) && !(before & bit); }
  bool Went(DWORD bit) const { return !(now & bit) && (before & bit); }
};

}  // namespace VN
