#include "MidiEventQueue.h"

#include <cstring>

#include "QueuedSpinLock.h"

void MidiEventQueue::Init() {
  std::memset(entries_, 0, sizeof entries_);
  readIndex_ = writeIndex_ = 0;
  openSysEx_ = NoOpenSysEx;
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
  openSysEx_ = NoOpenSysEx;
}

HRESULT MidiEventQueue::Push(ULONGLONG time, const UCHAR *bytes, ULONG count, bool shortMessage) {
  if (bytes == nullptr || count == 0) return E_INVALIDARG;
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  ULONG index;
  if (shortMessage || bytes[0] == 0xF0) {
    // Real-time bytes may interleave with system-exclusive data without
    // ending it; any other message or a new start does end it.
    if (!shortMessage || bytes[0] < 0xF8) openSysEx_ = NoOpenSysEx;
    if ((writeIndex_ + 1) % Capacity == readIndex_) return S_OK;
    index = writeIndex_;
    writeIndex_ = (writeIndex_ + 1) % Capacity;
    ClearEntry(entries_[index]);
    entries_[index].time = time;
  } else {
    // A continuation whose start was dropped, ended or already read is lost.
    if (openSysEx_ == NoOpenSysEx) return S_OK;
    index = openSysEx_;
  }
  Entry *entry = &entries_[index];
  if (shortMessage && count <= 3 && entry->sysEx == nullptr) {
    entry->length = static_cast<UCHAR>(count);
    std::memcpy(entry->bytes, bytes, count);
    return S_OK;
  }
  if (entry->sysEx == nullptr) entry->sysEx = SysExQueue::Create();
  if (entry->sysEx == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = entry->sysEx->Write(bytes, count);
  openSysEx_ = !shortMessage && !entry->sysEx->IsComplete() && SUCCEEDED(hr) ? index : NoOpenSysEx;
  return hr;
}

LONG MidiEventQueue::Pop(ULONGLONG *time, UCHAR *buffer, ULONG size, bool *shortMessage) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  if (readIndex_ == writeIndex_) return E_FAIL;
  Entry &entry = entries_[readIndex_];
  *time = entry.time;
  *shortMessage = true;
  if (entry.sysEx != nullptr) {
    *shortMessage = false;
    LONG read = static_cast<LONG>(entry.sysEx->Read(buffer, size));
    // An event is done when its 0xF7 was read, or when it can get no more
    // data (the writer moved on) and nothing is left in it.
    bool open = openSysEx_ == readIndex_;
    if (entry.sysEx->IsDrained() || (!open && entry.sysEx->IsEmpty())) {
      if (open) openSysEx_ = NoOpenSysEx;
      ClearEntry(entry);
      readIndex_ = (readIndex_ + 1) % Capacity;
    }
    return read;
  }
  if (entry.length > size) return E_INVALIDARG;
  std::memcpy(buffer, entry.bytes, entry.length);
  LONG copied = entry.length;
  readIndex_ = (readIndex_ + 1) % Capacity;
  return copied;
}

bool MidiEventQueue::IsEmpty() {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  return readIndex_ == writeIndex_;
}

bool MidiEventQueue::OldestIsComplete() {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  if (readIndex_ == writeIndex_) return false;
  const Entry &entry = entries_[readIndex_];
  return entry.sysEx == nullptr || entry.sysEx->IsComplete() || openSysEx_ != readIndex_;
}
