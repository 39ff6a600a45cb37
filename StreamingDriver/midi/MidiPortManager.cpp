/*
 * Keeps the applied MIDI port configuration and one output codec per queue, and routes between
 * them. Engine output enters a port's codec through SendOutput only while its configuration id is
 * current, and the timer drains it through EmitOutput. Device input goes the other way, through
 * OnInput to the client, with cables mapped to ports. config_ and client_ are shared under lock_;
 * the client and owner are called after the lock is dropped or, for input, while it is held.
 */
#include "MidiPortManager.h"

#include "PoolTags.h"
#include "QueuedSpinLock.h"

MidiPortManager::MidiPortManager(MidiPortOwner *owner, ULONG queueCount)
    : owner_(owner), client_(nullptr), config_{}, codecs_(nullptr), queueCount_(0), lock_(0) {
  // The id is all ones until SetPortConfig copies a record in.
  config_.id = static_cast<ULONG>(-1);
  KeInitializeSpinLock(&lock_);
  codecs_ = static_cast<UsbMidiCodec *>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbMidiCodec) * queueCount, PortQueueArrayTag));
  // Without the array queueCount_ stays 0, so every port is out of range: SendOutput answers
  // E_PENDING and EmitOutput E_INVALIDARG.
  if (codecs_ == nullptr) return;
  queueCount_ = queueCount;
  for (ULONG i = 0; i < queueCount_; ++i) {
    codecs_[i].Init();
    codecs_[i].SetNotify(this);
  }
}

MidiPortManager::~MidiPortManager() {
  if (codecs_ == nullptr) return;
  for (ULONG i = 0; i < queueCount_; ++i) codecs_[i].Destroy();
  ExFreePoolWithTag(codecs_, PortQueueArrayTag);
}

void MidiPortManager::EnableMidi(ULONG value) { owner_->EnableMidi(value); }

void MidiPortManager::GetPortConfig(MidiPortRecord *record) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  *record = config_;
}

ULONG MidiPortManager::OutputPortCount() {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  // The port count is capped by the queues: a record with 4 output ports on 2 queues gives 2.
  return config_.outputPortCount < queueCount_ ? config_.outputPortCount : queueCount_;
}

void MidiPortManager::SetClient(MidiPortClient *client) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  client_ = client;
}

HRESULT MidiPortManager::SendOutput(LONG configurationId, ULONG port, ULONGLONG time, const UCHAR *bytes, ULONG length,
                                    MidiOutSource *source) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  // A stale id or a port beyond either limit is refused before any codec is touched.
  if (static_cast<ULONG>(configurationId) != config_.id || port >= config_.outputPortCount || port >= queueCount_)
    return E_PENDING;
  return codecs_[port].ParseBytes(static_cast<LONGLONG>(time), bytes, length, source);
}

HRESULT MidiPortManager::SetPortConfig(const MidiPortRecord &record) {
  // The ports are checked before the lock is taken, so a rejected record leaves config_ unchanged.
  if (record.inputPortCount > queueCount_ || record.outputPortCount > queueCount_) return E_FAIL;
  MidiPortClient *client;
  {
    QueuedSpinLockScope guard(lock_, LockLevel::Raise);
    config_ = record;
    client = client_;
  }
  // The client, then the owner, are told after the lock is dropped, so their callbacks run without
  // the manager's lock.
  if (client != nullptr) client->OnFormatChanged(record);
  owner_->SetStreamFormat(record);
  return S_OK;
}

// The codecs are read without lock_.
bool MidiPortManager::HoldsOutput() {
  for (ULONG i = 0; i < queueCount_; ++i)
    if (codecs_[i].HoldsOutput()) return true;
  return false;
}

LONG MidiPortManager::OnInput(ULONG cable, ULONGLONG time, const UCHAR packet[4]) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  if (client_ == nullptr) return -1;
  // The echo of output that a stopped stream left queued: dropped, and MIDI
  // streaming stays on until the queue has gone out.
  if (!client_->HasPendingOutput() && HoldsOutput()) return 0;
  // The cable number itself is the fallback. With a table, the last index whose entry equals the
  // cable wins: with table {3,5}, cable 5 gives port 1 and cable 7 gives port 7.
  ULONG port = cable;
  if (config_.inputCableIds != nullptr)
    for (ULONG i = 0; i < config_.inputPortCount; ++i)
      if (config_.inputCableIds[i] == cable) port = i;
  return client_->OnMidiInput(static_cast<LONG>(config_.id), time, port, packet);
}

HRESULT MidiPortManager::EmitOutput(ULONG port, LONGLONG now, UCHAR packet[4], LONGLONG *wait) {
  packet[0] = UsbMidiCodec::Empty;
  *wait = UsbMidiCodec::Never;
  if (port >= queueCount_) return E_INVALIDARG;
  bool streams;
  {
    QueuedSpinLockScope guard(lock_, LockLevel::Raise);
    if (client_ == nullptr) return NoClient;
    streams = client_->HasPendingOutput();
  }
  // What a stream handed over before it stopped still goes out.
  if (!streams && !codecs_[port].HoldsOutput()) return NoClient;
  return codecs_[port].EmitPackets(now, packet, wait);
}

void MidiPortManager::RemoveSource(MidiOutSource *source) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  for (ULONG i = 0; i < queueCount_; ++i) codecs_[i].RemoveSource(source);
}

// A codec's earliest time changed, so MIDI streaming is switched on for the timer to drain it.
void MidiPortManager::OnEarliestChanged() { owner_->EnableMidi(1); }
