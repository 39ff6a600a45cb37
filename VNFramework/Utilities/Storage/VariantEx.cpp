/*
 * Holds a Variant's owned bytes in a reference-counted buffer. AllocateData replaces m_buffer and
 * FreeData drops it. Copies share the buffer rather than duplicating bytes, and strings and blobs
 * can adopt an existing buffer through ShareBuffer. For strings the getters parse the text;
 * ToString renders any type, and IsLess and Compare order values across types.
 */
#include "Utilities/Storage/VariantEx.h"

#include <cstring>
#include <functional>
#include <vector>

#include <corecrt_wstdlib.h>

#include "ObjectBase/Exception.h"
#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/VariantBlock.h"

namespace VN {

using namespace VariantBlock;

namespace {

bool EqualsIgnoringAsciiCase(const char *text, size_t length, const char *lower) {
  if (length != std::strlen(lower)) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Shorter is less; equal lengths compare byte by byte, unsigned.
bool BytesLess(const void *a, size_t an, const void *b, size_t bn) {
  if (an != bn) return an < bn;
  return an != 0 && std::memcmp(a, b, an) < 0;
}

}  // namespace

VariantEx::VariantEx() = default;

VariantEx::VariantEx(const VariantEx &other) : VariantEx() { Assign(other); }

VariantEx &VariantEx::operator=(const VariantEx &other) { return Assign(other); }

VariantEx::~VariantEx() { Clear(); }

void *VariantEx::AllocateData(size_t n) {
  // Each allocation replaces m_buffer and releases the previous one. Variant allocates only after
  // Clear, so a value never needs two buffers.
  m_buffer = LBufferT<1, 128>::Create(n, 0, false);
  return m_buffer->GetData();
}

// The pointer is ignored and the held buffer is released; other values sharing it keep their
// bytes.
void VariantEx::FreeData(void *) { m_buffer.Reset(); }

const RCPtr<LIBuffer> &VariantEx::GetBuffer() const {
  // Lists also live in m_buffer but are refused here, as is every type other than blob and string.
  if (m_type != kBlob && m_type != kString)
    ThrowException<std::runtime_error>("", "VN::VariantEx::GetBuffer", "Utilities\\Storage\\VariantEx", 304);
  return m_buffer;
}

// Owned types share other's buffer instead of copying it, so both values see the same bytes.
VariantEx &VariantEx::Assign(const VariantEx &other) {
  if (this == &other) return *this;
  Clear();
  m_size = other.m_size;
  m_buffer = other.m_buffer;
  std::memcpy(m_value, other.m_value, sizeof m_value);
  m_type = other.m_type;
  return *this;
}

int32_t VariantEx::ShareBuffer(int32_t type, const RCPtr<LIBuffer> &buffer) {
  // Taken before Clear: the buffer may be the one this value holds.
  RCPtr<LIBuffer> shared(buffer);
  Clear();
  if (!shared) return kEmpty;
  m_buffer = std::move(shared);
  // The size becomes the whole buffer's size, which for a string can exceed the text.
  m_size = m_buffer->GetSize();
  SetDataPointer(m_buffer->GetData());
  m_type = type;
  return type;
}

int32_t VariantEx::SetFromWide(const WCHAR *text, int count) {
  StringA narrow;
  narrow.AssignWide(text, count);
  return SetString(narrow);
}

int32_t VariantEx::SetString(const StringA &text) {
  const RCPtr<LIBuffer> &buffer = text.GetBuffer();
  const auto *chars = static_cast<const char *>(buffer->GetData());
  const size_t size = buffer->GetSize();
  // Any terminator in the buffer is enough; Text stops at the first one, however large the shared
  // buffer is.
  if (size != 0 && std::memchr(chars, 0, size) != nullptr) return ShareBuffer(kString, buffer);
  // A locked string whose writer filled every byte has no terminator in its
  // buffer; a string value needs one, so it gets a terminated copy.
  std::vector<char> terminated(chars, chars + size);
  terminated.push_back(0);
  // Variant::SetString copies through TakeCopy, which lands in a new buffer from AllocateData.
  return Variant::SetString(terminated.data());
}

int32_t VariantEx::SetBuffer(const RCPtr<LIBuffer> &buffer) { return ShareBuffer(kBlob, buffer); }

HRESULT VariantEx::ReadBlock(const void *block, size_t available) {
  return Variant::ReadBlock(*this, block, available);
}

// The length runs up to the first terminator, or to m_size when there is none, and is 0 without
// data. length must not be null.
const char *VariantEx::Text(size_t *length) const {
  const char *p = static_cast<const char *>(DataPointer());
  const void *end = p != nullptr ? std::memchr(p, 0, m_size) : nullptr;
  *length = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - p) : (p != nullptr ? m_size : 0);
  return p;
}

bool VariantEx::GetBool() const {
  if (m_type != kString) return Variant::GetBool();
  size_t n;
  const char *text = Text(&n);
  // "TRUE" and "True" give true; "1" and "true " give false.
  return EqualsIgnoringAsciiCase(text, n, "true");
}

int32_t VariantEx::GetInt32() const { return m_type == kString ? ToString().ToInt() : Variant::GetInt32(); }

int64_t VariantEx::GetInt64() const {
  // _atoi64 parses the leading digits, so "12abc" gives 12.
  return m_type == kString ? _atoi64(ToString().ToNarrow().GetChars()) : Variant::GetInt64();
}

float VariantEx::GetFloat() const {
  return m_type == kString ? static_cast<float>(ToString().ToDouble()) : Variant::GetFloat();
}

double VariantEx::GetDouble() const { return m_type == kString ? ToString().ToDouble() : Variant::GetDouble(); }

StringW VariantEx::ToString() const {
  StringW text;
  switch (m_type) {
    case kEmpty:
      break;
    case kBool:
      text = m_value[0] != 0 ? u"true" : u"false";
      break;
    case kInt32:
      text.Format(u"%I32d", Variant::GetInt32());
      break;
    case kInt64:
      text.Format(u"%I64d", Variant::GetInt64());
      break;
    case kFloat:
      // Floats are widened to double for formatting; %f prints six decimals, so 1.5 gives
      // "1.500000".
      text.Format(u"%f", Variant::GetDouble());
      break;
    case kDouble:
      text.Format(u"%lf", Variant::GetDouble());
      break;
    case kString: {
      size_t n;
      const char *p = Text(&n);
      if (n != 0) text.AssignNarrow(p, static_cast<int>(n));
      break;
    }
    default: {
      // The value slot holds the data's address: the text names no content.
      uint64_t address;
      std::memcpy(&address, m_value, sizeof address);
      text.Format(u"%I64X", address);
      break;
    }
  }
  return text;
}

StringW VariantEx::ToXmlString() const {
  const StringW text = ToString();
  StringW xml;
  // The scan stops at the first NUL in the text; each of the five characters below becomes its
  // entity.
  for (const WCHAR *c = text.GetChars(); *c != 0; ++c) {
    switch (*c) {
      case u'"':
        xml.Append(u"&quot;");
        break;
      case u'&':
        xml.Append(u"&amp;");
        break;
      case u'\'':
        xml.Append(u"&apos;");
        break;
      case u'<':
        xml.Append(u"&lt;");
        break;
      case u'>':
        xml.Append(u"&gt;");
        break;
      default:
        xml.AppendChar(*c);
        break;
    }
  }
  return xml;
}

bool VariantEx::IsLess(const VariantEx &other) const {
  if (m_type != other.m_type) {
    // An empty value sorts before every other type. Other mixed types compare through the virtual
    // GetDouble, so string "10" parses, and int32 2 is less than it.
    if (m_type == kEmpty || other.m_type == kEmpty) return m_type < other.m_type;
    return GetDouble() < other.GetDouble();
  }
  switch (m_type) {
    case kBool:
      return m_value[0] < other.m_value[0];
    case kInt32:
    case kInt64:
      return Variant::GetInt64() < other.Variant::GetInt64();
    case kFloat:
    case kDouble:
      return Variant::GetDouble() < other.Variant::GetDouble();
    case kReference:
    case kReference2:
      if (m_size < other.m_size) return true;
      return std::less<const void *>()(DataPointer(), other.DataPointer());
    case kBlob:
    // Lists have no defined order of their own; their blocks order as bytes.
    case kList:
      // Shorter data sorts first; only data of equal length compares its bytes.
      return BytesLess(DataPointer(), m_size, other.DataPointer(), other.m_size);
    case kString:
      return CompareWide(ToString().GetChars(), other.ToString().GetChars(), true) < 0;
    default:
      return false;
  }
}

// Equal means neither value is less than the other, which takes two IsLess calls.
int VariantEx::Compare(const VariantEx &other) const {
  if (IsLess(other)) return -1;
  return other.IsLess(*this) ? 1 : 0;
}

}  // namespace VN
