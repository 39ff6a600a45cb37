// A growable byte queue of fixed-size chunks that is written and read in
// pieces. Chunks are never freed while the queue lives: a chunk read to its
// end moves to the end of the chain and is used again.
#pragma once

#include <winerror.h>

#include <wdm.h>

class MidiByteQueue {
 public:
  virtual ~MidiByteQueue();
  // 0 on success; E_OUTOFMEMORY when a chunk for the rest cannot be had (the
  // bytes before it are kept).
  virtual HRESULT Write(const UCHAR *bytes, ULONG count);
  // Bytes read; fewer when the queue runs empty.
  virtual ULONG Read(UCHAR *buffer, ULONG count);
  bool IsEmpty();

 protected:
  MidiByteQueue() = default;
  // The chain of `initialChunks` chunks (0 counts as 1); false when one
  // cannot be allocated.
  bool Init(ULONG chunkSize, ULONG initialChunks);

 private:
  struct Chunk {
    Chunk *next;
    UCHAR *bytes;
  };
  Chunk *NewChunk();
  void Append(Chunk *chunk);

  Chunk *readChunk_ = nullptr;
  Chunk *writeChunk_ = nullptr;
  Chunk *lastChunk_ = nullptr;
  ULONG readOffset_ = 0;
  ULONG writeOffset_ = 0;
  ULONG chunkSize_ = 0;
  KSPIN_LOCK lock_ = 0;
};

// The system-exclusive data of one MIDI IN event: chunks of 256 bytes, 4 to
// start with, and whether a write ended with 0xF7 (complete) and a read
// ended with it (drained).
class SysExQueue : public MidiByteQueue {
 public:
  static SysExQueue *Create();
  static void Destroy(SysExQueue *queue);

  HRESULT Write(const UCHAR *bytes, ULONG count) override;
  ULONG Read(UCHAR *buffer, ULONG count) override;
  bool IsComplete() const { return complete_; }
  bool IsDrained() const { return drained_; }

 private:
  SysExQueue() = default;
  bool drained_ = false;
  bool complete_ = false;
};
