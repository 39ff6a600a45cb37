// The typed value of the system. Values cross processes only as their
// serialised block; the object itself crosses module boundaries inside one
// process, so its field and virtual-slot order are fixed, and owned bytes are
// always allocated and freed through the holding object's own AllocateData and
// FreeData.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "Utilities/Memory/LIBuffer.h"
#include "ObjectBase/RCPtr.h"

namespace VN {

class Variant {
 public:
  Variant();
  explicit Variant(bool b);
  Variant(const Variant &other);
  Variant &operator=(const Variant &other);
  virtual ~Variant();

  virtual bool GetBool() const;
  virtual int32_t GetInt32() const;
  virtual int64_t GetInt64() const;
  virtual float GetFloat() const;
  virtual double GetDouble() const;
  // The value's bytes: the value slot for scalars, the data for blocks,
  // strings and lists.
  virtual const void *GetData(size_t *count) const;
  // The value and its element count (1 for scalars, bytes for types 6, 8, 9).
  virtual const void *GetRawData(size_t *count) const;
  virtual const char *GetString() const;
  virtual void *AllocateData(size_t n);
  virtual void FreeData(void *p);

  int32_t GetType() const { return m_type; }

  Variant &Assign(const Variant &other);
  void Clear();

  // Each setter returns the resulting type code, 0 when it refused its input.
  int32_t SetBool(bool b);
  int32_t SetInt32(int32_t v);
  int32_t SetDouble(double v);
  int32_t SetReference(const void *p, size_t n);
  int32_t SetBlob(const void *p, size_t n);
  int32_t SetString(const char *s);
  int32_t SetFromData(int32_t type, const void *p, size_t n);
  int32_t SetList(const Variant *items, size_t count);

  // Bytes written (12 + data size) or E_FAIL.
  HRESULT WriteBlock(void *dst, size_t capacity) const;
  HRESULT WriteBlockToBuffer(RCPtr<LIBuffer> &buffer, size_t offset) const;
  // 0, or E_FAIL; a malformed block leaves the target unchanged.
  static HRESULT ReadBlock(Variant &target, const void *block, size_t available);
  HRESULT ReadBlockMember(const void *block, size_t available);
  // 0 with the item in `out` (empty when the item does not decode), or -1
  // with `out` empty when there is no item `index`.
  int32_t GetListItem(int32_t index, Variant &out) const;

 protected:
  void *DataPointer() const;
  void SetDataPointer(void *p);
  // The owned or referenced bytes of types 6-10.
  const uint8_t *DataBytes() const { return static_cast<const uint8_t *>(DataPointer()); }

  alignas(8) uint8_t m_value[8];
  size_t m_size;
  int32_t m_type;

 private:
  template <typename T>
  T Load() const;
  template <typename T>
  int32_t StoreScalar(int32_t type, T v);
  // Copies n bytes into freshly allocated owned data; false when the
  // allocator gave nothing.
  bool TakeCopy(int32_t type, const void *p, size_t n);
  uint64_t LoadLittleEndian(size_t width) const;
};

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(Variant) == 32, "vtable, value, size, type");
#else
static_assert(sizeof(Variant) == 24, "vtable, value, size, type");
#endif

}  // namespace VN
