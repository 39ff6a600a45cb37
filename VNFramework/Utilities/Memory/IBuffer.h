// How the framework reaches any buffer of bytes.
#pragma once

#include <cstddef>

#include <windows.h>

namespace VN {

struct IBuffer {
  virtual size_t GetSize() const = 0;
  // Resizes without keeping the contents.
  virtual size_t Allocate(size_t size) = 0;
  // Resizes keeping the contents.
  virtual size_t SetSize(size_t size) = 0;
  // A negative count fills to the end.
  virtual HRESULT FillBytes(BYTE value, size_t offset, SSIZE_T count) = 0;
  virtual HRESULT FillWords(WORD value, size_t offset, SSIZE_T count) = 0;
  virtual size_t GetCapacity() const = 0;
  virtual void *GetData() const = 0;

 protected:
  ~IBuffer() = default;
};

}  // namespace VN
