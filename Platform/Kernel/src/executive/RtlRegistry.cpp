// The Rtl registry helpers, on the kernel's own Zw calls: a write that
// creates its key's last level, and a query of named values straight into
// the caller's variables.
#include <cstring>
#include <string>
#include <vector>

#include <wdm.h>

namespace {

// The prefix for RTL_REGISTRY_CONTROL paths.
constexpr char16_t kControl[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control";

// The whole path a relative-to code and a path name; empty for a code not
// supported.
std::u16string FullPath(ULONG relativeTo, PCWSTR path) {
  // RTL_REGISTRY_CONTROL with "Services" gives kControl + "\Services", and a path that already
  // begins with a backslash is appended unchanged. RTL_REGISTRY_ABSOLUTE with a null path gives an
  // empty string, which both callers reject.
  std::u16string text = path != nullptr ? path : u"";
  if (relativeTo == RTL_REGISTRY_ABSOLUTE) return text;
  if (relativeTo != RTL_REGISTRY_CONTROL) return {};
  if (!text.empty() && text[0] != u'\\') text.insert(0, 1, u'\\');
  return kControl + text;
}

// Borrows text's buffer with no terminator, so text must outlive the view. Lengths are in bytes: 5
// characters give 10.
UNICODE_STRING View(std::u16string &text) {
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, text.data()};
}

// path is taken by value so that the buffer behind the view lives through the open call. Creating
// asks for set access; opening asks for read.
NTSTATUS OpenKey(std::u16string path, bool create, HANDLE *key) {
  UNICODE_STRING name = View(path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return create ? ZwCreateKey(key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr)
                : ZwOpenKey(key, KEY_READ, &attributes);
}

// One value's type and data; STATUS_OBJECT_NAME_NOT_FOUND when missing.
NTSTATUS ReadValue(HANDLE key, PWSTR valueName, ULONG &type, std::vector<UCHAR> &data) {
  std::u16string nameText = valueName;
  UNICODE_STRING name = View(nameText);
  ULONG needed = 0;
  // The first call passes no buffer and only learns the size. Any other status, including not
  // found, is returned unchanged.
  NTSTATUS status = ZwQueryValueKey(key, &name, KeyValueFullInformation, nullptr, 0, &needed);
  if (status != STATUS_BUFFER_TOO_SMALL) return status;
  std::vector<UCHAR> buffer(needed);
  status = ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer.data(), needed, &needed);
  if (!NT_SUCCESS(status)) return status;
  auto *full = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer.data());
  type = full->Type;
  // Copies only the data part, located through the record's DataOffset and DataLength.
  data.assign(buffer.begin() + full->DataOffset, buffer.begin() + full->DataOffset + full->DataLength);
  return STATUS_SUCCESS;
}

// Trailing zeros are dropped: "ab" stored with a terminator is 6 bytes, or 3 characters, trimmed
// to 2 characters and Length 4. A terminator is written only if room remains after the text. An
// odd trailing byte is dropped by the division.
NTSTATUS StoreString(const std::vector<UCHAR> &data, PUNICODE_STRING target) {
  // The stored text, without a terminator it carries.
  size_t chars = data.size() / sizeof(WCHAR);
  const auto *text = reinterpret_cast<const WCHAR *>(data.data());
  while (chars > 0 && text[chars - 1] == 0) --chars;
  size_t bytes = chars * sizeof(WCHAR);
  if (bytes > target->MaximumLength || target->Buffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  if (bytes != 0) std::memcpy(target->Buffer, data.data(), bytes);
  target->Length = static_cast<USHORT>(bytes);
  if (bytes + sizeof(WCHAR) <= target->MaximumLength) target->Buffer[chars] = 0;
  return STATUS_SUCCESS;
}

// Values of at most four bytes are copied directly into the target. For longer values the target's
// first LONG declares its size. A negative size means a raw buffer of that many bytes. Otherwise
// the buffer receives a ULONG length, a ULONG type and then the data, so 10 data bytes need a
// declared size of at least 18.
NTSTATUS StoreData(ULONG type, const std::vector<UCHAR> &data, PVOID target) {
  auto size = static_cast<ULONG>(data.size());
  if (size <= sizeof(ULONG)) {
    if (size != 0) std::memcpy(target, data.data(), size);
    return STATUS_SUCCESS;
  }
  LONG declared;
  std::memcpy(&declared, target, sizeof declared);
  auto *out = static_cast<UCHAR *>(target);
  if (declared < 0) {
    if (size > static_cast<ULONG>(-static_cast<LONGLONG>(declared))) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(out, data.data(), size);
    return STATUS_SUCCESS;
  }
  if (static_cast<ULONG>(declared) < 2 * sizeof(ULONG) || size > static_cast<ULONG>(declared) - 2 * sizeof(ULONG))
    return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(out, &size, sizeof size);
  std::memcpy(out + sizeof(ULONG), &type, sizeof type);
  std::memcpy(out + 2 * sizeof(ULONG), data.data(), size);
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// Creates only the key's last level, because ZwCreateKey requires the parent to exist. The key is
// closed whatever the set returns.
NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength) {
  PAGED_CODE();
  std::u16string full = FullPath(relativeTo, path);
  if (full.empty() || valueName == nullptr) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenKey(full, true, &key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string nameText = valueName;
  UNICODE_STRING name = View(nameText);
  status = ZwSetValueKey(key, &name, 0, valueType, valueData, valueLength);
  ZwClose(key);
  return status;
}

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable, PVOID,
                                PVOID) {
  PAGED_CODE();
  std::u16string full = FullPath(relativeTo, path);
  if (full.empty() || queryTable == nullptr) return STATUS_INVALID_PARAMETER;
  // The whole table is checked before the key is opened. Every entry must be direct, named, have a
  // context and have no default, and a bad entry fails the call with nothing written. The table
  // ends at an entry with neither a routine nor a name.
  for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable; entry->QueryRoutine != nullptr || entry->Name != nullptr; ++entry)
    if (entry->Flags != RTL_QUERY_REGISTRY_DIRECT || entry->Name == nullptr || entry->EntryContext == nullptr ||
        entry->DefaultType != REG_NONE)
      return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenKey(full, false, &key);
  if (!NT_SUCCESS(status)) return status;
  // Stops at the first failure and returns it. A missing value leaves its variable untouched.
  // REG_SZ and REG_EXPAND_SZ fill a UNICODE_STRING; every other type goes through StoreData.
  for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable; entry->Name != nullptr && NT_SUCCESS(status); ++entry) {
    ULONG type = REG_NONE;
    std::vector<UCHAR> data;
    NTSTATUS read = ReadValue(key, entry->Name, type, data);
    if (read == STATUS_OBJECT_NAME_NOT_FOUND) continue;
    status = !NT_SUCCESS(read)                            ? read
             : type == REG_SZ || type == REG_EXPAND_SZ ? StoreString(data, static_cast<PUNICODE_STRING>(entry->EntryContext))
                                                          : StoreData(type, data, entry->EntryContext);
  }
  ZwClose(key);
  return status;
}

}  // extern "C"
