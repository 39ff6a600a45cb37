// libFuzzer entry for the harness's command line: the input is UTF-16
// arguments separated by a zero unit. Whatever it is, the parser answers
// options or a one-line reason, and options it accepts are whole: a name,
// a direction, paths, frames of whole sample frames within the bound, and a
// pin create of the connect and its format's stated size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <ks.h>

#include <fuzz/Utf16Arguments.h>

#include "HarnessOptions.h"
#include "PinConnect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::u16string> arguments = fuzz::Utf16Arguments(data, size);
  KsHarness::Options options;
  std::string error;
  if (!KsHarness::ParseOptions(arguments, options, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (options.name.empty() || options.paths.empty() || options.FrameBytes() % options.BlockBytes() != 0 ||
      options.frames == 0)
    std::abort();
  std::vector<uint8_t> connect = KsHarness::PinConnect(options);
  KSDATAFORMAT format;
  if (connect.size() < sizeof(KSPIN_CONNECT) + sizeof format) std::abort();
  std::memcpy(&format, connect.data() + sizeof(KSPIN_CONNECT), sizeof format);
  if (format.FormatSize != connect.size() - sizeof(KSPIN_CONNECT)) std::abort();
  return 0;
}
