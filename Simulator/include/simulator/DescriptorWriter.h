// Appends descriptors to a byte string. Each Begin opens a descriptor whose
// bLength is filled in when the next one opens or the writer finishes, so a
// layout is written field by field without counting bytes by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Simulator {

class DescriptorWriter {
 public:
  DescriptorWriter &Begin(uint8_t type);
  DescriptorWriter &U8(uint8_t v);
  DescriptorWriter &U16(uint16_t v);
  DescriptorWriter &U24(uint32_t v);
  DescriptorWriter &U32(uint32_t v);

  // Offset of the descriptor that is open now.
  size_t Current() const { return open_; }
  size_t Size() const { return bytes_.size(); }
  // Closes the open descriptor; totals written by PatchU16 may then count it.
  void Close();
  void PatchU16(size_t at, uint16_t v);
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> bytes_;
  size_t open_ = SIZE_MAX;
};

}  // namespace Simulator
