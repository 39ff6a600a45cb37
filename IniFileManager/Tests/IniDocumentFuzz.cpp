// libFuzzer entry for the ini reader. The input is a path line, a value line,
// then the file. The file must read back the same once written (a second
// save changes nothing), and a value Set accepts must read back after a save
// and a new read, as must every key the file held.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzz/TakeLine.h>

#include "IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::string_view path = fuzz::TakeLine(input);
  const std::string_view value = fuzz::TakeLine(input);

  ini::IniDocument document = ini::IniDocument::Parse(input);
  const std::string saved = document.Serialize();
  const ini::IniDocument reread = ini::IniDocument::Parse(saved);
  if (reread.Serialize() != saved) std::abort();
  for (const std::string &key : document.Keys("")) {
    if (reread.Get(key) != document.Get(key)) std::abort();
  }

  if (document.Set(path, value)) {
    const ini::IniDocument after = ini::IniDocument::Parse(document.Serialize());
    if (after.Get(path) != std::string(value)) std::abort();
  }
  document.ArrayCount(path);
  document.Remove(path);
  return 0;
}
