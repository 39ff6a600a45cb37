/*
 * Parses INF text into sections of keyed, comma-split lines and picks the driver that best matches
 * a device's ids. ParseInf reads line by line, drops comments and blank lines, and merges a
 * repeated section header into one section; it then replaces %name% keys and values from
 * [Strings]. BestInfMatch walks [Manufacturer] to each models section chosen for this machine's
 * platform decorations. It ranks each model id by its position among the device's hardware ids,
 * then its compatible ids, and keeps the lowest rank with its install section and service. Name
 * comparisons fold only ASCII letters.
 */
#include <platform/InfMatch.h>

#include <cstdlib>

namespace win32 {
namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string_view Trim(std::u16string_view text) {
  constexpr std::u16string_view kBlanks = u" \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::u16string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One line without its comment: ';' outside double quotes starts it.
std::u16string_view WithoutComment(std::u16string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Each quote toggles the state, so after an unmatched quote a ';' no longer starts a comment.
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The comma-separated values of a line's right side; double quotes group
// text (commas included) and are removed, "" inside quotes is one quote.
std::vector<std::u16string> SplitValues(std::u16string_view text) {
  std::vector<std::u16string> values;
  std::u16string value;
  bool quoted = false;
  // The loop runs one past the end so the last value is pushed. A trailing comma therefore gives a
  // final empty value, and an empty text gives one empty value.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == u',' && !quoted)) {
      // Trimming happens after the quotes are removed, so blanks at the ends of a quoted value are
      // trimmed too.
      values.emplace_back(Trim(value));
      value.clear();
    } else if (text[i] == u'"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
        value += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else {
      value += text[i];
    }
  }
  return values;
}

// A key or value "%name%" replaced by [Strings]' value for the name; one
// without such a string stays as written.
void ReplaceString(const InfSection &table, std::u16string &text) {
  // At least one name character is needed, so "%" and "%%" stay as written.
  if (text.size() < 3 || text.front() != u'%' || text.back() != u'%') return;
  std::u16string_view name(text);
  name = name.substr(1, name.size() - 2);
  for (const InfLine &entry : table.lines)
    if (!entry.values.empty() && InfNamesEqual(entry.key, name)) {
      text = entry.values.front();
      return;
    }
}

void ReplaceStrings(InfFile &inf) {
  const InfSection *strings = inf.Find(u"Strings");
  if (!strings) return;
  const InfSection table = *strings;
  for (InfSection &section : inf.sections) {
    // The [Strings] section itself is not rewritten. A replacement is not expanded again, so a
    // name whose value is "%B%" stays "%B%".
    if (InfNamesEqual(section.name, table.name)) continue;
    for (InfLine &line : section.lines) {
      ReplaceString(table, line.key);
      for (std::u16string &value : line.values) ReplaceString(table, value);
    }
  }
}

// 0 for this machine's own platform, 1 for any NT platform, -1 for another
// one; an OS version after the platform ("NTamd64.10.0") is allowed.
int DecorationFit(std::u16string_view decoration) {
  // With no dot, find gives npos and substr keeps the whole text, so both "NTamd64" and
  // "NTamd64.10.0" fit 0.
  std::u16string_view platform = decoration.substr(0, decoration.find(u'.'));
  if (InfNamesEqual(platform, u"NTamd64")) return 0;
  if (InfNamesEqual(platform, u"NT")) return 1;
  return -1;
}

// The models section a [Manufacturer] line names for this machine: its
// best-fitting decoration's section when present, else the plain one.
const InfSection *ModelsSection(const InfFile &inf, const InfLine &line) {
  // values[0] is the base section name and the later values are decorations. Every NTamd64
  // decoration is tried before any NT one, and a decorated section that is absent falls through.
  // For example, base Foo with decorations NT and NTamd64 tries Foo.NTamd64, then Foo.NT, then
  // Foo.
  if (line.values.empty()) return nullptr;
  const std::u16string &base = line.values.front();
  for (int fit : {0, 1})
    for (size_t i = 1; i < line.values.size(); ++i)
      if (DecorationFit(line.values[i]) == fit)
        if (const InfSection *section = inf.Find(base + u"." + line.values[i])) return section;
  return inf.Find(base);
}

std::u16string InstallSection(const InfFile &inf, const std::u16string &base) {
  // Uses the .NTamd64 variant if the INF has it, then .NT, else the plain name even when that
  // section is absent.
  for (std::u16string name : {base + u".NTamd64", base + u".NT"})
    if (inf.Find(name)) return name;
  return base;
}

std::u16string ServiceOf(const InfFile &inf, const std::u16string &installSection) {
  const InfSection *services = inf.Find(installSection + u".Services");
  if (!services) return {};
  std::u16string first;
  for (const InfLine &line : services->lines) {
    if (!InfNamesEqual(line.key, u"AddService") || line.values.empty() || line.values.front().empty()) continue;
    unsigned long flags = 0;
    if (line.values.size() > 1) {
      std::string digits;
      // Non-ASCII units become '?', which stops strtoul. Base 0 accepts decimal, 0x hex or
      // leading-0 octal, and unparsable text gives 0.
      for (char16_t c : line.values[1]) digits += c < 0x80 ? static_cast<char>(c) : '?';
      flags = std::strtoul(digits.c_str(), nullptr, 0);
    }
    // The first AddService with bit 0x2 set wins. Otherwise the first named service is returned,
    // or an empty text when there is none.
    if (flags & 0x2) return line.values.front();
    if (first.empty()) first = line.values.front();
  }
  return first;
}

// Position of `id` in the device's ids (hardware ids first), or npos.
size_t RankOf(std::u16string_view id, const std::vector<std::u16string> &hardwareIds,
              const std::vector<std::u16string> &compatibleIds) {
  size_t position = 0;
  // Hardware ids take ranks 0..n-1 and compatible ids continue from n, so any hardware-id match
  // outranks every compatible-id match. An empty model id never matches.
  for (const auto *ids : {&hardwareIds, &compatibleIds})
    for (const std::u16string &deviceId : *ids) {
      if (!id.empty() && InfNamesEqual(deviceId, id)) return position;
      ++position;
    }
  return std::u16string_view::npos;
}

}  // namespace

bool InfNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

const InfSection *InfFile::Find(std::u16string_view name) const {
  for (const InfSection &section : sections)
    if (InfNamesEqual(section.name, name)) return &section;
  return nullptr;
}

std::u16string InfTextFromBytes(std::string_view bytes) {
  std::u16string text;
  // FF FE means UTF-16LE: units are built little-endian from byte pairs, and an odd last byte is
  // dropped. Other text loses a UTF-8 BOM and then maps one byte to one unit, so multi-byte UTF-8
  // is not decoded.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (char byte : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(byte));
  return text;
}

InfFile ParseInf(std::u16string_view text) {
  InfFile inf;
  InfSection *current = nullptr;
  // After the last line, start reaches size()+1 and the loop ends. Text ending in '\n' adds one
  // empty line, which is skipped; a CR before '\n' is removed by Trim.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = Trim(WithoutComment(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    if (line.front() == u'[') {
      size_t close = line.find(u']');
      // A header without ']' leaves no current section, so the lines up to the next header are
      // dropped.
      if (close == std::u16string_view::npos) {
        current = nullptr;
        continue;
      }
      std::u16string name(Trim(line.substr(1, close - 1)));
      // A repeated header reopens the section already parsed, so its later lines are appended to
      // it.
      current = const_cast<InfSection *>(inf.Find(name));
      if (!current) current = &inf.sections.emplace_back(InfSection{std::move(name), {}});
      continue;
    }
    if (!current) continue;
    InfLine entry;
    size_t equals = line.find(u'=');
    // '=' separates a key only when no quote comes before it. Otherwise the whole line becomes
    // values with an empty key.
    if (equals != std::u16string_view::npos && line.substr(0, equals).find(u'"') == std::u16string_view::npos) {
      entry.key = std::u16string(Trim(line.substr(0, equals)));
      line = line.substr(equals + 1);
    }
    entry.values = SplitValues(line);
    current->lines.push_back(std::move(entry));
  }
  ReplaceStrings(inf);
  return inf;
}

std::optional<InfDriver> BestInfMatch(const InfFile &inf, const std::vector<std::u16string> &hardwareIds,
                                      const std::vector<std::u16string> &compatibleIds) {
  std::optional<InfDriver> best;
  std::u16string provider;
  if (const InfSection *version = inf.Find(u"Version"))
    for (const InfLine &line : version->lines)
      if (InfNamesEqual(line.key, u"Provider") && !line.values.empty()) provider = line.values.front();
  const InfSection *manufacturers = inf.Find(u"Manufacturer");
  // With no [Manufacturer] section there is no driver.
  if (!manufacturers) return best;
  for (const InfLine &maker : manufacturers->lines) {
    const InfSection *models = ModelsSection(inf, maker);
    if (!models) continue;
    for (const InfLine &model : models->lines) {
      // A model line needs an install section name and at least one id.
      if (model.values.size() < 2 || model.values.front().empty()) continue;
      for (size_t i = 1; i < model.values.size(); ++i) {
        size_t rank = RankOf(model.values[i], hardwareIds, compatibleIds);
        // A later match replaces best only with a strictly lower rank, so a tie keeps the match
        // found first in manufacturer and model order.
        if (rank == std::u16string_view::npos || (best && best->rank <= rank)) continue;
        std::u16string install = InstallSection(inf, model.values.front());
        best = InfDriver{maker.key, provider, model.key, install, model.values[i], ServiceOf(inf, install), rank};
      }
    }
  }
  return best;
}

}  // namespace win32
