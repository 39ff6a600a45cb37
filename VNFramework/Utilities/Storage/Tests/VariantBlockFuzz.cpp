// libFuzzer entry for the value block decoder and the list walk: every input
// is decoded as a block and checked against the decoder's promises.
//   scripts/fuzz.sh VariantBlockFuzz 60
#include <cstdio>
#include <cstdlib>

#include "VariantBlockCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string error = VN::Testing::CheckVariantBlock(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return 0;
}
