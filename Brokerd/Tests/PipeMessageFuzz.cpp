// libFuzzer entry for the pipe message decoder: every input is decoded as
// one read and checked against the decoder's promises.
//   build/<clang tree>/bin/PipeMessageFuzz -max_total_time=60
#include <cstdio>
#include <cstdlib>

#include "PipeMessageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string error = BrokerTesting::CheckPipeMessage(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return 0;
}
