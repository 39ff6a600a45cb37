// libFuzzer entry for the private profile text. The input is a section
// line, a key line, a value line, then the file. What is read saves to text
// that reads back the same; every section and key listed can be looked up;
// and a write of a section, key and value the file can carry (ASCII, no
// line break, no blanks or quotes at the ends, a key that is no section
// header and holds no '=', a section without ']') reads back after a save
// and a new read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzz/TakeLine.h>
#include <platform/ProfileText.h>

namespace {

std::u16string Widen(std::string_view bytes) { return std::u16string(bytes.begin(), bytes.end()); }

bool Carried(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\0') return false;
  return !text.empty() && text.front() != ' ' && text.front() != '\t' && text.back() != ' ' && text.back() != '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::string_view section = fuzz::TakeLine(input), key = fuzz::TakeLine(input), value = fuzz::TakeLine(input);

  win32::ProfileText text = win32::ParseProfile(input);
  const std::string saved = win32::SerializeProfile(text);
  if (win32::SerializeProfile(win32::ParseProfile(saved)) != saved) std::abort();
  for (const std::u16string &name : win32::ProfileSectionNames(text)) {
    auto keys = win32::ProfileKeyNames(text, name);
    if (!keys) std::abort();
    for (const std::u16string &entry : *keys) win32::ProfileValue(text, name, entry);
  }

  const std::u16string wideSection = Widen(section), wideKey = Widen(key), wideValue = Widen(value);
  win32::WriteProfileEntry(text, wideSection, wideKey.c_str(), wideValue.c_str());
  const bool carried = Carried(section) && section.find(']') == std::string_view::npos && Carried(key) &&
                       key.front() != '[' && key.find('=') == std::string_view::npos &&
                       (value.empty() || (Carried(value) && value.front() != '"' && value.front() != '\''));
  if (carried) {
    const std::optional<std::u16string> read =
        win32::ProfileValue(win32::ParseProfile(win32::SerializeProfile(text)), wideSection, wideKey);
    if (read != wideValue) std::abort();
  }
  win32::WriteProfileEntry(text, wideSection, wideKey.c_str(), nullptr);
  win32::WriteProfileEntry(text, wideSection, nullptr, nullptr);
  return 0;
}
