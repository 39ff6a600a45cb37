// Feeds mutated value blocks to the decoder and the list walk with a fixed
// seed. Each input sits in a heap block of exactly its size, so that the
// AddressSanitizer build catches any read past the bytes given.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Utilities/Storage/Variant.h"
#include "VariantBlockCheck.h"

namespace VN {
namespace {

using Bytes = std::vector<uint8_t>;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : m_rng(seed) {}

  Bytes ValidBlock() {
    Variant v = Value(0);
    size_t n;
    v.GetData(&n);
    Bytes block(n + 12);
    v.WriteBlock(block.data(), block.size());
    return block;
  }

  void Mutate(Bytes &b) {
    for (uint32_t k = Below(4) + 1; k > 0; --k) {
      switch (Below(5)) {
        case 0:
          if (!b.empty()) b[Below(b.size())] = static_cast<uint8_t>(Below(256));
          break;
        case 1:
          if (b.size() >= 4) StoreWord(b, Below(b.size() - 3));
          break;
        case 2:
          b.resize(Below(b.size() + 1));
          break;
        case 3:
          for (uint32_t i = Below(16); i > 0; --i) b.push_back(static_cast<uint8_t>(Below(256)));
          break;
        case 4:
          // Removes terminators so that strings lose their NUL.
          for (uint8_t &byte : b)
            if (byte == 0 && Below(2) == 0) byte = 'x';
          break;
      }
    }
  }

 private:
  uint32_t Below(size_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, n - 1)(m_rng)); }

  // Size and type words are where a walk goes wrong; offsets are not aligned
  // because list items are not.
  void StoreWord(Bytes &b, size_t at) {
    const uint32_t size = static_cast<uint32_t>(b.size());
    const uint32_t words[] = {
        0, 1, 4, 10, 11, 12, 13, size - static_cast<uint32_t>(at), size, size + 1, 0x7FFFFFFF, 0xFFFFFFFF, Below(64)};
    const uint32_t w = words[Below(std::size(words))];
    std::memcpy(b.data() + at, &w, 4);
  }

  Variant Value(int depth) {
    static const uint8_t kReferenced[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Variant v;
    const uint32_t type = Below(depth < 3 ? 11 : 10);
    switch (type) {
      case 1:
        v.SetBool(Below(2) != 0);
        break;
      case 2:
        v.SetInt32(static_cast<int32_t>(m_rng()));
        break;
      case 3:
      case 4:
      case 5: {
        const uint64_t bits = uint64_t{m_rng()} << 32 | m_rng();
        v.SetFromData(static_cast<int32_t>(type), &bits, type == 4 ? 4 : 8);
        break;
      }
      case 6:
      case 7:
        v.SetReference(kReferenced, Below(16) + 1);
        break;
      case 8:
      case 9: {
        Bytes data(Below(40));
        for (uint8_t &byte : data) byte = static_cast<uint8_t>('a' + Below(26));
        if (type == 9) {
          data.push_back(0);
          v.SetString(reinterpret_cast<const char *>(data.data()));
        } else {
          v.SetBlob(data.data(), data.size());
        }
        break;
      }
      case 10: {
        std::vector<Variant> items(Below(5));
        for (Variant &item : items) item = Value(depth + 1);
        v.SetList(items.data(), items.size());
        break;
      }
      default:
        break;
    }
    return v;
  }

  std::mt19937 m_rng;
};

std::string CheckExactCopy(const Bytes &b) {
  // A zero-size input still gets a block of its own, so it has an address.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() + (b.empty() ? 1 : 0)]);
  if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
  return Testing::CheckVariantBlock(copy.get(), b.size());
}

TEST(VariantBlockMutation, DecoderHoldsItsPromisesOnMutatedBlocks) {
  Mutator m(20261212);
  for (int i = 0; i < 100000; ++i) {
    Bytes block = m.ValidBlock();
    const std::string valid = CheckExactCopy(block);
    ASSERT_EQ(valid, "") << "valid block " << i;
    m.Mutate(block);
    const std::string mutated = CheckExactCopy(block);
    ASSERT_EQ(mutated, "") << "mutated block " << i;
  }
}

}  // namespace
}  // namespace VN
