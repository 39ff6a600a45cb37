// The serialised form of a value: a little-endian header of three unsigned
// 32-bit words (total size, reserved 0, type code) followed by the data bytes.
// Blocks arrive from other processes (pipe messages, registry values), so the
// decoder accepts only what it can read without leaving the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VN::VariantBlock {

inline constexpr size_t kHeaderSize = 12;
// The writer returns the block size as a positive HRESULT-style count.
inline constexpr size_t kMaxBlockSize = 0x7FFFFFFF;

enum Type : int32_t {
  kEmpty = 0,
  kBool = 1,
  kInt32 = 2,
  kInt64 = 3,
  kFloat = 4,
  kDouble = 5,
  kReference = 6,
  kReference2 = 7,
  kBlob = 8,
  kString = 9,
  kList = 10,
};

inline constexpr int32_t kMaxType = kList;

// The data size a scalar type requires, or 0 for types without a fixed size.
size_t ScalarSize(int32_t type);

uint32_t LoadU32(const uint8_t *p);
void StoreU32(uint8_t *p, uint32_t v);

// Writes the header of a block holding dataSize bytes; the caller checked the
// size against kMaxBlockSize.
void WriteHeader(uint8_t *dst, int32_t type, size_t dataSize);

// A block that passed every check: its type and a view of its data bytes.
struct Decoded {
  int32_t type;
  const uint8_t *data;
  size_t size;
};

// Checks the header of the block at `block` (available bytes): its size
// within them and not below a header, the reserved word 0, a known type, no
// data only for the empty value and the empty list, and none for the empty
// value. False when the header lies or cannot be read.
bool DecodeHeader(const void *block, size_t available, Decoded &out);
// Whether a block with a sound header holds data its type can take: a
// scalar of its exact size, a string with a terminator.
bool DataFits(const Decoded &block);
// DecodeHeader and DataFits: false for anything it cannot decode.
bool Decode(const void *block, size_t available, Decoded &out);

// Finds item `index` of a list's data (a run of blocks). False when the list
// ends first or its walk meets an item that cannot be stepped over.
bool FindListItem(const uint8_t *data, size_t size, size_t index, const uint8_t *&item, size_t &available);

}  // namespace VN::VariantBlock
