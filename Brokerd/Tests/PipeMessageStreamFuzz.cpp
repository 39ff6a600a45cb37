// libFuzzer entry for the pipe message decoder as a reader meets it: one read
// of up to a message buffer's size holding several messages one after
// another, decoded in turn until one is refused. Each accepted message must
// lie inside the read, and what it carries must encode again and decode to
// the same id, kind and value. Every value also goes through the readers of
// the parameters' list forms: one that a reader takes must make a value that
// reads back to the same form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Protocol/ParamValues.h"
#include "Protocol/PipeMessage.h"

namespace {

// Values compare by their blocks: same type, same bytes.
bool SameValue(const VN::Variant &a, const VN::Variant &b) {
  static uint8_t blockA[kPipeMessageMaxSize], blockB[kPipeMessageMaxSize];
  const HRESULT sizeA = a.WriteBlock(blockA, sizeof blockA);
  const HRESULT sizeB = b.WriteBlock(blockB, sizeof blockB);
  return sizeA == sizeB && (FAILED(sizeA) || std::memcmp(blockA, blockB, sizeA) == 0);
}

// Compared as made values, so that a NaN rate still compares equal.
template <class Form>
void CheckListForm(const VN::Variant &value, bool (*read)(const VN::Variant &, Form &),
                   VN::Variant (*make)(const Form &)) {
  Form form{};
  if (!read(value, form)) return;
  const VN::Variant made = make(form);
  Form again{};
  if (!read(made, again) || !SameValue(make(again), made)) std::abort();
}

void CheckListForms(const VN::Variant &value) {
  CheckListForm(value, ReadBufferSizeRange, MakeBufferSizeRange);
  CheckListForm(value, ReadSampleRateList, MakeSampleRateList);
  CheckListForm(value, ReadClockSourceList, MakeClockSourceList);
  CheckListForm(value, ReadLatencies, MakeLatencies);
}

void CheckReencodes(int id, const VN::Variant &value, uint32_t kind) {
  VN::RCPtr<VN::LIBuffer> out;
  HRESULT encoded = kind == PipeMessageValue          ? EncodePipeMessage(id, value, out)
                    : kind == PipeMessageRequestValues ? EncodePipeRequestMessage(id, value.GetInt32(), out)
                                                       : EncodePipeGetMessage(id, out);
  // A decoded value fits a message, except one the decoder took as empty.
  if (FAILED(encoded)) {
    if (kind == PipeMessageValue && value.GetType() == 0) return;
    std::abort();
  }
  int againId = 0;
  uint32_t againKind = 0;
  VN::Variant again;
  if (DecodePipeMessage(out, &againId, &again, &againKind) != encoded) std::abort();
  if (againId != id || againKind != kind || !SameValue(again, value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VN::RCPtr<VN::LIBuffer> read = CreatePipeMessageBuffer();
  size = std::min(size, kPipeMessageMaxSize);
  std::memcpy(read->GetData(), data, size);
  read->SetSize(size);
  size_t offset = 0;
  while (offset < size) {
    int id = 0;
    uint32_t kind = 0;
    VN::Variant value;
    const HRESULT taken = DecodePipeMessage(read, &id, &value, &kind, offset);
    if (FAILED(taken)) break;
    if (taken < static_cast<HRESULT>(kPipeMessageHeaderSize) || offset + taken > size) std::abort();
    CheckReencodes(id, value, kind);
    CheckListForms(value);
    offset += taken;
  }
  return 0;
}
