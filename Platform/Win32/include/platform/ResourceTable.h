// Platform-private: the layout of the resource table that the build's
// tavra_add_resources (cmake/TavraResources.cmake) assembles into a module,
// and of the ELF note that leads to it. The note sits in a PT_NOTE segment,
// which the loader's program headers list, so a table is found from its
// module's load address alone. Offsets are relative to the table's start.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr char kResourceNoteName[] = "Tavra";
inline constexpr uint32_t kResourceNoteType = 0x53455254;  // "TRES"
inline constexpr uint32_t kResourceTableMagic = 0x53455254;

struct ResourceEntry {
  uint32_t typeId;    // the type's number, 0 when it has a name
  uint32_t nameId;    // the name's number, 0 when it has a name
  uint32_t typeText;  // offset of the upper-case UTF-16 type name, 0 for a number
  uint32_t nameText;  // offset of the upper-case UTF-16 name, 0 for a number
  uint64_t data;      // offset of the bytes
  uint64_t size;
};

struct ResourceTableHeader {
  uint32_t magic;
  uint32_t count;  // entries follow the header
};

static_assert(sizeof(ResourceEntry) == 32 && sizeof(ResourceTableHeader) == 8);

}  // namespace platform
