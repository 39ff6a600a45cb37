// The direct-streaming property set of the control filter: what the ASIO
// driver reads of the device and of this handle's direct stream.
#include <PrivatePropertySets.h>

#include <cstring>

#include "ControlFilter.h"
#include "DeviceContext.h"
#include "DeviceModelSnapshot.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// Characters of a channel name that are returned.
constexpr ULONG ChannelNameMaxChars = 32;

}  // namespace

NTSTATUS ControlFilterInstance::GetClockSources(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  auto &list = call.Data<DirectClockSourceList>();
  std::memset(&list, 0, sizeof list);
  model->GetClockSources(&list);
  return call.Answer(sizeof list);
}

// Allowed while nothing streams or only this handle's direct stream does.
NTSTATUS ControlFilterInstance::SelectClockSource(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model || !Engine()) return STATUS_UNSUCCESSFUL;
  LONG running = RunningStreams();
  if (running != 0 && !(running == 1 && direct_.IsRunning())) return STATUS_UNSUCCESSFUL;
  return model->SelectClockSource(call.Data<DirectClockSourceList>().entries[0].index);
}

NTSTATUS ControlFilterInstance::GetDirectStreamRunning(PropertyCall &call) {
  call.Data<ULONG>() = direct_.IsRunning() ? 1 : 0;
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::Reserved2(PropertyCall &) { return STATUS_UNSUCCESSFUL; }

// At most 32 characters of the channel's name, then zeros; the group counts
// the kind changes from channel 0 up to this one.
NTSTATUS ControlFilterInstance::GetChannelName(PropertyCall &call, bool input) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  const ChannelTable &table = input ? record.input : record.output;
  ULONG index = call.Index();
  if (index >= table.channelCount) return STATUS_UNSUCCESSFUL;
  auto &name = call.Data<ChannelName>();
  std::memset(&name, 0, sizeof name);
  const WCHAR *text = table.names ? table.names[index] : nullptr;
  for (ULONG i = 0; text && i < ChannelNameMaxChars && text[i]; ++i) name.name[i] = text[i];
  for (ULONG j = 1; table.kinds && j <= index; ++j) name.group += table.kinds[j] != table.kinds[j - 1];
  return call.Answer(sizeof name);
}

NTSTATUS ControlFilterInstance::GetInputChannelName(PropertyCall &call) { return GetChannelName(call, true); }

NTSTATUS ControlFilterInstance::GetOutputChannelName(PropertyCall &call) { return GetChannelName(call, false); }

// With an external clock, or while another client streams, only the rate in
// force; otherwise any rate of the record.
NTSTATUS ControlFilterInstance::CanSampleRate(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model || !Engine()) return STATUS_UNSUCCESSFUL;
  ULONG rate = call.Data<ULONG>();
  LONG running = RunningStreams();
  bool onlyInForce = model->IsExternalClock() || !(running == 0 || (running == 1 && direct_.IsRunning()));
  if (onlyInForce) return model->IsSampleRateSupported(rate) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  for (ULONG i = 0; record.rates && i < record.rateCount; ++i)
    if (record.rates[i] == rate) return STATUS_SUCCESS;
  return STATUS_UNSUCCESSFUL;
}

// At the rate in force of this device, with this handle's buffer size.
NTSTATUS ControlFilterInstance::GetLatencies(PropertyCall &call) {
  auto &latencies = call.Data<DirectStreamingLatencies>();
  latencies = {0, 0};
  if (TavraDevice *model = Model())
    model->GetLatencies(model->GetSampleRate(), direct_.GetBufferSize(), &latencies.input, &latencies.output);
  return call.Answer(sizeof latencies);
}

NTSTATUS ControlFilterInstance::GetBufferLimits(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  DeviceModelSnapshot snapshot(*model);
  call.Data<DirectStreamingBufferLimits>() = {snapshot.MinimumPeriod(), snapshot.record.maximumBufferFrames,
                                              direct_.GetBufferSize(), model->GetRateValue(snapshot.rateIndex)};
  return call.Answer(sizeof(DirectStreamingBufferLimits));
}
