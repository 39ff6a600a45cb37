/*
 * Keeps a profile as its list of text lines, so lines that are not edited, comments and blank
 * lines included, are written back unchanged. ParseProfile splits the decoded bytes into lines and
 * remembers whether the file started with the FF FE mark. Lookups find the first section whose
 * name InfNamesEqual matches and, inside it, the first line with '=' whose key matches.
 * WriteProfileEntry edits the lines in place, and SerializeProfile writes them back with CRLF
 * endings in the encoding that was read.
 */
#include <platform/ProfileText.h>

#include <platform/InfMatch.h>

namespace win32 {
namespace {

// Only spaces and tabs are trimmed, and an all-blank line becomes empty.
std::u16string TrimBlanks(std::u16string_view s) {
  size_t first = s.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  return std::u16string(s.substr(first, s.find_last_not_of(u" \t") - first + 1));
}

// A line "[name]" opens a section; the name, or nothing for another line.
bool SectionName(const std::u16string &line, std::u16string *name) {
  std::u16string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed[0] != u'[') return false;
  // Without ']' the rest of the line is the name, so "[Main" gives "Main" and "[ A ] x" gives "A".
  size_t close = trimmed.find(u']');
  *name = TrimBlanks(
      std::u16string_view(trimmed).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  return true;
}

// The key of an entry line (a line without '=' is a key without a value).
std::u16string EntryKey(const std::u16string &line) {
  // With no '=', find returns npos and the whole trimmed line is the key, so "Key = v" gives
  // "Key".
  return TrimBlanks(std::u16string_view(line).substr(0, line.find(u'=')));
}

std::u16string EntryValue(const std::u16string &line) {
  size_t equals = line.find(u'=');
  if (equals == std::u16string::npos) return {};
  std::u16string value = TrimBlanks(std::u16string_view(line).substr(equals + 1));
  // One pair of matching quotes is stripped: "\"x\"" gives x, while "'x\"" or a lone quote stays
  // as it is.
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

// The lines [begin, end) of the first section of that name after its header.
bool FindSection(const ProfileText &text, std::u16string_view section, size_t *begin, size_t *end) {
  std::u16string name;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    // Later sections of the same name are never reached. end stops at the next header or at the
    // end of the file, so trailing blank and comment lines belong to the section.
    if (!SectionName(text.lines[i], &name) || !InfNamesEqual(name, section)) continue;
    *begin = i + 1;
    *end = *begin;
    while (*end < text.lines.size() && !SectionName(text.lines[*end], &name)) ++*end;
    return true;
  }
  return false;
}

// The line of the key within [begin, end), or end.
size_t FindEntry(const ProfileText &text, size_t begin, size_t end, std::u16string_view key) {
  for (size_t i = begin; i < end; ++i) {
    const std::u16string &line = text.lines[i];
    // Lines without '=' are skipped here, so a bare key that ProfileKeyNames lists never has a
    // value found.
    if (TrimBlanks(line).empty() || line.find(u'=') == std::u16string::npos) continue;
    if (InfNamesEqual(EntryKey(line), key)) return i;
  }
  return end;
}

}  // namespace

ProfileText ParseProfile(std::string_view bytes) {
  ProfileText text;
  text.utf16 = bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE";
  std::u16string all = InfTextFromBytes(bytes);
  size_t begin = 0;
  // "a\n\nb" gives "a", "", "b". A final "\n" adds no empty last line, because the loop stops at
  // the end of the text.
  while (begin < all.size()) {
    size_t stop = all.find(u'\n', begin);
    if (stop == std::u16string::npos) stop = all.size();
    std::u16string line = all.substr(begin, stop - begin);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    text.lines.push_back(std::move(line));
    begin = stop + 1;
  }
  return text;
}

std::string SerializeProfile(const ProfileText &text) {
  std::u16string all;
  // Every line gets CRLF, so a file that had no final newline gains one.
  for (const std::u16string &line : text.lines) all += line + u"\r\n";
  std::string bytes;
  if (text.utf16) {
    bytes = "\xFF\xFE";
    for (char16_t c : all) {
      // Each unit is written low byte first, following the FF FE mark.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  } else {
    // Units up to 0xFF stay one byte, so 0xE9 stays 0xE9, while anything above, such as 0x3A9,
    // becomes '?'.
    for (char16_t c : all) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    // Text that starts with a UTF-8 byte-order mark's bytes would lose them
    // to the next read, which skips one mark, and text that starts with a
    // UTF-16 mark's bytes would read as UTF-16: a UTF-8 mark in front keeps
    // both as they are.
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE")) bytes.insert(0, "\xEF\xBB\xBF");
  }
  return bytes;
}

std::vector<std::u16string> ProfileSectionNames(const ProfileText &text) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (const std::u16string &line : text.lines)
    if (SectionName(line, &name)) names.push_back(name);
  return names;
}

std::optional<std::vector<std::u16string>> ProfileKeyNames(const ProfileText &text, std::u16string_view section) {
  size_t begin = 0, end = 0;
  if (!FindSection(text, section, &begin, &end)) return std::nullopt;
  std::vector<std::u16string> names;
  for (size_t i = begin; i < end; ++i)
    if (!TrimBlanks(text.lines[i]).empty()) names.push_back(EntryKey(text.lines[i]));
  return names;
}

std::optional<std::u16string> ProfileValue(const ProfileText &text, std::u16string_view section,
                                           std::u16string_view key) {
  size_t begin = 0, end = 0;
  if (!FindSection(text, section, &begin, &end)) return std::nullopt;
  size_t line = FindEntry(text, begin, end, key);
  if (line == end) return std::nullopt;
  return EntryValue(text.lines[line]);
}

void WriteProfileEntry(ProfileText &text, std::u16string_view section, const char16_t *key, const char16_t *value) {
  size_t begin = 0, end = 0;
  bool hasSection = FindSection(text, section, &begin, &end);
  if (!key) {
    // A null key removes the header at begin - 1 and all of its lines, for the first section of
    // that name only.
    if (hasSection)
      text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                       text.lines.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (!value) {
    // Without the section, or without the entry, nothing changes.
    size_t line = hasSection ? FindEntry(text, begin, end, key) : end;
    if (line != end) text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(line));
  } else {
    // The key is written exactly as given, not trimmed or quoted.
    std::u16string entry = std::u16string(key) + u"=" + value;
    if (!hasSection) {
      // A missing section is appended at the end of the file with its entry.
      text.lines.push_back(u"[" + std::u16string(section) + u"]");
      text.lines.push_back(entry);
    } else if (size_t line = FindEntry(text, begin, end, key); line != end) {
      // The whole line is replaced, losing its spacing and quotes.
      text.lines[line] = entry;
    } else {
      size_t after = end;
      while (after > begin && TrimBlanks(text.lines[after - 1]).empty()) --after;
      text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(after), entry);
    }
  }
}

}  // namespace win32
