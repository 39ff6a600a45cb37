// The host's ASIOCallbacks: each call the driver makes is recorded (and
// answered as a plain host answers it) until the script prints the record.
#pragma once

#include <AsioInterface.h>

#include <string>
#include <vector>

namespace AsioHost {

ASIOCallbacks *RecordingCallbacks();
// The calls recorded since the last take, oldest first.
std::vector<std::string> TakeRecordedCalls();

}  // namespace AsioHost
