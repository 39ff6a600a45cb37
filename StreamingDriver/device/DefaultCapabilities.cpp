/*
 * Fills a capabilities record with the product's fixed tables: four sample rates with per-rate
 * playback offsets and minimum periods, 8 named input channels, 6 named output channels, and
 * packed 4-byte layouts. The record points into static arrays, so those pointers stay valid for
 * the life of the driver.
 */
#include "DefaultCapabilities.h"

#include <cstring>

namespace {

// The three arrays are parallel and indexed by rate index. For example, index 1 is 48000 Hz, with
// playback offset 50 and minimum period 64.
const ULONG rates[] = {44100, 48000, 88200, 96000};
const ULONG playbackOffsets[] = {46, 50, 91, 99};
const ULONG minimumPeriods[] = {64, 64, 128, 128};

// Kinds and names are parallel, one entry per channel in order.
const ULONG inputKinds[] = {ChannelKindLine,  ChannelKindLine,  ChannelKindLine, ChannelKindLine,
                            ChannelKindSpdif, ChannelKindSpdif, ChannelKindLine, ChannelKindLine};
const WCHAR *const inputNames[] = {u"Guitar In",    u"Mic In",       u"Tavra Rig L",  u"Tavra Rig R",
                                   u"Digital In L", u"Digital In R", u"Line Input L", u"Line Input R"};
const ULONG outputKinds[] = {ChannelKindLine, ChannelKindLine,  ChannelKindLine,
                             ChannelKindLine, ChannelKindSpdif, ChannelKindSpdif};
const WCHAR *const outputNames[] = {u"Main Out L", u"Main Out R",    u"ReAmp L",
                                    u"ReAmp R",    u"Digital Out L", u"Digital Out R"};
// A single group at offset 0 holds all 8 inputs or all 6 outputs.
const LONG groupOffsets[] = {0};
const ULONG inputGroupSizes[] = {8};
const ULONG outputGroupSizes[] = {6};

}  // namespace

void FillDefaultCapabilities(ULONG id, CapabilitiesRecord *record) {
  // Zeroing first leaves every field not set below at zero or null.
  std::memset(record, 0, sizeof *record);
  record->configurationId = id;
  record->maximumBufferFrames = 4096;
  record->maximumPeriodFrames = 512;
  record->rateCount = 4;
  record->rates = rates;
  record->playbackOffsets = playbackOffsets;
  record->minimumPeriods = minimumPeriods;
  record->input = {8, inputKinds, inputNames, 1, groupOffsets, inputGroupSizes, 0, nullptr, nullptr, nullptr, nullptr};
  record->output = {6, outputKinds, outputNames, 1,       groupOffsets, outputGroupSizes,
                    0, nullptr,     nullptr,     nullptr, nullptr};
  // One block of 4-byte samples in format code 4. The stride is the channel count times 4: 8 × 4 =
  // 32 for input and 6 × 4 = 24 for output.
  record->inputLayout = {1, 1, 32, 0, 8, 0, 4, 4};
  record->outputLayout = {1, 1, 24, 0, 6, 0, 4, 4};
  record->trailer = {4, rates, playbackOffsets, minimumPeriods, {8, 4, 8, 0, 0, 6, 4, 6, 0, 0}};
}
