/*
 * Builds and tears down one output stream in tagged non-paged pool, and passes each buffer the
 * codec gives back on to the owning pin. Create leaves the stream with no pending bytes and no
 * next link.
 */
#include "MidiOutStream.h"

#include <new>

#include "PoolTags.h"

MidiOutStream *MidiOutStream::Create(MidiStreamClient *owner, ULONG port, LONG configurationId) {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiOutStream), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *stream = new (memory) MidiOutStream();
  stream->InitNode(owner, port, configurationId);
  // Nothing pending yet: time 0, no buffer, length 0.
  stream->SetData(0, nullptr, 0);
  stream->next = nullptr;
  return stream;
}

void MidiOutStream::Destroy(MidiOutStream *stream) {
  // The marker is cleared before the memory is freed, so the freed node no longer carries
  // LiveMarker.
  stream->marker = 0;
  stream->~MidiOutStream();
  ExFreePoolWithTag(stream, StreamingObjectTag);
}

void MidiOutStream::SetData(ULONGLONG time, const UCHAR *buffer, ULONG length) {
  pendingTime = time;
  pendingBuffer = buffer;
  pendingLength = length;
}

void MidiOutStream::ReturnBuffer(const UCHAR *buffer) { owner->OnBufferReturned(this, buffer); }
