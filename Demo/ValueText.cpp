/*
 * Turns a Variant into report text by its type: empty, strings and lists are handled by name, any
 * type ordered after kDouble becomes a byte dump, and the rest are scalars printed through
 * VariantEx::ToString.
 */
#include "ValueText.h"

#include <cstdio>

#include "Utilities/Storage/VariantBlock.h"
#include "Utilities/Storage/VariantEx.h"

namespace Demo {

namespace {

// Long blocks are cut: the report shows their size and first bytes.
constexpr size_t kShownBytes = 16;

std::string BytesText(const VN::Variant &value) {
  size_t size = 0;
  const auto *bytes = static_cast<const BYTE *>(value.GetData(&size));
  std::string text = std::to_string(size) + " bytes";
  // A null or empty block prints only its size, for example "0 bytes".
  if (bytes == nullptr || size == 0) return text;
  text += ":";
  for (size_t i = 0; i < size && i < kShownBytes; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02X", bytes[i]);
    text += digits;
  }
  // A 20-byte block shows its first 16 bytes followed by " ...".
  return size > kShownBytes ? text + " ..." : text;
}

}  // namespace

std::string ValueText(const VN::Variant &value) {
  switch (value.GetType()) {
    case VN::VariantBlock::kEmpty:
      return "(empty)";
    case VN::VariantBlock::kString:
      return std::string("\"") + (value.GetString() ? value.GetString() : "") + "\"";
    case VN::VariantBlock::kList: {
      std::string text = "[";
      VN::Variant item;
      // Items are read until GetListItem returns nonzero; each is formatted by this same function,
      // so nested lists nest their brackets.
      for (int32_t i = 0; value.GetListItem(i, item) == 0; ++i) text += (i ? ", " : "") + ValueText(item);
      return text + "]";
    }
    default:
      break;
  }
  if (value.GetType() > VN::VariantBlock::kDouble) return BytesText(value);
  VN::VariantEx scalar;
  // Copies the scalar into a VariantEx to use its ToString.
  scalar.Variant::Assign(value);
  return scalar.ToString().ToNarrow().GetChars();
}

}  // namespace Demo
