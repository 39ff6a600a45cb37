// libFuzzer entry for menu trees built from string-table entries: the input
// is UTF-16 (byte pairs) of lines "key=value", built as given and as a
// string table's entries are (ordered by position first); every tree must
// end, and every item's parent is the node that holds it.
//   scripts/fuzz.sh MenuDescriptorFuzz 60
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Controls/Menus/MenuDescriptor.h"

namespace {

void CheckTree(const VN::LMenuDescriptor &node, int depth) {
  if (depth > 10000) std::abort();
  for (LONG k = 0; k < node.GetItemCount(); ++k) {
    const auto item = node.GetItem(k);
    if (item->GetParent() != &node) {
      std::fprintf(stderr, "item %ld has another parent\n", static_cast<long>(k));
      std::abort();
    }
    CheckTree(*item, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VN::LMenuDescriptor::Pairs pairs;
  std::vector<WCHAR> key, value;
  bool inValue = false;
  auto finish = [&] {
    key.push_back(0);
    value.push_back(0);
    pairs.emplace_back(VN::StringW(key.data()), VN::StringW(value.data()));
    key.clear();
    value.clear();
    inValue = false;
  };
  for (size_t i = 0; i + 1 < size; i += 2) {
    const WCHAR c = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    if (c == u'\n') finish();
    else if (c == u'=' && !inValue) inValue = true;
    else if (c != 0) (inValue ? value : key).push_back(c);
  }
  finish();
  CheckTree(*VN::LMenuDescriptor::BuildFromStrings(pairs), 0);
  VN::LMenuDescriptor::OrderByPosition(pairs);
  CheckTree(*VN::LMenuDescriptor::BuildFromStrings(pairs), 0);
  return 0;
}
