// libFuzzer entry for the check of a stream request's header array, which
// any process writes: the first byte picks a read or a write, the rest is
// the output buffer, in memory of exactly that size (AddressSanitizer sees
// a read past it). An accepted array must be whole headers, each of a
// header's size with a frame that holds its data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <kernel/KsStreamHeaders.h>

namespace {

void Require(bool condition, const char *broken) {
  if (condition) return;
  std::fprintf(stderr, "KsStreamHeadersFuzz: %s\n", broken);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size - 1 > 0xFFFFFFFFu) return 0;
  bool read = (data[0] & 1) != 0;
  auto length = static_cast<ULONG>(size - 1);
  // operator new[] aligns as a header needs.
  std::unique_ptr<UCHAR[]> buffer(new UCHAR[length == 0 ? 1 : length]);
  std::memcpy(buffer.get(), data + 1, length);
  const auto *headers = reinterpret_cast<const KSSTREAM_HEADER *>(buffer.get());
  NTSTATUS status = Kernel::Ks::CheckStreamHeaders(headers, length, read);
  Require(status == STATUS_SUCCESS || status == STATUS_INVALID_BUFFER_SIZE || status == STATUS_INVALID_PARAMETER,
          "another status");
  if (status != STATUS_SUCCESS) return 0;
  Require(length != 0 && length % sizeof(KSSTREAM_HEADER) == 0, "accepted a part of a header");
  for (ULONG i = 0; i < length / sizeof(KSSTREAM_HEADER); ++i) {
    Require(headers[i].Size == sizeof(KSSTREAM_HEADER), "accepted a header of another size");
    Require(headers[i].Data != nullptr && headers[i].FrameExtent != 0, "accepted a frame without data");
    Require(read || headers[i].DataUsed <= headers[i].FrameExtent, "accepted more data than the frame holds");
  }
  return 0;
}
