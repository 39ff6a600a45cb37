/*
 * The pin dispatch callbacks write each call as a line of text into the shared Log that TheLog
 * returns, and they answer with whatever the test has stored there: formatAnswers, refuseState and
 * the process and closing hooks. kFilter joins them together. Its pin descriptors are all built by
 * MakePin and share one dispatch table, one property automation table, the two data ranges and
 * Intersect; they differ only in data flow and flags. Log::Reset puts those settings and counters
 * back to their defaults.
 */
#include "KsPinTestDriver.h"

#include <cstdio>
#include <utility>

#include <ksmedia.h>

namespace KsPinTest {

namespace {

// snprintf cuts longer text short instead of overflowing, so a log line never exceeds 63
// characters.
void Record(const char *format, ULONG a, ULONG b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  TheLog().Add(text);
}

NTSTATUS PinCreate(PKSPIN pin, PIRP irp) {
  if (KsGetPinFromIrp(irp) != nullptr) return STATUS_INTERNAL_ERROR;  // not yet a pin's request
  Record("Create %u", pin->Id);
  // The pins slot lets a test reach the live pin by its id; PinClose sets it back to null.
  TheLog().pins[pin->Id] = pin;
  return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN pin, PIRP) {
  Record("Close %u", pin->Id);
  // The closing hook runs before the slot is cleared, so the hook can still find the pin in pins.
  if (TheLog().closing) TheLog().closing(pin);
  TheLog().pins[pin->Id] = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE *range, const void *) {
  // Subformat A picks index 0 and any other subformat picks 1. For example, pin 1 given range B
  // logs "SetDataFormat 1 range 1" and answers formatAnswers[1].
  ULONG index = range->SubFormat == kSubA ? 0 : 1;
  Record(oldFormat != nullptr ? "SetDataFormat %u range %u from old" : "SetDataFormat %u range %u", pin->Id, index);
  return TheLog().formatAnswers[index];
}

NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  // This logs the target and source states, not the pin id: a move from KSSTATE_STOP to
  // KSSTATE_ACQUIRE logs "SetDeviceState 1<-0".
  Record("SetDeviceState %u<-%u", to, from);
  if (pin->DeviceState != to) return STATUS_INTERNAL_ERROR;  // the new state is visible
  // The default refuseState of -1 equals no KSSTATE, so every move is accepted.
  return static_cast<int>(to) == TheLog().refuseState ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS PinProcess(PKSPIN pin) {
  Log &log = TheLog();
  // running counts the Process calls now in progress. When the loop's compare-exchange fails it
  // reloads most, so mostRunning only rises, and a value above 1 shows that calls overlapped.
  int now = ++log.running;
  int most = log.mostRunning;
  while (now > most && !log.mostRunning.compare_exchange_weak(most, now)) {
  }
  log.processThread = std::this_thread::get_id();
  // Every pin asks for KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING, so a call below that level is logged
  // for the test to find.
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) log.Add("Process below DISPATCH_LEVEL");
  if (log.process) log.process(pin);
  // The count rises after the hook, so a hook that reads processCalls sees only the earlier calls.
  ++log.processCalls[pin->Id];
  --log.running;
  return STATUS_PENDING;
}

NTSTATUS GetPinId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // This answers the id of the pin the request was sent to, as a 4-byte ULONG.
  PKSPIN pin = KsGetPinFromIrp(irp);
  if (pin == nullptr) return STATUS_INTERNAL_ERROR;
  *static_cast<PULONG>(data) = pin->Id;
  irp->IoStatus.Information = sizeof(ULONG);
  return STATUS_SUCCESS;
}

NTSTATUS Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE range, ULONG bufferSize, PVOID data,
                   PULONG dataSize) {
  // Answers its own range, as a format, for a caller range that asks for
  // subformat B or the wildcard; the size query first.
  if (caller->SubFormat == kSubA) return STATUS_NO_MATCH;
  *dataSize = sizeof(KSDATAFORMAT);
  // A zero-size buffer is the size query; it gets STATUS_BUFFER_OVERFLOW with dataSize already
  // set.
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
  *static_cast<PKSDATAFORMAT>(data) = *range;
  return STATUS_SUCCESS;
}

// The fields are positional: Create, Close, Process, no Reset, SetDataFormat, SetDeviceState, then
// no connect, disconnect, clock or allocator handlers.
const KSPIN_DISPATCH kDispatch = {&PinCreate, &PinClose,   &PinProcess, nullptr, &PinSetDataFormat,
                                  &PinSetDeviceState, nullptr, nullptr, nullptr, nullptr};

// There is one item, id 0, with a GET handler only. It needs at least a KSPROPERTY of request and
// a ULONG of data.
const KSPROPERTY_ITEM kPinItems[] = {
    {0, {&GetPinId}, sizeof(KSPROPERTY), sizeof(ULONG), {nullptr}, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kPinSets[] = {{&kPinPropertySet, 1, kPinItems, 0, nullptr}};
const KSAUTOMATION_TABLE kPinTable = {1, sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

KSDATARANGE MakeRange(const GUID &sub) {
  KSDATARANGE range{};
  range.FormatSize = sizeof(KSDATARANGE);
  range.MajorFormat = kMajor;
  range.SubFormat = sub;
  range.Specifier = kSpecifier;
  return range;
}

// These are not const because kRanges holds non-const PKSDATARANGE pointers to them.
KSDATARANGE kRangeA = MakeRange(kSubA);
KSDATARANGE kRangeB = MakeRange(kSubB);
const PKSDATARANGE kRanges[] = {&kRangeA, &kRangeB};
const KSPIN_INTERFACE kInterfaces[] = {{{{KSINTERFACESETID_Standard, 0, 0}}}};
const KSPIN_MEDIUM kMediums[] = {{{{KSMEDIUMSETID_Standard, 0, 0}}}};

KSPIN_DESCRIPTOR_EX MakePin(KSPIN_DATAFLOW flow, ULONG flags) {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = &kDispatch;
  pin.AutomationTable = &kPinTable;
  pin.PinDescriptor.InterfacesCount = 1;
  pin.PinDescriptor.Interfaces = kInterfaces;
  pin.PinDescriptor.MediumsCount = 1;
  pin.PinDescriptor.Mediums = kMediums;
  pin.PinDescriptor.DataRangesCount = 2;
  pin.PinDescriptor.DataRanges = kRanges;
  pin.PinDescriptor.DataFlow = flow;
  pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
  pin.Flags = flags;
  // Only one instance of each pin can be open at a time.
  pin.InstancesPossible = 1;
  pin.IntersectHandler = &Intersect;
  return pin;
}

// Each entry's index is its pin id, so the order must match kOut, kIn, kInAsync.
const KSPIN_DESCRIPTOR_EX kPins[] = {
    MakePin(KSPIN_DATAFLOW_OUT, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING |
                                    KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING),
    MakePin(KSPIN_DATAFLOW_IN, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING),
    MakePin(KSPIN_DATAFLOW_IN, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING |
                                   KSPIN_FLAG_ASYNCHRONOUS_PROCESSING),
};
const GUID kCategories[] = {kCategory};

}  // namespace

// The filter has no dispatch and no automation table of its own, and one category.
const KSFILTER_DESCRIPTOR kFilter = {
    nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, kPinCount, sizeof(KSPIN_DESCRIPTOR_EX), kPins, 1,
    kCategories, 0, 0, nullptr, 0, nullptr, nullptr};

void Log::Reset() {
  // This holds the log's lock while the test settings and counters go back to their defaults.
  std::lock_guard guard(lock);
  calls.clear();
  formatAnswers[0] = formatAnswers[1] = STATUS_SUCCESS;
  refuseState = -1;
  for (auto &pin : pins) pin = nullptr;
  for (auto &count : processCalls) count = 0;
  running = mostRunning = 0;
  process = nullptr;
  closing = nullptr;
}

Log &TheLog() {
  // The Log is a function-local static, built on first use and shared by every caller.
  static Log log;
  return log;
}

}  // namespace KsPinTest
