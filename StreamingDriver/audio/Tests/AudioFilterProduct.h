// The audio filter definitions of this product as the device context makes
// them (three render and four capture stereo pairs, a multichannel filter
// per direction), for tests that create the factories themselves.
#pragma once

#include <AudioFilterDefinition.h>
#include <AudioFilterDescriptorSet.h>
#include <AudioFilterFactory.h>
#include <DeviceContext.h>
#include <ksmedia.h>
#include <winerror.h>

#include <string>
#include <vector>

namespace AudioFilterProduct {

// {6E798400-055C-4684-808A-6E481F5FA041} + n: the line pairs.
inline GUID LinePair(ULONG n) {
  return {0x6E798400 + n, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};
}
inline const GUID kLine12 = LinePair(0);
inline const GUID kLine34 = LinePair(1);
inline const GUID kLine56 = LinePair(2);
// {6E7982E6-055C-4684-808A-6E481F5FA041}
inline const GUID kSpdif = {0x6E7982E6, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};
// {6E798300-055C-4684-808A-6E481F5FA041}
inline const GUID kMultichannel = {0x6E798300, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};

inline AudioFilterDefinition Definition(const std::u16string &name, UCHAR direction, ULONG first, ULONG count,
                                        LONG kind, bool digital, bool main, const GUID *pinName,
                                        ULONG wdmVersion = DeviceContext::WdmVersion60) {
  AudioFilterDefinition definition{};
  definition.wdmVersion = wdmVersion;
  name.copy(definition.friendlyName, 63);
  definition.firstChannel = first;
  definition.channelCount = count;
  definition.kindCode = kind;
  definition.mainEndpoint = main;
  definition.direction = direction;
  definition.digital = digital;
  definition.pinName = pinName;
  definition.minimumRate = 44100;
  definition.maximumRate = 96000;
  definition.enableOnCreate = 1;
  return definition;
}

constexpr UCHAR kOut = AudioFilterDefinition::Render;
constexpr UCHAR kIn = AudioFilterDefinition::Capture;

inline std::vector<AudioFilterDefinition> All() {
  return {
      Definition(u"Zarn Tavra Stereo Out 1-2", kOut, 0, 2, 0, false, false, &kLine12),
      Definition(u"Zarn Tavra Stereo Out 3-4", kOut, 2, 2, 0, false, false, &kLine34),
      Definition(u"Zarn Tavra Stereo Out 5-6", kOut, 4, 2, 1, true, false, &kSpdif),
      Definition(u"Zarn Tavra Stereo In 1-2", kIn, 0, 2, 0, false, false, &kLine12),
      Definition(u"Zarn Tavra Stereo In 3-4", kIn, 2, 2, 0, false, false, &kLine34),
      Definition(u"Zarn Tavra Stereo In 5-6", kIn, 4, 2, 1, true, false, &kSpdif),
      Definition(u"Zarn Tavra Stereo In 7-8", kIn, 6, 2, 0, false, false, &kLine56),
      Definition(u"Zarn Tavra Multichannel Out", kOut, 0, 6, 3, true, true, &kMultichannel),
      Definition(u"Zarn Tavra Multichannel In", kIn, 0, 8, 3, true, true, &kMultichannel),
  };
}

// The factories of every definition on a started device, made under the
// device's lock as the filter set makes them; the first failure.
inline HRESULT CreateAll(DeviceContext &context, PKSDEVICE device) {
  for (const AudioFilterDefinition &definition : All()) {
    AudioFilterDescriptorSet *set = nullptr;
    KsAcquireDevice(device);
    HRESULT result = AudioFilterFactory::Create(context, definition, &set);
    KsReleaseDevice(device);
    if (result != S_OK) return result;
  }
  return S_OK;
}

// A data format with its extensible wave format.
struct Wave {
  KSDATAFORMAT header;
  WAVEFORMATEXTENSIBLE wave;
};

inline Wave MakeWave(const GUID &subFormat, WORD tag, WORD channels, WORD bits, ULONG rate, WORD cbSize) {
  Wave format{};
  format.header.FormatSize = sizeof format;
  format.header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  format.header.SubFormat = subFormat;
  format.header.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  auto align = static_cast<WORD>(bits / 8 * channels);
  format.wave.Format = {tag, channels, rate, rate * align, align, bits, cbSize};
  format.wave.Samples.wValidBitsPerSample = bits;
  format.wave.SubFormat = subFormat;
  return format;
}

}  // namespace AudioFilterProduct
