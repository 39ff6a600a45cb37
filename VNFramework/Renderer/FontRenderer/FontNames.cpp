/*
 * Parses a TrueType file or collection held in memory to list the family and style names of each
 * font. ReadFontNames gathers the table-directory offsets, and ReadFont walks each directory to
 * its name table, using NameText to decode records. All reads go through one Bytes object whose
 * outside flag, once set, makes the whole parse give nullopt.
 */
#include "Renderer/FontRenderer/FontNames.h"

#include <cctype>
#include <string>

namespace VN {

namespace {

constexpr uint32_t kCollectionTag = 0x74746366;  // 'ttcf'

// Bounds-checked big-endian reads of the file's bytes; a read outside marks
// the file as lying.
class Bytes {
 public:
  Bytes(const BYTE *data, size_t size) : m_data(data), m_size(size) {}

  // Compares count with size - offset only after checking offset, so huge values cannot wrap
  // around; the flag is sticky, so one bad read fails every later check.
  bool Has(uint64_t offset, uint64_t count) {
    if (offset > m_size || count > m_size - offset) m_outside = true;
    return !m_outside;
  }
  uint16_t U16(uint64_t offset) {
    if (!Has(offset, 2)) return 0;
    return static_cast<uint16_t>(m_data[offset] << 8 | m_data[offset + 1]);
  }
  uint32_t U32(uint64_t offset) {
    if (!Has(offset, 4)) return 0;
    return uint32_t{U16(offset)} << 16 | U16(offset + 2);
  }
  // Unchecked: callers run Has on the range first.
  const BYTE *At(uint64_t offset) const { return m_data + offset; }
  bool Outside() const { return m_outside; }

 private:
  const BYTE *m_data;
  size_t m_size;
  bool m_outside = false;
};

// The name string of a record, or empty when it has none usable.
StringT<WCHAR, char> NameText(Bytes &bytes, uint16_t platform, uint64_t start, uint16_t length) {
  StringT<WCHAR, char> text;
  if (!bytes.Has(start, length)) return text;
  // Platform 1 text goes through AssignNarrow; a failed conversion yields an empty string, which
  // the caller skips.
  if (platform == 1) {
    const std::string narrow(reinterpret_cast<const char *>(bytes.At(start)), length);
    if (FAILED(text.AssignNarrow(narrow.c_str()))) text.Empty();
    return text;
  }
  std::u16string wide;
  // Reads 16-bit big-endian units; an odd trailing byte is dropped, so length 5 gives two
  // characters.
  for (uint16_t i = 0; i + 1 < length; i += 2) wide.push_back(static_cast<char16_t>(bytes.U16(start + i)));
  text = StringT<WCHAR, char>(wide.c_str());
  return text;
}

// The names of one font's first naming table.
void ReadFont(Bytes &bytes, uint64_t directory, std::vector<FontName> &names) {
  const uint16_t tables = bytes.U16(directory + 4);
  for (uint32_t t = 0; t < tables && !bytes.Outside(); ++t) {
    // Table records are 16 bytes long and follow the 12-byte directory header; the tag is at 0 and
    // the table offset at 8.
    const uint64_t record = directory + 12 + uint64_t{t} * 16;
    if (!bytes.Has(record, 16)) return;
    const BYTE *tag = bytes.At(record);
    if (tag[0] == 0) return;
    // Tags are compared without case, so "NAME" also matches.
    std::string lower(reinterpret_cast<const char *>(tag), 4);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "name") continue;
    const uint64_t table = bytes.U32(record + 8);
    // The count sits at +2 and the string storage offset at +4 of the name table; records start at
    // +6, 12 bytes each.
    const uint16_t count = bytes.U16(table + 2);
    const uint16_t storage = bytes.U16(table + 4);
    FontName held;
    for (uint32_t r = 0; r < count && !bytes.Outside(); ++r) {
      const uint64_t name = table + 6 + uint64_t{r} * 12;
      // In each record, platform is at 0, language at 4, name id at 6, length at 8 and offset at
      // 10, the offset being relative to the storage area.
      const uint16_t platform = bytes.U16(name), language = bytes.U16(name + 4), id = bytes.U16(name + 6);
      const uint16_t length = bytes.U16(name + 8), offset = bytes.U16(name + 10);
      if (!((platform == 1 && language == 0) || (platform == 3 && language == 1033)) || (id != 1 && id != 2)) continue;
      const StringT<WCHAR, char> text = NameText(bytes, platform, table + storage + offset, length);
      if (text.IsEmpty()) continue;
      if (id == 2 && held.style.IsEmpty()) held.style = text.ToLower();
      if (id == 1 && held.family.IsEmpty()) held.family = text;
      // Records family A, style bold, family B, style italic give (A, bold) and (B, italic); a
      // style read before any family waits for the next family.
      if (!held.family.IsEmpty() && !held.style.IsEmpty()) {
        names.push_back(held);
        held = FontName();
      }
    }
    // Only the first name table is read; later directory entries are not looked at.
    return;
  }
}

}  // namespace

std::optional<std::vector<FontName>> ReadFontNames(const BYTE *data, size_t size) {
  Bytes bytes(data, size);
  std::vector<uint64_t> directories;
  if (!bytes.Has(0, 12)) return std::nullopt;
  if (bytes.U32(0) == kCollectionTag) {
    const uint32_t fonts = bytes.U32(8);
    // The whole offset array must lie inside the file before any entry is read.
    if (!bytes.Has(12, uint64_t{fonts} * 4)) return std::nullopt;
    for (uint32_t i = 0; i < fonts; ++i) directories.push_back(bytes.U32(12 + uint64_t{i} * 4));
  } else {
    directories.push_back(0);
  }
  std::vector<FontName> names;
  for (uint64_t directory : directories) {
    if (!bytes.Has(directory, 12)) return std::nullopt;
    ReadFont(bytes, directory, names);
    // A font that reads outside the file discards the names already gathered from earlier fonts
    // too.
    if (bytes.Outside()) return std::nullopt;
  }
  return names;
}

}  // namespace VN
