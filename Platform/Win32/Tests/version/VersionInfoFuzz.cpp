// libFuzzer entry for version blocks: any bytes whose first word does not
// claim more than there is (as a resource's size guarantees); every value
// found lies inside the block.
#include <windows.h>
#include <winver.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  std::vector<BYTE> block(data, data + size);
  WORD length;
  std::memcpy(&length, block.data(), sizeof length);
  if (length > size) return 0;
  for (const char16_t *path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\CompanyName",
                               u"\\StringFileInfo\\040904b0\\ProductVersion"}) {
    void *value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueW(block.data(), path, &value, &valueLength)) continue;
    const BYTE *at = static_cast<const BYTE *>(value);
    if (at < block.data() || at + valueLength > block.data() + length) std::abort();
  }
  return 0;
}
