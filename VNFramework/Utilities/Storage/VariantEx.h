// The value that programs keep and show: its owned bytes live in a counted
// buffer, so a string value can share a narrow string's buffer and copies of
// it share bytes instead of copying them. Adds the text forms of a value,
// numbers read back from string values, and an ordering.
#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

namespace VN {

class VariantEx : public Variant, public IStringable {
 public:
  VariantEx();
  VariantEx(const VariantEx &other);
  VariantEx &operator=(const VariantEx &other);
  ~VariantEx() override;

  // String values (type 9) read as numbers and booleans from their text.
  bool GetBool() const override;
  int32_t GetInt32() const override;
  int64_t GetInt64() const override;
  float GetFloat() const override;
  double GetDouble() const override;
  void *AllocateData(size_t n) override;
  void FreeData(void *p) override;

  // The buffer of a block or string value; throws for every other type.
  const RCPtr<LIBuffer> &GetBuffer() const;

  using Variant::Assign;
  using Variant::SetString;
  // Shares the other value's buffer; no bytes are copied.
  VariantEx &Assign(const VariantEx &other);
  // Share the string's or the given buffer as a type-9 or type-8 value.
  int32_t SetString(const StringA &text);
  int32_t SetBuffer(const RCPtr<LIBuffer> &buffer);
  // A type-9 value holding the UTF-16 text (count units, or up to its NUL)
  // converted to UTF-8.
  int32_t SetFromWide(const WCHAR *text, int count = -1);
  HRESULT ReadBlock(const void *block, size_t available);

  StringW ToString() const override;
  StringW ToXmlString() const;
  bool IsLess(const VariantEx &other) const;
  // -1, 0 or 1.
  int Compare(const VariantEx &other) const;

 private:
  // The characters of a string value, up to its first NUL within its size.
  const char *Text(size_t *length) const;
  int32_t ShareBuffer(int32_t type, const RCPtr<LIBuffer> &buffer);

  RCPtr<LIBuffer> m_buffer;
};

}  // namespace VN
