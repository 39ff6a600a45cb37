/*
 * Answers the two ids of the audio-status range. The first reads the driver's streaming value on
 * every get, and the second always reads false. Both refuse sets. A streaming change from the
 * driver is passed to the root as a notification and is never stored.
 */
#include "DeviceSpecific/CommonMiddleware/AudioStatus.h"

#include "ParameterModules/ModuleChecks.h"
#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "DeviceSpecific/CommonMiddleware/ValueForms.h"

namespace {
constexpr char kAudioStatusSource[] = "CommonMiddleware\\AudioStatus";
}

void LAudioStatus::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IAudioStatus::SetFirstParamID(parent, firstId, third);
  CheckFirstParamID(*this, kAudioStatusRange.offset, FindRoot(this), {"LAudioStatus::SetFirstParamID", kAudioStatusSource, 32});
}

int LAudioStatus::SetParamValueLocal(int id, const VN::Variant &) {
  // The unsigned cast makes one compare do both bounds: an id below the first wraps to a large
  // value and throws like an id past the range, while each own id is refused with E_FAIL.
  if (static_cast<unsigned>(id - GetFirstParamID()) < static_cast<unsigned>(GetOwnParamCount())) return E_FAIL;
  VN::ThrowException<std::logic_error>("", "LAudioStatus::SetParamValueLocal", kAudioStatusSource, 57);
}

VN::Variant LAudioStatus::GetParamValueLocal(int id) const {
  const int index = id - GetFirstParamID();
  if (index == 1) return VN::Variant(false);
  if (index != 0) VN::ThrowException<std::logic_error>("", "LAudioStatus::GetParamValueLocal", kAudioStatusSource, 111);
  uint32_t streaming = 0;
  LRootModule *root = FindRoot(this);
  // No root, or a nonzero driver status, reads as not streaming rather than as an error.
  const bool read =
      root && root->GetDriver().GetValue(DriverValueStreaming, nullptr, 0, &streaming, sizeof(streaming)) == 0;
  return VN::Variant(read && streaming != 0);
}

void LAudioStatus::OnStreamingChanged(const void *data, uint32_t size) {
  uint32_t streaming = 0;
  LRootModule *root = FindRoot(this);
  if (root && ReadDriverData(data, size, streaming))
    root->NotifyParamValue(GetFirstParamID(), VN::Variant(streaming != 0));
}
