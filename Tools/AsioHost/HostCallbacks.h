// The host's ASIOCallbacks: each call the driver makes is recorded (and
// answered as a plain host answers it) until the script prints the record.
// While a loopback meter is attached the buffer switches go to it instead
// of the record, and reset requests and private status messages (200 and
// above) are counted.
#pragma once

#include <windows.h>

#include <AsioInterface.h>

#include <cstdint>
#include <string>
#include <vector>

namespace AsioHost {

class LoopbackMeter;

ASIOCallbacks *RecordingCallbacks();
// Null detaches. The meter must outlive its attachment (the switch thread
// is stopped before it is detached).
void AttachMeter(LoopbackMeter *meter);

struct MessageCounts {
  uint64_t resetRequests;
  uint64_t statusMessages;
};
// Counted since the last take.
MessageCounts TakeMessageCounts();
// Whether the driver has asked for a reset since the program started,
// waiting at most `milliseconds` for it.
bool WaitForResetRequest(DWORD milliseconds);
// The calls recorded since the last take, oldest first.
std::vector<std::string> TakeRecordedCalls();

}  // namespace AsioHost
