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

// This needs the model but not a started device. The list is zeroed first, so any entries the
// model leaves unwritten read as zero, and the whole list's size is answered.
NTSTATUS ControlFilterInstance::GetClockSources(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  auto &list = call.Data<DirectClockSourceList>();
  std::memset(&list, 0, sizeof list);
  model->GetClockSources(&list);
  return call.Answer(sizeof list);
}

// Allowed while nothing holds the rate but this handle's direct stream.
NTSTATUS ControlFilterInstance::SelectClockSource(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model || !Engine()) return STATUS_UNSUCCESSFUL;
  if (!RateFreeForThisHandle()) return STATUS_UNSUCCESSFUL;
  // Only the first entry's index from the caller's list is used, and the model's status is
  // returned as is.
  return model->SelectClockSource(call.Data<DirectClockSourceList>().entries[0].index);
}

// This reads only this handle's direct stream, so it answers with success even without a model or
// engine.
NTSTATUS ControlFilterInstance::GetDirectStreamRunning(PropertyCall &call) {
  call.Data<ULONG>() = direct_.IsRunning() ? 1 : 0;
  return call.Answer(sizeof(ULONG));
}

// Both get and set end here, refused whatever the data.
NTSTATUS ControlFilterInstance::Reserved2(PropertyCall &) { return STATUS_UNSUCCESSFUL; }

namespace {

// This is the request's file object, the handle it came in on. MapBuffers, SetEvents and
// ReleaseEvents record it as the direct stream's owner.
PFILE_OBJECT FileOf(const PropertyCall &call) {
  return static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(call.irp)->FileObject);
}

}  // namespace

NTSTATUS ControlFilterInstance::MapBuffers(PropertyCall &call, bool input) {
  if (!StartedModel()) return STATUS_UNSUCCESSFUL;
  BufferTable64 table{};
  if (call.From32BitCaller()) {
    const auto &narrow = call.Data<BufferTable32>();
    for (ULONG c = 0; c < kBufferTableChannels; ++c)
      for (ULONG h = 0; h < 2; ++h) table.buffers[c][h] = narrow.buffers[c][h];
    table.bytesPerHalf = narrow.bytesPerHalf;
  } else {
    // The item's minimum is the 32-bit table's size, so the 64-bit size is checked here. A short
    // table returns before the owner is recorded or anything is mapped.
    if (call.dataLength < sizeof(BufferTable64)) return STATUS_BUFFER_TOO_SMALL;
    table = call.Data<BufferTable64>();
  }
  // The owner is recorded only after the table has been read. The request's RequestorMode is
  // passed on with the table.
  direct_.SetOwner(FileOf(call));
  return input ? direct_.MapInputBuffers(table, call.irp->RequestorMode)
               : direct_.MapOutputBuffers(table, call.irp->RequestorMode);
}

NTSTATUS ControlFilterInstance::MapInputBuffers(PropertyCall &call) { return MapBuffers(call, true); }

NTSTATUS ControlFilterInstance::MapOutputBuffers(PropertyCall &call) { return MapBuffers(call, false); }

// A 32-bit caller's handles are sign-extended, as a handle is widened.
NTSTATUS ControlFilterInstance::SetEvents(PropertyCall &call) {
  if (!StartedModel()) return STATUS_UNSUCCESSFUL;
  ULONG64 handles[4];
  if (call.From32BitCaller()) {
    const auto &narrow = call.Data<DirectStreamingEvents32>();
    // For example, a 32-bit value of 0x1A4 stays 0x1A4, while 0xFFFFFFFE widens to
    // 0xFFFFFFFFFFFFFFFE.
    for (ULONG i = 0; i < 4; ++i) handles[i] = static_cast<ULONG64>(static_cast<LONG64>(static_cast<LONG>(narrow.events[i])));
  } else {
    // As in MapBuffers, ks.sys checked only the 32-bit size, so a shorter 64-bit table returns
    // before anything is stored.
    if (call.dataLength < sizeof(DirectStreamingEvents64)) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(handles, call.Data<DirectStreamingEvents64>().events, sizeof handles);
  }
  direct_.SetOwner(FileOf(call));
  return direct_.SetEvents(handles, call.irp->RequestorMode);
}

// No data is read, but the request's file is still recorded as the owner before the release.
NTSTATUS ControlFilterInstance::ReleaseEvents(PropertyCall &call) {
  if (!StartedModel()) return STATUS_UNSUCCESSFUL;
  direct_.SetOwner(FileOf(call));
  return direct_.ReleaseEvents();
}

// Unlike mapping, unmapping records no owner. A stopped device refuses it.
NTSTATUS ControlFilterInstance::UnmapInputBuffers(PropertyCall &) {
  return StartedModel() ? direct_.UnmapInputBuffers() : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::UnmapOutputBuffers(PropertyCall &) {
  return StartedModel() ? direct_.UnmapOutputBuffers() : STATUS_UNSUCCESSFUL;
}

// The caller's ULONG goes to the direct stream unchanged; its status is returned.
NTSTATUS ControlFilterInstance::BufferReady(PropertyCall &call) {
  return StartedModel() ? direct_.BufferReady(call.Data<ULONG>()) : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::Start(PropertyCall &) {
  return StartedModel() ? direct_.Start() : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::Stop(PropertyCall &) { return StartedModel() ? direct_.Stop() : STATUS_UNSUCCESSFUL; }

NTSTATUS ControlFilterInstance::GetStatus(PropertyCall &call) {
  if (!StartedModel()) return STATUS_UNSUCCESSFUL;
  call.Data<ULONG>() = direct_.TakeStatus();
  return call.Answer(sizeof(ULONG));
}

// The IRP itself is handed to the direct stream, and its status is returned; whether the request
// stays pending is decided there.
NTSTATUS ControlFilterInstance::Wait(PropertyCall &call) {
  return StartedModel() ? direct_.QueueWait(call.irp) : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::ReleaseWait(PropertyCall &) {
  return StartedModel() ? direct_.ReleaseWait() : STATUS_UNSUCCESSFUL;
}

// The position is written straight into the caller's data, and its full size is answered.
NTSTATUS ControlFilterInstance::GetPosition(PropertyCall &call) {
  if (!StartedModel()) return STATUS_UNSUCCESSFUL;
  direct_.GetPosition(&call.Data<DirectStreamPosition>());
  return call.Answer(sizeof(DirectStreamPosition));
}

// At most 32 characters of the channel's name, then zeros; the group counts
// the kind changes from channel 0 up to this one.
NTSTATUS ControlFilterInstance::GetChannelName(PropertyCall &call, bool input) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  const ChannelTable &table = input ? record.input : record.output;
  // The index comes from the indexed request. Any index at or past the table's channel count is
  // refused, and nothing is written.
  ULONG index = call.Index();
  if (index >= table.channelCount) return STATUS_UNSUCCESSFUL;
  auto &name = call.Data<ChannelName>();
  std::memset(&name, 0, sizeof name);
  const WCHAR *text = table.names ? table.names[index] : nullptr;
  // This copies characters up to the first zero or 32 characters, whichever comes first, so a
  // longer name is cut at 32. A null name table leaves the name all zeros.
  for (ULONG i = 0; text && i < ChannelNameMaxChars && text[i]; ++i) name.name[i] = text[i];
  // For example, with kinds {A, A, B, B, A} and index 4, the kind changes at j=2 and j=4, so the
  // group is 2. Channel 0's group is always 0, as is every group when there is no kinds table.
  for (ULONG j = 1; table.kinds && j <= index; ++j) name.group += table.kinds[j] != table.kinds[j - 1];
  return call.Answer(sizeof name);
}

NTSTATUS ControlFilterInstance::GetInputChannelName(PropertyCall &call) { return GetChannelName(call, true); }

NTSTATUS ControlFilterInstance::GetOutputChannelName(PropertyCall &call) { return GetChannelName(call, false); }

// With an external clock, or while another client holds the rate, only the
// rate in force; otherwise any rate of the record at which every running
// direct stream's size is legal.
NTSTATUS ControlFilterInstance::CanSampleRate(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model || !Engine()) return STATUS_UNSUCCESSFUL;
  ULONG rate = call.Data<ULONG>();
  // The rate in force succeeds before the clock and holder checks, so it is accepted even with an
  // external clock.
  if (model->IsRateInForce(rate)) return STATUS_SUCCESS;
  if (model->IsExternalClock() || !RateFreeForThisHandle()) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  for (ULONG i = 0; record.rates && i < record.rateCount; ++i)
    if (record.rates[i] == rate) return device_->AnyDirectStreamOffGridAt(i) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  return STATUS_UNSUCCESSFUL;
}

// At the rate in force of this device, with this handle's buffer size.
NTSTATUS ControlFilterInstance::GetLatencies(PropertyCall &call) {
  auto &latencies = call.Data<DirectStreamingLatencies>();
  // Both values are zeroed first, so with no model the answer is two zeros with success. A stopped
  // device still answers from its model.
  latencies = {0, 0};
  if (TavraDevice *model = Model())
    model->GetLatencies(model->GetSampleRate(), direct_.GetBufferSize(), &latencies.input, &latencies.output);
  return call.Answer(sizeof latencies);
}

NTSTATUS ControlFilterInstance::GetBufferLimits(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  // Taking one snapshot makes the minimum period, maximum frames and rate index come from the same
  // reading. The fourth field is the rate at that index, and the third is this handle's buffer
  // size.
  DeviceModelSnapshot snapshot(*model);
  call.Data<DirectStreamingBufferLimits>() = {snapshot.MinimumPeriod(), snapshot.record.maximumBufferFrames,
                                              direct_.GetBufferSize(), model->GetRateValue(snapshot.rateIndex)};
  return call.Answer(sizeof(DirectStreamingBufferLimits));
}
