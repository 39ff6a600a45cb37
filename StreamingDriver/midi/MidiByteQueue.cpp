/*
 * Implements the chunked byte queue and its system-exclusive subclass. Write appends at
 * writeChunk_ and writeOffset_, and adds a new chunk only when no spare one follows the current
 * one. Read consumes from readChunk_ and readOffset_, and moves each emptied chunk to the tail for
 * reuse, so the chain from readChunk_ to lastChunk_ always holds every chunk. Write, Read and
 * IsEmpty hold the spin lock at raised IRQL, which is why chunks come from nonpaged pool.
 * SysExQueue wraps Write and Read only to note when a piece ends with 0xF7.
 */
#include "MidiByteQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "PoolTags.h"
#include "QueuedSpinLock.h"

namespace {
constexpr ULONG SysExChunkSize = 256;
constexpr ULONG SysExInitialChunks = 4;
}  // namespace

MidiByteQueue::~MidiByteQueue() {
  // Starting at readChunk_ reaches every chunk, because Read relinks chunks it has finished at the
  // tail instead of leaving them before readChunk_.
  for (Chunk *c = readChunk_; c != nullptr;) {
    Chunk *next = c->next;
    ExFreePoolWithTag(c->bytes, ByteQueueDataTag);
    ExFreePoolWithTag(c, StreamingObjectTag);
    c = next;
  }
}

bool MidiByteQueue::Init(ULONG chunkSize, ULONG initialChunks) {
  KeInitializeSpinLock(&lock_);
  chunkSize_ = chunkSize;
  // An initialChunks of 0 still builds one chunk, so Write always has a writeChunk_. If an
  // allocation fails, the chunks already built stay linked and the destructor frees them.
  for (ULONG i = 0; i < std::max<ULONG>(initialChunks, 1); ++i) {
    Chunk *c = NewChunk();
    if (c == nullptr) return false;
    Append(c);
  }
  readChunk_ = writeChunk_;
  return true;
}

MidiByteQueue::Chunk *MidiByteQueue::NewChunk() {
  auto *c = static_cast<Chunk *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Chunk), StreamingObjectTag));
  if (c == nullptr) return nullptr;
  c->next = nullptr;
  c->bytes = static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, chunkSize_, ByteQueueDataTag));
  if (c->bytes == nullptr) {
    ExFreePoolWithTag(c, StreamingObjectTag);
    return nullptr;
  }
  return c;
}

void MidiByteQueue::Append(Chunk *c) {
  c->next = nullptr;
  if (lastChunk_ != nullptr) lastChunk_->next = c;
  lastChunk_ = c;
  if (writeChunk_ == nullptr) writeChunk_ = c;
  if (readChunk_ == nullptr) readChunk_ = c;
}

HRESULT MidiByteQueue::Write(const UCHAR *bytes, ULONG count) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  while (count > 0) {
    if (writeOffset_ == chunkSize_) {
      if (writeChunk_->next == nullptr) {
        Chunk *c = NewChunk();
        if (c == nullptr) return E_OUTOFMEMORY;
        Append(c);
      }
      writeChunk_ = writeChunk_->next;
      writeOffset_ = 0;
    }
    // Example with 256-byte chunks: at writeOffset_ 250 a 10-byte write copies 6 bytes here, then
    // the next pass steps to the following chunk and copies 4 at offset 0.
    ULONG n = std::min(count, chunkSize_ - writeOffset_);
    std::memcpy(writeChunk_->bytes + writeOffset_, bytes, n);
    writeOffset_ += n;
    bytes += n;
    count -= n;
  }
  return S_OK;
}

ULONG MidiByteQueue::Read(UCHAR *buffer, ULONG count) {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  ULONG read = 0;
  while (read < count) {
    bool same = readChunk_ == writeChunk_;
    // In the chunk being written, only the bytes below writeOffset_ hold data; every chunk before
    // it is full.
    ULONG available = (same ? writeOffset_ : chunkSize_) - readOffset_;
    if (available == 0) {
      // Reading has caught up with the writer.
      if (same) break;
      // Read to its end: reuse it at the end of the chain.
      Chunk *done = readChunk_;
      readChunk_ = done->next;
      readOffset_ = 0;
      Append(done);
      continue;
    }
    ULONG n = std::min(count - read, available);
    std::memcpy(buffer + read, readChunk_->bytes + readOffset_, n);
    readOffset_ += n;
    read += n;
  }
  return read;
}

bool MidiByteQueue::IsEmpty() {
  QueuedSpinLockScope guard(lock_, LockLevel::Raise);
  return readChunk_ == writeChunk_ && readOffset_ == writeOffset_;
}

SysExQueue *SysExQueue::Create() {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(SysExQueue), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *queue = new (memory) SysExQueue();
  // Destroy runs the destructor, which frees whatever chunks Init had linked.
  if (!queue->Init(SysExChunkSize, SysExInitialChunks)) {
    Destroy(queue);
    return nullptr;
  }
  return queue;
}

void SysExQueue::Destroy(SysExQueue *queue) {
  queue->~SysExQueue();
  ExFreePoolWithTag(queue, StreamingObjectTag);
}

HRESULT SysExQueue::Write(const UCHAR *bytes, ULONG count) {
  HRESULT hr = MidiByteQueue::Write(bytes, count);
  // Only the last byte of this piece is checked, so a 0xF7 in the middle of a piece does not mark
  // the data complete.
  if (count > 0 && bytes[count - 1] == 0xF7) complete_ = true;
  return hr;
}

ULONG SysExQueue::Read(UCHAR *buffer, ULONG count) {
  ULONG read = MidiByteQueue::Read(buffer, count);
  // As in Write, only the last byte read counts, so drained_ is set by the read that returns the
  // closing 0xF7.
  if (read > 0 && buffer[read - 1] == 0xF7) drained_ = true;
  return read;
}
