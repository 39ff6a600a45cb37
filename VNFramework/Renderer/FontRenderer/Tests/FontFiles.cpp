/*
 * Builds minimal TrueType files in memory as big-endian bytes. FontAt writes a table directory
 * with a four-byte "head" table and an upper-case "NAME" table that follows it. Collection puts a
 * "ttcf" header before several such fonts and gives each font a base, so its table offsets count
 * from the start of the collection.
 */
#include "FontFiles.h"

namespace fonttest {

namespace {

// Writes the high byte first, as TrueType is big-endian.
void Put16(std::string &out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void Put32(std::string &out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

std::string Encoded(const NameRecord &record) {
  std::string bytes;
  for (char16_t c : record.text) {
    // Platform 3 names are UTF-16 big-endian; any other platform keeps only each unit's low byte.
    if (record.platform == 3) {
      Put16(bytes, c);
    } else {
      bytes.push_back(static_cast<char>(c));  // ASCII names
    }
  }
  return bytes;
}

}  // namespace

std::string FontAt(uint32_t base, const std::vector<NameRecord> &names) {
  constexpr uint32_t kTables = 2;
  // A 12-byte header plus 16 per table record puts head at 44 and the name table at 48.
  const uint32_t headAt = 12 + kTables * 16;
  const uint32_t nameAt = headAt + 4;
  std::string font;
  Put32(font, 0x00010000);
  Put16(font, kTables);
  Put16(font, 0);
  Put16(font, 0);
  Put16(font, 0);
  font += "head";
  Put32(font, 0);
  Put32(font, base + headAt);
  // head is 4 bytes long; the NAME record below gets length 0.
  Put32(font, 4);
  font += "NAME";
  Put32(font, 0);
  Put32(font, base + nameAt);
  Put32(font, 0);
  Put32(font, 0);  // the head table's bytes
  std::string strings;
  std::string table;
  Put16(table, 0);
  Put16(table, static_cast<uint32_t>(names.size()));
  // Strings start after the 6-byte table header and the 12-byte records: 30 for two names.
  Put16(table, static_cast<uint32_t>(6 + 12 * names.size()));
  for (const NameRecord &record : names) {
    const std::string bytes = Encoded(record);
    Put16(table, record.platform);
    // Encoding 1 for platform 3, otherwise 0.
    Put16(table, record.platform == 3 ? 1 : 0);
    Put16(table, record.language);
    Put16(table, record.id);
    Put16(table, static_cast<uint32_t>(bytes.size()));
    // Each string's offset counts from the start of the string area.
    Put16(table, static_cast<uint32_t>(strings.size()));
    strings += bytes;
  }
  return font + table + strings;
}

std::string Font(const std::vector<NameRecord> &names) { return FontAt(0, names); }

std::string Collection(const std::vector<std::vector<NameRecord>> &fonts) {
  std::string header = "ttcf";
  Put32(header, 0x00010000);
  Put32(header, static_cast<uint32_t>(fonts.size()));
  // The collection header is 12 bytes plus 4 per font offset, so one font starts at 16.
  uint32_t at = static_cast<uint32_t>(12 + 4 * fonts.size());
  std::string bodies;
  for (const std::vector<NameRecord> &names : fonts) {
    Put32(header, at + static_cast<uint32_t>(bodies.size()));
    bodies += FontAt(at + static_cast<uint32_t>(bodies.size()), names);
  }
  return header + bodies;
}

}  // namespace fonttest
