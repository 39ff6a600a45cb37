// Module resources: each module carries its own table (tavra_add_resources),
// found through the ELF note that leads to it in the module's program
// headers. A module without a table has no resources; a DLL finds its own.
#include <windows.h>

#include <platform/FaultPlan.h>
#include <platform/ResourceTable.h>

#include "ModuleTable.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>

namespace {

using platform::ResourceEntry;
using platform::ResourceTableHeader;

// This carries the module sought into VisitObject, and the table found back out of it.
struct Search {
  HMODULE module;
  const ResourceTableHeader *table = nullptr;
};

// Each ELF note record is a 12-byte header (name size, descriptor size, type) followed by the name
// and the descriptor, each padded to 4 bytes. For example, a name size of 5 spans 8 bytes.
const ResourceTableHeader *TableInNotes(const unsigned char *at, size_t size) {
  while (size >= 12) {
    uint32_t nameSize, descSize, type;
    std::memcpy(&nameSize, at, 4);
    std::memcpy(&descSize, at + 4, 4);
    std::memcpy(&type, at + 8, 4);
    size_t nameSpan = (nameSize + 3) & ~size_t{3}, descSpan = (descSize + 3) & ~size_t{3};
    // A record that runs past the segment ends the walk with no table.
    if (12 + nameSpan + descSpan > size) return nullptr;
    const unsigned char *name = at + 12, *desc = at + 12 + nameSpan;
    // A record matches only on the note type, the exact name bytes with their size, and an 8-byte
    // descriptor.
    if (type == platform::kResourceNoteType && nameSize == sizeof(platform::kResourceNoteName) &&
        std::memcmp(name, platform::kResourceNoteName, nameSize) == 0 && descSize == 8) {
      // The descriptor holds a signed offset from the descriptor itself to the table. The table is
      // accepted only if its magic matches.
      int64_t offset;
      std::memcpy(&offset, desc, 8);
      auto *table = reinterpret_cast<const ResourceTableHeader *>(desc + offset);
      return table->magic == platform::kResourceTableMagic ? table : nullptr;
    }
    at += 12 + nameSpan + descSpan;
    size -= 12 + nameSpan + descSpan;
  }
  return nullptr;
}

// This is called once per loaded object, and only its PT_NOTE segments are examined.
int VisitObject(dl_phdr_info *info, size_t, void *context) {
  auto *search = static_cast<Search *>(context);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    auto *notes = reinterpret_cast<const unsigned char *>(info->dlpi_addr + header.p_vaddr);
    Dl_info where;
    // The note must lie in the object whose base is the sought module. Otherwise the rest of this
    // object's headers are skipped, and returning 0 moves on to the next object.
    if (!dladdr(notes, &where) || where.dli_fbase != search->module) break;
    // Returning 1 stops dl_iterate_phdr once a table is found.
    if ((search->table = TableInNotes(notes, header.p_memsz))) return 1;
  }
  return 0;
}

// A null module means the program. The handle must be a load base, since it is compared with
// dli_fbase.
const ResourceTableHeader *TableOf(HMODULE module) {
  Search search{module ? module : win32::ModuleTable::Get().Program()};
  if (!search.module) return nullptr;
  dl_iterate_phdr(VisitObject, &search);
  return search.table;
}

// A number (MAKEINTRESOURCEW or "#123") or an upper-case name.
struct Key {
  // An id of 0 means the key is the text below.
  uint32_t id = 0;
  std::u16string text;
};

Key KeyOf(LPCWSTR value) {
  Key key;
  // An integer resource is used as the id directly.
  if (IS_INTRESOURCE(value)) {
    key.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    return key;
  }
  // "#123" is read as decimal. Reading stops at a non-digit or once the number reaches 0x10000,
  // and the result counts only if the whole string was read and it lies in 1..65535. "#0",
  // "#70000" and "#12a" fall through to text, the last as "#12A".
  if (value[0] == u'#' && value[1]) {
    uint32_t number = 0;
    const WCHAR *p = value + 1;
    for (; *p >= u'0' && *p <= u'9' && number < 0x10000; ++p) number = number * 10 + static_cast<uint32_t>(*p - u'0');
    if (!*p && number && number < 0x10000) {
      key.id = number;
      return key;
    }
  }
  // Only ASCII letters are raised, e.g. "Icon" becomes "ICON". The table's text is compared
  // unchanged.
  for (const WCHAR *p = value; *p; ++p) key.text.push_back((*p >= u'a' && *p <= u'z') ? static_cast<WCHAR>(*p - 32) : *p);
  return key;
}

// A numeric key compares ids only. A text key matches only entries that have a text offset, whose
// 0-terminated UTF-16 text, counted from the table's start, is equal.
bool Matches(const ResourceTableHeader *table, uint32_t id, uint32_t textOffset, const Key &key) {
  if (key.id) return id == key.id;
  if (!textOffset) return false;
  auto *text = reinterpret_cast<const char16_t *>(reinterpret_cast<const unsigned char *>(table) + textOffset);
  return key.text == text;
}

// The entries follow the header directly.
const ResourceEntry *Entries(const ResourceTableHeader *table) {
  return reinterpret_cast<const ResourceEntry *>(table + 1);
}

}  // namespace

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A module without a table reports ERROR_RESOURCE_DATA_NOT_FOUND, not one of the not-found
  // errors for type or name.
  const ResourceTableHeader *table = TableOf(module);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  Key typeKey = KeyOf(type), nameKey = KeyOf(name);
  bool typeFound = false;
  // The scan is linear and the first match wins. typeFound decides which of the two not-found
  // errors is set.
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResourceEntry &entry = Entries(table)[i];
    if (!Matches(table, entry.typeId, entry.typeText, typeKey)) continue;
    typeFound = true;
    // The HRSRC points into the module's own table. LoadResource and SizeofResource accept it only
    // for that same module.
    if (Matches(table, entry.nameId, entry.nameText, nameKey)) return const_cast<ResourceEntry *>(&entry);
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// One language per resource here: every language finds it.
HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) {
  // The arguments are reordered, because FindResourceW takes the name before the type.
  return FindResourceW(module, name, type);
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  const ResourceTableHeader *table = TableOf(module);
  auto *entry = static_cast<const ResourceEntry *>(resource);
  // The entry must lie inside the given module's table. A handle found in another module is
  // refused.
  if (!table || !entry || entry < Entries(table) || entry >= Entries(table) + table->count) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The resource name is the key for a planned fault. Numerically named entries use the empty
  // name.
  const std::u16string name =
      entry->nameText ? reinterpret_cast<const char16_t *>(reinterpret_cast<const unsigned char *>(table) + entry->nameText)
                      : u"";
  if (DWORD fault = win32::PlannedFault("LoadResource", name)) {
    SetLastError(fault);
    return nullptr;
  }
  // The result points into the module's mapped data, with no copy made.
  return const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(table) + entry->data);
}

// LoadResource's result already is the data.
LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  const ResourceTableHeader *table = TableOf(module);
  auto *entry = static_cast<const ResourceEntry *>(resource);
  if (!table || !entry || entry < Entries(table) || entry >= Entries(table) + table->count) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(entry->size);
}

// There is nothing to free, so FALSE is returned.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

// A string table block (RT_STRING, name: id / 16 + 1) holds sixteen
// strings, each its length in UTF-16 units followed by the units. The block
// is walked within its size, so a short block finds nothing past its end.
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  // A buffer is needed even when bufferMax is 0, because a pointer is written into it.
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Example: id 37 finds block 3 ((37 >> 4) + 1) and string 5 within it (37 & 15).
  HRSRC block = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
  const auto *units = block ? static_cast<const WCHAR *>(LoadResource(instance, block)) : nullptr;
  const size_t available = units ? SizeofResource(instance, block) / sizeof(WCHAR) : 0;
  size_t at = 0;
  // Each string skipped takes 1 + its length units. The walk stops at the block's end.
  for (UINT index = 0; units && index < (id & 15); ++index) {
    if (at >= available) break;
    at += 1 + units[at];
  }
  size_t length = at < available ? units[at] : 0;
  // A missing, truncated or empty string gives 0. The error is set here only when the block was
  // found; otherwise FindResourceW has set it.
  if (!units || at >= available || at + 1 + length > available || length == 0) {
    if (units) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (bufferMax > 0) buffer[0] = 0;
    return 0;
  }
  const WCHAR *text = units + at + 1;
  // With bufferMax 0, the buffer receives a pointer to the string in the module's data, which is
  // not 0-terminated.
  if (bufferMax == 0) {  // the caller asks for the read-only text itself
    *reinterpret_cast<const WCHAR **>(buffer) = text;
    return static_cast<int>(length);
  }
  // Example: a 10-unit string with bufferMax 4 copies 3 units plus a terminating 0 and returns 3.
  size_t copied = std::min(length, static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, text, copied * sizeof(WCHAR));
  buffer[copied] = 0;
  return static_cast<int>(copied);
}
