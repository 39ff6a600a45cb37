/*
 * Moves incoming MIDI events from the engine's input stream into the frames a client queues on a
 * MIDI-in pin, one event per frame, in the music or DirectMusic layout. Events are either pushed
 * through DeliverEvent or pulled by Drain, which runs from Process and OnDataAvailable. Both paths
 * work under lock_ on the leading-edge frame and complete it at once. The stream pointer, the
 * clock and lastEventTime_ are shared between these paths and the state changes, and they are
 * touched under lock_ here.
 */
#include <dmusbuff.h>

#include <algorithm>
#include <cstring>

#include "DeviceContext.h"
#include "KernelTime.h"
#include "MidiEngine.h"
#include "MidiFilterDescriptorSet.h"
#include "MidiPins.h"
#include "QueuedSpinLock.h"

namespace {

constexpr ULONG MusicHeader = sizeof(KSMUSICFORMAT);
// A message's ByteCount in the music format: its bytes, then zeros.
constexpr ULONG MusicMessageBytes = 12;
// Music reads are capped at 256 bytes from WDM 6.0 on and at 4 bytes before it. Drain takes up to
// 8 music events per pass, but only 1 DirectMusic event.
constexpr ULONG MusicReadLimit60 = 256;
constexpr ULONG MusicReadLimitBefore60 = 4;
constexpr ULONG MusicEventsPerPass = 8;
constexpr ULONG DirectMusicHeader = sizeof(DMUS_EVENTHEADER);
constexpr ULONG DirectMusicReadLimit = 24;
constexpr ULONG DirectMusicEventsPerPass = 1;
// The longest message: no frame that cannot take one is filled.
constexpr ULONG LongestMessage = 3;

// For a 3-byte event, 3 + 20 + 7 = 30, which rounded down to a multiple of 8 gives 24.
ULONG DirectMusicUsed(ULONG length) { return (length + DirectMusicHeader + 7) & ~7u; }

}  // namespace

const KSPIN_DISPATCH MidiInPin::Dispatch = {&Create,         &Close,  &Process, nullptr, &SetDataFormat,
                                            &SetDeviceState, nullptr, nullptr,  nullptr, nullptr};

MidiInPin::MidiInPin(PKSPIN pin, DeviceContext &context, ULONG port)
    : MidiPin(pin, context, port), windows60_(context.GetWdmVersion() >= DeviceContext::WdmVersion60) {}

MidiInPin::~MidiInPin() {
  if (clock_ != nullptr) clock_->Release();
}

NTSTATUS MidiInPin::Create(PKSPIN pin, PIRP) {
  PKSFILTERFACTORY factory = KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin));
  return Construct<MidiInPin>(pin, static_cast<MidiFilterDescriptorSet *>(factory->Context)->inputPort);
}

NTSTATUS MidiInPin::Close(PKSPIN pin, PIRP) { return Destruct(pin); }

MidiEventStream *MidiInPin::Stream() const { return static_cast<MidiEventStream *>(stream_); }

MidiStreamNode *MidiInPin::CreateStream() {
  PIKSREFERENCECLOCK clock = nullptr;
  // The clock is fetched before the lock is taken and only stored under it. A pin without a clock
  // keeps null, and Fill then uses its fallback.
  if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock))) clock = nullptr;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    clock_ = clock;
  }
  return engine_.CreateInStream(this, port_);
}

void MidiInPin::FreeStream(MidiStreamNode *stream) {
  engine_.DestroyInStream(static_cast<MidiEventStream *>(stream));
  // The clock is swapped out under the lock and released after it.
  PIKSREFERENCECLOCK clock;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    clock = clock_;
    clock_ = nullptr;
  }
  if (clock != nullptr) clock->Release();
}

void MidiInPin::Run() {
  MidiEventStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    // Restarting lastEventTime_ makes the first music delta count from the run, not from an
    // earlier event.
    lastEventTime_ = QueryTime100ns();
    stream = Stream();
  }
  if (stream != nullptr) engine_.SetInStreamRunning(stream, true);
  KsPinAttemptProcessing(pin_, TRUE);
}

void MidiInPin::StopRunning() {
  MidiEventStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    stream = Stream();
  }
  if (stream != nullptr) engine_.SetInStreamRunning(stream, false);
}

// At STOP, the frames waiting at the edge, empty: the pin holds no other
// (it fills a frame and completes it at once).
void MidiInPin::CompleteFrames(bool stopping) {
  if (!stopping) return;
  bool gone = DeviceGone();
  while (PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED)) {
    if (gone) KsStreamPointerSetStatusCode(edge, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerAdvanceOffsets(edge, 0, 0, TRUE);
  }
}

ULONG MidiInPin::ReadLimit(PKSSTREAM_POINTER edge) const {
  ULONG extent = edge->OffsetOut.Count;
  if (kind_ == MidiFrameWalk::Music) {
    if (extent < MusicHeader + MusicMessageBytes) return 0;
    // An extent of 20 leaves 12 bytes after the header, giving a limit of 12 from 6.0 on and 4
    // before it.
    return std::min(windows60_ ? MusicReadLimit60 : MusicReadLimitBefore60, extent - MusicHeader);
  }
  if (extent < DirectMusicHeader + LongestMessage) return 0;
  ULONG limit = std::min(DirectMusicReadLimit, extent - DirectMusicHeader);
  while (limit >= LongestMessage && DirectMusicUsed(limit) > extent) --limit;
  return limit >= LongestMessage ? limit : 0;
}

void MidiInPin::Fill(PKSSTREAM_POINTER edge, ULONGLONG time, const UCHAR *bytes, ULONG length, bool isMessage) {
  KSSTREAM_HEADER &frame = *edge->StreamHeader;
  UCHAR *data = edge->OffsetOut.Data;
  ULONG used;
  if (kind_ == MidiFrameWalk::Music) {
    // TimeDeltaMs is the time since the previous event in milliseconds, or 0 when time is not
    // later; 25,000 units of 100 ns give 2.
    KSMUSICFORMAT header{static_cast<ULONG>((time > lastEventTime_ ? time - lastEventTime_ : 0) / 10'000),
                         isMessage ? MusicMessageBytes : length};
    // Before 6.0, a non-message still takes the full 20 bytes; ReadLimit keeps its length to 4
    // then, so it fits.
    used = !isMessage && !windows60_ ? MusicHeader + MusicMessageBytes : MusicHeader + header.ByteCount;
    // Only what the frame reports is written: a large client frame costs no
    // more per event than a small one.
    std::memset(data, 0, used);
    std::memcpy(data, &header, sizeof header);
    std::memcpy(data + MusicHeader, bytes, length);
  } else {
    DMUS_EVENTHEADER header{length, 0, 0, isMessage ? 0u : DMUS_EVENT_STRUCTURED};
    used = DirectMusicUsed(length);
    std::memset(data, 0, used);
    std::memcpy(data, &header, sizeof header);
    std::memcpy(data + DirectMusicHeader, bytes, length);
  }
  lastEventTime_ = time;
  LONGLONG presentation = 0;
  // The pin's clock wins. Without one, DirectMusic frames carry the event time and music frames
  // carry 0.
  if (clock_ != nullptr)
    presentation = clock_->GetTime();
  else if (kind_ == MidiFrameWalk::DirectMusic)
    presentation = static_cast<LONGLONG>(time);
  frame.PresentationTime.Time = presentation;
  frame.OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
  KsStreamPointerAdvanceOffsets(edge, 0, used, TRUE);
}

LONG MidiInPin::DeliverEvent(MidiStreamNode *stream, ULONGLONG time, const UCHAR *bytes, ULONG length, bool isMessage) {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  if (stream != stream_) return 1;
  PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  // Returns 1, writing nothing, when the stream was replaced, no frame waits, or the frame cannot
  // take the event.
  if (edge == nullptr || ReadLimit(edge) < length) return 1;
  Fill(edge, time, bytes, length, isMessage);
  return 0;
}

void MidiInPin::Drain() {
  MidiEventStream *stream = Stream();
  if (stream == nullptr) return;
  ULONG pass = kind_ == MidiFrameWalk::Music ? MusicEventsPerPass : DirectMusicEventsPerPass;
  // 256 is the largest limit ReadLimit returns, so every read fits this buffer.
  UCHAR buffer[MusicReadLimit60];
  for (ULONG n = 0; n < pass && stream->HasCompleteEvent(); ++n) {
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    if (edge == nullptr) return;
    ULONG limit = ReadLimit(edge);
    if (limit == 0) {
      // A frame too small for any event is completed empty so that it cannot hold up the queue; it
      // uses one of the pass's turns.
      KsStreamPointerAdvanceOffsets(edge, 0, 0, TRUE);
      continue;
    }
    ULONGLONG time = 0;
    bool isMessage = true;
    LONG read = stream->Read(&time, buffer, limit, &isMessage);
    if (read <= 0) return;
    Fill(edge, time, buffer, static_cast<ULONG>(read), isMessage);
  }
}

void MidiInPin::OnDataAvailable(MidiStreamNode *stream) {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  if (stream == stream_) Drain();
}

NTSTATUS MidiInPin::Process(PKSPIN pin) {
  auto *object = static_cast<MidiInPin *>(Of(pin));
  if (object->DeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
  QueuedSpinLockScope lock(object->lock_, LockLevel::Raise);
  object->Drain();
  return STATUS_SUCCESS;
}
