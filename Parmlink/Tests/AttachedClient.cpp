/*
 * Lists devices and needs exactly one id's worth of bytes, so none or several both fail. It then
 * connects with the journal's callback, waits until the attach state reads true and empties the
 * journal. Each failure returns text naming its step.
 */
#include "AttachedClient.h"

#include <cstring>

#include "Protocol/ParamIds.h"

std::string ConnectToTheOnlyDevice(ZADI_Parmlink &link, CallbackJournal &callbacks) {
  VN::Variant ids;
  if (int result = link.FindDevices(ids); result != 0) return "FindDevices answered " + std::to_string(result);
  size_t size = 0;
  const void *bytes = ids.GetData(&size);
  ZADI_DeviceID id;
  if (size != sizeof(id)) return "FindDevices listed " + std::to_string(size) + " bytes, not one device";
  std::memcpy(&id, bytes, sizeof(id));
  if (int result = link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks); result < 0)
    return "ConnectDevice answered " + std::to_string(result);
  if (!callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetBool(); }))
    return "the device never read attached";
  callbacks.Take();
  return "";
}
