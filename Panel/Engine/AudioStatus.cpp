/*
 * Gives the AudioStatus leaf its offset in the parameter tree and the site each of its three
 * refusals reports, and builds the module through Create.
 */
#include "AudioStatus.h"

namespace Engine {
const LeafDescription kAudioStatusLeaf{
    kAudioStatusRange.offset,
    {"LAudioStatus::SetFirstParamID", "Engine\\AudioStatus", 32},
    {"LAudioStatus::SetParamValueLocal", "Engine\\AudioStatus", 55},
    {"LAudioStatus::GetParamValueLocal", "Engine\\AudioStatus", 88},
};
}  // namespace Engine

VN::RCPtr<LAudioStatus> LAudioStatus::Create() {
  VN::RCPtr<LAudioStatus> module(new LAudioStatus());
  module->CreateSubModules();
  return module;
}
