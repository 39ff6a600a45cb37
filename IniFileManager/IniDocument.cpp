#include "IniDocument.h"

#include <algorithm>

namespace ini {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Section and key of a path: the part before the last separator, the rest.
std::pair<std::string_view, std::string_view> Split(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return {{}, path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

// A key reads back as itself from "key=value": not empty, no blanks at
// either end, no "=" or line break, and not the start of a comment or of a
// section header.
bool StorableKey(std::string_view key) {
  return !key.empty() && Trim(key) == key && key.find_first_of("=\r\n") == std::string_view::npos &&
         key[0] != ';' && key[0] != '#' && key[0] != '[';
}

// Values and section names are read trimmed, up to the end of their line.
bool StorableText(std::string_view text) {
  return Trim(text) == text && text.find_first_of("\r\n") == std::string_view::npos;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  // A byte-order mark of a file saved by an editor is not part of a name.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      document.sections_.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    size_t equals = line.find('=');
    bool isKey = !line.empty() && line[0] != ';' && line[0] != '#' && equals != std::string_view::npos &&
                 !Trim(line.substr(0, equals)).empty();
    if (isKey)
      document.sections_.back().lines.push_back(
          {true, std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
    else
      document.sections_.back().lines.push_back({false, {}, std::string(raw)});
  }
  return document;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const Section &section : sections_) {
    if (&section != &sections_.front()) out += "[" + section.name + "]\r\n";
    for (const Line &line : section.lines) out += (line.isKey ? line.key + "=" + line.text : line.text) + "\r\n";
  }
  // Text that starts with the byte-order mark's bytes (a first key named so,
  // a file that had two marks) would lose them to the next read; a mark in
  // front is what that read takes off.
  if (out.starts_with(kByteOrderMark)) out.insert(0, kByteOrderMark);
  return out;
}

const IniDocument::Section *IniDocument::FindSection(std::string_view name) const {
  if (name.empty()) return &sections_.front();
  for (const Section &section : sections_)
    if (&section != &sections_.front() && SameName(section.name, name)) return &section;
  return nullptr;
}

IniDocument::Section *IniDocument::FindSection(std::string_view name) {
  return const_cast<Section *>(static_cast<const IniDocument *>(this)->FindSection(name));
}

const IniDocument::Line *IniDocument::FindKey(std::string_view path) const {
  auto [sectionName, key] = Split(path);
  const Section *section = FindSection(sectionName);
  if (!section || key.empty()) return nullptr;
  for (const Line &line : section->lines)
    if (line.isKey && SameName(line.key, key)) return &line;
  return nullptr;
}

IniDocument::Line *IniDocument::FindKey(std::string_view path) {
  return const_cast<Line *>(static_cast<const IniDocument *>(this)->FindKey(path));
}

std::optional<std::string> IniDocument::Get(std::string_view path) const {
  const Line *line = FindKey(path);
  if (!line) return std::nullopt;
  return line->text;
}

bool IniDocument::Set(std::string_view path, std::string_view value) {
  if (!StorableText(value)) return false;
  if (Line *line = FindKey(path)) {
    // Another writer's key may start with "["; with a value ending in "]"
    // its line would read back as a section header.
    if (line->key.front() == '[' && value.ends_with(']')) return false;
    line->text = std::string(value);
    return true;
  }
  auto [sectionName, key] = Split(path);
  if (!StorableKey(key)) return false;
  Section *section = FindSection(sectionName);
  if (!section) {
    if (!StorableText(sectionName)) return false;
    sections_.push_back({std::string(sectionName), {}});
    section = &sections_.back();
  }
  // Before the blank lines that end the section, so the file keeps its look.
  auto at = section->lines.end();
  while (at != section->lines.begin() && !(at - 1)->isKey && Trim((at - 1)->text).empty()) --at;
  section->lines.insert(at, {true, std::string(key), std::string(value)});
  return true;
}

bool IniDocument::Remove(std::string_view path) {
  auto [sectionName, key] = Split(path);
  Section *section = FindSection(sectionName);
  if (!section) return false;
  auto found = std::find_if(section->lines.begin(), section->lines.end(),
                            [&, key = key](const Line &line) { return line.isKey && SameName(line.key, key); });
  if (found == section->lines.end()) return false;
  section->lines.erase(found);
  return true;
}

bool IniDocument::NodeExists(std::string_view path) const {
  return (!path.empty() && FindSection(path)) || FindKey(path);
}

std::vector<std::string> IniDocument::Keys(std::string_view sectionName) const {
  std::vector<std::string> keys;
  if (const Section *section = FindSection(sectionName))
    for (const Line &line : section->lines)
      if (line.isKey) keys.push_back(line.key);
  return keys;
}

std::string IniDocument::ItemPath(std::string_view path, int index) {
  return std::string(path) + "[" + std::to_string(index) + "]";
}

int IniDocument::ArrayCount(std::string_view path) const {
  int count = 0;
  while (FindKey(ItemPath(path, count))) ++count;
  return count;
}

bool IniDocument::SetArrayCount(std::string_view path, int count) {
  int current = ArrayCount(path);
  for (int i = current; i < count; ++i)
    if (!Set(ItemPath(path, i), "")) return false;
  for (int i = current - 1; i >= count; --i) Remove(ItemPath(path, i));
  return true;
}

bool IniDocument::RemoveArrayItem(std::string_view path, int index) {
  int count = ArrayCount(path);
  if (index < 0 || index >= count) return false;
  for (int i = index; i + 1 < count; ++i) Set(ItemPath(path, i), *Get(ItemPath(path, i + 1)));
  return Remove(ItemPath(path, count - 1));
}

}  // namespace ini
