#include "Protocol/PipeMessage.h"

#include <array>
#include <cstring>

#include "Utilities/Memory/LBufferT.h"

using VN::VariantBlock::kHeaderSize;
using VN::VariantBlock::LoadU32;
using VN::VariantBlock::StoreU32;

namespace {

using MessageBuffer = VN::LBufferT<kPipeMessageMaxSize, kPipeMessageMaxSize>;

void WriteHeader(uint8_t *dst, size_t size, PipeMessageKind kind, int paramId) {
  StoreU32(dst, static_cast<uint32_t>(size));
  StoreU32(dst + 4, kind);
  StoreU32(dst + 8, static_cast<uint32_t>(paramId));
}

// Messages are built aside and copied in whole, so a refused one leaves the
// caller's buffer as it was.
HRESULT Deliver(const uint8_t *message, size_t size, VN::RCPtr<VN::LIBuffer> &out) {
  if (!out) out = CreatePipeMessageBuffer();
  out->SetSize(size);
  std::memcpy(out->GetData(), message, size);
  return static_cast<HRESULT>(size);
}

}  // namespace

VN::RCPtr<VN::LIBuffer> CreatePipeMessageBuffer() { return MessageBuffer::Create(kPipeMessageMaxSize, 0, true); }

HRESULT EncodePipeMessage(int paramId, const VN::Variant &value, VN::RCPtr<VN::LIBuffer> &out) {
  std::array<uint8_t, kPipeMessageMaxSize> message;
  // The block's room ends at the message limit, so the writer refuses a value
  // above kPipeValueMaxDataSize as well as one without a block.
  const HRESULT block =
      value.WriteBlock(message.data() + kPipeMessageHeaderSize, message.size() - kPipeMessageHeaderSize);
  if (block < 0) return E_FAIL;
  const size_t size = kPipeMessageHeaderSize + static_cast<size_t>(block);
  WriteHeader(message.data(), size, PipeMessageValue, paramId);
  return Deliver(message.data(), size, out);
}

HRESULT EncodePipeGetMessage(int paramId, VN::RCPtr<VN::LIBuffer> &out) {
  uint8_t message[kPipeGetMessageSize];
  WriteHeader(message, sizeof message, PipeMessageGet, paramId);
  return Deliver(message, sizeof message, out);
}

HRESULT EncodePipeRequestMessage(int firstParamId, uint32_t count, VN::RCPtr<VN::LIBuffer> &out) {
  uint8_t message[kPipeRequestMessageSize];
  WriteHeader(message, sizeof message, PipeMessageRequestValues, firstParamId);
  StoreU32(message + kPipeMessageHeaderSize, count);
  return Deliver(message, sizeof message, out);
}

HRESULT DecodePipeMessage(const void *bytes, size_t available, int *paramId, VN::Variant *value, uint32_t *kind) {
  if (bytes == nullptr || available < kPipeMessageHeaderSize) return E_FAIL;
  const auto *p = static_cast<const uint8_t *>(bytes);
  const uint32_t size = LoadU32(p);
  const uint32_t messageKind = LoadU32(p + 4);
  if (size < kPipeMessageHeaderSize || size > available || size > kPipeMessageMaxSize) return E_FAIL;

  // Every check comes before the first output is written.
  switch (messageKind) {
    case PipeMessageGet:
      if (size != kPipeGetMessageSize) return E_FAIL;
      if (value) value->Clear();
      break;
    case PipeMessageRequestValues:
      if (size != kPipeRequestMessageSize) return E_FAIL;
      if (value) value->SetInt32(static_cast<int32_t>(LoadU32(p + kPipeMessageHeaderSize)));
      break;
    case PipeMessageValue: {
      // The block lies within the message (one that reached past its size
      // field would read the next message's bytes); bytes after it are not
      // looked at. A block whose header holds but whose data its type cannot
      // take (a bool of two bytes, a string without a terminator) is an
      // empty value; a string is its text up to the first terminator.
      const uint8_t *block = p + kPipeMessageHeaderSize;
      VN::VariantBlock::Decoded decoded;
      if (!VN::VariantBlock::DecodeHeader(block, size - kPipeMessageHeaderSize, decoded)) return E_FAIL;
      if (!value) break;
      if (!VN::VariantBlock::DataFits(decoded)) {
        value->Clear();
      } else if (VN::Variant::ReadBlock(*value, block, kHeaderSize + decoded.size) != S_OK) {
        return E_FAIL;
      }
      break;
    }
    default:
      return E_FAIL;
  }
  if (paramId) *paramId = static_cast<int>(LoadU32(p + 8));
  if (kind) *kind = messageKind;
  return static_cast<HRESULT>(size);
}

HRESULT DecodePipeMessage(const VN::RCPtr<VN::LIBuffer> &in, int *paramId, VN::Variant *value, uint32_t *kind,
                          size_t offset) {
  if (!in || offset >= in->GetSize()) return E_FAIL;
  return DecodePipeMessage(static_cast<const uint8_t *>(in->GetData()) + offset, in->GetSize() - offset, paramId, value,
                           kind);
}
