/*
 * Implements the typed value. An 8-byte slot holds a scalar directly, or a data pointer for types
 * 6-10, with m_size giving the byte count. Types above kReference2 own their bytes through the
 * virtual AllocateData and FreeData, while references only borrow theirs. Every setter ends by
 * clearing the old value, so a source that may lie inside the value's own data is copied first.
 * The getters convert across types. WriteBlock and ReadBlock turn values into VariantBlock headers
 * plus data and back, with ReadBlock going through SetFromData; SetList packs items as a run of
 * blocks, and GetListItem walks them.
 */
#include "Utilities/Storage/Variant.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/VariantBlock.h"

namespace VN {

using namespace VariantBlock;

namespace {

// Types above this one own their data.
constexpr int32_t kLastUnowned = kReference2;

bool IsReference(int32_t type) { return type == kReference || type == kReference2; }

// Types 6-10 keep a pointer and m_size instead of an inline value.
bool HasData(int32_t type) { return type >= kReference && type <= kList; }

// Whether a value with these GetData results has a block. An empty reference
// has none; a size beyond the format or missing bytes cannot be written.
bool Writable(int32_t type, const void *p, size_t n) {
  // An empty value (n 0, not a reference) still writes a bare 12-byte header. An empty blob writes
  // a 12-byte block of type 8 that DecodeHeader later rejects.
  if (n == 0) return !IsReference(type);
  // The limit keeps n + 12 within kMaxBlockSize, so the byte count WriteBlock returns stays a
  // positive HRESULT.
  return p != nullptr && n <= kMaxBlockSize - kHeaderSize;
}

// Half away from zero, then truncated; out of range and NaN give INT_MIN as
// the processor's conversion does.
int32_t RoundToInt32(double x) {
  // 2.5 gives trunc(3.0) = 3, -2.5 gives trunc(-3.0) = -3, and 2.4 gives trunc(2.9) = 2. A NaN
  // fails both comparisons and falls through to INT32_MIN.
  const double r = std::trunc(x < 0 ? x - 0.5 : x + 0.5);
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) return INT32_MIN;
  return static_cast<int32_t>(r);
}

template <typename F>
int64_t RoundToInt64(F x) {
  // No trunc is needed here because static_cast truncates toward zero. kLimit is 2^63 and is
  // excluded, since 2^63 does not fit while -2^63 does.
  const F r = x < 0 ? x - F(0.5) : x + F(0.5);
  constexpr F kLimit = F(9223372036854775808.0);
  if (!(r >= -kLimit && r < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

Variant::Variant() : m_value{}, m_size(0), m_type(kEmpty) {}

Variant::Variant(bool b) : Variant() { SetBool(b); }

// The delegation leaves the slot empty first, so the Clear inside Assign frees nothing.
Variant::Variant(const Variant &other) : Variant() { Assign(other); }

Variant &Variant::operator=(const Variant &other) { return Assign(other); }

// Virtual calls made during destruction dispatch to this class, so Clear here uses
// Variant::FreeData. A subclass with its own allocator must clear in its own destructor.
Variant::~Variant() { Clear(); }

// Only the first sizeof(void*) bytes of the slot hold the pointer. On 32-bit builds the upper four
// stay zero from Clear.
void *Variant::DataPointer() const {
  void *p;
  std::memcpy(&p, m_value, sizeof p);
  return p;
}

void Variant::SetDataPointer(void *p) { std::memcpy(m_value, &p, sizeof p); }

template <typename T>
T Variant::Load() const {
  T v;
  std::memcpy(&v, m_value, sizeof v);
  return v;
}

// Clear zeroes the slot first, so bool, int32 and float leave the unused upper bytes at 0.
template <typename T>
int32_t Variant::StoreScalar(int32_t type, T v) {
  Clear();
  std::memcpy(m_value, &v, sizeof v);
  m_type = type;
  return type;
}

// Reads up to width bytes of the data least significant first, and zero-extends when there are
// fewer. A blob {0x01, 0x02} read with width 4 gives 0x0201 = 513.
uint64_t Variant::LoadLittleEndian(size_t width) const {
  const uint8_t *p = DataBytes();
  if (p == nullptr) return 0;
  const size_t n = m_size < width ? m_size : width;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Only owned types are freed. For a reference the pointer is simply forgotten and the borrowed
// bytes are untouched.
void Variant::Clear() {
  if (m_type > kLastUnowned) FreeData(DataPointer());
  std::memset(m_value, 0, sizeof m_value);
  m_size = 0;
  m_type = kEmpty;
}

Variant &Variant::Assign(const Variant &other) {
  // Without this check, Clear would free other's data before it was copied.
  if (this == &other) return *this;
  Clear();
  if (other.m_type <= kLastUnowned) {
    std::memcpy(m_value, other.m_value, sizeof m_value);
    m_size = other.m_size;
    m_type = other.m_type;
  } else {
    // If the allocation fails, this value stays empty, because Clear has already run.
    TakeCopy(other.m_type, other.DataPointer(), other.m_size);
  }
  return *this;
}

// A null allocation is a failure only when bytes are needed; for n 0 whatever pointer comes back
// is stored with size 0.
bool Variant::TakeCopy(int32_t type, const void *p, size_t n) {
  void *d = AllocateData(n);
  if (d == nullptr && n != 0) return false;
  if (n != 0) std::memcpy(d, p, n);
  SetDataPointer(d);
  m_size = n;
  m_type = type;
  return true;
}

// ::operator new throws on failure instead of returning null, so the null checks by callers matter
// only for overrides.
void *Variant::AllocateData(size_t n) { return ::operator new(n); }

void Variant::FreeData(void *p) { ::operator delete(p); }

bool Variant::GetBool() const {
  switch (m_type) {
    case kBool:
      return m_value[0] != 0;
    case kInt32:
      return Load<int32_t>() != 0;
    case kInt64:
      return Load<int64_t>() != 0;
    case kFloat:
      return Load<float>() != 0;
    case kDouble:
      return Load<double>() != 0;
    case kReference:
    case kReference2:
      return DataPointer() != nullptr;
    case kBlob:
    case kList:
      return m_size != 0;
    case kString:
      // SetString stores the terminator, so "" has size 1 and reads false.
      return m_size > 1;
    default:
      return false;
  }
}

int32_t Variant::GetInt32() const {
  switch (m_type) {
    case kBool:
      return m_value[0] != 0;
    case kInt32:
      return Load<int32_t>();
    case kInt64:
      // Keeps the low 32 bits: 0x100000005 gives 5.
      return static_cast<int32_t>(Load<int64_t>());
    case kFloat:
      return RoundToInt32(Load<float>());
    case kDouble:
      return RoundToInt32(Load<double>());
    case kReference:
    case kReference2:
    case kBlob:
      // Reads the first four bytes of the data, which for references are the borrowed bytes. A
      // null data pointer gives 0.
      return static_cast<int32_t>(static_cast<uint32_t>(LoadLittleEndian(4)));
    case kString:
      // The string's length without its terminator: "abc" is stored in 4 bytes and gives 3. Lists
      // fall to the default and give 0.
      return m_size != 0 ? static_cast<int32_t>(m_size - 1) : 0;
    default:
      return 0;
  }
}

int64_t Variant::GetInt64() const {
  switch (m_type) {
    case kBool:
      return m_value[0] != 0;
    case kInt32:
      return Load<int32_t>();
    case kInt64:
      return Load<int64_t>();
    case kFloat:
      return RoundToInt64(Load<float>());
    case kDouble:
      return RoundToInt64(Load<double>());
    case kReference:
    case kReference2:
    case kBlob:
      return static_cast<int64_t>(LoadLittleEndian(8));
    case kString:
      return m_size != 0 ? static_cast<int64_t>(m_size - 1) : 0;
    default:
      return 0;
  }
}

float Variant::GetFloat() const {
  switch (m_type) {
    case kBool:
      return m_value[0] != 0 ? 1.0f : 0.0f;
    case kInt32:
      return static_cast<float>(Load<int32_t>());
    case kInt64:
      return static_cast<float>(static_cast<double>(Load<int64_t>()));
    case kFloat:
      return Load<float>();
    case kDouble:
      return static_cast<float>(Load<double>());
    case kReference:
    case kReference2:
    case kBlob:
    case kString:
      // Goes through the virtual GetInt32, so a subclass's override applies here.
      return static_cast<float>(GetInt32());
    default:
      return 0;
  }
}

double Variant::GetDouble() const {
  switch (m_type) {
    case kBool:
      return m_value[0] != 0 ? 1.0 : 0.0;
    case kInt32:
      return Load<int32_t>();
    case kInt64:
      return static_cast<double>(Load<int64_t>());
    case kFloat:
      return Load<float>();
    case kDouble:
      return Load<double>();
    case kReference:
    case kReference2:
    case kBlob:
    case kString:
      return static_cast<double>(GetInt64());
    default:
      return 0;
  }
}

// Scalars return the slot with their exact size (1, 4 or 8). Empty and unknown types return null
// and 0. count may be null.
const void *Variant::GetData(size_t *count) const {
  const void *p = nullptr;
  size_t n = 0;
  if (m_type >= kBool && m_type <= kDouble) {
    p = m_value;
    n = ScalarSize(m_type);
  } else if (HasData(m_type)) {
    p = DataPointer();
    n = m_size;
  }
  if (count != nullptr) *count = n;
  return p;
}

const void *Variant::GetRawData(size_t *count) const {
  const void *p = nullptr;
  size_t n = 0;
  if (m_type >= kBool && m_type <= kDouble) {
    p = m_value;
    n = 1;
  } else if (m_type == kReference || m_type == kBlob || m_type == kString) {
    p = DataPointer();
    n = m_size;
  }
  if (count != nullptr) *count = n;
  return p;
}

const char *Variant::GetString() const {
  return m_type == kString ? static_cast<const char *>(DataPointer()) : nullptr;
}

int32_t Variant::SetBool(bool b) { return StoreScalar<uint8_t>(kBool, b ? 1 : 0); }

int32_t Variant::SetInt32(int32_t v) { return StoreScalar(kInt32, v); }

int32_t Variant::SetDouble(double v) { return StoreScalar(kDouble, v); }

// The bytes are borrowed, not copied. Assign copies only the pointer, so the caller must keep them
// alive while any copy holds them. A null pointer with size 0 makes an empty reference.
int32_t Variant::SetReference(const void *p, size_t n) {
  Clear();
  if (p == nullptr && n != 0) return kEmpty;
  SetDataPointer(const_cast<void *>(p));
  m_size = n;
  m_type = kReference;
  return kReference;
}

int32_t Variant::SetBlob(const void *p, size_t n) {
  const auto *bytes = static_cast<const uint8_t *>(p);
  const auto own = reinterpret_cast<uintptr_t>(m_type > kLastUnowned ? DataBytes() : nullptr);
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  // Only the start of the source is checked against the own data. For example, SetBlob(DataBytes()
  // + 2, 3) on a 10-byte blob copies into the vector, and the second call then sees a source
  // outside its own data.
  if (own != 0 && at >= own && at - own < m_size) {
    // The source is this value's own data, which Clear is about to free.
    const std::vector<uint8_t> copy(bytes, bytes + n);
    return SetBlob(copy.data(), n);
  }
  Clear();
  if (p == nullptr && n != 0) return kEmpty;
  return TakeCopy(kBlob, p, n) ? kBlob : kEmpty;
}

// Stores strlen + 1 bytes, so "hi" takes 3. A source inside this value's data is protected by
// SetBlob's copy.
int32_t Variant::SetString(const char *s) {
  if (s == nullptr) {
    Clear();
    return kEmpty;
  }
  if (SetBlob(s, std::strlen(s) + 1) != kBlob) return kEmpty;
  m_type = kString;
  return kString;
}

int32_t Variant::SetFromData(int32_t type, const void *p, size_t n) {
  // Scalars need exactly their size; an 8-byte kInt32 block is refused.
  const size_t scalar = ScalarSize(type);
  if (scalar != 0) {
    if (n != scalar || p == nullptr) {
      Clear();
      return kEmpty;
    }
    // The bytes are read before Clear, which may free them.
    uint8_t bytes[8];
    // bytes holds up to 8, which is enough because no scalar is larger.
    std::memcpy(bytes, p, n);
    Clear();
    std::memcpy(m_value, bytes, n);
    m_type = type;
    return type;
  }
  switch (type) {
    case kString: {
      // Only the given bytes are searched for the terminator.
      const void *end = p != nullptr ? std::memchr(p, 0, n) : nullptr;
      if (end == nullptr) {
        Clear();
        return kEmpty;
      }
      // Anything after the first terminator is dropped: "ab\0cd" with n 5 stores the 3 bytes
      // "ab\0".
      if (SetBlob(p, static_cast<const char *>(end) - static_cast<const char *>(p) + 1) != kBlob) return kEmpty;
      m_type = kString;
      return kString;
    }
    case kReference:
    case kReference2:
    case kBlob:
      // A reference read back becomes an owned kBlob copy of its bytes, and the returned type is
      // kBlob.
      return SetBlob(p, n);
    case kList:
      // List data is kept as given; its items are checked only when GetListItem decodes them.
      if (SetBlob(p, n) != kBlob) return kEmpty;
      m_type = kList;
      return kList;
    default:
      Clear();
      return kEmpty;
  }
}

// A first pass sizes the list and a second writes it. An int32 item takes 12 + 4 bytes and an
// empty reference takes a bare 12-byte header, so the two together give 28 bytes. A count of 0
// gives a kList with no data.
int32_t Variant::SetList(const Variant *items, size_t count) {
  Clear();
  if (count != 0 && items == nullptr) return kEmpty;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t n;
    const void *p = items[i].GetData(&n);
    const size_t item = Writable(items[i].m_type, p, n) ? n + kHeaderSize : kHeaderSize;
    // The whole list must still fit one block.
    if (item > kMaxBlockSize - kHeaderSize - total) return kEmpty;
    total += item;
  }
  if (total != 0) {
    auto *d = static_cast<uint8_t *>(AllocateData(total));
    if (d == nullptr) return kEmpty;
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t n;
      const void *p = items[i].GetData(&n);
      if (Writable(items[i].m_type, p, n)) {
        // Each item keeps its own type code; a reference item has its borrowed bytes copied in
        // under type 6 or 7.
        WriteHeader(d + offset, items[i].m_type, n);
        if (n != 0) std::memcpy(d + offset + kHeaderSize, p, n);
        offset += n + kHeaderSize;
      } else {
        // An item without a block keeps its place as an empty value.
        WriteHeader(d + offset, kEmpty, 0);
        offset += kHeaderSize;
      }
    }
    SetDataPointer(d);
    m_size = total;
  }
  m_type = kList;
  return kList;
}

// For example, an int32 writes 12 + 4 = 16 bytes and returns 16.
HRESULT Variant::WriteBlock(void *dst, size_t capacity) const {
  const int32_t type = m_type;
  size_t n;
  const void *p = GetData(&n);
  if (dst == nullptr || !Writable(type, p, n) || capacity < n + kHeaderSize) return E_FAIL;
  auto *out = static_cast<uint8_t *>(dst);
  WriteHeader(out, type, n);
  if (n != 0) std::memcpy(out + kHeaderSize, p, n);
  return static_cast<HRESULT>(n + kHeaderSize);
}

HRESULT Variant::WriteBlockToBuffer(RCPtr<LIBuffer> &buffer, size_t offset) const {
  size_t n;
  GetData(&n);
  // Rejects blocks the format cannot hold and offsets whose end would overflow size_t.
  if (n > kMaxBlockSize - kHeaderSize || offset > SIZE_MAX - kHeaderSize - n) return E_FAIL;
  size_t needed = n + kHeaderSize + offset;
  if (!buffer) {
    // Zero-filled, so the bytes before the offset are never undefined.
    buffer = LBufferT<1, 0>::Create(needed, 0, true);
  } else {
    const size_t had = buffer->GetSize();
    // The buffer grows only when needed and never shrinks. This happens before WriteBlock checks
    // the value, so a refused write can still leave the buffer larger.
    if (had < needed) {
      buffer->SetSize(needed);
      if (offset > had) buffer->FillBytes(0, had, static_cast<SSIZE_T>(offset - had));
    } else {
      // A larger buffer lets WriteBlock use everything after the offset as its capacity.
      needed = had;
    }
  }
  auto *data = static_cast<uint8_t *>(buffer->GetData());
  // A buffer with no data, or no byte at offset, passes null, and WriteBlock then fails.
  void *dst = data != nullptr && buffer->GetSize() >= offset + 1 ? data + offset : nullptr;
  return WriteBlock(dst, needed - offset);
}

// The block may lie inside target's own data, as in GetListItem; SetFromData's copy before Clear
// keeps this working.
HRESULT Variant::ReadBlock(Variant &target, const void *block, size_t available) {
  Decoded d;
  if (!Decode(block, available, d)) return E_FAIL;
  if (d.type == kEmpty) {
    target.Clear();
    return S_OK;
  }
  // Decode accepted the data, so only an allocation refusal can fail here.
  return target.SetFromData(d.type, d.data, d.size) != kEmpty ? S_OK : E_FAIL;
}

HRESULT Variant::ReadBlockMember(const void *block, size_t available) { return ReadBlock(*this, block, available); }

int32_t Variant::GetListItem(int32_t index, Variant &out) const {
  // Clearing out would free the list being read, so the lookup runs on a copy.
  if (&out == this) {
    const Variant list(*this);
    return list.GetListItem(index, out);
  }
  out.Clear();
  // A list of 4 bytes or fewer cannot hold even one 12-byte header.
  if (m_type != kList || m_size <= 4 || index < 0) return -1;
  const uint8_t *item;
  size_t available;
  // With the 28-byte list from SetList, index 1 lands at offset 16 with 12 bytes available. Index
  // 2 leaves 0 bytes and gives -1.
  if (!FindListItem(DataBytes(), m_size, static_cast<size_t>(index), item, available)) return -1;
  // An item that is there but does not decode (the 12-byte block SetList
  // writes for an empty byte block, say) is an empty value: a walk until -1
  // reads a list whole.
  ReadBlock(out, item, available);
  return 0;
}

}  // namespace VN
