/*
 * Builds the filter list in passes per direction, each on its own by-value copy of one base
 * definition, so a field one filter sets (name, channels, pin name) carries into the next filter
 * of the same pass unless overwritten, and nothing carries between passes.
 */
#include "AudioFilterPlan.h"

#include "MediaCategories.h"
#include "WideStrings.h"

namespace AudioFilterPlan {

namespace {

// Both S/PDIF kind codes count as digital for the kind code, the pin name and the digital flag.
bool IsDigital(ULONG kind) { return kind == KindSpdif || kind == KindSpdifOther; }

const WCHAR *Word(UCHAR direction) { return direction == AudioFilterDefinition::Render ? u"Out" : u"In"; }

// One filter per channel group: explicit groups when the table has them,
// else stereo pairs.
void PlanGroupFilters(UCHAR direction, const ChannelTable &table, AudioFilterDefinition params,
                      const Product &product, Sink &sink) {
  const bool explicitGroups = table.filterGroupCount > 0;
  // A main endpoint is possible only when the direction has at most two channels and the product's
  // layout value is at most 2, so at most one group filter per direction gets marked main.
  const bool mainCandidate = table.channelCount <= 2 && product.layoutValue <= 2;
  // A kind other than line or digital keeps what the previous group had.
  LONG kindCode = AudioFilterDefinition::KindLine;
  const GUID *pinName = nullptr;
  ULONG linePair = 0;
  // c advances by each filter's channel count; g counts filters and, with explicit groups, ends
  // the loop once every listed group is used.
  for (ULONG c = 0, g = 0; c < table.channelCount && (!explicitGroups || g < table.filterGroupCount); ++g) {
    // Only the group's first channel decides its kind code, pin name and digital flag.
    const ULONG kind = table.kinds[c];
    const ULONG remaining = table.channelCount - c;
    params.firstChannel = c;
    params.mainEndpoint = 0;
    if (kind == KindLine) kindCode = AudioFilterDefinition::KindLine;
    if (IsDigital(kind)) kindCode = AudioFilterDefinition::KindDigital;
    if (explicitGroups) {
      ULONG count = table.filterGroupChannelCounts[g];
      if (count == 0) break;
      // A group longer than what is left is cut: a count of 4 with 3 channels remaining gives 3.
      params.channelCount = count < remaining ? count : remaining;
      const WCHAR *label = table.filterGroupLabels[g];
      if (FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s %s", Maker, product.name,
                           label) == STATUS_BUFFER_OVERFLOW)
        FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s", product.name, label);
      params.mainEndpoint = g == 0 && mainCandidate;
      pinName = table.filterGroupPinNames[g];
    } else {
      // With 5 channels, pairs 1-2 and 3-4 are made and channel 5 stops the loop here.
      if (remaining < 2) break;
      params.channelCount = 2;
      const WCHAR *word = Word(direction);
      if (FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s Stereo %s %u-%u", Maker,
                           product.name, word, c + 1, c + 2) == STATUS_BUFFER_OVERFLOW &&
          FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s %s %u-%u", Maker, product.name,
                           word, c + 1, c + 2) == STATUS_BUFFER_OVERFLOW)
        FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s %u-%u", product.name, word, c + 1,
                         c + 2);
      // A pair that is neither line nor digital keeps the previous pair's pin name.
      if (kind == KindLine) {
        // Pairs past the known line pin names reuse the last one and are not marked main by this
        // branch.
        ULONG n = linePair < MediaCategories::LinePairs ? linePair : MediaCategories::LinePairs - 1;
        pinName = MediaCategories::PinName(MediaCategories::FirstLinePair + n);
        if (linePair < MediaCategories::LinePairs) params.mainEndpoint = mainCandidate;
        ++linePair;
      } else if (IsDigital(kind)) {
        pinName = MediaCategories::PinName(MediaCategories::Spdif);
      }
    }
    params.kindCode = kindCode;
    params.pinName = pinName;
    params.direction = direction;
    params.digital = IsDigital(kind);
    sink.Want(params);
    c += params.channelCount;
  }
}

// One filter over every channel of a direction with 3 or more; its kind
// from the channels after the first.
void PlanMultichannelFilter(UCHAR direction, const ChannelTable &table, AudioFilterDefinition params,
                            const Product &product, Sink &sink) {
  if (table.channelCount < 3) return;
  const WCHAR *word = Word(direction);
  if (FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s Multichannel %s", Maker, product.name,
                       word) == STATUS_BUFFER_OVERFLOW &&
      FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s %s Multi %s", Maker, product.name,
                       word) == STATUS_BUFFER_OVERFLOW)
    FormatWideString(params.friendlyName, sizeof params.friendlyName, u"%s Multi %s", product.name, word);
  params.firstChannel = 0;
  params.channelCount = table.channelCount;
  // The multichannel filter is always marked main, whatever the group filters were.
  params.mainEndpoint = 1;
  params.digital = 0;
  LONG kind = -1;
  // Channel 0 is skipped; line alone gives KindLine, digital alone KindDigital, both KindMixed,
  // and neither leaves -1. For kinds line, line, spdf: c=1 gives KindLine, then c=2 turns it into
  // KindMixed and sets digital.
  for (ULONG c = 1; c < table.channelCount; ++c) {
    if (table.kinds[c] == KindLine) {
      kind = kind == -1 || kind == AudioFilterDefinition::KindLine ? AudioFilterDefinition::KindLine
                                                                    : AudioFilterDefinition::KindMixed;
    } else if (IsDigital(table.kinds[c])) {
      params.digital = 1;
      kind = kind == -1 || kind == AudioFilterDefinition::KindDigital ? AudioFilterDefinition::KindDigital
                                                                       : AudioFilterDefinition::KindMixed;
    }
  }
  params.kindCode = kind;
  params.pinName = MediaCategories::PinName(MediaCategories::Multichannel);
  params.direction = direction;
  sink.Want(params);
}

}  // namespace

void PlanAudioFilters(const CapabilitiesRecord &record, const Product &product, Sink &sink) {
  AudioFilterDefinition params{};
  params.wdmVersion = product.wdmVersion;
  // The rate range stays 0 when the record has no rates, since params starts zeroed.
  if (record.rateCount > 0 && record.rates != nullptr) {
    params.minimumRate = record.rates[0];
    params.maximumRate = record.rates[record.rateCount - 1];
  }
  params.enableOnCreate = 1;
  PlanGroupFilters(AudioFilterDefinition::Render, record.output, params, product, sink);
  PlanGroupFilters(AudioFilterDefinition::Capture, record.input, params, product, sink);
  PlanMultichannelFilter(AudioFilterDefinition::Render, record.output, params, product, sink);
  PlanMultichannelFilter(AudioFilterDefinition::Capture, record.input, params, product, sink);
}

}  // namespace AudioFilterPlan
