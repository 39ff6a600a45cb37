// What the host asks of the devices: rates across every open device, and
// the clock sources, latencies, buffer sizes and channels of the master
// device and the channel tables. Everything is read from the kernel
// driver's private properties; nothing goes through the client library.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VantorASIO.h"

namespace {

constexpr char kNoClockListName[] = "See Control Panel";

// Rates go to the kernel as whole hertz, truncated; nothing outside a u32.
bool ToHertz(ASIOSampleRate rate, ULONG &hz) {
  if (!std::isfinite(rate) || rate < 0 || rate >= 4294967296.0) return false;
  hz = static_cast<ULONG>(rate);
  return true;
}

// At most 31 characters and the terminator, whatever the source holds.
void CopyName(char (&out)[32], const char *name, size_t size) {
  const size_t length = strnlen(name, std::min(size, sizeof out - 1));
  std::memcpy(out, name, length);
  out[length] = '\0';
}

}  // namespace

ASIOError VantorASIO::canSampleRate(ASIOSampleRate rate) {
  ULONG hz = 0;
  if (!ToHertz(rate, hz)) return ASE_NoClock;
  bool any = false;
  for (int i = 0; i < kDeviceEntries; ++i) {
    if (!EntryOpen(i)) continue;
    any = true;
    if (!SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, hz))
      return ASE_NoClock;
  }
  return any ? ASE_OK : ASE_NoClock;
}

// The rate the master runs at (DeviceRate.h); replies that keep failing
// or disagreeing leave the host's value.
ASIOError VantorASIO::getSampleRate(ASIOSampleRate *rate) {
  if (!rate) return ASE_InvalidParameter;
  if (!MasterOpen()) return ASE_HWMalfunction;
  ULONG hz = 0;
  if (!Lowlat::ReadDeviceRate(
          [&](ULONG id, void *data, ULONG size, LONG index) {
            return GetDeviceProperty(m_master, KSPROPSETID_DeviceSettings, id, data, size, index);
          },
          hz))
    return ASE_HWMalfunction;
  *rate = hz;
  return ASE_OK;
}

// A device that refuses the rate ends the loop with ASE_NoClock; the
// devices before it have switched, and the rate still becomes the driver's.
// The stream's STOP and START run under the state lock (a stop beside it
// leaves the stream stopped); the host hears of the change after it.
ASIOError VantorASIO::setSampleRate(ASIOSampleRate rate) {
  ASIOError result = ASE_OK;
  {
    std::lock_guard state(m_stateLock);
    if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
    if (!MasterOpen()) return ASE_HWMalfunction;
    ULONG hz = 0;
    ToHertz(rate, hz);
    SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, 0);
    for (int i = 0; i < kDeviceEntries && result == ASE_OK; ++i)
      if (EntryOpen(i) && !SetDeviceValue(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, hz))
        result = ASE_NoClock;
    if (m_running) SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, 0);
    // The rate before the flag: a switch that takes the flag carries the
    // new rate.
    m_sampleRate = rate;
    m_timeInfoFlags |= kSampleRateChanged;
  }
  ASIOCallbacks *callbacks = m_callbacks;
  if (callbacks && callbacks->sampleRateDidChange) callbacks->sampleRateDidChange(rate);
  return result;
}

// Runs on every settings change of the master, the driver's own included.
// The read and the decision hold the state lock, which orders them after a
// host's setSampleRate: its new rate is then the driver's already, and the
// host has been told. A rate a device refused stays the driver's while the
// device runs on at its last reading. Only a running stream's host is asked
// for a reset: a stopped one meets the rate at its next start, whose first
// switch carries the flag (and the kernel reads an external clock only
// while the device streams, so a stop alone may change the reading). The
// host hears of the change outside the lock, as it may stop, dispose or
// release inside its reset request.
void VantorASIO::FollowDeviceRate(Lowlat::RateWatch &watch) {
  ASIOCallbacks *callbacks = nullptr;
  {
    std::lock_guard state(m_stateLock);
    ULONG rate = 0;
    if (!watch.Read(rate) || rate == m_deviceRate) return;
    m_deviceRate = rate;
    if (rate == static_cast<ULONG>(m_sampleRate.load())) return;
    // The rate before the flag, as for the host's own change.
    m_sampleRate = rate;
    m_timeInfoFlags |= kSampleRateChanged;
    if (m_initialised && m_running) callbacks = m_callbacks;
  }
  if (callbacks && callbacks->asioMessage) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}

// The count reported is the kernel's (up to the table's 12 entries), also
// when the host gave room for fewer. Names are cut to 31 characters and
// always terminated.
ASIOError VantorASIO::getClockSources(ASIOClockSource *clocks, LONG *numSources) {
  if (!numSources || (!clocks && *numSources > 0)) return ASE_InvalidParameter;
  const LONG capacity = *numSources;
  DirectClockSourceList list{};
  if (!GetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &list,
                         sizeof list)) {
    if (capacity > 0) {
      clocks[0] = {0, -1, -1, ASIOTrue, {}};
      CopyName(clocks[0].name, kNoClockListName, sizeof kNoClockListName);
    }
    *numSources = 1;
    return ASE_OK;
  }
  list.count = std::min(list.count, kMaxDirectClockSources);
  m_clockSources = list;
  for (LONG i = 0; i < static_cast<LONG>(list.count) && i < capacity; ++i) {
    const DirectClockSource &entry = list.entries[i];
    clocks[i].index = static_cast<LONG>(entry.index);
    clocks[i].associatedChannel = entry.kind;
    clocks[i].associatedGroup = static_cast<LONG>(entry.external);
    clocks[i].isCurrentSource = static_cast<ASIOBool>(entry.selected);
    CopyName(clocks[i].name, entry.name, sizeof entry.name);
    if (entry.selected) m_clockIndex = i;
  }
  *numSources = static_cast<LONG>(list.count);
  return ASE_OK;
}

// The kernel refuses the source already in force; a refused index 0 is
// still ASE_OK, since index 0 is also the single entry offered when the
// list cannot be read.
ASIOError VantorASIO::setClockSource(LONG reference) {
  if (reference < 0 || reference >= static_cast<LONG>(m_clockSources.count)) return ASE_NotPresent;
  DirectClockSourceList selection{};
  selection.entries[0].index = static_cast<ULONG>(reference);
  if (SetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &selection,
                        sizeof selection)) {
    m_timeInfoFlags |= kClockSourceChanged;
    m_clockIndex = reference;
    return ASE_OK;
  }
  if (reference != 0) return ASE_NotPresent;
  m_timeInfoFlags |= kClockSourceChanged;
  return ASE_OK;
}

// A failed read leaves the host's variables as they were and is not
// reported.
ASIOError VantorASIO::getLatencies(LONG *inputLatency, LONG *outputLatency) {
  if (!MasterOpen()) return ASE_HWMalfunction;
  DirectStreamingLatencies latencies{};
  if (GetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_LATENCIES, &latencies,
                        sizeof latencies)) {
    if (inputLatency) *inputLatency = static_cast<LONG>(latencies.input);
    if (outputLatency) *outputLatency = static_cast<LONG>(latencies.output);
  }
  return ASE_OK;
}

ASIOError VantorASIO::getBufferSize(LONG *minSize, LONG *maxSize, LONG *preferredSize, LONG *granularity) {
  if (!MasterOpen()) return ASE_HWMalfunction;
  DirectStreamingBufferLimits limits{};
  if (GetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, &limits,
                        sizeof limits)) {
    for (auto [out, value] : {std::pair{minSize, limits.minimum},
                              {maxSize, limits.maximum},
                              {preferredSize, limits.current},
                              {granularity, limits.granularity}})
      if (out) *out = static_cast<LONG>(value);
  }
  return ASE_OK;
}

ASIOError VantorASIO::getChannels(LONG *numInputChannels, LONG *numOutputChannels) {
  if (numInputChannels) *numInputChannels = m_inputChannels;
  if (numOutputChannels) *numOutputChannels = m_outputChannels;
  return ASE_OK;
}

ASIOError VantorASIO::getChannelInfo(ASIOChannelInfo *info) {
  if (!info) return ASE_InvalidParameter;
  const bool input = info->isInput != ASIOFalse;
  if (info->channel < 0 || info->channel >= (input ? m_inputChannels : m_outputChannels)) return ASE_InvalidParameter;
  info->type = ASIOSTInt32LSB;
  info->channelGroup = 0;
  info->isActive = ChannelHasBuffer(input, info->channel) ? ASIOTrue : ASIOFalse;
  LONG group = 0;
  if (GetChannelName(input, info->channel, info->name, group)) info->channelGroup = group;
  return ASE_OK;
}

// Each UTF-16 unit up to the first zero narrowed to its low byte. The
// kernel's names hold up to 32 characters: the text is cut at 31 so that
// its terminator stays inside the host's 32 bytes.
bool VantorASIO::GetChannelName(bool input, LONG channel, char (&name)[32], LONG &group) {
  std::memset(name, 0, sizeof name);
  const ChannelRoute &route = input ? m_inputRoutes[channel] : m_outputRoutes[channel];
  ChannelName reply{};
  if (!GetDeviceProperty(route.device, KSPROPSETID_DirectStreaming,
                         input ? KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME
                               : KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME,
                         &reply, sizeof reply, static_cast<LONG>(route.channel)))
    return false;
  for (size_t i = 0; i < sizeof name - 1 && reply.name[i] != 0; ++i) name[i] = static_cast<char>(reply.name[i] & 0xFF);
  group = static_cast<LONG>(reply.group);
  return true;
}
