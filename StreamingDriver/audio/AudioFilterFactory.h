// Run-time audio filter factories: one per channel group and direction,
// registered from an AudioFilterDefinition (PASSIVE_LEVEL, under the device
// mutex the device context holds). The factory's descriptor set lives in
// its object bag and is its Context; its interface key carries "CLSID" and
// "FriendlyName" for the programs that list the device's filters. The
// interface is the factory's first, of KSCATEGORY_AUDIO.
#pragma once

#include <ks.h>

#include "AudioFilterDefinition.h"

class AudioFilterDescriptorSet;
class DeviceContext;

namespace AudioFilterFactory {

// {17CCA71B-ECD7-11D0-B908-00A0C9223196}: the class id a filter's
// interface names as its proxy.
inline constexpr WCHAR ProxyClassId[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
// Characters of the reference string, without its terminating NUL.
constexpr ULONG ReferenceChars = 64;

// S_OK with the registered set; S_FALSE for a definition with no channels
// (no factory); E_FAIL when building or registering failed, with nothing
// published.
HRESULT Create(DeviceContext &context, const AudioFilterDefinition &definition, AudioFilterDescriptorSet **set);
// Creates the KS factory of a built set, writes its interface key, hands the
// set to the factory's bag, then sets its interfaces' state. E_FAIL when the
// factory cannot be created; the set is freed then.
HRESULT Register(DeviceContext &context, AudioFilterDescriptorSet *set);
// What an audio and a MIDI factory's registration share: a free-on-stop
// factory of `filter` with the reference string and interface keys of
// `name`, `set` in its bag (freed by `free`) and its Context; its
// interfaces stay off. Null when it cannot be created, `set` freed then.
PKSFILTERFACTORY Publish(DeviceContext &context, const KSFILTER_DESCRIPTOR &filter, const WCHAR *name, PVOID set,
                         PFNKSFREE free);
// Same friendly name, kind code, main-endpoint, direction and digital flags
// and pin name GUID value.
bool Matches(const AudioFilterDescriptorSet &set, const AudioFilterDefinition &definition);
// The friendly name's first 64 characters, upper-cased, U+00A0 as "_",
// keeping only 0-9, A-Z and "_".
void MakeReferenceString(const WCHAR *name, WCHAR (&reference)[ReferenceChars + 1]);
// Each interface of the filter's factory on the device (one per category
// of the filter, with the factory's reference string) gets "CLSID" (the
// proxy class) and "FriendlyName" (`name`) in its key.
NTSTATUS WriteFilterInterfaceKeys(PKSDEVICE device, const KSFILTER_DESCRIPTOR &filter, const WCHAR *reference,
                                  const WCHAR *name);

}  // namespace AudioFilterFactory
