/*
 * Checks, splits and joins registry key paths, compares names through one upper-case fold, and
 * maps a logical path to the stored path that a 32-bit view reaches. SplitKeyPath and JoinKeyPath
 * convert between a backslash string and a component vector. ViewPath tests that vector against
 * the kRedirections table in order and inserts a Wow6432Node component after the first subtree
 * that matches. SameName is the single case rule for both the path prefixes and the child lists.
 */
#include "RegistryPath.h"

#include <algorithm>

#include <winerror.h>

namespace machine {

namespace {

// A longer component fails SplitKeyPath with ERROR_INVALID_PARAMETER, while malformed components
// fail it with ERROR_BAD_PATHNAME.
constexpr uint32_t kMaxKeyNameUnits = 255;
constexpr char16_t kWow6432Node[] = u"Wow6432Node";

// The subtrees whose 32-bit view lives elsewhere. An "all but" entry
// redirects the subtree itself and every child except the listed ones; an
// "only" entry redirects just the listed children.
struct Redirection {
  // Up to three components; an empty view ends the subtree early, so the second entry has depth 2.
  std::u16string_view subtree[3];
  bool onlyListed;
  std::u16string_view children[5];
};
// Order matters because ViewPath stops at the first matching entry, even when that entry leaves
// the path alone. With the Software entry alone, Machine\Software\Classes\CLSID would stay
// unredirected, because Classes is excluded there.
constexpr Redirection kRedirections[] = {
    {{kMachineRoot, u"Software", u"Classes"},
     true,
     {u"CLSID", u"DirectShow", u"Interface", u"Media Type", u"MediaFoundation"}},
    {{kMachineRoot, u"Software", {}}, false, {u"Classes"}},
};

// Index of the first empty view, or 3 when all three are set.
size_t Length(const std::u16string_view (&parts)[3]) {
  return static_cast<size_t>(std::find(std::begin(parts), std::end(parts), std::u16string_view()) - std::begin(parts));
}

// Empty padding slots never match, so a short list cannot match an empty name.
bool Listed(const std::u16string_view (&children)[5], std::u16string_view name) {
  return std::any_of(std::begin(children), std::end(children),
                     [&](std::u16string_view child) { return !child.empty() && SameName(child, name); });
}

}  // namespace

// Only a-z and Latin-1 0xE0..0xFE, except 0xF7, move down by 0x20; other units are kept. For
// example, u"straße" folds to u"STRAßE", because ß is 0xDF and lies outside the range.
std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t &unit : folded)
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)) unit -= 0x20;
  return folded;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  // Folding never changes the length, so comparing sizes first is a valid shortcut.
  return a.size() == b.size() && FoldName(a) == FoldName(b);
}

uint32_t SplitKeyPath(std::u16string_view path, std::vector<std::u16string> &components) {
  components.clear();
  // Only one trailing backslash is dropped, so "a\\" gives {"a"} but "a\\\\" leaves an empty last
  // component and is refused. A path of just "\" gives 0 with no components.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return 0;
  size_t start = 0;
  while (true) {
    // For the last component find returns npos, which min turns into the path's end.
    size_t end = std::min(path.find(u'\\', start), path.size());
    std::u16string_view part = path.substr(start, end - start);
    uint32_t error = 0;
    // A leading or doubled backslash shows up here as an empty part.
    if (part.empty() || part == u"." || part == u".." || part.find(u'\0') != std::u16string_view::npos)
      error = ERROR_BAD_PATHNAME;
    else if (part.size() > kMaxKeyNameUnits)
      error = ERROR_INVALID_PARAMETER;
    if (error != 0) {
      // On error the output holds no partial components.
      components.clear();
      return error;
    }
    components.emplace_back(part);
    if (end == path.size()) return 0;
    start = end + 1;
  }
}

// An empty vector gives an empty string; for accepted components this reverses SplitKeyPath.
std::u16string JoinKeyPath(const std::vector<std::u16string> &components) {
  std::u16string path;
  for (const std::u16string &part : components) {
    if (!path.empty()) path += u'\\';
    path += part;
  }
  return path;
}

std::vector<std::u16string> ViewPath(const std::vector<std::u16string> &logical, uint32_t viewBits) {
  // Any value other than 32, not only 64, returns the path unchanged.
  if (viewBits != 32) return logical;
  for (const Redirection &entry : kRedirections) {
    size_t depth = Length(entry.subtree);
    if (logical.size() < depth ||
        !std::equal(entry.subtree, entry.subtree + depth, logical.begin(),
                    [](std::u16string_view a, const std::u16string &b) { return SameName(a, b); }))
      continue;
    // Example: for {Machine,Software,Foo}, the first entry fails on "Foo" versus "Classes". The
    // second entry matches at depth 2, and "Foo" is unlisted, which equals onlyListed false, so
    // the path is redirected.
    bool redirect = logical.size() == depth ? !entry.onlyListed
                                            : !SameName(logical[depth], kWow6432Node) &&
                                                  Listed(entry.children, logical[depth]) == entry.onlyListed;
    if (!redirect) return logical;
    // Continuing the example, this builds Machine, Software, Wow6432Node, then Foo.
    std::vector<std::u16string> stored(logical.begin(), logical.begin() + static_cast<ptrdiff_t>(depth));
    stored.emplace_back(kWow6432Node);
    stored.insert(stored.end(), logical.begin() + static_cast<ptrdiff_t>(depth), logical.end());
    return stored;
  }
  return logical;
}

}  // namespace machine
