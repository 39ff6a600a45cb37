// libFuzzer entry for the shortcut parser (string-table texts, UTF-16 from
// the input's byte pairs) and the shortcut text of what it gives.
//   scripts/fuzz.sh KeyCodeFuzz 60
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ControlBase/Input/KeyCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<WCHAR> characters;
  for (size_t i = 0; i + 1 < size; i += 2) characters.push_back(static_cast<WCHAR>(data[i] | (data[i + 1] << 8)));
  characters.push_back(0);
  const VN::StringW text(characters.data());
  const VN::KeyCode key = VN::KeyCode::ParseShortcut(text);
  // The parser's promises: no sides, no repeat, the invalid code only for an
  // empty text, and a key name only with the key-down bit.
  const bool keyName = (key.code & VN::KeyCode::kVirtualKeyMask) != 0;
  if (key.sides != 0 || key.previousDown || ((key.code == VN::KeyCode::kInvalid) != text.IsEmpty()) ||
      (keyName && !(key.code & VN::KeyCode::kKeyDown))) {
    std::fprintf(stderr, "bad key code 0x%08x\n", static_cast<unsigned>(key.code));
    std::abort();
  }
  VN::KeyCode::GetShortcutText(key.code);
  return 0;
}
