/*
 * Keeps bounce records in a fixed circular array where tail_ is the oldest record and head_ the
 * next free slot. One slot always stays unused so that a full list differs from an empty one,
 * which leaves room for 63 records.
 */
#include "BounceList.h"

#include <cstdint>
#include <cstring>

namespace {

bool Overlaps(const UCHAR *a, ULONG aLength, const UCHAR *b, ULONG bLength) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  // Half-open byte ranges overlap when each starts before the other ends, and an empty range
  // overlaps nothing: [100,110) and [109,120) overlap, but [100,110) and [110,120) do not.
  return aLength > 0 && bLength > 0 && x < y + bLength && y < x + aLength;
}

}  // namespace

void BounceList::Append(const BounceRecord &record) {
  // A full list drops the record without notice; FillPlaybackData checks IsFull first and sends
  // from the ring instead.
  if (IsFull()) return;
  records_[head_] = record;
  head_ = Next(head_);
}

// The records between the removed one and the nearer end move up one place.
void BounceList::Remove(ULONG pipe, const void *bounceBuffer) {
  ULONG count = Count();
  for (ULONG n = 0; n < count; ++n) {
    ULONG index = (tail_ + n) % Capacity;
    if (records_[index].pipe != pipe || records_[index].bounceBuffer != bounceBuffer) continue;
    // Here n counts from the oldest record. With count 5 and n 1, 1 < 3, so the single older
    // record shifts and tail_ advances.
    if (n < count - n - 1) {
      for (ULONG i = index; i != tail_; i = Previous(i)) records_[i] = records_[Previous(i)];
      tail_ = Next(tail_);
    } else {
      for (ULONG i = index; Next(i) != head_; i = Next(i)) records_[i] = records_[Next(i)];
      head_ = Previous(head_);
    }
    return;
  }
}

void BounceList::Refresh(ULONG pipe, const UCHAR *first, ULONG firstLength, const UCHAR *second, ULONG secondLength) {
  for (ULONG i = tail_; i != head_; i = Next(i)) {
    const BounceRecord &r = records_[i];
    if (r.pipe != pipe) continue;
    // Any one of the four overlaps refreshes the whole copy, not only the rewritten bytes.
    if (Overlaps(r.ringAddress, r.firstLength, first, firstLength) ||
        Overlaps(r.ringAddress, r.firstLength, second, secondLength) ||
        Overlaps(r.wrapAddress, r.wrapLength, first, firstLength) ||
        Overlaps(r.wrapAddress, r.wrapLength, second, secondLength))
      std::memcpy(r.bounceBuffer, r.ringAddress, r.firstLength + r.wrapLength);
  }
}
