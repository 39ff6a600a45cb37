/*
 * Keeps the MIDI streams of one device in two singly linked lists and ties them to the port
 * manager. Each new stream is pushed at its list head and stamped with the configuration id
 * current at that moment. Format changes and incoming packets compare that stamp with config_.id
 * to tell owners of stale streams. Running-stream counts enable MIDI with the first running stream
 * and disable it with the last, and start the 1 ms input poll with the first running input. The
 * methods here release one spin lock before taking another.
 */
#include "MidiEngine.h"

#include "QueuedSpinLock.h"

MidiEngine::MidiEngine(MidiPortManager *ports, PassiveTimer *inputPoll)
    : config_{},
      ports_(ports),
      inStreams_(nullptr),
      outStreams_(nullptr),
      runningOutputs_(0),
      runningInputs_(0),
      inputPoll_(inputPoll),
      listLock_(0),
      countLock_(0),
      configLock_(0) {
  // The locks are initialized before SetClient, so port-manager callbacks that arrive right after
  // registration find them ready.
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&countLock_);
  KeInitializeSpinLock(&configLock_);
  ports_->GetPortConfig(&config_);
  // The timer calls the static OnPoll with this engine as its context.
  inputPoll_->SetCallback(&MidiEngine::OnPoll, this);
  ports_->SetClient(this);
}

MidiEngine::~MidiEngine() {
  // Detaching first means no input or format callback walks the lists while they are torn down.
  ports_->SetClient(nullptr);
  // The poll stops before the streams it walks are destroyed. Each destroy below unlinks the list
  // head, so the loops end once both lists are empty.
  inputPoll_->Stop();
  while (inStreams_ != nullptr) DestroyInStream(inStreams_);
  while (outStreams_ != nullptr) DestroyOutStream(outStreams_);
}

LONG MidiEngine::ConfigurationId() {
  QueuedSpinLockScope guard(configLock_, LockLevel::Raise);
  return static_cast<LONG>(config_.id);
}

void MidiEngine::GetPortConfig(MidiPortRecord *record) {
  QueuedSpinLockScope guard(configLock_, LockLevel::Raise);
  *record = config_;
}

MidiEventStream *MidiEngine::CreateInStream(MidiStreamClient *owner, ULONG port) {
  // ConfigurationId takes and releases configLock_ before listLock_ is taken below.
  MidiEventStream *stream = MidiEventStream::Create(owner, port, ConfigurationId());
  if (stream == nullptr) return nullptr;
  QueuedSpinLockScope guard(listLock_, LockLevel::Raise);
  stream->next = inStreams_;
  inStreams_ = stream;
  return stream;
}

MidiOutStream *MidiEngine::CreateOutStream(MidiStreamClient *owner, ULONG port) {
  MidiOutStream *stream = MidiOutStream::Create(owner, port, ConfigurationId());
  if (stream == nullptr) return nullptr;
  QueuedSpinLockScope guard(listLock_, LockLevel::Raise);
  stream->next = outStreams_;
  outStreams_ = stream;
  return stream;
}

// Unlinks `stream` from a singly linked list under the list lock.
template <typename Stream>
static void Unlink(KSPIN_LOCK &lock, Stream *&head, Stream *stream) {
  QueuedSpinLockScope guard(lock, LockLevel::Raise);
  // Walking the links by address rewrites the head and inner links alike. A stream that is not in
  // the list leaves it unchanged.
  for (Stream **at = &head; *at != nullptr; at = &(*at)->next)
    if (*at == stream) {
      *at = stream->next;
      return;
    }
}

void MidiEngine::DestroyInStream(MidiEventStream *stream) {
  // Stopping first keeps runningInputs_ balanced. Unlinking before Destroy means no walk under
  // listLock_ can reach the freed stream.
  SetInStreamRunning(stream, false);
  Unlink(listLock_, inStreams_, stream);
  MidiEventStream::Destroy(stream);
}

void MidiEngine::DestroyOutStream(MidiOutStream *stream) {
  // Same order as for input streams, with the port manager dropping the stream as a source before
  // the stream is freed.
  StopOutStream(stream);
  ports_->RemoveSource(stream);
  Unlink(listLock_, outStreams_, stream);
  MidiOutStream::Destroy(stream);
}

void MidiEngine::StreamStarted(bool input) {
  QueuedSpinLockScope guard(countLock_, LockLevel::Raise);
  LONG &count = input ? runningInputs_ : runningOutputs_;
  ++count;
  // The first running stream of either kind enables MIDI. Example: one output is running and an
  // input starts; the sum becomes 2, so only the poll starts, because runningInputs_ is now 1.
  if (runningInputs_ + runningOutputs_ == 1) ports_->EnableMidi(1);
  if (input && runningInputs_ == 1) inputPoll_->Start(InputPollMs);
}

void MidiEngine::StreamStopped(bool input) {
  QueuedSpinLockScope guard(countLock_, LockLevel::Raise);
  LONG &count = input ? runningInputs_ : runningOutputs_;
  --count;
  // The last stream of either kind to stop disables MIDI, and the poll stops with the last input.
  if (runningInputs_ + runningOutputs_ == 0) ports_->EnableMidi(0);
  if (input && runningInputs_ == 0) inputPoll_->Stop();
}

LONG MidiEngine::SetInStreamRunning(MidiEventStream *stream, bool on) {
  // The counts move only when SetRunning returns true; otherwise the call returns 1 and changes
  // nothing.
  if (!stream->SetRunning(on)) return 1;
  if (on)
    StreamStarted(true);
  else
    StreamStopped(true);
  return 0;
}

HRESULT MidiEngine::SendOutput(MidiOutStream *stream) {
  // The first send of a stopped stream counts it as running; later sends find it already running
  // and skip the count.
  if (stream->SetRunning(true)) StreamStarted(false);
  return ports_->SendOutput(stream->configurationId, stream->port, stream->pendingTime, stream->pendingBuffer,
                            stream->pendingLength, stream);
}

LONG MidiEngine::StopOutStream(MidiOutStream *stream) {
  if (!stream->SetRunning(false)) return 1;
  StreamStopped(false);
  return 0;
}

bool MidiEngine::HasPendingOutput() {
  QueuedSpinLockScope guard(countLock_, LockLevel::Raise);
  // True while any stream of either kind runs.
  return runningInputs_ + runningOutputs_ > 0;
}

void MidiEngine::OnFormatChanged(const MidiPortRecord &record) {
  {
    QueuedSpinLockScope guard(configLock_, LockLevel::Raise);
    // Stored before the walk, so streams created from now on are stamped with the new id.
    config_ = record;
  }
  LONG id = static_cast<LONG>(record.id);
  QueuedSpinLockScope guard(listLock_, LockLevel::Raise);
  for (MidiEventStream *s = inStreams_; s != nullptr; s = s->next)
    if (s->configurationId != id && s->IsRunning()) s->owner->OnFormatChange(s);
  for (MidiOutStream *s = outStreams_; s != nullptr; s = s->next)
    if (s->configurationId != id && s->IsRunning()) s->owner->OnFormatChange(s);
}

// Input is refused only when no MIDI stream of either kind runs: device
// input while only output streams run (an echoing device) is dropped
// without stopping MIDI streaming, which would stop the output too.
LONG MidiEngine::OnMidiInput(LONG configurationId, ULONGLONG time, ULONG port, const UCHAR packet[4]) {
  if (!HasPendingOutput()) return -1;
  LONG id = ConfigurationId();
  // A packet stamped with an id other than the current one reaches no stream, and the call returns
  // -1.
  bool current = configurationId == id;
  QueuedSpinLockScope guard(listLock_, LockLevel::Raise);
  for (MidiEventStream *s = inStreams_; s != nullptr; s = s->next) {
    // Stale input streams hear of the format change on every packet, whether running or not.
    if (s->configurationId != id)
      s->owner->OnFormatChange(s);
    else if (current && s->port == port && s->IsRunning())
      s->OnInput(time, packet);
  }
  return current ? 0 : -1;
}

void MidiEngine::PollInStreams() {
  QueuedSpinLockScope guard(listLock_, LockLevel::Raise);
  for (MidiEventStream *s = inStreams_; s != nullptr; s = s->next)
    if (s->IsRunning() && s->HasCompleteEvent()) s->owner->OnDataAvailable(s);
}

void MidiEngine::OnPoll(PVOID context) { static_cast<MidiEngine *>(context)->PollInStreams(); }
