/*
 * Converts a SetupPacket to and from its eight wire bytes: requestType, request, then value, index
 * and length, each as two bytes with the low byte first.
 */
#include <simulator/Transfer.h>

namespace Simulator {

SetupPacket SetupPacket::FromBytes(std::span<const uint8_t, 8> b) {
  // Example: b[2] = 0x34 and b[3] = 0x12 give value 0x1234.
  return SetupPacket{b[0], b[1], static_cast<uint16_t>(b[2] | b[3] << 8), static_cast<uint16_t>(b[4] | b[5] << 8),
                     static_cast<uint16_t>(b[6] | b[7] << 8)};
}

std::array<uint8_t, 8> SetupPacket::Bytes() const {
  return {requestType,
          request,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8)};
}

}  // namespace Simulator
