// The one message format of the broker's pipes, and its codec, used by the
// broker and the client library alike:
//
//   u32 size of the whole message, u32 kind, i32 parameter id, then
//   kind 0 (value):          the value's VariantBlock       size 24 + n
//   kind 1 (request values): u32 count                      size 16
//   kind 2 (get):            nothing                        size 12
//
// All integers little-endian; a message is at most 4096 bytes. Messages come
// from other processes: the decoder refuses whole a message whose sizes lie
// (a size field above the bytes read, a block past its message, a header
// that is not a block's) or whose kind or size is unknown. As older clients
// send them, it accepts a value block shorter than the rest of its message,
// a string block with bytes after its terminator (the text up to it) and a
// block whose data its type cannot take (an empty value).
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Memory/LIBuffer.h"
#include "Utilities/Storage/Variant.h"
#include "Utilities/Storage/VariantBlock.h"

enum PipeMessageKind : uint32_t {
  PipeMessageValue = 0,
  PipeMessageRequestValues = 1,
  PipeMessageGet = 2,
};

inline constexpr size_t kPipeMessageMaxSize = 4096;
inline constexpr size_t kPipeMessageHeaderSize = 12;
inline constexpr size_t kPipeGetMessageSize = kPipeMessageHeaderSize;
inline constexpr size_t kPipeRequestMessageSize = kPipeMessageHeaderSize + 4;
// The largest value a message carries: the limit less both headers.
inline constexpr size_t kPipeValueMaxDataSize =
    kPipeMessageMaxSize - kPipeMessageHeaderSize - VN::VariantBlock::kHeaderSize;

// A 4096-byte buffer of the size every pipe read and write uses.
VN::RCPtr<VN::LIBuffer> CreatePipeMessageBuffer();

// Each encoder sets the buffer's size to the message and returns that size,
// or E_FAIL with the buffer unchanged. A null buffer is created first.
//
// A value message is refused when its value has more than
// kPipeValueMaxDataSize data bytes or no block (a reference without data).
HRESULT EncodePipeMessage(int paramId, const VN::Variant &value, VN::RCPtr<VN::LIBuffer> &out);
HRESULT EncodePipeGetMessage(int paramId, VN::RCPtr<VN::LIBuffer> &out);
HRESULT EncodePipeRequestMessage(int firstParamId, uint32_t count, VN::RCPtr<VN::LIBuffer> &out);

// Decodes the message at the start of `bytes` (`available` bytes read) and
// returns its size, or E_FAIL with the outputs unchanged. Kind 0 gives the
// value, kind 1 the count as an int32 value, kind 2 an empty value. Null
// outputs are skipped.
HRESULT DecodePipeMessage(const void *bytes, size_t available, int *paramId, VN::Variant *value, uint32_t *kind);
// The same for the message at `offset` of a buffer whose size is the number
// of bytes read (a read may hold several messages one after another).
HRESULT DecodePipeMessage(const VN::RCPtr<VN::LIBuffer> &in, int *paramId, VN::Variant *value, uint32_t *kind,
                          size_t offset = 0);
