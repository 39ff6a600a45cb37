// Bounded output of the formatter: stores what fits and counts everything, so
// one pass gives both the text and the length a full buffer would need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crt {

template <typename Char>
class FormatSink {
 public:
  FormatSink(Char *buffer, size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(Char c) {
    if (length_ < capacity_) buffer_[length_] = c;
    ++length_;
  }

  void Repeat(Char c, uint64_t n) {
    for (uint64_t i = length_; i < capacity_ && i < length_ + n; ++i) buffer_[i] = c;
    length_ += n;
  }

  uint64_t Length() const { return length_; }

 private:
  Char *buffer_;
  uint64_t capacity_;
  uint64_t length_ = 0;
};

}  // namespace crt
