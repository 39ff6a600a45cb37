// OUT packet buffers that hold a copy of playback ring bytes, because their
// transfer crosses a page and cannot be sent from the ring. The copies are
// refreshed whenever the ring bytes behind them are rewritten, and forgotten
// when their transfer completes. A fixed ring of records, oldest first.
#pragma once

#include <wdm.h>

struct BounceRecord {
  ULONG pipe;
  // The transfer's bytes in the ring: first length bytes from the ring
  // address, then wrap length bytes from the start of the ring buffer.
  const UCHAR *ringAddress;
  ULONG firstLength;
  const UCHAR *wrapAddress;
  ULONG wrapLength;
  UCHAR *bounceBuffer;
};

class BounceList {
 public:
  static constexpr ULONG Capacity = 64;

  void Reset() { head_ = tail_ = 0; }
  bool IsFull() const { return Next(head_) == tail_; }
  ULONG Count() const { return (head_ + Capacity - tail_) % Capacity; }
  void Append(const BounceRecord &record);
  // Removes the oldest record of this pipe and buffer; the others keep their
  // order. Nothing happens when none matches.
  void Remove(ULONG pipe, const void *bounceBuffer);
  // Copies the ring bytes again into every record of this pipe that overlaps
  // one of the two rewritten ranges.
  void Refresh(ULONG pipe, const UCHAR *first, ULONG firstLength, const UCHAR *second, ULONG secondLength);

 private:
  static ULONG Next(ULONG index) { return (index + 1) % Capacity; }
  static ULONG Previous(ULONG index) { return (index + Capacity - 1) % Capacity; }

  BounceRecord records_[Capacity] = {};
  ULONG head_ = 0;
  ULONG tail_ = 0;
};
