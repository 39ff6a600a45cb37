// The pipe message codec: what the encoders write byte for byte, that every
// encoder's message decodes back, and that the decoder refuses whole every
// message the encoders could not have written.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"
#include "PipeMessageCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian message text, built word by word.
struct Builder {
  // Builds messages the way the wire lays them out; U32 writes the low byte first, so 28 becomes
  // 1C 00 00 00.
  Bytes bytes;
  Builder &U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Builder &Raw(std::initializer_list<uint8_t> raw) {
    bytes.insert(bytes.end(), raw);
    return *this;
  }
  Builder &Fill(size_t n, uint8_t value = 0x5A) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
};

Bytes BufferBytes(const VN::RCPtr<VN::LIBuffer> &buffer) {
  const auto *data = static_cast<const uint8_t *>(buffer->GetData());
  return Bytes(data, data + buffer->GetSize());
}

// Empty data gives an empty vector without touching the returned pointer, so empty values compare
// equal.
Bytes ValueBytes(const VN::Variant &value) {
  size_t n;
  const auto *data = static_cast<const uint8_t *>(value.GetData(&n));
  return n == 0 ? Bytes() : Bytes(data, data + n);
}

// Byte i is i * 7 cut to 8 bits (i = 37 gives 259, stored as 3), so a shifted or truncated copy
// does not compare equal by chance.
VN::Variant Blob(size_t n) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
  VN::Variant v;
  v.SetBlob(data.data(), n);
  return v;
}

struct Decoded {
  HRESULT result;
  int id;
  uint32_t kind;
  VN::Variant value;
};

// Decodes from an exactly sized heap copy, so that a sanitizer build sees
// any read past the bytes given.
Decoded Decode(const Bytes &bytes) {
  // Outputs start as markers, 777 and "untouched", so a refused decode can be checked for writing
  // nothing.
  Decoded d{0, 777, 777, VN::Variant()};
  d.value.SetString("untouched");
  // A zero-length array is valid here and memcpy is skipped, so the empty case is decoded from a
  // real, zero-sized allocation.
  auto *exact = new uint8_t[bytes.size()];
  if (!bytes.empty()) std::memcpy(exact, bytes.data(), bytes.size());
  d.result = DecodePipeMessage(exact, bytes.size(), &d.id, &d.value, &d.kind);
  delete[] exact;
  return d;
}

// A value message is size, kind 0, id, then a block of size, reserved 0, type and data. A get is
// size, kind 2, id. A request is size, kind 1, id, count. Ids are written in two's complement, so
// a negative id shows as 0xFFFFFFFD.
TEST(PipeMessage, EncodersWriteTheWireLayout) {
  VN::RCPtr<VN::LIBuffer> buffer;
  VN::Variant bufferSize;
  bufferSize.SetInt32(256);
  // 28 is a 12-byte message header, a 12-byte block header and 4 bytes of int32.
  EXPECT_EQ(EncodePipeMessage(ParamIdBufferSize, bufferSize, buffer), 28);
  EXPECT_EQ(BufferBytes(buffer), Builder().U32(28).U32(0).U32(3).U32(16).U32(0).U32(2).U32(256).bytes);

  EXPECT_EQ(EncodePipeGetMessage(ParamIdConnectionToken, buffer), 12);
  EXPECT_EQ(BufferBytes(buffer), Builder().U32(12).U32(2).U32(0xFFFFFFFD).bytes);

  EXPECT_EQ(EncodePipeRequestMessage(ParamIdAttachedState, 16, buffer), 16);
  EXPECT_EQ(BufferBytes(buffer), Builder().U32(16).U32(1).U32(0xFFFFFFFE).U32(16).bytes);
}

// Eleven values, starting with an empty one, covering each type plus a list and the largest blob
// allowed, each under ids at both ends of the int range.
TEST(PipeMessage, EveryValueMessageDecodesBackToItsValue) {
  const uint8_t referenced[] = {1, 2, 3};
  std::vector<VN::Variant> values(11);
  values[1].SetBool(true);
  values[2].SetInt32(-5);
  const int64_t big = INT64_MIN;
  values[3].SetFromData(VN::VariantBlock::kInt64, &big, sizeof big);
  const float level = -0.5f;
  values[4].SetFromData(VN::VariantBlock::kFloat, &level, sizeof level);
  values[5].SetDouble(44100.0);
  values[6].SetString("5.10.0.5125");
  values[7] = Blob(16);
  values[8].SetList(&values[1], 5);
  values[9] = Blob(kPipeValueMaxDataSize);
  values[10].SetReference(referenced, sizeof referenced);

  for (const int id : {0, 13, -4, -251, INT_MIN, INT_MAX}) {
    for (const VN::Variant &value : values) {
      SCOPED_TRACE(testing::Message() << "id " << id << ", type " << value.GetType());
      VN::RCPtr<VN::LIBuffer> buffer;
      const HRESULT size = EncodePipeMessage(id, value, buffer);
      // The encoded size is 24 (message header and block header) plus the value's data, so it is
      // 24 for the empty value.
      ASSERT_EQ(size, static_cast<HRESULT>(24 + ValueBytes(value).size()));
      ASSERT_EQ(buffer->GetSize(), static_cast<size_t>(size));
      const Decoded d = Decode(BufferBytes(buffer));
      EXPECT_EQ(d.result, size);
      EXPECT_EQ(d.id, id);
      EXPECT_EQ(d.kind, PipeMessageValue);
      // A reference crosses as a byte block of its own.
      const int32_t type = value.GetType() == VN::VariantBlock::kReference ? VN::VariantBlock::kBlob : value.GetType();
      EXPECT_EQ(d.value.GetType(), type);
      EXPECT_EQ(ValueBytes(d.value), ValueBytes(value));
    }
  }
}

// A get decodes with an empty value. A request's count comes back as an int32 whose bits match,
// including 0 and 0xFFFFFFFF.
TEST(PipeMessage, GetsAndRequestsDecodeBack) {
  VN::RCPtr<VN::LIBuffer> buffer;
  ASSERT_EQ(EncodePipeGetMessage(ParamIdLatencies, buffer), 12);
  Decoded d = Decode(BufferBytes(buffer));
  EXPECT_EQ(d.result, 12);
  EXPECT_EQ(d.id, ParamIdLatencies);
  EXPECT_EQ(d.kind, PipeMessageGet);
  EXPECT_EQ(d.value.GetType(), VN::VariantBlock::kEmpty);

  for (const uint32_t count : {0u, 14u, 0xFFFFFFFFu}) {
    ASSERT_EQ(EncodePipeRequestMessage(ParamIdAttachedState, count, buffer), 16);
    d = Decode(BufferBytes(buffer));
    EXPECT_EQ(d.result, 16);
    EXPECT_EQ(d.id, ParamIdAttachedState);
    EXPECT_EQ(d.kind, PipeMessageRequestValues);
    EXPECT_EQ(d.value.GetType(), VN::VariantBlock::kInt32);
    EXPECT_EQ(static_cast<uint32_t>(d.value.GetInt32()), count);
  }
}

// A 12-byte block of type 0 with no data is a whole, valid empty value.
TEST(PipeMessage, AnEmptyBlockSetsAnEmptyValue) {
  const Decoded d = Decode(Builder().U32(24).U32(0).U32(5).U32(12).U32(0).U32(0).bytes);
  EXPECT_EQ(d.result, 24);
  EXPECT_EQ(d.id, ParamIdSampleRate);
  EXPECT_EQ(d.value.GetType(), VN::VariantBlock::kEmpty);
}

// What older clients send: a block shorter than the rest of its message, a
// block whose data its type cannot take, text with bytes after its
// terminator.
TEST(PipeMessage, LenientValuesAreTakenAsTheirSendersMeantThem) {
  const struct {
    const char *name;
    Bytes bytes;
    int32_t type;
    int32_t int32;
    const char *text;
  } cases[] = {
      {"block shorter than the message", Builder().U32(28).U32(0).U32(3).U32(12).U32(0).U32(0).U32(0).bytes, 0, 0,
       nullptr},
      {"int32 block before four more bytes",
       Builder().U32(32).U32(0).U32(3).U32(16).U32(0).U32(2).U32(256).U32(0xEEEEEEEE).bytes, 2, 256, nullptr},
      {"bool of 2 bytes", Builder().U32(26).U32(0).U32(3).U32(14).U32(0).U32(1).Raw({1, 0}).bytes, 0, 0, nullptr},
      {"int32 of 3 bytes", Builder().U32(27).U32(0).U32(3).U32(15).U32(0).U32(2).Raw({0, 1, 0}).bytes, 0, 0, nullptr},
      {"string without its terminator",
       Builder().U32(27).U32(0).U32(3).U32(15).U32(0).U32(9).Raw({'5', '.', '1'}).bytes, 0, 0, nullptr},
      {"string with bytes after its terminator",
       Builder().U32(28).U32(0).U32(3).U32(16).U32(0).U32(9).Raw({'5', 0, '1', 0}).bytes, 9, 1, "5"},
  };
  // Each lenient case is taken with its full length as a value for id 3. Blocks that are too
  // short, or whose data does not fit their scalar type, come out empty (type 0, int32 0), while
  // text keeps only the part before its first terminator.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.result, static_cast<HRESULT>(c.bytes.size()));
    EXPECT_EQ(d.kind, static_cast<uint32_t>(PipeMessageValue));
    EXPECT_EQ(d.id, 3);
    EXPECT_EQ(d.value.GetType(), c.type);
    EXPECT_EQ(d.value.GetInt32(), c.int32);
    if (c.text) {
      EXPECT_STREQ(d.value.GetString(), c.text);
    }
  }
}

TEST(PipeMessage, DecoderRefusesEveryMalformedMessageWhole) {
  // A valid int32 value message (28 bytes) that the cases bend.
  const Bytes valid = Builder().U32(28).U32(0).U32(3).U32(16).U32(0).U32(2).U32(256).bytes;
  // Its size field still says 28 while one byte fewer arrives.
  Bytes truncated = valid;
  truncated.pop_back();

  const struct {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"fewer bytes than a header", Builder().U32(12).U32(2).Raw({3, 0, 0}).bytes},
      {"size field above the bytes read", truncated},
      {"size field below a header", Builder().U32(8).U32(2).U32(3).bytes},
      {"size field 0", Builder().U32(0).U32(2).U32(3).bytes},
      {"get of 13 bytes", Builder().U32(13).U32(2).U32(3).Raw({0}).bytes},
      {"get of 16 bytes", Builder().U32(16).U32(2).U32(3).U32(1).bytes},
      {"request of 12 bytes", Builder().U32(12).U32(1).U32(3).bytes},
      {"request of 20 bytes", Builder().U32(20).U32(1).U32(3).U32(1).U32(0).bytes},
      {"value of 12 bytes", Builder().U32(12).U32(0).U32(3).bytes},
      {"value of 16 bytes, its block read past it", Builder().U32(16).U32(0).U32(3).U32(12).U32(0).U32(0).bytes},
      {"value of 23 bytes", Builder().U32(23).U32(0).U32(3).U32(11).U32(0).Raw({0, 0, 0}).bytes},
      {"kind 3", Builder().U32(12).U32(3).U32(3).bytes},
      {"kind 0xFFFFFFFF", Builder().U32(12).U32(0xFFFFFFFF).U32(3).bytes},
      {"message over 4096 bytes",
       Builder().U32(4097).U32(0).U32(3).U32(4085).U32(0).U32(8).Fill(kPipeValueMaxDataSize + 1).bytes},
      {"block longer than the message",
       Builder().U32(28).U32(0).U32(3).U32(20).U32(0).U32(2).U32(256).U32(0).U32(0).bytes},
      {"block size below its header", Builder().U32(28).U32(0).U32(3).U32(4).U32(0).U32(2).U32(256).bytes},
      {"block reserved word not 0", Builder().U32(28).U32(0).U32(3).U32(16).U32(1).U32(2).U32(256).bytes},
      {"block type 11", Builder().U32(28).U32(0).U32(3).U32(16).U32(0).U32(11).U32(256).bytes},
      {"empty block of a scalar type", Builder().U32(24).U32(0).U32(3).U32(12).U32(0).U32(1).bytes},
      {"type 0 with data", Builder().U32(25).U32(0).U32(3).U32(13).U32(0).U32(0).Raw({1}).bytes},
  };
  // Every case must fail with E_FAIL and leave all three markers as they were; a partly decoded
  // message counts as a failure.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.result, E_FAIL);
    EXPECT_EQ(d.id, 777);
    EXPECT_EQ(d.kind, 777u);
    EXPECT_STREQ(d.value.GetString(), "untouched");
  }
}

// A get (12), a request (16) and a double value (32 = 24 + 8) lie back to back in one buffer. They
// are decoded one at a time, each advancing the offset by its size, and a decode at the end fails.
TEST(PipeMessage, OneReadDecodesMessageByMessage) {
  VN::RCPtr<VN::LIBuffer> part;
  Bytes read;
  VN::Variant rate;
  rate.SetDouble(48000.0);
  // Unary + turns each captureless lambda into a plain function pointer, giving the list one
  // element type.
  for (HRESULT (*encode)(VN::RCPtr<VN::LIBuffer> &) : {
           +[](VN::RCPtr<VN::LIBuffer> &out) { return EncodePipeGetMessage(1, out); },
           +[](VN::RCPtr<VN::LIBuffer> &out) { return EncodePipeRequestMessage(2, 3, out); },
       }) {
    encode(part);
    const Bytes b = BufferBytes(part);
    read.insert(read.end(), b.begin(), b.end());
  }
  EncodePipeMessage(ParamIdSampleRate, rate, part);
  const Bytes value = BufferBytes(part);
  read.insert(read.end(), value.begin(), value.end());

  VN::RCPtr<VN::LIBuffer> in = CreatePipeMessageBuffer();
  in->SetSize(read.size());
  std::memcpy(in->GetData(), read.data(), read.size());

  const struct {
    int id;
    uint32_t kind;
    HRESULT size;
  } expected[] = {
      {1, PipeMessageGet, 12}, {2, PipeMessageRequestValues, 16}, {ParamIdSampleRate, PipeMessageValue, 32}};
  size_t offset = 0;
  for (const auto &e : expected) {
    int id;
    uint32_t kind;
    VN::Variant v;
    ASSERT_EQ(DecodePipeMessage(in, &id, &v, &kind, offset), e.size);
    EXPECT_EQ(id, e.id);
    EXPECT_EQ(kind, e.kind);
    offset += static_cast<size_t>(e.size);
  }
  EXPECT_EQ(offset, read.size());
  EXPECT_EQ(DecodePipeMessage(in, nullptr, nullptr, nullptr, offset), E_FAIL);
}

// Blobs over the data limit and a reference with no bytes are refused, and a buffer holding an
// earlier message keeps it byte for byte.
TEST(PipeMessage, EncoderRefusesWhatNoReaderCouldTakeAndKeepsTheBuffer) {
  VN::RCPtr<VN::LIBuffer> buffer;
  ASSERT_EQ(EncodePipeGetMessage(7, buffer), 12);
  const Bytes before = BufferBytes(buffer);

  VN::Variant noBlock;
  noBlock.SetReference(before.data(), 0);
  for (const VN::Variant &value : {Blob(kPipeValueMaxDataSize + 1), Blob(100000), noBlock}) {
    SCOPED_TRACE(value.GetType());
    EXPECT_EQ(EncodePipeMessage(3, value, buffer), E_FAIL);
    EXPECT_EQ(BufferBytes(buffer), before);
  }
  // A null buffer stays null after a refusal, so no buffer is made for a message that is not
  // written.
  VN::RCPtr<VN::LIBuffer> none;
  EXPECT_EQ(EncodePipeMessage(3, Blob(kPipeValueMaxDataSize + 1), none), E_FAIL);
  EXPECT_FALSE(none);
}

// Whatever bytes arrive, the decoder keeps its promises (PipeMessageCheck.h):
// 20 000 fixed-seed mutations of encoded messages.
TEST(PipeMessage, MutatedMessagesAreRefusedOrCanonical) {
  VN::Variant list;
  VN::Variant items[3];
  items[0].SetInt32(64);
  items[1].SetBool(false);
  items[2].SetString("Tavra");
  list.SetList(items, 3);
  std::vector<Bytes> seeds;
  for (const VN::Variant &v : {items[0], items[1], items[2], list, Blob(40)}) {
    VN::RCPtr<VN::LIBuffer> b;
    EncodePipeMessage(4, v, b);
    seeds.push_back(BufferBytes(b));
  }
  VN::RCPtr<VN::LIBuffer> b;
  EncodePipeGetMessage(-3, b);
  seeds.push_back(BufferBytes(b));
  EncodePipeRequestMessage(0, 14, b);
  seeds.push_back(BufferBytes(b));

  // A fixed seed makes every round reproducible from the round number printed on failure.
  std::mt19937 random(20261212);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // The edits are: one byte set to anything; a byte in the first 24, the headers, set below
      // 32, so that sizes, kinds and types stay near valid ones; a cut to any length, 0 included;
      // or one extra byte appended.
      switch (random() % 4) {
        case 0:
          if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 1:
          if (!bytes.empty())
            bytes[random() % std::min<size_t>(bytes.size(), 24)] = static_cast<uint8_t>(random() % 32);
          break;
        case 2:
          bytes.resize(random() % (bytes.size() + 1));
          break;
        default:
          bytes.push_back(static_cast<uint8_t>(random()));
      }
    }
    bool taken = false;
    const std::string error = BrokerTesting::CheckPipeMessage(bytes.data(), bytes.size(), &taken);
    ASSERT_TRUE(error.empty()) << error << ", round " << round;
    accepted += taken;
  }
  // Over 100 accepted rounds show that the mutations still reach the accepting paths and are not
  // nearly all refused.
  EXPECT_GT(accepted, 100);
}

}  // namespace
