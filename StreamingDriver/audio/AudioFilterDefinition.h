// One wanted audio filter, as the device context describes it when it
// decides which run-time filters the device offers: a channel group of one
// direction, its name and kind, and the sample-rate range of its formats.
// The audio filter factory keeps its own copy.
#pragma once

#include <wdm.h>

struct AudioFilterDefinition {
  static constexpr UCHAR Render = 0;
  static constexpr UCHAR Capture = 1;
  // Kind codes.
  static constexpr LONG KindLine = 0;
  static constexpr LONG KindDigital = 1;
  static constexpr LONG KindMixed = 3;

  // DeviceContext::GetWdmVersion: 0x6000000 and above name the bridge pins
  // with the pin name.
  ULONG wdmVersion;
  WCHAR friendlyName[64];
  ULONG firstChannel;
  ULONG channelCount;  // 0: no filter
  LONG kindCode;
  // The direction has a single stereo pair: a render bridge is a speaker.
  UCHAR mainEndpoint;
  UCHAR direction;
  UCHAR digital;
  const GUID *pinName;
  ULONG minimumRate;
  ULONG maximumRate;
  // A new factory's interfaces are enabled at once.
  UCHAR enableOnCreate;
};
