// The installed package's version as its uninstall entry's "DisplayVersion"
// states it: major.minor.build[.anything], each of the three a decimal number
// of at most 32 bits. Text with fewer than two dots, an empty or non-decimal
// part, or a number past 32 bits reads as "not installed", so a damaged or
// foreign entry never triggers the reset of old device state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Setupor {

struct ProductVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  bool operator==(const ProductVersion &) const = default;
};

std::optional<ProductVersion> ParseDisplayVersion(std::u16string_view text);

// Versions 1.0.0 to 1.0.13 kept device state that the current service reads
// differently: their instances are reset before installing over them.
bool NeedsLegacyReset(const std::optional<ProductVersion> &installed);

}  // namespace Setupor
