// The allocator every framework buffer takes its memory from.
#pragma once

#include <cstddef>

namespace VN {

struct IAllocator {
  virtual void *Allocate(size_t size) = 0;
  virtual void *AllocateZeroed(size_t count, size_t size) = 0;
  virtual void *Reallocate(void *block, size_t size) = 0;
  virtual void Free(void *block) = 0;

 protected:
  ~IAllocator() = default;
};

// The C heap; stateless, so one instance serves every thread.
class SystemAllocator final : public IAllocator {
 public:
  void *Allocate(size_t size) override;
  void *AllocateZeroed(size_t count, size_t size) override;
  void *Reallocate(void *block, size_t size) override;
  void Free(void *block) override;
};

// Created on first use and never destroyed, so buffers may outlive static
// destruction.
IAllocator *GetSystemAllocator();

}  // namespace VN
