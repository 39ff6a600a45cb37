// The descriptors of one run-time audio filter, built from its definition:
// the filter descriptor with its categories, node and connections, the
// streaming and bridge pin descriptors, and the three sets of audio data
// ranges (A: capture PCM, B: render PCM, C: the S/PDIF passthrough's
// non-PCM formats). The set lives in its factory's object bag, so it lasts
// as long as the factory; a rate change rewrites its ranges in place.
//
// Filter type: kind 0 gives 1 (capture) or 2 (render), kind 1 gives 4
// (S/PDIF capture) or 5 (S/PDIF render), every other kind 1 for capture and
// 2 for render. (Other kinds once all gave 1, which published the
// multichannel output as a capture filter.)
#pragma once

#include <ksmedia.h>

#include "AudioFilterDefinition.h"

class AudioFilterDescriptorSet {
 public:
  enum FilterType : ULONG { CaptureFilter = 1, RenderFilter = 2, SpdifCaptureFilter = 4, SpdifRenderFilter = 5 };
  static constexpr ULONG MaxPins = 3;

  static FilterType TypeOf(const AudioFilterDefinition &definition);
  // {456DC893-44B5-4220-9C43-87697C5A097C}: the reference GUID of every
  // audio filter descriptor, by which the device's audio factories are told
  // from its others.
  static const GUID &Reference();
  // Allocates and builds the set (pool "PcNw", descriptors "AFCx"); null
  // when an allocation fails, with nothing left behind.
  static AudioFilterDescriptorSet *Build(const AudioFilterDefinition &definition);
  // Deletes a set (the factory bag's free routine).
  static void Free(PVOID set);

  // Rewrites the sample rates, or the maximum channels, of every range of
  // the three sets.
  void SetRateRange(ULONG minimum, ULONG maximum);
  void SetMaxChannels(ULONG count);

  const KSFILTER_DESCRIPTOR *Filter() const { return filter_; }
  const AudioFilterDefinition &Definition() const { return definition_; }
  AudioFilterDefinition &Definition() { return definition_; }
  FilterType Type() const { return type_; }

  // The KS factory, null until registered; whether its interfaces are on,
  // as the filter set last switched them.
  PKSFILTERFACTORY factory = nullptr;
  UCHAR claimed = 0;

 private:
  struct RangeSet {
    ULONG count;
    KSDATARANGE_AUDIO *ranges;
    PKSDATARANGE *pointers;
  };

  AudioFilterDescriptorSet() = default;
  ~AudioFilterDescriptorSet();
  bool BuildRanges(RangeSet &set, ULONG count);
  void BuildPins();

  AudioFilterDefinition definition_{};
  FilterType type_ = CaptureFilter;
  KSFILTER_DESCRIPTOR *filter_ = nullptr;
  KSPIN_DESCRIPTOR_EX *pins_ = nullptr;
  ULONG pinCount_ = 0;
  RangeSet sets_[3] = {};
};
