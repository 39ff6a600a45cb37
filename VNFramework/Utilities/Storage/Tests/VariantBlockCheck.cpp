#include "VariantBlockCheck.h"

#include <cstring>
#include <vector>

#include "Utilities/Storage/Variant.h"

namespace VN::Testing {
namespace {

// Nesting deeper than this is still decoded, only not walked further, so that
// a long chain of one-item lists cannot exhaust the stack.
constexpr int kMaxDepth = 16;
constexpr int32_t kSentinel = 0x5A5A5A5A;

std::vector<uint8_t> ValueBytes(const Variant &v) {
  size_t n;
  const auto *p = static_cast<const uint8_t *>(v.GetData(&n));
  return n != 0 ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// Reads every getter so that a sanitizer sees any out-of-bounds access.
void TouchGetters(const Variant &v, std::string &error) {
  v.GetBool();
  v.GetInt32();
  v.GetInt64();
  v.GetFloat();
  v.GetDouble();
  size_t raw;
  v.GetRawData(&raw);
  if (const char *s = v.GetString()) {
    size_t n;
    v.GetData(&n);
    if (std::strlen(s) + 1 > n) error = "string value runs past its data";
  }
}

std::string CheckDecoded(const Variant &v, int depth);

std::string CheckList(const Variant &list, int depth) {
  size_t size;
  list.GetData(&size);
  // Every item takes at least a header, so more items than this means the
  // walk did not advance.
  const size_t maxItems = size / 12;
  Variant item;
  for (size_t i = 0;; ++i) {
    if (list.GetListItem(static_cast<int32_t>(i), item) != 0) {
      if (item.GetType() != 0) return "failed GetListItem left its output set";
      return {};
    }
    if (i >= maxItems) return "list yields more items than its size allows";
    if (depth < kMaxDepth) {
      std::string error = CheckDecoded(item, depth + 1);
      if (!error.empty()) return error;
    }
  }
}

std::string CheckDecoded(const Variant &v, int depth) {
  const int32_t type = v.GetType();
  if (type < 0 || type > 10 || type == 6 || type == 7) return "decoded value has type " + std::to_string(type);
  std::string error;
  TouchGetters(v, error);
  if (!error.empty()) return error;

  size_t n;
  v.GetData(&n);
  std::vector<uint8_t> encoded(n + 12);
  if (v.WriteBlock(encoded.data(), encoded.size()) != static_cast<HRESULT>(encoded.size()))
    return "decoded value does not encode";
  Variant again;
  if (Variant::ReadBlock(again, encoded.data(), encoded.size()) != S_OK) return "re-encoded block is refused";
  if (again.GetType() != type || ValueBytes(again) != ValueBytes(v)) return "re-encoded block decodes differently";
  return type == 10 ? CheckList(v, depth) : std::string();
}

}  // namespace

std::string CheckVariantBlock(const uint8_t *data, size_t size) {
  Variant v;
  v.SetInt32(kSentinel);
  if (Variant::ReadBlock(v, data, size) != S_OK)
    return v.GetType() == 2 && v.GetInt32() == kSentinel ? std::string() : "refused block changed its target";
  return CheckDecoded(v, 0);
}

}  // namespace VN::Testing
