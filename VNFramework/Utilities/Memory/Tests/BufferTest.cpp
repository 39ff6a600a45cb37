/*
 * Checks BufferT's capacity and fill-range rules and LBufferT's copying. Most tests build a fresh
 * buffer for each row of a case table, mark its bytes with Fill, act on it, and compare size,
 * capacity, pointer and contents. The last test plugs in an allocator that always returns null, to
 * see failures thrown rather than written through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Utilities/Memory/LBufferT.h"

namespace VN {
namespace {

// Marks every byte up to the size, so later checks can tell kept bytes from new ones.
template <class Buffer>
void Fill(Buffer &buffer, char value) {
  std::memset(buffer.GetData(), value, buffer.GetSize());
}

// With G = 4 and no storage, SetSize goes through Allocate and 5 rounds up to 8. Growing to 40
// goes through Reallocate, so the first five bytes survive.
TEST(Buffer, SetSizeWithoutStorageRoundsUpToTheGranularity) {
  BufferT<4, 0> buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.SetSize(5), 5u);
  EXPECT_EQ(buffer.GetCapacity(), 8u);
  Fill(buffer, 'x');
  buffer.SetSize(40);
  EXPECT_EQ(std::memcmp(buffer.GetData(), "xxxxx", 5), 0);
}

struct ResizeCase {
  size_t size;
  size_t capacity;
};

// For BufferT<1, 128> the allowance is max(128, 0) = 128 over a capacity of 1000. At size 900 the
// spare is 100 and at 872 it is exactly 128, so both keep 1000. At 871 the spare is 129, so
// capacity shrinks to 871. At 1001 it grows to exactly 1001.
TEST(Buffer, ShrinksOnlyPastTheSpareAllowance) {
  const ResizeCase cases[] = {{900, 1000}, {872, 1000}, {871, 871}, {1001, 1001}};
  for (const auto &c : cases) {
    BufferT<1, 128> buffer(1000);
    Fill(buffer, 'a');
    buffer.SetSize(c.size);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.size;
    // The index is capped at 999 because a byte past the first 1000 was never filled.
    EXPECT_EQ(buffer.Data()[std::min<size_t>(c.size, 1000) - 1], 'a');
  }
  // With S = 0 and G = 1 the allowance is 0, so every size change reallocates to exactly the new
  // size.
  BufferT<1, 0> exact(10);
  for (size_t size : {9u, 11u, 3u}) {
    exact.SetSize(size);
    EXPECT_EQ(exact.GetCapacity(), size);
  }
}

// A spare of 100 is within 128, so the block stays at size 0. A spare of 200 passes it, RoundUp(0)
// is 0, and SetSize releases everything.
TEST(Buffer, SetSizeToZeroKeepsStorageWithinTheAllowance) {
  BufferT<1, 128> small(100);
  small.SetSize(0);
  EXPECT_NE(small.GetData(), nullptr);
  BufferT<1, 128> large(200);
  large.SetSize(0);
  EXPECT_EQ(large.GetData(), nullptr);
  EXPECT_EQ(large.GetCapacity(), 0u);
}

// Sizes 7 and 5 both round to 8, so Allocate keeps the block and its bytes, and byte 4 still holds
// 'k'. Allocate(0) releases it.
TEST(Buffer, AllocateKeepsABlockOfTheSameCapacity) {
  BufferT<4, 0> buffer;
  buffer.Allocate(7);
  Fill(buffer, 'k');
  void *block = buffer.GetData();
  buffer.Allocate(5);
  EXPECT_EQ(buffer.GetData(), block);
  EXPECT_EQ(buffer.GetSize(), 5u);
  EXPECT_EQ(static_cast<char *>(buffer.GetData())[4], 'k');
  buffer.Allocate(0);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

// The reserve of 100 exceeds the size of 10, so the constructor takes 100. SetSize(10) leaves a
// spare of 90, within 128, and zeroFill clears only the 10 bytes of size.
TEST(Buffer, ConstructionReservesAndZeroes) {
  BufferT<1, 128> reserved(10, 100, true);
  EXPECT_EQ(reserved.GetCapacity(), 100u);
  EXPECT_EQ(reserved.GetSize(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(reserved.Data()[i], 0);
}

struct FillCase {
  size_t offset;
  SSIZE_T count;
  HRESULT result;
  const char *content;
};

// On six bytes: offset 2 with -1 fills the last four, and offset 6 with 0 is the empty range at
// the end. Offset 7 lies past the size, and 4 + 3 passes it, so both fail with nothing written.
TEST(Buffer, FillChecksItsRange) {
  const FillCase bytes[] = {
      {2, -1, S_OK, "..****"},         {1, 2, S_OK, ".**..."},         {6, 0, S_OK, "......"},
      {7, -1, E_INVALIDARG, "......"}, {4, 3, E_INVALIDARG, "......"},
  };
  for (const auto &c : bytes) {
    BufferT<1, 0> buffer(6);
    Fill(buffer, '.');
    EXPECT_EQ(buffer.FillBytes('*', c.offset, c.count), c.result);
    EXPECT_EQ(std::string(buffer.Data(), 6), c.content);
  }
  // Counts are in 2-byte units. Offset 1 with -1 gives (6 - 1) / 2 = 2 words, bytes 1..4, and the
  // last byte is left. Three words from offset 2 need six bytes but only four remain.
  const FillCase words[] = {
      {1, -1, S_OK, ".****."},
      {0, 3, S_OK, "******"},
      {2, 3, E_INVALIDARG, "......"},
  };
  for (const auto &c : words) {
    BufferT<1, 0> buffer(6);
    Fill(buffer, '.');
    // Both bytes of the word are '*', so the result does not depend on byte order.
    EXPECT_EQ(buffer.FillWords(('*' << 8) | '*', c.offset, c.count), c.result);
    EXPECT_EQ(std::string(buffer.Data(), 6), c.content);
  }
}

TEST(CountedBuffer, DuplicateCopiesFromTheOffsetAndZeroesTheRest) {
  RCPtr<LIBuffer> source = LBufferT<1, 0>::Create(4, 0, false);
  std::memcpy(source->GetData(), "abcd", 4);
  struct Case {
    size_t size;
    size_t offset;
    const char *content;
  };
  // Offset 4 equals the size and offset 9 lies past it, so both copies are all zeros. Size 2
  // truncates the copy.
  const Case cases[] = {{6, 1, "bcd\0\0\0"}, {2, 0, "ab"}, {3, 4, "\0\0\0"}, {3, 9, "\0\0\0"}};
  for (const auto &c : cases) {
    RCPtr<LIBuffer> copy = source->Duplicate(c.size, c.offset);
    ASSERT_EQ(copy->GetSize(), c.size);
    EXPECT_EQ(std::memcmp(copy->GetData(), c.content, c.size), 0) << c.offset;
  }
  EXPECT_EQ(std::memcmp(source->GetData(), "abcd", 4), 0);
}

// The assertions show that once a buffer is marked unshareable, copying its RCPtr gives a
// different object with the same bytes, and the first keeps a count of 1.
TEST(CountedBuffer, SecondOwnerOfALockedBufferGetsACopy) {
  RCPtr<LIBuffer> first = LBufferT<1, 128>::Create(3);
  std::memcpy(first->GetData(), "xyz", 3);
  first->SetUnshareable(true);
  RCPtr<LIBuffer> second = first;
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(std::memcmp(second->GetData(), "xyz", 3), 0);
  EXPECT_EQ(first->GetRefCount(), 1);

  // A zero-size buffer still gives a distinct, non-null copy of size 0 through CreateCopy.
  RCPtr<LIBuffer> empty = LBufferT<1, 0>::Create(0);
  RCPtr<LRefCountedObject> copy = empty->CreateCopy();
  RCPtr<LIBuffer> emptyCopy(copy);
  ASSERT_TRUE(emptyCopy);
  EXPECT_NE(emptyCopy.Get(), empty.Get());
  EXPECT_EQ(emptyCopy->GetSize(), 0u);
}

// The heap running dry is reported, never written through a null block.
struct FailingAllocator final : IAllocator {
  // Every request fails, and Free has nothing to give back.
  void *Allocate(size_t) override { return nullptr; }
  void *AllocateZeroed(size_t, size_t) override { return nullptr; }
  void *Reallocate(void *, size_t) override { return nullptr; }
  void Free(void *) override {}
};
IAllocator *GetFailingAllocator() {
  static FailingAllocator allocator;
  return &allocator;
}

TEST(Buffer, FailedAllocationThrowsBadAlloc) {
  using Failing = BufferT<1, 0, 8, char *, GetFailingAllocator>;
  // Reserve 0 is not above 16, so the constructor's SetSize goes to Allocate, and Take throws. The
  // test expects the exception to match both std::bad_alloc and ExceptionBase.
  EXPECT_THROW(Failing(16), std::bad_alloc);
  Failing empty;
  EXPECT_THROW(empty.SetSize(4), ExceptionBase);
  // Take throws before m_capacity is assigned, so the failed SetSize leaves the buffer empty.
  EXPECT_EQ(empty.GetCapacity(), 0u);
}

}  // namespace
}  // namespace VN
