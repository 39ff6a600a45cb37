// CreateFileW's security quality of service, which the daemon records on
// each open of a device or pipe: with SECURITY_SQOS_PRESENT the level the
// opener grants the server (anonymous, identification, impersonation,
// delegation) and its tracking and effective-only bits; without it none was
// asked for, and a pipe's server may impersonate the opener fully.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

inline constexpr uint32_t kSqosPresent = 0x00100000;  // SECURITY_SQOS_PRESENT
inline constexpr uint32_t kSqosBits = 0x001F0000;     // present, level, tracking, effective only

// The bits a request carries: 0 when the opener gave no quality of service.
inline uint32_t QualityOfServiceOf(uint32_t flagsAndAttributes) {
  return flagsAndAttributes & kSqosPresent ? flagsAndAttributes & kSqosBits : 0;
}

// "sqos none", or "sqos identification" with " dynamic" and " effective-only".
inline std::string QualityOfServiceText(uint32_t bits) {
  static const char *const kLevels[] = {"anonymous", "identification", "impersonation", "delegation"};
  if (!(bits & kSqosPresent)) return "sqos none";
  std::string text = std::string("sqos ") + kLevels[(bits >> 16) & 3];
  if (bits & 0x00040000) text += " dynamic";
  if (bits & 0x00080000) text += " effective-only";
  return text;
}

}  // namespace machine
