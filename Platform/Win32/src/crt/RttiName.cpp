// Rewrites the Itanium demangler's spelling of a type into the Windows
// compiler's: class-keys in front of class types, "," between template
// arguments, Windows names for the built-in types whose widths we map
// (WCHAR is char16_t, LONG is int, 64-bit integers are long here).
#include <platform/RttiName.h>

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Guards every access to DeclaredKeys, both the lookups in ClassType and the stores in
// RttiDeclareKey.
std::mutex g_keysLock;
// Maps a type's demangled name to the key word set by RttiDeclareKey. The map is built on first
// use and never destroyed, so it can still be used during static destruction.
std::map<std::string, std::string> &DeclaredKeys() {
  static auto *keys = new std::map<std::string, std::string>;
  return *keys;
}

std::string Demangle(const char *mangled) {
  if (*mangled == '*') ++mangled;  // GCC marks names of internal linkage
  int status = 0;
  char *text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // If demangling fails, the text is returned as it stands, after any leading '*' has been
  // skipped.
  if (status != 0 || !text) return mangled;
  std::string result = text;
  std::free(text);
  return result;
}

struct BuiltinSpelling {
  std::string_view demangled;
  std::string_view windows;
};

// Only an exact match of the whole word sequence is rewritten. For example, "unsigned int" becomes
// "unsigned long", while "short" or "unsigned char" stay as they are.
constexpr BuiltinSpelling kBuiltins[] = {
    {"char16_t", "wchar_t"},
    {"int", "long"},
    {"unsigned int", "unsigned long"},
    {"long", "__int64"},
    {"unsigned long", "unsigned __int64"},
    {"long long", "__int64"},
    {"unsigned long long", "unsigned __int64"},
};

constexpr std::string_view kBuiltinWords[] = {"void",    "bool",    "char",     "signed",   "unsigned",
                                              "short",   "int",     "long",     "float",    "double",
                                              "wchar_t", "char8_t", "char16_t", "char32_t", "__int128"};

constexpr std::string_view kAnonymous = "(anonymous namespace)";

// Namespaces the standard library inserts that the Windows spelling lacks.
constexpr std::string_view kInlineNamespaces[] = {"__cxx11", "__1"};

bool IsBuiltinWord(std::string_view word) {
  for (auto w : kBuiltinWords)
    if (w == word) return true;
  return false;
}

bool IsInlineNamespace(std::string_view word) {
  for (auto w : kInlineNamespaces)
    if (w == word) return true;
  return false;
}

std::string SpellBuiltin(const std::string &words) {
  for (const auto &b : kBuiltins)
    if (b.demangled == words) return std::string(b.windows);
  return words;
}

// A recursive-descent rewriter over m_s, where m_i is the read position. Because m_s is a
// reference, the string must outlive the Formatter, as it does in RttiFormatDemangled.
class Formatter {
 public:
  explicit Formatter(const std::string &text) : m_s(text) {}

  std::string Run() {
    // Only one type is parsed; its rewritten spelling comes first, and the unread rest is copied
    // after it unchanged.
    std::string result = Type();
    // Whatever the grammar below does not know is kept as it stands.
    result += m_s.substr(m_i);
    return result;
  }

 private:
  bool AtEnd() const { return m_i >= m_s.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_s[m_i]; }
  bool StartsWith(std::string_view t) const { return std::string_view(m_s).substr(m_i).starts_with(t); }
  void SkipSpaces() {
    while (Peek() == ' ') ++m_i;
  }
  static bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  std::string Word() {
    size_t start = m_i;
    while (IsWordChar(Peek())) ++m_i;
    return m_s.substr(start, m_i - start);
  }

  // A non-type template argument: 256, 256u, 4ul, (char)65, true.
  std::string Literal() {
    // A parenthesised cast is skipped and integer suffixes are dropped. For example, "(char)65"
    // gives "65" and "4ul" gives "4".
    if (Peek() == '(') {
      while (!AtEnd() && Peek() != ')') ++m_i;
      ++m_i;
    }
    std::string value;
    if (Peek() == '-') value += m_s[m_i++];
    while (std::isdigit(static_cast<unsigned char>(Peek()))) value += m_s[m_i++];
    while (Peek() == 'u' || Peek() == 'l' || Peek() == 'U' || Peek() == 'L') ++m_i;
    return value;
  }

  // Called with m_i on '<'. Each argument is parsed as a type, and the ", " separators become ",".
  // For example, "<int, long>" becomes "<long,__int64>".
  std::string TemplateArguments() {
    std::string result = "<";
    ++m_i;
    for (bool first = true; !AtEnd(); first = false) {
      SkipSpaces();
      if (Peek() == '>') break;
      if (!first) result += ',';
      result += Type();
      SkipSpaces();
      if (Peek() == ',') ++m_i;
    }
    ++m_i;
    return result + ">";
  }

  std::string ClassType() {
    size_t start = m_i;
    std::string name;
    for (;;) {
      // For example, "(anonymous namespace)::Foo" is spelled "`anonymous namespace'::Foo".
      if (StartsWith(kAnonymous)) {
        m_i += kAnonymous.size();
        name += "`anonymous namespace'";
      } else {
        std::string word = Word();
        // An inline namespace is dropped only when "::" follows it, so
        // "std::__cxx11::basic_string" becomes "std::basic_string".
        if (IsInlineNamespace(word) && StartsWith("::")) {
          m_i += 2;
          continue;
        }
        name += word;
      }
      if (Peek() == '<') name += TemplateArguments();
      if (!StartsWith("::")) break;
      m_i += 2;
      name += "::";
    }
    std::string key = "class";
    {
      std::lock_guard<std::mutex> lock(g_keysLock);
      // The lookup uses the demangled text span of the whole qualified name, which is the same
      // spelling that RttiDeclareKey stores. If no key was declared, the name gets "class".
      auto found = DeclaredKeys().find(m_s.substr(start, m_i - start));
      if (found != DeclaredKeys().end()) key = found->second;
    }
    key += ' ';
    return key + name;
  }

  std::string BuiltinType() {
    std::string words;
    for (;;) {
      // Consecutive built-in words are joined and looked up together. For example, "unsigned long"
      // maps to "unsigned __int64". Restoring the mark leaves a following non-built-in word, such
      // as "const", for Qualifiers.
      size_t mark = m_i;
      SkipSpaces();
      std::string word = Word();
      if (!IsBuiltinWord(word)) {
        m_i = mark;
        break;
      }
      if (!words.empty()) words += ' ';
      words += word;
    }
    return SpellBuiltin(words);
  }

  // Trace for "char const*": BuiltinType yields "char", then this loop appends " const" and then "
  // *", giving "char const *".
  std::string Qualifiers() {
    std::string result;
    for (;;) {
      size_t mark = m_i;
      SkipSpaces();
      if (StartsWith("const") || StartsWith("volatile")) {
        result += ' ';
        result += Word();
      } else if (Peek() == '*' || Peek() == '&') {
        result += " ";
        while (Peek() == '*' || Peek() == '&') result += m_s[m_i++];
      } else {
        m_i = mark;
        return result;
      }
    }
  }

  std::string Type() {
    SkipSpaces();
    char c = Peek();
    // A '(' that is not "(anonymous namespace)" starts a cast literal such as "(char)65".
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || (c == '(' && !StartsWith(kAnonymous)))
      return Literal();
    size_t mark = m_i;
    // The first word is read ahead only to pick the branch; m_i is then reset so that the chosen
    // branch reads the word itself.
    std::string first = Word();
    m_i = mark;
    std::string base;
    if (first == "true" || first == "false")
      base = Word();
    else if (IsBuiltinWord(first))
      base = BuiltinType();
    else
      base = ClassType();
    return base + Qualifiers();
  }

  const std::string &m_s;
  size_t m_i = 0;
};

}  // namespace

std::string RttiFormatDemangled(const std::string &demangled) { return Formatter(demangled).Run(); }

std::string RttiTypeName(const std::type_info &type) { return RttiFormatDemangled(Demangle(type.name())); }

std::string RttiScopeName(const std::type_info &type) {
  std::string name = RttiTypeName(type);
  // Only the leading key is removed. For example, "class std::vector<class Foo>" keeps its inner
  // "class".
  for (std::string_view key : {"class ", "struct ", "union ", "enum "})
    if (std::string_view(name).starts_with(key)) return name.substr(key.size());
  return name;
}

void RttiDeclareKey(const std::type_info &type, const char *key) {
  std::string name = Demangle(type.name());
  std::lock_guard<std::mutex> lock(g_keysLock);
  // A repeated declaration for the same type replaces the earlier key.
  DeclaredKeys()[name] = key;
}
