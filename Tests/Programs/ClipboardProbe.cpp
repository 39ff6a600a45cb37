// Another program on the machine's clipboard, for the clipboard tests. It
// opens the clipboard without a window. Commands (the first argument):
//   put <text>        empties it and puts <text> with its zero as CF_UNICODETEXT
//   put-unterminated  empties it and puts "abc" as CF_UNICODETEXT without a zero
//   put-empty         empties it and puts a block of size 0 as CF_UNICODETEXT
//   put-large <bytes> empties it and puts <bytes> bytes (byte i = i * 7 mod 251)
//                     as format 0x201
//   claim-private     empties it and puts format 0x200 without data
//   expect-text <text>  exits 0 when CF_UNICODETEXT holds <text> with its zero
//                     and CF_TEXT its UTF-8 form with its zero; 2 or 3 when
//                     the one or the other differs
//   expect-private    exits 0 when format 0x200 is there without data and no
//                     text is
//   expect-large <bytes>  exits 0 when format 0x201 holds put-large's bytes
//   paste-loop <copied> <pasted>  pastes (reads CF_UNICODETEXT) each time
//                     the named event <copied> is set, then sets <pasted>;
//                     ends at the text "quit" (the clipboard benchmark)
// Exit codes: 0 done, 1 the clipboard could not be opened, 4 a call failed,
// 5 an unknown command.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kPrivate = 0x200;
constexpr UINT kLarge = 0x201;

std::vector<char> LargePattern(size_t bytes) {
  std::vector<char> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<char>(i * 7 % 251);
  return pattern;
}

bool Put(UINT format, const void *bytes, SIZE_T size) {
  if (!EmptyClipboard()) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return false;
  if (size) std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

std::string Bytes(UINT format) {
  HANDLE block = GetClipboardData(format);
  if (!block) return std::string();
  SIZE_T size = GlobalSize(block);
  std::string bytes(size ? static_cast<const char *>(GlobalLock(block)) : "", size);
  if (size) GlobalUnlock(block);
  return bytes;
}

std::string WithZero(const std::u16string &text) {
  return std::string(reinterpret_cast<const char *>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}

std::string Utf8WithZero(const std::u16string &text) {
  std::string narrow;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      narrow += static_cast<char>(c);
    } else if (c < 0x800) {
      narrow += static_cast<char>(0xC0 | c >> 6);
      narrow += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      narrow += static_cast<char>(0xE0 | c >> 12);
      narrow += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      narrow += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      narrow += static_cast<char>(0xF0 | c >> 18);
      narrow += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      narrow += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      narrow += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return narrow + '\0';
}

int Run(const std::u16string &command, const std::u16string &argument) {
  size_t count = std::strtoul(std::string(argument.begin(), argument.end()).c_str(), nullptr, 10);
  if (command == u"put") return Put(CF_UNICODETEXT, argument.c_str(), (argument.size() + 1) * 2) ? 0 : 4;
  if (command == u"put-unterminated") return Put(CF_UNICODETEXT, u"abc", 6) ? 0 : 4;
  if (command == u"put-empty") return Put(CF_UNICODETEXT, nullptr, 0) ? 0 : 4;
  if (command == u"put-large") return Put(kLarge, LargePattern(count).data(), count) ? 0 : 4;
  if (command == u"claim-private") return EmptyClipboard() && !SetClipboardData(kPrivate, nullptr) ? 0 : 4;
  if (command == u"expect-text") {
    if (Bytes(CF_UNICODETEXT) != WithZero(argument)) return 2;
    return Bytes(CF_TEXT) == Utf8WithZero(argument) ? 0 : 3;
  }
  if (command == u"expect-private") {
    bool bare = IsClipboardFormatAvailable(kPrivate) && !GetClipboardData(kPrivate);
    return bare && !IsClipboardFormatAvailable(CF_UNICODETEXT) && !IsClipboardFormatAvailable(CF_TEXT) ? 0 : 4;
  }
  if (command == u"expect-large") {
    std::vector<char> pattern = LargePattern(count);
    return Bytes(kLarge) == std::string(pattern.begin(), pattern.end()) ? 0 : 4;
  }
  return 5;
}

// The other end of the benchmark's copy: a paste for each copy.
int PasteLoop(const WCHAR *copiedName, const WCHAR *pastedName) {
  HANDLE copied = OpenEventW(EVENT_ALL_ACCESS, FALSE, copiedName);
  HANDLE pasted = OpenEventW(EVENT_ALL_ACCESS, FALSE, pastedName);
  if (!copied || !pasted) return 4;
  for (;;) {
    if (WaitForSingleObject(copied, INFINITE) != WAIT_OBJECT_0 || !OpenClipboard(nullptr)) return 4;
    std::string text = Bytes(CF_UNICODETEXT);
    CloseClipboard();
    if (text == WithZero(u"quit")) return 0;
    SetEvent(pasted);
  }
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc < 2) return 5;
  if (argc == 4 && std::u16string(argv[1]) == u"paste-loop") return PasteLoop(argv[2], argv[3]);
  if (!OpenClipboard(nullptr)) return 1;
  int code = Run(argv[1], argc > 2 ? argv[2] : u"");
  CloseClipboard();
  return code;
}
