// libFuzzer entry for the endpoint format rewrite: the input is what other
// programs stored for one audio endpoint (the audio stack owns these
// values): its device id text, then the bytes of both format values. The
// rewrite reads them with the device's prefix and the rate 96000; it must
// stay within its buffers, write only formats of at least 48 bytes whose id
// matches, and leave no pool behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <EndpointFormats.h>
#include <kernel/Host.h>

namespace {

Kernel::InProcessHost &Host() {
  static Kernel::InProcessHost host{Kernel::HostOptions{}};
  return host;
}

const Kernel::RegistryPath kProperties{u"Machine", u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion",
                                       u"MMDevices", u"Audio", u"Render", u"{0.0.0.00000000}.{fuzz}", u"Properties"};

void Require(bool condition, const char *broken) {
  if (condition) return;
  std::fprintf(stderr, "EndpointFormatsFuzz: %s\n", broken);
  std::abort();
}

}  // namespace

// Input: one byte n, then n bytes of device id (UTF-16, any), then the
// format value's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t idBytes = data[0] < size - 1 ? data[0] : size - 1;
  Kernel::RegistryAccess &registry = Host().Registry();
  bool created = false;
  for (size_t depth = 1; depth <= kProperties.size(); ++depth)
    registry.CreateKey(Kernel::RegistryPath(kProperties.begin(), kProperties.begin() + depth), created);
  std::vector<UCHAR> id(data + 1, data + 1 + idBytes);
  std::vector<UCHAR> format(data + 1 + idBytes, data + size);
  registry.SetValue(kProperties, u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2", REG_SZ, id);
  registry.SetValue(kProperties, u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0", REG_BINARY, format);
  registry.SetValue(kProperties, u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0", REG_BINARY, format);
  EndpointFormats::Rewrite(u"USB\\VID_8C3F&PID_C3D7", 96000);
  ULONG type = 0;
  std::vector<UCHAR> after;
  Require(NT_SUCCESS(registry.QueryValue(kProperties, u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0", type, after)),
          "the format value went");
  Require(after.size() == format.size(), "the format value changed its length");
  Require(after == format || format.size() >= 48, "a short format was rewritten");
  size_t blocks = 0;
  for (const auto &[tag, usage] : Host().GetPool().Usage()) blocks += usage.liveBlocks;
  Require(blocks == 0, "pool left behind");
  return 0;
}
