/*
 * Encodes and checks the 12-byte block header and walks lists of blocks. WriteHeader produces what
 * DecodeHeader accepts. Decode adds the per-type data checks of DataFits. FindListItem steps from
 * one item to the next by each item's size word, without decoding the items.
 */
#include "Utilities/Storage/VariantBlock.h"

#include <cstring>

namespace VN::VariantBlock {

size_t ScalarSize(int32_t type) {
  switch (type) {
    case kBool:
      return 1;
    case kInt32:
    case kFloat:
      return 4;
    case kInt64:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

// Assembles the word byte by byte, so the result does not depend on host byte order or alignment.
uint32_t LoadU32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteHeader(uint8_t *dst, int32_t type, size_t dataSize) {
  // The stored size counts the header: 4 data bytes give 16. The cast truncates, so callers keep
  // dataSize within kMaxBlockSize.
  StoreU32(dst, static_cast<uint32_t>(dataSize + kHeaderSize));
  StoreU32(dst + 4, 0);
  StoreU32(dst + 8, static_cast<uint32_t>(type));
}

bool DecodeHeader(const void *block, size_t available, Decoded &out) {
  if (block == nullptr || available < kHeaderSize) return false;
  const auto *p = static_cast<const uint8_t *>(block);
  const uint32_t size = LoadU32(p);
  const uint32_t type = LoadU32(p + 8);
  // With available 20 and a size word of 16, the data is 4 bytes and the last 4 are ignored. The
  // type is compared unsigned, so a negative code looks huge and fails.
  if (size > available || size < kHeaderSize || LoadU32(p + 4) != 0 || type > static_cast<uint32_t>(kMaxType))
    return false;
  const size_t n = size - kHeaderSize;
  // Only the empty value and the empty list have no data; the empty value
  // has none.
  if (n == 0 ? (type != kEmpty && type != kList) : type == kEmpty) return false;
  out = {static_cast<int32_t>(type), p + kHeaderSize, n};
  return true;
}

bool DataFits(const Decoded &block) {
  switch (block.type) {
    case kBool:
    case kInt32:
    case kInt64:
    case kFloat:
    case kDouble:
      return block.size == ScalarSize(block.type);
    // The terminator is searched for only within the block's own data bytes.
    case kString:
      return std::memchr(block.data, 0, block.size) != nullptr;
    // Empty, reference, blob and list data is accepted as it is; list items are checked only when
    // read.
    default:
      return true;
  }
}

bool Decode(const void *block, size_t available, Decoded &out) {
  Decoded header;
  if (!DecodeHeader(block, available, header) || !DataFits(header)) return false;
  out = header;
  return true;
}

// available is the rest of the list, not the item's own size, so the item's own size word bounds
// it when decoded. offset never exceeds size, so size - offset cannot wrap.
bool FindListItem(const uint8_t *data, size_t size, size_t index, const uint8_t *&item, size_t &available) {
  size_t offset = 0;
  for (size_t i = 0; i <= index; ++i) {
    if (data == nullptr || size - offset < kHeaderSize) return false;
    if (i == index) break;
    const uint32_t itemSize = LoadU32(data + offset);
    // A size below a header would never advance (0) or land inside the
    // item's own header; one past the end cannot be stepped over.
    if (itemSize < kHeaderSize || itemSize > size - offset) return false;
    offset += itemSize;
  }
  item = data + offset;
  available = size - offset;
  return true;
}

}  // namespace VN::VariantBlock
