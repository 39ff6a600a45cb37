// A module's version resource and the values of its blocks (winver.h).
#include <winver.h>

#include <corecrt_wstring.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

struct VersionNode {
  const BYTE *start;
  WORD length;
  WORD valueLength;
  WORD type;
  std::u16string_view key;
  const BYTE *value;
  // Where the children begin.
  size_t childrenOffset;
};

WORD ReadVersionWord(const BYTE *at) {
  WORD word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

size_t AlignedToVersionDword(size_t offset) { return (offset + 3) & ~size_t{3}; }

// The node at the start of `bytes` (at most `available` long); false when
// its header, key or value does not fit in its length.
bool ReadVersionNode(const BYTE *bytes, size_t available, VersionNode &node) {
  if (available < 6) return false;
  node.start = bytes;
  node.length = ReadVersionWord(bytes);
  node.valueLength = ReadVersionWord(bytes + 2);
  node.type = ReadVersionWord(bytes + 4);
  if (node.length < 6 || node.length > available) return false;
  size_t offset = 6;
  const size_t keyStart = offset;
  while (offset + 2 <= node.length && ReadVersionWord(bytes + offset) != 0) offset += 2;
  if (offset + 2 > node.length) return false;
  node.key = std::u16string_view(reinterpret_cast<const char16_t *>(bytes + keyStart), (offset - keyStart) / 2);
  offset = AlignedToVersionDword(offset + 2);
  const size_t valueBytes = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
  if (offset + valueBytes > node.length) return false;
  node.value = bytes + offset;
  node.childrenOffset = AlignedToVersionDword(offset + valueBytes);
  return true;
}

bool VersionKeysEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (towupper(a[i]) != towupper(b[i])) return false;
  return true;
}

// The child of `parent` with that key.
bool FindVersionChild(const VersionNode &parent, std::u16string_view key, VersionNode &child) {
  for (size_t offset = parent.childrenOffset; offset + 6 <= parent.length;) {
    if (!ReadVersionNode(parent.start + offset, parent.length - offset, child)) return false;
    if (VersionKeysEqual(child.key, key)) return true;
    offset = AlignedToVersionDword(offset + child.length);
  }
  return false;
}

// The version resource of a module of this process, by the module's file
// name; null with the error set when there is none.
const BYTE *VersionResourceOf(LPCWSTR fileName, DWORD &size) {
  HMODULE module = fileName ? GetModuleHandleW(fileName) : nullptr;
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
  if (!resource) return nullptr;
  size = SizeofResource(module, resource);
  const auto *bytes = static_cast<const BYTE *>(LockResource(LoadResource(module, resource)));
  if (!bytes || size < 6) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return bytes;
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  DWORD size = 0;
  return VersionResourceOf(fileName, size) ? size : 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  DWORD size = 0;
  const BYTE *bytes = VersionResourceOf(fileName, size);
  if (!bytes) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(data, bytes, std::min<DWORD>(size, length));
  return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID *buffer, PUINT length) {
  if (!block || !buffer || !length) return FALSE;
  const auto *bytes = static_cast<const BYTE *>(block);
  VersionNode node;
  if (!ReadVersionNode(bytes, ReadVersionWord(bytes), node)) return FALSE;
  std::u16string_view path = subBlock ? subBlock : u"";
  while (!path.empty()) {
    if (path.front() == u'\\') {
      path.remove_prefix(1);
      continue;
    }
    const size_t end = path.find(u'\\');
    const std::u16string_view key = path.substr(0, end);
    VersionNode child;
    if (!FindVersionChild(node, key, child)) return FALSE;
    node = child;
    path.remove_prefix(end == std::u16string_view::npos ? path.size() : end);
  }
  *buffer = const_cast<BYTE *>(node.value);
  *length = node.valueLength;
  return TRUE;
}
}
