// libFuzzer entry for the skin and string-table reader (both modes, chosen
// by the first byte) and the descriptors it builds.
//   scripts/fuzz.sh SkinReaderFuzz 60
#include <cstdio>
#include <cstdlib>

#include "SkinReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string error = VN::Testing::CheckSkinReader(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return 0;
}
