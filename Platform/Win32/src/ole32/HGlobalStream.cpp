// IStream over a global memory block. The stream's size is the block's size;
// writing past the end grows the block. Clones share the block (and whether
// the last of them frees it) and each keeps its own position.
#include "GlobalMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace win32 {
namespace {

// Owns the global block for one CreateStreamOnHGlobal stream and all its clones; it is destroyed
// with the last stream holding it, and frees the block only if the creator asked for that.
struct SharedBlock {
  SharedBlock(HGLOBAL memory, bool deleteOnRelease) : memory(memory), deleteOnRelease(deleteOnRelease) {}
  SharedBlock(const SharedBlock &) = delete;
  SharedBlock &operator=(const SharedBlock &) = delete;
  HGLOBAL memory;
  bool deleteOnRelease;
  ~SharedBlock() {
    if (deleteOnRelease) GlobalFree(memory);
  }
};

// The reference count starts at 1 for the creator; Release deletes the object when the count
// reaches zero.
class HGlobalStream final : public IStream {
 public:
  HGlobalStream(std::shared_ptr<SharedBlock> block, uint64_t position)
      : block_(std::move(block)), position_(position) {}

  HGLOBAL Memory() const { return block_->memory; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISequentialStream) || IsEqualGUID(riid, IID_IStream)) {
      *object = static_cast<IStream *>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG bytes, ULONG *read) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    WithGlobalBlock(block_->memory, [&](BYTE *data, size_t size) {
      // A position at or past the end, which Seek allows, reads nothing and still succeeds with
      // *read set to 0.
      if (position_ >= size) return;
      // Copies what is left, up to the request: with size 10, position 7 and 8 bytes asked, 3 are
      // copied.
      done = static_cast<ULONG>(std::min<uint64_t>(bytes, size - position_));
      std::memcpy(buffer, data + position_, done);
    });
    position_ += done;
    if (read) *read = done;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void *buffer, ULONG bytes, ULONG *written) override {
    if (written) *written = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    uint64_t end = position_ + bytes;
    // A write past the end grows the block to exactly position plus bytes: writing 4 bytes at
    // position 12 of a 10-byte block resizes it to 16.
    if (end > GlobalSize(block_->memory) && !ResizeGlobalBlock(block_->memory, end)) return STG_E_MEDIUMFULL;
    WithGlobalBlock(block_->memory, [&](BYTE *data, size_t) { std::memcpy(data + position_, buffer, bytes); });
    position_ = end;
    if (written) *written = bytes;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *position) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<int64_t>(GlobalSize(block_->memory));
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    int64_t target = base + move.QuadPart;
    // Seeking before the start fails and leaves the position unchanged; seeking past the end is
    // allowed, and only a later Write grows the block.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<uint64_t>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    // Asking for the current size succeeds without resizing the block.
    if (size.QuadPart == GlobalSize(block_->memory)) return S_OK;
    return ResizeGlobalBlock(block_->memory, size.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream *target, ULARGE_INTEGER bytes, ULARGE_INTEGER *read,
                                   ULARGE_INTEGER *written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t copied = 0, stored = 0;
    HRESULT result = S_OK;
    BYTE chunk[4096];
    // Copies in chunks of 4096 bytes through this stream's own Read, so the position advances by
    // what was read. It stops at the end of the data or at the target's first failed Write, and
    // reports bytes read and bytes stored separately.
    while (copied < bytes.QuadPart) {
      ULONG got = 0, put = 0;
      Read(chunk, static_cast<ULONG>(std::min<uint64_t>(sizeof(chunk), bytes.QuadPart - copied)), &got);
      if (got == 0) break;
      copied += got;
      result = target->Write(chunk, got, &put);
      stored += put;
      if (FAILED(result)) break;
    }
    if (read) read->QuadPart = copied;
    if (written) written->QuadPart = stored;
    return result;
  }

  // Writes go straight into the block, so there is nothing to commit or revert.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG *stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(block_->memory);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream **copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    *copy = new HGlobalStream(block_, position_);
    return S_OK;
  }

 private:
  std::shared_ptr<SharedBlock> block_;
  uint64_t position_;
  std::atomic<ULONG> references_{1};
};

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" {

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM *stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!memory) {
    // With no block given, a movable zero-byte block is made, which the first Write grows.
    memory = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!memory) return E_OUTOFMEMORY;
  } else if (!WithGlobalBlock(memory, [](BYTE *, size_t) {})) {
    return E_INVALIDARG;
  }
  *stream = new HGlobalStream(std::make_shared<SharedBlock>(memory, deleteOnRelease != FALSE), 0);
  return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL *memory) {
  if (!memory) return E_INVALIDARG;
  *memory = nullptr;
  // Only streams made here carry a block; dynamic_cast tells them apart from any other IStream.
  auto *own = dynamic_cast<HGlobalStream *>(stream);
  if (!own) return E_INVALIDARG;
  *memory = own->Memory();
  return S_OK;
}

}  // extern "C"
