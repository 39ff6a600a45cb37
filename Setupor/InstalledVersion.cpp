/*
 * Splits DisplayVersion at its first three dots and reads the first three parts as decimal
 * numbers; NeedsLegacyReset then tests the parsed version.
 */
#include "InstalledVersion.h"

namespace Setupor {
namespace {

// The bound is checked after each digit in 64 bits, so "4294967296" fails instead of wrapping; an
// empty part fails too.
std::optional<uint32_t> ReadNumber(std::u16string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<ProductVersion> ParseDisplayVersion(std::u16string_view text) {
  size_t firstDot = text.find(u'.');
  if (firstDot == std::u16string_view::npos) return std::nullopt;
  size_t secondDot = text.find(u'.', firstDot + 1);
  if (secondDot == std::u16string_view::npos) return std::nullopt;
  size_t thirdDot = text.find(u'.', secondDot + 1);
  size_t buildEnd = thirdDot == std::u16string_view::npos ? text.size() : thirdDot;
  auto major = ReadNumber(text.substr(0, firstDot));
  auto minor = ReadNumber(text.substr(firstDot + 1, secondDot - firstDot - 1));
  auto build = ReadNumber(text.substr(secondDot + 1, buildEnd - secondDot - 1));
  if (!major || !minor || !build) return std::nullopt;
  return ProductVersion{*major, *minor, *build};
}

bool NeedsLegacyReset(const std::optional<ProductVersion> &installed) {
  // No version never resets; 1.0.13 resets, 1.0.14 and 1.1.0 do not.
  return installed && installed->major == 1 && installed->minor == 0 && installed->build <= 13;
}

}  // namespace Setupor
