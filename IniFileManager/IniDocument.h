// One ini file in memory: sections of "key=value" lines, in file order. Lines
// that are neither (comments, blank lines, text this reader does not
// understand) are kept as they are and written back, so a save never loses
// what another writer put there. Names compare without ASCII case, as ini
// files are read on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  // Paths are "Section\Key" (or with "/"); a key without a section lives
  // before the first section header.
  std::optional<std::string> Get(std::string_view path) const;
  // False, with nothing changed, for what the file cannot carry so that it
  // reads back the same: a key that is empty, has blanks at either end,
  // holds "=" or starts a comment (";", "#") or a section header ("["); a
  // value or a new section name with blanks at either end; a line break in
  // any of them; a value ending in "]" for a key read from the file that
  // starts with "[".
  bool Set(std::string_view path, std::string_view value);
  bool Remove(std::string_view path);
  bool NodeExists(std::string_view path) const;
  // The keys of a section, in file order.
  std::vector<std::string> Keys(std::string_view section) const;

  // Arrays are keys "Name[0]", "Name[1]", ... of the path's section.
  int ArrayCount(std::string_view path) const;
  // False, with nothing changed, when the items' keys cannot be stored (the
  // first new item fails then; the others differ only in their digits).
  bool SetArrayCount(std::string_view path, int count);
  bool RemoveArrayItem(std::string_view path, int index);
  static std::string ItemPath(std::string_view path, int index);

 private:
  struct Line {
    bool isKey;
    std::string key;   // for a key line
    std::string text;  // the value of a key line, else the whole raw line
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  Section *FindSection(std::string_view name);
  const Section *FindSection(std::string_view name) const;
  Line *FindKey(std::string_view path);
  const Line *FindKey(std::string_view path) const;

  std::vector<Section> sections_{Section{}};  // the first is the unnamed one
};

}  // namespace ini
