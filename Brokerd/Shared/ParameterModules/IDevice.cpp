/*
 * Routes parameter ids to the device's leaf modules through one table that pairs each leaf's id
 * range with a getter on the device. Numbering and lookup both walk this table, and both skip any
 * leaf for which the device returns null.
 */
#include "ParameterModules/IDevice.h"

#include <iterator>

namespace {

using ModulePtr = VN::RCPtr<LParameterizedModule>;

const struct {
  ParamModuleRange range;
  ModulePtr (*child)(IDevice &device);
} kLeaves[] = {
    {kVersionsRange, [](IDevice &device) -> ModulePtr { return device.GetVersions(); }},
    {kDriverStandardPropertiesRange, [](IDevice &device) -> ModulePtr { return device.GetDriverStandardProperties(); }},
    {kAudioStatusRange, [](IDevice &device) -> ModulePtr { return device.GetAudioStatus(); }},
    {kHostControlRange, [](IDevice &device) -> ModulePtr { return device.GetHostControl(); }},
};

}  // namespace

void IDevice::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  LParameterizedModule::SetFirstParamID(parent, firstId, third);
  for (const auto &leaf : kLeaves) {
    if (const ModulePtr child = leaf.child(*this))
      child->SetFirstParamID(this, static_cast<int>(static_cast<unsigned>(firstId) + leaf.range.offset), 0);
  }
}

VN::RCPtr<LParameterizedModule> IDevice::GetParamModule(int id) {
  // Unsigned, so ids below the first id fall outside every range.
  const unsigned relativeId = static_cast<unsigned>(id) - static_cast<unsigned>(GetFirstParamID());
  for (const auto &leaf : kLeaves) {
    // The first leaf whose range holds the id answers, and the search stops even when that leaf is
    // absent; with first id 100, id 104 is relative 4, inside standard properties.
    if (!leaf.range.Contains(relativeId)) continue;
    const ModulePtr child = leaf.child(*this);
    return child ? child->GetParamModule(id) : ModulePtr();
  }
  return ModulePtr();
}
