/*
 * Checks one decode of arbitrary bytes against the decoder's promises. Decode runs
 * DecodePipeMessage on an exactly sized copy with every output preset to a marker.
 * CheckPipeMessage then takes one of two paths. For a refusal, it confirms that all three markers
 * survived. For an accepted message, it checks the claimed size and has the encoders write the
 * message again: a get or request must match the input's leading bytes exactly, and a value goes
 * through CheckValue's round trip. The first broken promise comes back as text, and an empty
 * string means every promise held.
 */
#include "PipeMessageCheck.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Protocol/PipeMessage.h"

namespace BrokerTesting {

namespace {

using Bytes = std::vector<uint8_t>;

// Markers no decoder output can be mistaken for: if a refused decode leaves anything other than
// these and the "untouched" string, it wrote output it should not have.
constexpr int kUntouchedId = 777;
constexpr uint32_t kUntouchedKind = 777;

struct Decoded {
  HRESULT result;
  int id = kUntouchedId;
  uint32_t kind = kUntouchedKind;
  VN::Variant value;
};

// From an exactly sized heap copy, so that a sanitizer build sees any read
// past the bytes given.
Decoded Decode(const uint8_t *data, size_t size) {
  Decoded d;
  d.value.SetString("untouched");
  // An array of zero elements is still a valid allocation; the copy is skipped then so that a null
  // `data` with size 0 is never passed to memcpy.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  d.result = DecodePipeMessage(exact.get(), size, &d.id, &d.value, &d.kind);
  return d;
}

Bytes BufferBytes(const VN::RCPtr<VN::LIBuffer> &buffer) {
  const auto *data = static_cast<const uint8_t *>(buffer->GetData());
  return Bytes(data, data + buffer->GetSize());
}

// A value is not compared with the input bytes, because lenient inputs (a short block, text past
// its terminator) decode to values the encoder writes differently. Instead the value is encoded
// once into canonical bytes, those must decode with their whole length, and re-encoding what they
// decode to must give the same bytes again.
std::string CheckValue(const Decoded &d) {
  VN::RCPtr<VN::LIBuffer> again;
  if (EncodePipeMessage(d.id, d.value, again) <= 0) return "an accepted value is not encoded again";
  const Bytes canonical = BufferBytes(again);
  const Decoded back = Decode(canonical.data(), canonical.size());
  if (back.result != static_cast<HRESULT>(canonical.size())) return "a re-encoded value is refused";
  VN::RCPtr<VN::LIBuffer> third;
  if (EncodePipeMessage(back.id, back.value, third) <= 0 || BufferBytes(third) != canonical)
    return "a re-encoded value does not encode to itself";
  return {};
}

}  // namespace

std::string CheckPipeMessage(const uint8_t *data, size_t size, bool *accepted) {
  const Decoded d = Decode(data, size);
  if (accepted) *accepted = d.result != E_FAIL;
  if (d.result == E_FAIL) {
    const char *text = d.value.GetString();
    if (d.id != kUntouchedId || d.kind != kUntouchedKind || !text || std::strcmp(text, "untouched") != 0)
      return "a refused message wrote output";
    return {};
  }
  // 12 is the smallest message, a get: any accepted size below it, or past the bytes given, means
  // the decoder read outside the message.
  if (d.result < 12 || static_cast<size_t>(d.result) > size) return "the accepted size is outside the bytes";
  if (d.kind == PipeMessageValue) return CheckValue(d);
  VN::RCPtr<VN::LIBuffer> again;
  if (d.kind == PipeMessageRequestValues) {
    // The request's count travels as an int32 in the decoded value, so it is cast back to the
    // uint32 the encoder takes; 0xFFFFFFFF comes through as -1 and back.
    EncodePipeRequestMessage(d.id, static_cast<uint32_t>(d.value.GetInt32()), again);
  } else if (d.kind == PipeMessageGet) {
    EncodePipeGetMessage(d.id, again);
  } else {
    return "an unknown kind is accepted";
  }
  // Only the first d.result bytes are compared, since bytes after an accepted message belong to
  // whatever follows it in the read.
  if (BufferBytes(again) != Bytes(data, data + d.result)) return "a get or request is not written again byte for byte";
  return {};
}

}  // namespace BrokerTesting
