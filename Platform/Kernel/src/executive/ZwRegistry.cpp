// The kernel's registry calls over the host's registry (RegistryAccess.h).
// A key handle is the key's physical path; handles live in pool, so that a
// driver that forgets ZwClose shows as a leak.
#include <cstring>
#include <new>

#include <kernel/DeviceInterfaces.h>

#include "RegistryPath.h"
#include "Runtime.h"

using namespace Kernel;

namespace {

// The pool tag for key handles, so leaked handles can be counted by tag.
constexpr ULONG KeyTag = PoolTag("ZwKy");
constexpr char16_t kRoot[] = u"\\Registry\\";

// A handle is the address of this struct. HandleOf checks magic, and ZwClose zeroes it before
// freeing the memory.
struct KeyHandle {
  ULONG magic = 0x79654B5A;
  RegistryPath path;
};

KeyHandle *HandleOf(HANDLE handle) {
  auto *key = static_cast<KeyHandle *>(handle);
  return key != nullptr && key->magic == 0x79654B5A ? key : nullptr;
}

// Length is in bytes, so 10 bytes give 5 characters. A null string or a null buffer gives an empty
// string.
std::u16string Text(const UNICODE_STRING *string) {
  return string != nullptr && string->Buffer != nullptr ? std::u16string(string->Buffer, string->Length / sizeof(WCHAR))
                                                        : std::u16string();
}

// The physical path the attributes name: absolute below \Registry\, or
// relative to an open key.
NTSTATUS PathOf(const OBJECT_ATTRIBUTES *attributes, RegistryPath &path) {
  if (attributes == nullptr || attributes->ObjectName == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string name = Text(attributes->ObjectName);
  RegistryPath base;
  if (attributes->RootDirectory != nullptr) {
    KeyHandle *root = HandleOf(attributes->RootDirectory);
    if (root == nullptr) return STATUS_INVALID_HANDLE;
    base = root->path;
  } else {
    size_t prefix = std::char_traits<char16_t>::length(kRoot);
    if (name.size() <= prefix || !machine::SameName(std::u16string_view(name).substr(0, prefix), kRoot))
      return STATUS_OBJECT_PATH_SYNTAX_BAD;
    name.erase(0, prefix);
  }
  RegistryPath relative;
  if (!name.empty() && machine::SplitKeyPath(name, relative) != 0) return STATUS_OBJECT_NAME_INVALID;
  path = std::move(base);
  path.insert(path.end(), relative.begin(), relative.end());
  return path.empty() ? STATUS_OBJECT_NAME_INVALID : STATUS_SUCCESS;
}

// Built in place in paged pool, so the handle shows up in pool accounting. ZwClose runs the
// destructor before freeing.
NTSTATUS NewHandle(RegistryPath path, PHANDLE out) {
  void *memory = ExAllocatePoolWithTag(PagedPool, sizeof(KeyHandle), KeyTag);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto *key = new (memory) KeyHandle();
  key->path = std::move(path);
  *out = key;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  PAGED_CODE();
  if (key == nullptr) return STATUS_INVALID_PARAMETER;
  RegistryPath path;
  NTSTATUS status = PathOf(attributes, path);
  if (!NT_SUCCESS(status)) return status;
  // Opening never creates: an absent key fails here.
  if (!Runtime::Get().Registry().KeyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  return NewHandle(std::move(path), key);
}

NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG,
                     PULONG disposition) {
  PAGED_CODE();
  if (key == nullptr) return STATUS_INVALID_PARAMETER;
  RegistryPath path;
  NTSTATUS status = PathOf(attributes, path);
  if (!NT_SUCCESS(status)) return status;
  RegistryAccess &registry = Runtime::Get().Registry();
  // Only the last level may be new, so the parent must exist, and a one-level path such as
  // {Machine} is refused.
  if (path.size() < 2 || !registry.KeyExists(RegistryPath(path.begin(), path.end() - 1)))
    return STATUS_OBJECT_NAME_NOT_FOUND;
  bool created = false;
  status = registry.CreateKey(path, created);
  if (!NT_SUCCESS(status)) return status;
  // REG_CREATED_NEW_KEY exactly when the tree added a node.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return NewHandle(std::move(path), key);
}

NTSTATUS ZwQueryValueKey(HANDLE handle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                         PVOID information, ULONG length, PULONG resultLength) {
  PAGED_CODE();
  KeyHandle *key = HandleOf(handle);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (infoClass != KeyValueFullInformation) return STATUS_INVALID_PARAMETER;
  if (resultLength == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string name = Text(valueName);
  ULONG type = 0;
  std::vector<UCHAR> data;
  NTSTATUS status = Runtime::Get().Registry().QueryValue(key->path, name, type, data);
  if (!NT_SUCCESS(status)) return status;
  // The layout is the fixed header, then the name, then the data at the next 8-byte boundary. The
  // header is 20 bytes, so the name "Size" (8 bytes) ends at 28, the data starts at 32, and 4 data
  // bytes make a total of 36.
  constexpr ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
  auto nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  // The data follows the name, aligned as Windows aligns it (8 bytes).
  ULONG dataOffset = (fixed + nameBytes + 7) & ~7u;
  auto total = static_cast<ULONG>(dataOffset + data.size());
  *resultLength = total;
  if (information == nullptr || length < fixed) return STATUS_BUFFER_TOO_SMALL;
  auto *full = static_cast<PKEY_VALUE_FULL_INFORMATION>(information);
  full->TitleIndex = 0;
  full->Type = type;
  full->DataOffset = dataOffset;
  full->DataLength = static_cast<ULONG>(data.size());
  full->NameLength = nameBytes;
  // A buffer that holds the header but not everything gets the header fields and
  // STATUS_BUFFER_OVERFLOW, with no name or data.
  if (length < total) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(full->Name, name.data(), nameBytes);
  if (!data.empty()) std::memcpy(static_cast<UCHAR *>(information) + dataOffset, data.data(), data.size());
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE handle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data, ULONG dataSize) {
  PAGED_CODE();
  KeyHandle *key = HandleOf(handle);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  // Null data is accepted only with a size of zero. The tree is given its own copy of the bytes.
  if (data == nullptr && dataSize != 0) return STATUS_INVALID_PARAMETER;
  auto *bytes = static_cast<const UCHAR *>(data);
  return Runtime::Get().Registry().SetValue(key->path, Text(valueName), type,
                                             std::vector<UCHAR>(bytes, bytes + dataSize));
}

NTSTATUS ZwEnumerateKey(HANDLE handle, ULONG index, KEY_INFORMATION_CLASS infoClass, PVOID information,
                        ULONG length, PULONG resultLength) {
  PAGED_CODE();
  KeyHandle *key = HandleOf(handle);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  // Only basic information is served. The size reported is the header plus the name bytes, and it
  // uses the same too-small and overflow steps as value queries.
  if (infoClass != KeyBasicInformation || resultLength == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string name;
  NTSTATUS status = Runtime::Get().Registry().EnumerateKey(key->path, index, name);
  if (!NT_SUCCESS(status)) return status;
  constexpr ULONG fixed = offsetof(KEY_BASIC_INFORMATION, Name);
  auto nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  *resultLength = fixed + nameBytes;
  if (information == nullptr || length < fixed) return STATUS_BUFFER_TOO_SMALL;
  auto *basic = static_cast<PKEY_BASIC_INFORMATION>(information);
  basic->LastWriteTime.QuadPart = 0;
  basic->TitleIndex = 0;
  basic->NameLength = nameBytes;
  if (length < fixed + nameBytes) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(basic->Name, name.data(), nameBytes);
  return STATUS_SUCCESS;
}

// Creates every level of the interface key below Machine, one at a time, so a key that is wholly
// absent is built. A handle is returned even if every level already existed.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName, ACCESS_MASK, PHANDLE key) {
  PAGED_CODE();
  if (symbolicLinkName == nullptr || key == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string text = DeviceInterfaceKeyPath(Text(symbolicLinkName));
  RegistryPath relative;
  if (text.empty() || machine::SplitKeyPath(text, relative) != 0) return STATUS_INVALID_PARAMETER;
  RegistryPath path{u"Machine"};
  RegistryAccess &registry = Runtime::Get().Registry();
  for (const std::u16string &level : relative) {
    path.push_back(level);
    bool created = false;
    NTSTATUS status = registry.CreateKey(path, created);
    if (!NT_SUCCESS(status)) return status;
  }
  return NewHandle(std::move(path), key);
}

// Anything without the magic is refused, null included. The magic is cleared before the memory
// goes back to the pool.
NTSTATUS ZwClose(HANDLE handle) {
  KeyHandle *key = HandleOf(handle);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  key->magic = 0;
  key->~KeyHandle();
  ExFreePoolWithTag(key, KeyTag);
  return STATUS_SUCCESS;
}

}  // extern "C"
