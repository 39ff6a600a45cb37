/*
 * Implements the root's numbering, id routing and value access. Ids are checked against the root's
 * range and passed down the device tree. While offline, sets and gets skip the tree and use the
 * stored values. RequestParamValues reads each id through GetParamValue and sends it out with
 * NotifyParamValue.
 */
#include "ParameterModules/IRootModule.h"

#include <climits>
#include <cstdint>

#include <windows.h>

#include "Protocol/ParamIds.h"

void IRootModule::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  LParameterizedModule::SetFirstParamID(parent, firstId, third);
  // The device gets the root's own first id, so ids relative to the device equal ids relative to
  // the root.
  if (const VN::RCPtr<IDevice> device = GetDevice()) device->SetFirstParamID(this, firstId, 0);
}

VN::RCPtr<LParameterizedModule> IRootModule::GetParamModule(int id) {
  // Unsigned, so ids below the first id fall outside the range.
  const unsigned relativeId = static_cast<unsigned>(id) - static_cast<unsigned>(GetFirstParamID());
  // An id one below the first id wraps to the largest unsigned value and is rejected here, like
  // ids past the end.
  if (relativeId >= static_cast<unsigned>(kParamCount)) return VN::RCPtr<LParameterizedModule>();
  const VN::RCPtr<IDevice> device = GetDevice();
  return device ? device->GetParamModule(id) : VN::RCPtr<LParameterizedModule>();
}

int IRootModule::SetParamValue(int id, const VN::Variant &value) {
  if (m_offline) return UpdateParamValue(id, value);
  const VN::RCPtr<LParameterizedModule> owner = GetParamModule(id);
  if (!owner) return E_FAIL;
  const int result = owner->SetParamValueLocal(id, value);
  // A negative result from the owner is returned unchanged and leaves the store alone; zero or
  // positive results go on to UpdateParamValue.
  return result < 0 ? result : UpdateParamValue(id, value);
}

VN::Variant IRootModule::GetParamValue(int id) {
  if (m_offline) return GetStoredParamValue(id);
  const VN::ConstRCPtr<LParameterizedModule> owner = GetConstParamModule(id);
  return owner ? owner->GetParamValueLocal(id) : VN::Variant();
}

int IRootModule::RequestParamValues(int firstId, int count) {
  // Counted in 64 bits: a range that reaches past the largest id stops there.
  const int64_t end = int64_t{firstId} + count;
  // With firstId INT_MAX - 1 and count 5, only INT_MAX - 1 and INT_MAX are read; a count of zero
  // or less reads nothing.
  for (int64_t id = firstId; id < end && id <= INT_MAX; ++id) {
    const int current = static_cast<int>(id);
    NotifyParamValue(current, GetParamValue(current));
  }
  return 0;
}
