/*
 * Builds a byte string of USB descriptors. Begin starts a descriptor with a placeholder length and
 * its type, and the U8 to U32 calls append little-endian fields. The length is filled in when the
 * next Begin, Close or Finish closes the descriptor. PatchU16 lets a caller fix a total once later
 * descriptors are written.
 */
#include <simulator/DescriptorWriter.h>

#include <stdexcept>

namespace Simulator {

DescriptorWriter &DescriptorWriter::Begin(uint8_t type) {
  Close();
  // open_ holds the index of the open descriptor's length byte; SIZE_MAX means none is open.
  open_ = bytes_.size();
  bytes_.push_back(0);
  bytes_.push_back(type);
  return *this;
}

DescriptorWriter &DescriptorWriter::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

DescriptorWriter &DescriptorWriter::U16(uint16_t v) {
  return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
}

DescriptorWriter &DescriptorWriter::U24(uint32_t v) {
  return U16(static_cast<uint16_t>(v)).U8(static_cast<uint8_t>(v >> 16));
}

DescriptorWriter &DescriptorWriter::U32(uint32_t v) {
  return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
}

void DescriptorWriter::Close() {
  if (open_ == SIZE_MAX) return;
  // The length counts from the length byte itself, so a Begin with no fields gives 2.
  size_t length = bytes_.size() - open_;
  // A longer descriptor cannot be expressed in its one-byte bLength, so this throws instead of
  // wrapping.
  if (length > 255) throw std::length_error("descriptor longer than 255 bytes");
  bytes_[open_] = static_cast<uint8_t>(length);
  open_ = SIZE_MAX;
}

void DescriptorWriter::PatchU16(size_t at, uint16_t v) {
  // at() makes a patch outside the written bytes throw std::out_of_range.
  bytes_.at(at) = static_cast<uint8_t>(v);
  bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> DescriptorWriter::Finish() {
  Close();
  // The bytes are moved out, leaving the writer's buffer in a moved-from state.
  return std::move(bytes_);
}

}  // namespace Simulator
