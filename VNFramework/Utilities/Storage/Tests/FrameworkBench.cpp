// Framework hot paths next to their standard-library equivalents.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

namespace {

// A copy of this 34-character text is the unit of work in StringCopy.
constexpr char16_t kText[] = u"Tavra Input 1/2 (48000 Hz, 24-bit)";
constexpr char16_t kPiece[] = u"abcdefgh";

// These overloads let one template call each string type's own append.
void AppendTo(VN::StringW &text, const VN::StringW &piece) { text.Append(piece); }
void AppendTo(std::u16string &text, const std::u16string &piece) { text += piece; }

template <class String>
void StringCopy(benchmark::State &state) {
  // The source is built once per thread outside the timed loop. Each iteration therefore times one
  // copy construction and its destruction, and DoNotOptimize on the copy's address keeps the copy
  // from being removed.
  const String source(kText);
  for (auto _ : state) {
    String copy(source);
    benchmark::DoNotOptimize(&copy);
  }
}
// ThreadRange(1, 4) runs with 1, 2 and 4 threads. StringW copies share the source's buffer, as
// StringTest shows, so this compares a count change with a character copy.
BENCHMARK_TEMPLATE(StringCopy, VN::StringW)->ThreadRange(1, 4);
BENCHMARK_TEMPLATE(StringCopy, std::u16string)->ThreadRange(1, 4);

// 64 appends of 8 characters.
template <class String>
void StringAppend(benchmark::State &state) {
  const String piece(kPiece);
  for (auto _ : state) {
    String text;
    // 64 appends of 8 characters build 512 characters. Because text starts empty in every
    // iteration, each buffer growth is timed as well.
    for (int i = 0; i < 64; ++i) AppendTo(text, piece);
    benchmark::DoNotOptimize(&text);
  }
}
BENCHMARK_TEMPLATE(StringAppend, VN::StringW);
BENCHMARK_TEMPLATE(StringAppend, std::u16string);

// This empty subclass gives RCPtr a concrete counted type.
class Counted : public VN::LRefCountedObject {};

// One object copied on every thread: with several threads its count is contended.
const VN::RCPtr<Counted> g_counted(new Counted);
const std::shared_ptr<Counted> g_shared = std::make_shared<Counted>();

template <class Pointer>
void PointerCopy(benchmark::State &state, const Pointer &shared) {
  // Every thread copies the same global pointer, so each iteration raises and lowers the one
  // shared count.
  for (auto _ : state) {
    Pointer copy(shared);
    benchmark::DoNotOptimize(&copy);
  }
}
// BENCHMARK_CAPTURE passes the global as the extra argument and names the runs RCPtr and
// shared_ptr.
BENCHMARK_CAPTURE(PointerCopy, RCPtr, g_counted)->ThreadRange(1, 4);
BENCHMARK_CAPTURE(PointerCopy, shared_ptr, g_shared)->ThreadRange(1, 4);

// One parameter value as its serialised block, through the framework's codec
// and through the same bytes written with memcpy and read into std types.
constexpr char kParam64[] = "Tavra Input 1/2 (48000 Hz, 24-bit) sample rate and clock source";
// This is 63 characters plus the NUL, so the string block is 76 bytes with its 12-byte header,
// which is the buffer size BlockDecodeString uses.
static_assert(sizeof kParam64 == 64);

// Each call builds a fresh Variant, so its construction is part of every timed encode and decode.
// WriteBlock is given the size of out as its limit.
struct VariantCodec {
  static size_t EncodeDouble(double d, std::vector<uint8_t> &out) {
    VN::Variant v;
    v.SetDouble(d);
    return v.WriteBlock(out.data(), out.size());
  }
  static size_t EncodeString(const char *s, std::vector<uint8_t> &out) {
    VN::Variant v;
    v.SetString(s);
    return v.WriteBlock(out.data(), out.size());
  }
  static double DecodeDouble(const std::vector<uint8_t> &block) {
    VN::Variant v;
    VN::Variant::ReadBlock(v, block.data(), block.size());
    return v.GetDouble();
  }
  // The returned size keeps the decoded value in use, so the decode is not optimised away.
  static size_t DecodeString(const std::vector<uint8_t> &block) {
    VN::Variant v;
    VN::Variant::ReadBlock(v, block.data(), block.size());
    size_t n;
    v.GetData(&n);
    return n;
  }
};

struct StdCodec {
  // The block is a 12-byte header of three 32-bit words (total size n + 12, zero, type) followed
  // by n data bytes. out must already hold n + 12 bytes, because memcpy does not grow the vector.
  static size_t Write(uint32_t type, const void *data, uint32_t n, std::vector<uint8_t> &out) {
    const uint32_t header[3] = {n + 12, 0, type};
    std::memcpy(out.data(), header, 12);
    std::memcpy(out.data() + 12, data, n);
    return n + 12;
  }
  // A double gives an 8-byte payload and a 20-byte block.
  static size_t EncodeDouble(double d, std::vector<uint8_t> &out) { return Write(5, &d, 8, out); }
  static size_t EncodeString(const char *s, std::vector<uint8_t> &out) {
    const std::string text(s);
    // The NUL is counted in the payload, so kParam64 gives 64 data bytes and 76 in all.
    return Write(9, text.c_str(), static_cast<uint32_t>(text.size() + 1), out);
  }
  static double DecodeDouble(const std::vector<uint8_t> &block) {
    double d;
    std::memcpy(&d, block.data() + 12, 8);
    return d;
  }
  static size_t DecodeString(const std::vector<uint8_t> &block) {
    uint32_t size;
    std::memcpy(&size, block.data(), 4);
    // Subtracting 13 drops the header and the terminator: 76 - 13 = 63 characters.
    const std::string text(reinterpret_cast<const char *>(block.data()) + 12, size - 13);
    return text.size() + 1;
  }
};

template <class Codec>
void BlockEncodeDouble(benchmark::State &state) {
  std::vector<uint8_t> out(64);
  for (auto _ : state) benchmark::DoNotOptimize(Codec::EncodeDouble(1.5, out));
}
BENCHMARK_TEMPLATE(BlockEncodeDouble, VariantCodec);
BENCHMARK_TEMPLATE(BlockEncodeDouble, StdCodec);

template <class Codec>
void BlockEncodeString(benchmark::State &state) {
  std::vector<uint8_t> out(128);
  for (auto _ : state) benchmark::DoNotOptimize(Codec::EncodeString(kParam64, out));
}
BENCHMARK_TEMPLATE(BlockEncodeString, VariantCodec);
BENCHMARK_TEMPLATE(BlockEncodeString, StdCodec);

template <class Codec>
void BlockDecodeDouble(benchmark::State &state) {
  // 20 = 12 + 8. The block is written once by StdCodec, so both codecs decode the same bytes in
  // StdCodec's layout.
  std::vector<uint8_t> block(20);
  StdCodec::EncodeDouble(1.5, block);
  for (auto _ : state) benchmark::DoNotOptimize(Codec::DecodeDouble(block));
}
BENCHMARK_TEMPLATE(BlockDecodeDouble, VariantCodec);
BENCHMARK_TEMPLATE(BlockDecodeDouble, StdCodec);

template <class Codec>
void BlockDecodeString(benchmark::State &state) {
  // 76 = 12 + 64, exactly the encoded kParam64 block.
  std::vector<uint8_t> block(76);
  StdCodec::EncodeString(kParam64, block);
  for (auto _ : state) benchmark::DoNotOptimize(Codec::DecodeString(block));
}
BENCHMARK_TEMPLATE(BlockDecodeString, VariantCodec);
BENCHMARK_TEMPLATE(BlockDecodeString, StdCodec);

}  // namespace
