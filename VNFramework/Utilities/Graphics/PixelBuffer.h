// A rectangle of pixels in one counted buffer: glyph bitmaps and the glyph
// atlases of the OpenGL renderer (one coverage byte per pixel).
//
// Contracts:
// - The constructor with data copies height x stride bytes of it; without
//   data a stride of 0 becomes the width rounded up to a multiple of 16 and
//   the pixels start cleared. Negative sizes count as 0.
// - GetPixelPtr(x, y) is the address of byte y x stride + x x sizeof(T), or
//   null when that byte lies outside the buffer (negative x or y included).
// - SetHeight keeps the rows that stay and clears the rows it adds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ObjectBase/RefCountedObject.h"

namespace VN {

template <class T>
struct IPixelBuffer {
  virtual LONG GetWidth() const = 0;
  virtual LONG GetHeight() const = 0;
  virtual LONG GetStride() const = 0;
  virtual const T *GetPixelPtr(LONG x, LONG y) const = 0;
  virtual T *GetPixelPtr(LONG x, LONG y) = 0;
  virtual ~IPixelBuffer() = default;
};

template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject {
 public:
  LPixelBuffer(LONG width, LONG height, LONG stride, const void *data)
      : m_width(std::max<LONG>(width, 0)), m_height(std::max<LONG>(height, 0)), m_stride(std::max<LONG>(stride, 0)) {
    if (data == nullptr && m_stride == 0) m_stride = (m_width * static_cast<LONG>(sizeof(T)) + 15) & ~15;
    m_pixels.resize(static_cast<size_t>(m_height) * static_cast<size_t>(m_stride));
    if (data != nullptr && !m_pixels.empty()) std::memcpy(m_pixels.data(), data, m_pixels.size());
  }

  LONG GetWidth() const override { return m_width; }
  LONG GetHeight() const override { return m_height; }
  LONG GetStride() const override { return m_stride; }
  const T *GetPixelPtr(LONG x, LONG y) const override {
    const size_t at = Offset(x, y);
    return at < m_pixels.size() ? reinterpret_cast<const T *>(m_pixels.data() + at) : nullptr;
  }
  T *GetPixelPtr(LONG x, LONG y) override {
    const size_t at = Offset(x, y);
    return at < m_pixels.size() ? reinterpret_cast<T *>(m_pixels.data() + at) : nullptr;
  }

  HRESULT SetHeight(LONG height) {
    height = std::max<LONG>(height, 0);
    m_pixels.resize(static_cast<size_t>(height) * static_cast<size_t>(m_stride), 0);
    m_height = height;
    return m_pixels.empty() && height != 0 ? E_FAIL : S_OK;
  }

 private:
  size_t Offset(LONG x, LONG y) const {
    if (x < 0 || y < 0) return SIZE_MAX;
    return static_cast<size_t>(y) * static_cast<size_t>(m_stride) + static_cast<size_t>(x) * sizeof(T);
  }

  LONG m_width;
  LONG m_height;
  LONG m_stride;
  std::vector<BYTE> m_pixels;
};

}  // namespace VN
