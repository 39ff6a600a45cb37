/*
 * Fixed ring of timestamped MIDI events behind one spin lock. Each entry holds up to three bytes
 * inline or a SysExQueue, which several Push calls can fill and several Pop calls can drain.
 * openSysEx_ marks that the last written entry still takes continuation chunks. Init must run
 * before any other call.
 */
#include "MidiEventQueue.h"

#include <cstring>

#include "QueuedSpinLock.h"

void MidiEventQueue::Init() {
  std::memset(entries_, 0, sizeof entries_);
  readIndex_ = writeIndex_ = 0;
  openSysEx_ = false;
  KeInitializeSpinLock(&lock_);
}

void MidiEventQueue::ClearEntry(Entry &entry) {
  if (entry.sysEx != nullptr) SysExQueue::Destroy(entry.sysEx);
  entry = {};
}

void MidiEventQueue::Clear() {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  for (Entry &entry : entries_) ClearEntry(entry);
  readIndex_ = writeIndex_ = 0;
  openSysEx_ = false;
}

HRESULT MidiEventQueue::Push(ULONGLONG time, const UCHAR *bytes, ULONG count, bool shortMessage) {
  if (bytes == nullptr || count == 0) return E_INVALIDARG;
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  Entry *entry;
  if (shortMessage || bytes[0] == 0xF0) {
    openSysEx_ = false;
    // One slot stays empty so that full and empty differ: with readIndex_ at 0, the ring is full
    // once writeIndex_ reaches Capacity - 1. A full ring drops the event but still answers S_OK.
    if ((writeIndex_ + 1) % Capacity == readIndex_) return S_OK;
    entry = &entries_[writeIndex_];
    writeIndex_ = (writeIndex_ + 1) % Capacity;
    // Resets the fields and any SysExQueue left by the slot's previous event.
    ClearEntry(*entry);
    entry->time = time;
  } else {
    // A continuation whose start was dropped, ended or already read is lost.
    if (!openSysEx_) return S_OK;
    entry = &entries_[LastWritten()];
  }
  if (shortMessage && count <= 3 && entry->sysEx == nullptr) {
    entry->length = static_cast<UCHAR>(count);
    std::memcpy(entry->bytes, bytes, count);
    return S_OK;
  }
  if (entry->sysEx == nullptr) entry->sysEx = SysExQueue::Create();
  if (entry->sysEx == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = entry->sysEx->Write(bytes, count);
  // Only a non-short chunk that was written and did not complete the message keeps the entry open
  // for continuations.
  openSysEx_ = !shortMessage && !entry->sysEx->IsComplete() && SUCCEEDED(hr);
  return hr;
}

LONG MidiEventQueue::Pop(ULONGLONG *time, UCHAR *buffer, ULONG size, bool *shortMessage) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  // Errors are negative HRESULTs, returned in the same LONG as byte counts.
  if (readIndex_ == writeIndex_) return E_FAIL;
  Entry &entry = entries_[readIndex_];
  *time = entry.time;
  *shortMessage = true;
  if (entry.sysEx != nullptr) {
    *shortMessage = false;
    LONG read = static_cast<LONG>(entry.sysEx->Read(buffer, size));
    // An event is done when its 0xF7 was read, or when it can get no more
    // data (the writer moved on) and nothing is left in it.
    bool open = openSysEx_ && readIndex_ == LastWritten();
    if (entry.sysEx->IsDrained() || (!open && entry.sysEx->IsEmpty())) {
      // Finishing the still-open entry closes it, so later continuation chunks are dropped.
      if (readIndex_ == LastWritten()) openSysEx_ = false;
      ClearEntry(entry);
      readIndex_ = (readIndex_ + 1) % Capacity;
    }
    return read;
  }
  // A buffer that is too small leaves the short message queued for a retry.
  if (entry.length > size) return E_INVALIDARG;
  std::memcpy(buffer, entry.bytes, entry.length);
  LONG copied = entry.length;
  readIndex_ = (readIndex_ + 1) % Capacity;
  return copied;
}
