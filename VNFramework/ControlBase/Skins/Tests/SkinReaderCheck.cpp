/*
 * Checks the reader's promises on any input. The first byte picks string-table mode and one of
 * four locales, and the rest is copied into a heap block of exactly that size and parsed by a new
 * factory. In skin mode, CheckControl walks each skin's descriptor tree recursively, and the same
 * factory then parses a known good skin. The result is the first promise found broken, or empty.
 */
#include "SkinReaderCheck.h"

#include <cstring>
#include <memory>

#include "ControlBase/Skins/ControlFactory.h"

namespace VN::Testing {

namespace {

using String = StringT<WCHAR, char>;

// Indexed by bits 1-2 of the first byte.
constexpr LONG kLocales[4] = {0x0409, 0x0407, 0x0C04, 9};

std::string CheckControl(const LControlDescriptor &control, bool complete, int depth) {
  // Depth is 0 at a skin root, and anything deeper than the reader's limit counts as a failure.
  if (depth > static_cast<int>(LControlFactory::kMaxSubControlDepth)) return "descriptor tree past the depth limit";
  const bool root = control.parent == nullptr;
  if (root && !control.className.EqualsChars(u"Application")) return "a skin root of another class";
  if (!root && !control.layoutDescriptor) return "a control without layout";
  const RCPtr<LControlDescriptor> copy = control.Copy();
  if (copy->children.GetCount() != control.children.GetCount()) return "a copy with other children";
  if (control.layoutDescriptor) {
    AxisPosition position;
    AxisSize size;
    // Placement is asked of a clone, and any answer other than S_OK is a failure.
    if (control.layoutDescriptor->Clone()->GetPlacement(1, position, size) != S_OK) return "placement refused";
  }
  // The lowest LONG, written this way because the literal 2147483648 does not fit an int.
  LONG order = -2147483647 - 1;
  for (LONG i = 0; i < control.children.GetCount(); ++i) {
    const LControlDescriptor &child = **control.children.GetAt(i);
    if (child.parent != &control) return "a child whose parent is another";
    // Checked only after a successful parse and not among a skin root's children. The previous
    // order still advances on every child.
    if (complete && !root && child.layoutDescriptor->layoutOrder < order) return "children out of layout order";
    order = child.layoutDescriptor->layoutOrder;
    const std::string error = CheckControl(child, complete, depth + 1);
    if (!error.empty()) return error;
  }
  return "";
}

}  // namespace

std::string CheckSkinReader(const uint8_t *data, size_t size) {
  // With fewer than 2 bytes there is no document after the mode byte.
  if (size < 2) return "";
  const bool stringTables = (data[0] & 1) != 0;
  const LONG lcid = kLocales[(data[0] >> 1) & 3];
  // An exactly sized block, so that AddressSanitizer sees any read past it.
  const size_t length = size - 1;
  std::unique_ptr<char[]> document(new char[length]);
  std::memcpy(document.get(), data + 1, length);

  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Fuzz"));
  const HRESULT result = stringTables ? factory->ParseStringTables(document.get(), length, lcid)
                                      : factory->Parse(document.get(), length);
  // The only answers allowed are S_OK and E_FAIL.
  if (result != S_OK && result != E_FAIL) return "Parse answered " + std::to_string(result);
  if (stringTables) {
    // Called for their effect under the sanitizers; the results are not checked.
    factory->GetApplicationStringTable();
    factory->GetFrameworkStringTable();
    return "";
  }
  for (LONG i = 0; i < factory->GetSkinCount(); ++i) {
    const std::string error = CheckControl(*factory->GetSkin(i), result == S_OK, 0);
    if (!error.empty()) return error;
  }
  const LONG skins = factory->GetSkinCount();
  // The length leaves out the terminator. The new skin must be appended, and it must have a child.
  static const char kGood[] = "<R><Skins><Skin Name=\"S\"><SubControl Class=\"C\" Name=\"n\"/></Skin></Skins></R>";
  if (factory->Parse(kGood, sizeof kGood - 1) != S_OK || factory->GetSkinCount() != skins + 1 ||
      !factory->GetSkin(skins)->children.GetCount())
    return "the reader did not start afresh after the input";
  return "";
}

}  // namespace VN::Testing
