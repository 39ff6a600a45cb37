// The reference-counted buffer: strings, byte blocks and message buffers.
#pragma once

#include "Utilities/Memory/BufferT.h"
#include "Utilities/Memory/LIBuffer.h"

namespace VN {

// The private constructor means every instance comes from Create, already held by an RCPtr.
template <size_t G, size_t S, size_t A = 8, class P = char *, IAllocator *(*GetAllocator)() = GetSystemAllocator>
class LBufferT : public BufferT<G, S, A, P, GetAllocator>, public LIBuffer {
  using Base = BufferT<G, S, A, P, GetAllocator>;

 public:
  // Unlike BufferT's constructor, Create zero-fills by default.
  static RCPtr<LIBuffer> Create(size_t size, size_t reserve = 0, bool zeroFill = true) {
    return RCPtr<LIBuffer>(new LBufferT(size, reserve, zeroFill));
  }

  RCPtr<LIBuffer> Duplicate(size_t size, size_t offset) const override {
    RCPtr<LIBuffer> copy = Create(size, 0, true);
    // An offset at or past the end copies nothing and leaves all zeros. Otherwise at most size
    // bytes are copied: from "abcd", Duplicate(6, 1) copies "bcd" and zeroes the last three.
    if (offset < this->GetSize()) {
      size_t n = std::min(size, this->GetSize() - offset);
      if (n) std::memcpy(copy->GetData(), static_cast<const BYTE *>(this->GetData()) + offset, n);
    }
    return copy;
  }

  // A full-length Duplicate from offset 0, returned through the base pointer.
  RCPtr<LRefCountedObject> CreateCopy() const override {
    return RCPtr<LRefCountedObject>(Duplicate(this->GetSize(), 0));
  }

 private:
  LBufferT(size_t size, size_t reserve, bool zeroFill) : Base(size, reserve, zeroFill) {}
};

}  // namespace VN
