// The interface carries 64-bit sample positions and time stamps as two
// 32-bit words: hi holds the upper 32 bits, lo the lower, so values at and
// above 2^32 stay exact.
#pragma once

#include <AsioInterface.h>

namespace Lowlat {

template <typename Split>
Split SplitWords(unsigned long long value) {
  return {static_cast<ULONG>(value >> 32), static_cast<ULONG>(value)};
}

}  // namespace Lowlat
