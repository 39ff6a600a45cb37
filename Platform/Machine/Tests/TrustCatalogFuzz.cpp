// libFuzzer entry for the trust store's catalog reader: any text reads as
// the entries of its good lines (and names its first bad one); the entries
// written back read as the same entries with no bad line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <machine/TrustStore.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const machine::TrustCatalog catalog =
      machine::ParseTrustCatalog(std::string_view(reinterpret_cast<const char *>(data), size));
  std::string written;
  for (const machine::TrustEntry &entry : catalog.entries) written += machine::FormatTrustEntry(entry);
  const machine::TrustCatalog again = machine::ParseTrustCatalog(written);
  if (again.badLine != 0 || again.entries != catalog.entries) std::abort();
  return 0;
}
